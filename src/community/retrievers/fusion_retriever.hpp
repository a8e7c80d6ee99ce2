// Module community.retrievers.fusion_retriever: retrieval from the multi-source
// knowledge service. `fusion_retriever` (a runnable over the request map with
// "multi_src_kb_ids", "question", "retriever_settings") asks the shared client
// `multi_src()` about each knowledge base in turn and assembles each reply
// with `post_process` into scored Document records.
//
// Settings (section "service", entry "zor_service", read once when the client
// is first used): "default_token", "zor_host", "graphrag_url" (resolved against
// "zor_host" by RFC 3986), "zor_timeout" (seconds; absent, zero or negative
// means 60), "max_reply_mb" (largest reply, default 64), "verify_tls",
// "ca_file".
// A failed exchange (transport, time-out, a reply over the cap, a token that
// cannot be a header, status other than 200) is logged with its reason and
// gives no records; retrieve_each() also hands the reason back. A
// cancellation (the run configuration's stop token) ends the call with
// platform::net::Cancelled; an unreadable status-200 reply raises to the
// caller. The token never reaches a log line or an error text.
// Asynchronous entries follow platform/framework/runnable.hpp.
#pragma once

#include <future>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "community/retrievers/common.hpp"
#include "community/retrievers/rrf.hpp"
#include "platform/framework/framework.hpp"

namespace community::retrievers::fusion_retriever {

using platform::framework::Document;

// TLS, reply cap and the request's shape are ServiceClient's; the settings
// stay here under the names callers know this client's by.
class MultiSrcService : public ServiceClient {
 public:
  // token and url are texts or null; timeout a number of seconds or null.
  MultiSrcService(Json service_config_token, Json service_config_url, Json service_config_timeout,
                  platform::net::TlsOptions tls = {},
                  std::size_t max_reply_bytes = platform::net::kDefaultMaxReplyBytes);

  const Json service_config_token;
  const Json service_config_url;
  const Json service_config_timeout;

  std::future<std::vector<Document>> aquery(Json kb_id, Json query, Json retriever_settings,
                                            std::stop_token stop = {}) const;
  std::vector<Document> query(const Json& kb_id, const Json& query, const Json& retriever_settings) const;

  // The request body for one knowledge base (throws ReplyError for a
  // malformed settings map).
  Json request_body(const Json& kb_id, const Json& query, const Json& retriever_settings) const;
  // The HTTP request that sends `body` (ReplyError without a token or URL).
  platform::net::Request request(const Json& body) const;

  // What a query gave: the reply's records, or the reason the exchange
  // failed (logged; no records).
  struct Outcome {
    std::vector<Document> documents;
    std::optional<std::string> error;
  };
  // Blocking query that keeps the failure's reason; aquery() is this
  // without it. Errors other than a failed exchange are thrown.
  Outcome attempt(const Json& kb_id, const Json& query, const Json& retriever_settings,
                  std::stop_token stop = {}) const;

};

// The "zor_service" settings map the client was built from.
Json multi_src_api_configs();
// The shared client, built from the settings on first use (throws
// host::configs::ConfigError when "zor_service" is missing).
std::shared_ptr<const MultiSrcService> multi_src();
// Reads the settings again and rebuilds the client (a reload of the module).
void reload_module();

// ---- reply assembly -------------------------------------------------------

extern const platform::framework::RecordType kEntity, kRelationship, kSource, kCommunity;

class GraphDoc {
 public:
  // Each list may be null; items are validated into their record types.
  GraphDoc(const Json& entity, const Json& relationship, const Json& source, const Json& community);

  std::optional<std::vector<Json>> entity, relationship, source, community;

  // First entity whose id equals `entity_id`, or null.
  Json get_entity_by_id(const std::string& entity_id) const;
  std::vector<std::string> get_entity_neighbors(const std::string& entity_id) const;
  std::vector<Document> make_docs() const;
};

std::vector<Document> post_process(const std::vector<Document>& docs_and_similarities);

std::future<std::vector<Document>> get_relevant_documents(Json kb_id, Json question, Json retriever_settings,
                                                          std::stop_token stop = {});

// One knowledge base's part of a fusion retrieval.
struct KbResult {
  Json kb_id;
  std::vector<Document> documents;  // assembled by post_process
  std::optional<std::string> error; // why its exchange failed (no documents)
};
// The fusion retriever's work on a request map, one result per knowledge
// base in the request's order, keeping each failure's reason. The runnable
// below joins the documents and leaves the failures to the log.
std::vector<KbResult> retrieve_each(const Json& request, std::stop_token stop = {});

extern const platform::framework::Runnable<Json, std::vector<Document>> fusion_retriever;

// Module-level position weights (not used by this module's records).
std::shared_ptr<const RrfTable> get_rrf_dict(std::int64_t k);

}  // namespace community::retrievers::fusion_retriever
