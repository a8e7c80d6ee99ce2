/*
 * Queries the agent gateway for scored document chunks and exposes that search as a runnable over
 * a request map. A call goes from the runnable to get_relevant_documents(), which has the shared
 * client send the request and check the reply, then passes the points to post_process() to be cut
 * to the limit and scored by position. The client, its settings and the weight cache live in one
 * module state. Failures are thrown as ReplyError, APICallError or the network layer's own
 * exceptions, not turned into empty results.
 */
#include "community/retrievers/gateway_retriever.hpp"

#include <chrono>

#include "host/utils.hpp"
#include "host/utils/exceptions.hpp"
#include "platform/text/text.hpp"

namespace community::retrievers::gateway_retriever {
namespace {

namespace net = platform::net;
namespace text = platform::text;
using host::utils::exceptions::APICallError;

// A function-local static is built on the first call, and the language makes that safe when
// several threads arrive together. The client, settings and weight cache are all reached through
// it.
ServiceModule<AgentGatewayApi>& module_state() {
  static ServiceModule<AgentGatewayApi> state("agent_search_url");
  return state;
}

RrfCache& rrf_cache() { return module_state().rrf(); }

}  // namespace

// The token comes before the URL in the arguments, while the initialisers name the URL first. Both
// are Json, so swapping them in a call would still compile.
AgentGatewayApi::AgentGatewayApi(Json token, Json url, Json timeout, net::TlsOptions tls,
                                 std::size_t max_reply_bytes)
    : ServiceClient(std::move(tls), max_reply_bytes),
      agent_gateway_url(std::move(url)),
      agent_gateway_token(std::move(token)),
      agent_gateway_timeout(std::move(timeout)) {}

// Builds the request without sending it. Exactly one credential goes out: the caller's cookie if
// there is one, otherwise the service token. A cookie that is not text, or a missing token when it
// is needed, throws before any traffic.
net::Request AgentGatewayApi::request(const Json& question, const Json& app_id, const Json& limit,
                                      const Json& cookie) const {
  net::Headers headers = {{"accept", "application/json"}, {"Content-Type", "application/json"}};
  if (truthy(cookie)) {
    if (!cookie.is_string()) throw ReplyError("agent gateway: the cookie must be text");
    headers.emplace_back("cookie", cookie.get<std::string>());
  } else {
    if (!agent_gateway_token.is_string()) throw ReplyError("agent gateway: no service token is configured");
    headers.emplace_back("zor-api-key", agent_gateway_token.get<std::string>());
  }
  // The limit is forwarded as given; its type is only checked in post_process(), once points have
  // come back.
  Json body = Json::object();
  body["app_id"] = app_id;
  body["query"] = question;
  body["limit"] = limit;
  net::Request r = post("agent gateway", agent_gateway_url, agent_gateway_timeout, std::move(headers), body);
  // The headers must stay out of this line, since they carry the cookie or the token.
  host::utils::logger().debug("query run url:" + r.url + " query:" + text::py_str(question) +
                              " limit:" + text::py_str(limit) + " app_id:" + text::py_str(app_id));
  return r;
}

// Blocking variant that returns the whole parsed reply without looking inside it. It takes no stop
// token, so a caller cannot cancel it, and it logs a bad status before throwing.
Json AgentGatewayApi::run(const Json& question, const Json& app_id, const Json& limit, const Json& cookie) const {
  net::Response response = net::send(request(question, app_id, limit, cookie));
  if (response.status != 200) {
    host::utils::logger().info("remote api return error:" + std::to_string(response.status) + " - " +
                               net::excerpt(response.text));
    throw APICallError(status_reason("agent gateway", response.status, response.text));
  }
  return response.json();
}

// Sends the request and turns each point into a document paired with the gateway's raw score, in
// reply order. One malformed point throws and discards the whole result, so callers do not get a
// partial list.
std::vector<ScoredDocument> AgentGatewayApi::arun_now(const Json& question, const Json& app_id, const Json& limit,
                                                      const Json& cookie, std::stop_token stop) const {
  net::Request r = request(question, app_id, limit, cookie);
  // The clock starts after the request is built, so the logged cost covers the exchange alone.
  // Calls of 0.5 s or less are not logged.
  auto start = std::chrono::steady_clock::now();
  net::Response response = net::send(r, stop);
  if (response.status != 200) throw APICallError(status_reason("agent gateway", response.status, response.text));
  double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (elapsed > 0.5)
    host::utils::logger().debug("query " + text::py_str(question) + " run cost:" + text::float_repr(elapsed) + "s");

  Json reply = response.json();
  // Swapping with an empty temporary releases the buffer, whereas clear() may keep its capacity.
  // The parsed tree no longer needs the text.
  std::string().swap(response.text);  // not needed once parsed
  // A reply without "data" is treated as an empty map, leaving the checks below to deal with the
  // absent "results". This copy must outlive the loop, because points refers into it.
  Json data = reply.is_object() && reply.contains("data") ? reply["data"] : Json::object();
  const Json& points = require(require(data, "results", "agent gateway reply data"), "points",
                               "agent gateway reply results");
  if (!points.is_array()) throw ReplyError("agent gateway reply: 'points' must be a list");
  std::vector<ScoredDocument> out;
  for (const auto& point : points) {
    const Json& payload = require(point, "payload", "agent gateway point");
    // Taken by value because it is changed below and then moved into the document; content and
    // score remain references into the reply data.
    Json metadata = require(payload, "metadata", "agent gateway payload");
    if (!metadata.is_object()) throw ReplyError("agent gateway payload: 'metadata' must be a map");
    const Json& content = require(payload, "content", "agent gateway payload");
    if (!content.is_string()) throw ReplyError("agent gateway payload: 'content' must be text");
    const Json& score = require(point, "score", "agent gateway point");
    // These two assignments replace values the gateway may have sent under the same keys.
    metadata["groupby_id"] = get(metadata, "chunk_id");
    metadata["data_type"] = "doc-chunk";
    out.emplace_back(Document{content.get<std::string>(), std::move(metadata)}, score);
  }
  return out;
}

std::future<std::vector<ScoredDocument>> AgentGatewayApi::arun(Json question, Json app_id, Json limit, Json cookie,
                                                               std::stop_token stop) const {
  // The caller may drop its client, or a reload may replace the shared one, while the thread is
  // still running. The future from std::async also waits in its destructor, so discarding it does
  // not make the call run in the background.
  auto self = std::make_shared<const AgentGatewayApi>(*this);  // the call owns its copy
  return std::async(std::launch::async, [self, question = std::move(question), app_id = std::move(app_id),
                                         limit = std::move(limit), cookie = std::move(cookie), stop] {
    return self->arun_now(question, app_id, limit, cookie, stop);
  });
}

Json api_configs() { return module_state().configs(); }

std::shared_ptr<const AgentGatewayApi> agent_gateway() { return module_state().client(); }

// Code that already holds a client from agent_gateway() keeps that object through its shared_ptr;
// only later calls see the new one.
void reload_module() { module_state().reload(); }

std::shared_ptr<const RrfTable> get_rrf_dict(std::int64_t k) { return rrf_cache().get(k); }

// Replaces the gateway's scores with weights by position; the raw score in each pair is not read.
// With limit 5 and 7 points, the first 5 are kept, a warning is logged, and point i receives
// weights[i].
std::vector<Document> post_process(std::vector<ScoredDocument> docs_and_similarities, const Json& top_k) {
  std::vector<Document> out;
  // Returning here comes before the limit check, so an unusable limit goes unnoticed when there
  // are no points.
  if (docs_and_similarities.empty()) return out;
  if (!top_k.is_number_integer() && !top_k.is_boolean())
    throw ReplyError("agent gateway: the limit must be a whole number, got " + text::py_repr(top_k));
  // A boolean counts as 1 or 0. A number such as 5.0 has already been refused, because it is
  // stored as a floating-point value.
  std::int64_t limit = top_k.is_boolean() ? (top_k.get<bool>() ? 1 : 0) : top_k.get<std::int64_t>();
  // A negative limit becomes 0 before the cast; converting -1 directly would give a huge unsigned
  // value and keep everything.
  std::size_t keep = limit < 0 ? 0 : static_cast<std::size_t>(limit);
  if (docs_and_similarities.size() > keep) {
    host::utils::logger().warning("agent gateway returned " + std::to_string(docs_and_similarities.size()) +
                                  " points for limit " + std::to_string(limit) + "; keeping the first " +
                                  std::to_string(keep));
    docs_and_similarities.resize(keep);
  }
  // Only the weights of the points kept: the limit comes from the caller.
  std::vector<double> weights = rrf_weights(rrf_cache(), limit, docs_and_similarities.size());
  for (std::size_t i = 0; i < docs_and_similarities.size(); ++i) {
    Document doc = std::move(docs_and_similarities[i].first);
    doc.metadata["score"] = weights[i];
    out.push_back(std::move(doc));
  }
  return out;
}

// Runs on its own thread, which blocks while arun() does the exchange on a second one. The limit
// is used twice, in the request and again on the reply, so a gateway that returns too many points
// is still cut. Exceptions from either step reach the caller through get().
std::future<std::vector<Document>> get_relevant_documents(Json app_id, Json question, Json limit, Json cookie,
                                                          std::stop_token stop) {
  return std::async(std::launch::async, [app_id = std::move(app_id), question = std::move(question),
                                         limit = std::move(limit), cookie = std::move(cookie), stop] {
    auto pairs = agent_gateway()->arun(question, app_id, limit, cookie, stop).get();
    return post_process(std::move(pairs), limit);
  });
}

const platform::framework::Runnable<Json, RemoteAgentResult> remote_agent_retriever(
    "remote_agent_retriever",
    [](const Json& x, const platform::framework::RunnableConfig& config) -> RemoteAgentResult {
      Json app_id = get(x, "app_id");
      Json question = get(x, "question");
      // The default of 5 applies only when the key is absent. An explicit null is passed on, and
      // post_process() refuses it if points come back.
      Json limit = x.is_object() && x.contains("limit") ? x["limit"] : Json(5);
      // No result at all is distinct from a search that found nothing, which returns an empty
      // document list. This comes before the headers are checked, so malformed headers do not
      // matter for such a request.
      if (!truthy(app_id) || !truthy(question)) return std::nullopt;
      Json headers = config.get("headers");
      if (headers.is_null()) headers = Json::object();
      if (!headers.is_object()) throw ReplyError("run configuration: 'headers' must be a map");
      Json cookie = get(headers, "cookie");
      auto docs = get_relevant_documents(app_id, question, limit, cookie, config.stop).get();
      // The request map is returned with the documents, so a later step can still read the
      // question and app id.
      return AgentRetrieval{std::move(docs), x};
    });

}  // namespace community::retrievers::gateway_retriever
