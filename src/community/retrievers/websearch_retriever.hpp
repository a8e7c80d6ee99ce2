// Module community.retrievers.websearch_retriever: a retriever over web-search
// services. `SearchToolRetriever` asks each of its search clients in turn for
// the request's "query" and scores the hits by their position in the combined
// list. The clients (Tavily, Bing, Alibaba Cloud) are built by the host.
//
// Each request hands every client its own copy of its keyword map, so the
// entries a client writes ("q", "mkt", "query") never leak into later or
// concurrent requests. Every client request has a time limit: the option
// "timeout" (seconds; absent, zero or negative means the default 30).
// Replies are capped at 64 MiB. Errors reach the caller unchanged; keys
// never appear in error texts.
// Settings (environment): NORVANE_TAVILY_SEARCH_URL and NORVANE_ALI_SEARCH_URL
// replace the default Tavily and Alibaba Cloud endpoints.
#pragma once

#include <future>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "community/retrievers/common.hpp"
#include "community/retrievers/rrf.hpp"
#include "platform/framework/framework.hpp"

namespace community::retrievers::websearch_retriever {

using platform::framework::Document;

extern const platform::framework::RecordType kWebpage;
// A search hit in plain-map form: url, title, snippet, datePublished,
// datePublishedFreshnessText, thumbnailUrl, siteName.
Json Webpage(const Json& input);

// "day", "week", "month", "year" to seconds.
const std::vector<std::pair<std::string, std::int64_t>>& freshness_seconds();

inline constexpr double kDefaultSearchTimeout = 30.0;
inline constexpr const char* kDefaultTavilyUrl = "https://api.tavily.com/search";
inline constexpr const char* kDefaultAliUrl = "https://cloud-iqs.aliyuncs.com/search/genericSearch";

// Constructor options are maps of option name to value, as the host passes
// keyword arguments.
class TavilySearchAPIWrapper {
 public:
  explicit TavilySearchAPIWrapper(const Json& options = Json::object());
  Json tavily_api_key;
  std::string tavily_search_url;
  std::vector<Json> invoke(const Json& query, Json& search_kwargs) const;

 private:
  double timeout_;
};

class BingSearchAPIWrapper {
 public:
  explicit BingSearchAPIWrapper(const Json& options = Json::object());
  Json bing_search_url;
  Json bing_subscription_key;
  Json mkt;
  std::vector<Json> invoke(const Json& query, Json& search_kwargs) const;

 private:
  double timeout_;
};

class AliSearchAPIWrapper {
 public:
  explicit AliSearchAPIWrapper(const Json& options = Json::object());
  Json ali_search_url;
  Json X_API_Key;
  std::vector<Json> tongxiao_search(const Json& query, Json& search_kwargs) const;
  std::vector<Json> quark_search(const Json& query, Json& search_kwargs) const;
  std::vector<Json> invoke(const Json& query, Json& search_kwargs) const;

 private:
  double timeout_;
};

using SearchTool = std::variant<std::shared_ptr<TavilySearchAPIWrapper>, std::shared_ptr<BingSearchAPIWrapper>,
                                std::shared_ptr<AliSearchAPIWrapper>>;

class SearchToolRetriever : public platform::framework::BaseRetriever {
 public:
  static constexpr const char* kDoc = "Base Retriever class for SearchEngine.";
  SearchToolRetriever(std::vector<SearchTool> search_tools, std::vector<Json> search_kwargs);

  const std::vector<SearchTool> search_tools;
  const std::vector<Json> search_kwargs;

  std::vector<Document> _get_relevant_documents(const Json& inputs) override;
  std::future<std::vector<Document>> _aget_relevant_documents(const Json& inputs) override;
  std::vector<Document> post_process(std::vector<Document> docs) const;

 private:
  std::vector<Document> retrieve(const Json& inputs) const;
};

std::shared_ptr<const RrfTable> get_rrf_dict(std::int64_t k);

}  // namespace community::retrievers::websearch_retriever
