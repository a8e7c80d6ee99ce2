// Module community.retrievers.gateway_retriever: retrieval from the agent
// gateway. `remote_agent_retriever` (request map with "app_id", "question",
// "limit"; the caller's cookie from the run configuration's "headers") asks the
// shared client `agent_gateway()` and scores the hits by position over the
// request's limit.
//
// Settings (section "service", entry "zor_service", read once on first use):
// "default_token", "zor_host", "agent_search_url" (resolved against
// "zor_host" by RFC 3986), "zor_timeout" (seconds; bounds both the blocking
// and the asynchronous call; absent, zero or negative means 60),
// "max_reply_mb" (largest reply, default 64), "verify_tls" (default true),
// "ca_file". A status other than 200 raises APICallError naming the status
// and the start of the server's text.
// Either the cookie or the service token is sent, never both; neither is
// logged or put in an error text. Asynchronous entries follow
// platform/framework/runnable.hpp.
#pragma once

#include <future>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

#include "community/retrievers/common.hpp"
#include "community/retrievers/rrf.hpp"
#include "platform/framework/framework.hpp"

namespace community::retrievers::gateway_retriever {

using platform::framework::Document;
using ScoredDocument = std::pair<Document, Json>;  // the gateway's own score

// TLS, reply cap and the request's shape are ServiceClient's; the settings
// stay here under the names callers know this client's by.
class AgentGatewayApi : public ServiceClient {
 public:
  AgentGatewayApi(Json agent_gateway_token, Json agent_gateway_url, Json agent_gateway_timeout,
                  platform::net::TlsOptions tls = {},
                  std::size_t max_reply_bytes = platform::net::kDefaultMaxReplyBytes);

  const Json agent_gateway_url;
  const Json agent_gateway_token;
  const Json agent_gateway_timeout;

  // Blocking: the reply parsed as JSON. Status other than 200: logs
  // "remote api return error:{}" and throws APICallError.
  Json run(const Json& question, const Json& app_id, const Json& limit, const Json& cookie = nullptr) const;
  // Asynchronous: one (Document, score) pair per point, in the gateway's order.
  std::future<std::vector<ScoredDocument>> arun(Json question, Json app_id, Json limit, Json cookie = nullptr,
                                                std::stop_token stop = {}) const;

  platform::net::Request request(const Json& question, const Json& app_id, const Json& limit,
                                 const Json& cookie) const;

 private:
  std::vector<ScoredDocument> arun_now(const Json& question, const Json& app_id, const Json& limit,
                                       const Json& cookie, std::stop_token stop) const;
};

Json api_configs();
std::shared_ptr<const AgentGatewayApi> agent_gateway();
void reload_module();

std::shared_ptr<const RrfTable> get_rrf_dict(std::int64_t k);

// Scores by position over `top_k`. Points beyond the limit are dropped with a
// warning (their weights do not exist).
std::vector<Document> post_process(std::vector<ScoredDocument> docs_and_similarities, const Json& top_k);

std::future<std::vector<Document>> get_relevant_documents(Json app_id, Json question, Json limit,
                                                          Json cookie = nullptr, std::stop_token stop = {});

struct AgentRetrieval {
  std::vector<Document> documents;
  Json passthrough;  // the request map
};
// nullopt: an empty result, given when the request lacks "app_id" or
// "question".
using RemoteAgentResult = std::optional<AgentRetrieval>;

extern const platform::framework::Runnable<Json, RemoteAgentResult> remote_agent_retriever;

}  // namespace community::retrievers::gateway_retriever
