/*
 * Asks a knowledge service for material on a question, one knowledge base at a time, and turns the
 * reply into one flat list of Documents. fusion_retriever calls retrieve_each(), which runs
 * attempt() for each id and passes the records to post_process(); there GraphDoc resolves the
 * entity citations in community reports. The client and its settings are shared through
 * module_state() and loaded on first use. A failed call becomes an error text in its outcome,
 * while a reply that arrived but has the wrong structure throws.
 */
#include "community/retrievers/fusion_retriever.hpp"

#include "host/utils.hpp"
#include "host/utils/exceptions.hpp"
#include "platform/text/text.hpp"

namespace community::retrievers::fusion_retriever {
namespace {

namespace net = platform::net;
namespace text = platform::text;
using platform::framework::FieldKind;
using platform::framework::RecordType;

// A function-local static is built once, at the first call, even when threads race. Building it
// reads no settings; that waits until the client or its configs are asked for.
ServiceModule<MultiSrcService>& module_state() {
  static ServiceModule<MultiSrcService> state("graphrag_url");
  return state;
}

// Settings for one knowledge base: the entry under the id's text form.
Json kb_settings(const Json& retriever_settings, const Json& kb_id) {
  if (!retriever_settings.is_object()) throw ReplyError("retriever_settings must be a map");
  // An id that is not text is looked up by its printed form, so the number 7 finds the entry "7".
  std::string key = kb_id.is_string() ? kb_id.get<std::string>() : text::py_str(kb_id);
  auto it = retriever_settings.find(key);
  // A knowledge base without an entry is normal: the empty map makes request_body() use its
  // defaults.
  if (it == retriever_settings.end()) return Json::object();
  if (!it->is_object()) throw ReplyError("retriever_settings['" + key + "'] must be a map");
  return *it;
}

Document document_from_node(Json node) {
  if (!node.is_object()) throw ReplyError("multi_src reply: a response node is not a map");
  // operator[] adds a null entry when the key is missing, so the one check below covers both a
  // missing and a malformed map. `metadata` is a reference into the node, and an ordered_json
  // keeps its members in a vector, so no key may be added to the node while it is in use.
  Json& metadata = node["metadata"];
  if (!metadata.is_object()) throw ReplyError("multi_src reply: a response node has no metadata map");
  // Replaces a score the service may have sent: records leave here with the same score of 1.
  metadata["score"] = 1;
  auto pc = node.find("page_content");
  if (pc == node.end() || !pc->is_string())
    throw platform::framework::ValidationError("Document: field 'page_content' should be a valid string");
  // Taken, not copied: a reply's texts may be large and the node is ours.
  return Document{std::move(pc->get_ref<std::string&>()), std::move(metadata)};
}

// The lazy match stops at the first "]", so "[a] and [b]" gives two citations, not one long one.
// Compiled once and shared by later calls.
const text::Regex& citation_re() {
  static const text::Regex re(R"(\[(.*?)\])");
  return re;
}
const text::Regex& ids_re() {
  static const text::Regex re(R"(\((.*?)\))");
  return re;
}

// The fixed entries are set last, so they win over entries of the same name in `head`.
Json meta(std::initializer_list<std::pair<const char*, Json>> head) {
  Json m = Json::object();
  for (const auto& [k, v] : head) m[k] = v;
  m["data_type"] = "multi_src";
  m["score"] = 1;
  return m;
}

// Keeps "no list" (nullopt) apart from "empty list". GraphDoc's lookups throw on the first and
// simply find nothing in the second.
std::optional<std::vector<Json>> validate_list(const Json& items, const RecordType& type) {
  if (items.is_null()) return std::nullopt;
  if (!items.is_array()) throw platform::framework::ValidationError("GraphDoc: '" + type.name + "' list expected");
  std::vector<Json> out;
  for (const auto& item : items) out.push_back(platform::framework::validate_record(type, item));
  return out;
}

// The first Document whose "doc_type" is `kind`; "doc_type" read as required.
const Document* pick(const std::vector<Document>& docs, const std::string& kind) {
  for (const auto& d : docs) {
    auto it = d.metadata.find("doc_type");
    // The scan stops at the first match, so a record after it is not checked for the key. The
    // pointer returned leads into `docs` and is valid while that vector is unchanged.
    if (it == d.metadata.end()) throw ReplyError("multi_src reply: a record has no 'doc_type'");
    if (*it == kind) return &d;
  }
  return nullptr;
}

// The chunk record is known by having no kind: its "doc_type" is null or an empty text. get()
// turns a missing key into null, so that is no error here.
const Document* pick_chunks(const std::vector<Document>& docs) {
  for (const auto& d : docs) {
    Json t = get(d.metadata, "doc_type");
    if (t.is_null() || t == "") return &d;
  }
  return nullptr;
}

// `d` must not be null. A "data" entry that is null passes, and callers decide what that means;
// the reference leads into the Document.
const Json& data_of(const Document* d) { return require(d->metadata, "data", "multi_src reply record"); }

const Json& items_of(const Document* d) {
  const Json& data = data_of(d);
  if (!data.is_array()) throw ReplyError("multi_src reply: 'data' must be a list");
  return data;
}

std::string text_field(const Json& item, const std::string& key) {
  const Json& v = require(item, key, "multi_src reply item");
  if (v.is_string()) return v.get<std::string>();
  // The service may send numbers where text is wanted, so 12 becomes "12". Null, booleans, lists
  // and maps are refused.
  if (v.is_number()) return text::py_str(v);
  throw platform::framework::ValidationError("multi_src reply item: '" + key + "' should be a valid string");
}

}  // namespace

// ---- client -----------------------------------------------------------------

MultiSrcService::MultiSrcService(Json token, Json url, Json timeout, net::TlsOptions tls,
                                 std::size_t max_reply_bytes)
    : ServiceClient(std::move(tls), max_reply_bytes),
      service_config_token(std::move(token)),
      service_config_url(std::move(url)),
      service_config_timeout(std::move(timeout)) {}

Json MultiSrcService::request_body(const Json& kb_id, const Json& query, const Json& retriever_settings) const {
  Json body = Json::object();
  body["kb_id"] = kb_id;
  body["query"] = query;
  body["page_content_in_metadata"] = true;
  body["retrieve_type"] = "hybrid";
  Json threshold = get(kb_settings(retriever_settings, kb_id), "recall_threshold_score");
  // A threshold of 0 is not truthy, so it gives the default 0.8 just as a missing one does. The
  // same holds for "recall_topk", where 0 gives 5.
  body["score_threshold"] = truthy(threshold) ? threshold : Json(0.8);
  Json top_k = get(kb_settings(retriever_settings, kb_id), "recall_topk");
  body["top_k"] = truthy(top_k) ? top_k : Json(5);
  return body;
}

net::Request MultiSrcService::request(const Json& body) const {
  // Thrown inside attempt()'s try block, so a missing token ends as an error outcome instead of an
  // exception for the caller.
  if (!service_config_token.is_string()) throw ReplyError("multi_src: no service token is configured");
  return post("multi_src", service_config_url, service_config_timeout,
              {{"Content-Type", "application/json"}, {"zor-api-key", service_config_token.get<std::string>()}}, body);
}

MultiSrcService::Outcome MultiSrcService::attempt(const Json& kb_id, const Json& query,
                                                  const Json& retriever_settings, std::stop_token stop) const {
  auto& log = host::utils::logger();
  // Built outside the try block: malformed retriever settings are the caller's mistake and throw,
  // unlike a failure of the service.
  Json body = request_body(kb_id, query, retriever_settings);
  std::string url = service_config_url.is_string() ? service_config_url.get<std::string>() : "";
  log.debug("multi_src query url:" + url + "\n" + text::py_repr(body));

  net::Response response;
  // Handlers are tried in order, so the one for Cancelled has to stay ahead of the general one.
  // Behind it, a cancelled call would turn into an ordinary error outcome and retrieve_each()
  // would go on to the next knowledge base.
  try {
    net::Request request = this->request(body);
    response = net::send(request, stop);
    if (response.status != 200) {
      // The server's text is shortened: a log line is no place for a whole reply.
      log.info("multi_src query api return error:" + std::to_string(response.status) + " - " +
               net::excerpt(response.text));
      throw host::utils::exceptions::APICallError(status_reason("knowledge service", response.status, response.text));
    }
    log.debug("multi_src query api return success:" + response.text);
  } catch (const net::Cancelled&) {
    throw;  // a cancelled call ends as cancelled
  } catch (const std::exception& e) {
    log.error(e.what());
    return {{}, std::string(e.what())};
  }

  // The reply's text is not needed once parsed: give its room back first.
  Json reply = response.json();
  // Swapping with an empty string releases the buffer, whereas clear() may keep its capacity. The
  // parsed reply and the raw text of a large answer would otherwise be held together while the
  // documents are built.
  std::string().swap(response.text);
  const Json& data = require(reply, "data", "multi_src reply");
  // Null or empty data means that nothing was found: a success with no documents and no error
  // text.
  if (!truthy(data)) return {};
  if (!require(data, "response", "multi_src reply data").is_array())
    throw ReplyError("multi_src reply: 'response' must be a list");
  Outcome out;
  // Goes through `reply` again because `data` is a const reference and the nodes are to be moved
  // from. One malformed node throws and discards the documents built before it.
  for (auto& node : reply["data"]["response"]) out.documents.push_back(document_from_node(std::move(node)));
  return out;
}

std::future<std::vector<Document>> MultiSrcService::aquery(Json kb_id, Json query, Json retriever_settings,
                                                           std::stop_token stop) const {
  // Without the copy, a client destroyed before the work ends would leave the task with a dangling
  // `this`.
  auto self = std::make_shared<const MultiSrcService>(*this);  // the call owns its copy
  return std::async(std::launch::async, [self, kb_id = std::move(kb_id), query = std::move(query),
                                         settings = std::move(retriever_settings), stop] {
    // The error text is dropped here, so a failed call and one that found nothing both give an
    // empty list. Callers that need the difference use attempt(). The future comes from
    // std::async, so destroying it unread waits for the task.
    return self->attempt(kb_id, query, settings, stop).documents;
  });
}

std::vector<Document> MultiSrcService::query(const Json& kb_id, const Json& q, const Json& retriever_settings) const {
  return aquery(kb_id, q, retriever_settings).get();
}

Json multi_src_api_configs() { return module_state().configs(); }

// The caller's shared pointer keeps its client alive through a reload; later calls get the new
// one.
std::shared_ptr<const MultiSrcService> multi_src() { return module_state().client(); }

void reload_module() { module_state().reload(); }

// ---- reply assembly -------------------------------------------------------------

const RecordType kEntity{"Entity", {{"id"}, {"name"}, {"description"}, {"score"}}, true};
const RecordType kRelationship{"Relationship", {{"id"}, {"source_id"}, {"target_id"}, {"description"}}, true};
const RecordType kSource{"Source", {{"id"}, {"text"}}, true};
const RecordType kCommunity{"Community", {{"id"}, {"title"}, {"content"}}, true};

// A null argument leaves its list unset; anything else must be a list, whose items are checked
// against the record type before the methods below read their fields.
GraphDoc::GraphDoc(const Json& e, const Json& r, const Json& s, const Json& c)
    : entity(validate_list(e, kEntity)),
      relationship(validate_list(r, kRelationship)),
      source(validate_list(s, kSource)),
      community(validate_list(c, kCommunity)) {}

// A linear search for the first match. An unknown id gives null, which make_docs() skips, whereas
// a missing entity list is an error.
Json GraphDoc::get_entity_by_id(const std::string& entity_id) const {
  if (!entity) throw ReplyError("GraphDoc has no entity list");
  for (const auto& e : *entity)
    if (e["id"] == entity_id) return e;
  return nullptr;
}

// Follows relationships both ways: with a->b and c->a, the neighbours of "a" are "b" and "c", in
// list order. Repeated relationships give repeated neighbours, and one from "a" to itself adds "a"
// twice.
std::vector<std::string> GraphDoc::get_entity_neighbors(const std::string& entity_id) const {
  if (!relationship) throw ReplyError("GraphDoc has no relationship list");
  std::vector<std::string> out;
  for (const auto& r : *relationship) {
    if (r["source_id"] == entity_id) out.push_back(r["target_id"].get<std::string>());
    if (r["target_id"] == entity_id) out.push_back(r["source_id"].get<std::string>());
  }
  return out;
}

// Makes one Document per community report, with the citation marks cut from the text and the cited
// entities listed in its metadata. The entity list is needed only once a citation names an id;
// without it that lookup throws.
std::vector<Document> GraphDoc::make_docs() const {
  if (!community) throw ReplyError("GraphDoc has no community list");
  std::vector<Document> docs;
  for (const auto& report : *community) {
    const std::string content = report["content"].get<std::string>();
    Json summaries = Json::array();
    for (const auto& citation : citation_re().finditer(content)) {
      // A citation without a parenthesised part cites no ids.
      auto ids = ids_re().search(citation.group_or(1));
      if (!ids) continue;
      // For the citation "[Entities ('3, 7')]" the parentheses hold "'3, 7'". Stripping the quotes
      // leaves "3, 7", the split gives "3" and " 7", and the strip below removes the space, so
      // entities 3 and 7 are looked up. Only the first parenthesised part of a citation is read.
      std::string inner = text::strip(ids->group_or(1), "'");
      for (const auto& piece : text::split(inner, ",")) {
        Json found = get_entity_by_id(text::strip(piece));
        if (found.is_null()) continue;
        Json summary = Json::object();
        summary["name"] = found["name"];
        summary["description"] = found["description"];
        // The entity's score is read as text and stored as a number, so "0.5" becomes 0.5. An
        // entity cited twice is listed twice.
        summary["score"] = text::py_float(found["score"].get<std::string>());
        summaries.push_back(summary);
      }
    }
    // Removes the bracketed parts, including those that cited no known id. Spaces around them
    // stay.
    docs.push_back(Document{citation_re().sub("", content),
                            meta({{"title", report["title"]}, {"entity", summaries}})});
  }
  return docs;
}

// Picks one record per kind and returns the community reports first, then entities, chunks and
// sources. Further records of the same kind are not used. The picks point into `docs`, which stays
// unchanged throughout.
std::vector<Document> post_process(const std::vector<Document>& docs) {
  if (docs.empty()) return {};
  std::vector<Document> entity_docs, chunk_docs, source_docs;
  const Document* entity_pick = pick(docs, "entity");
  if (entity_pick)
    for (const auto& item : items_of(entity_pick))
      entity_docs.push_back(Document{text_field(item, "description"), meta({{"title", text_field(item, "name")}})});
  // Relationships are validated with the rest of the graph, so a malformed list still throws, but
  // they add no document of their own.
  const Document* relationship_pick = pick(docs, "relationship");
  const Document* source_pick = pick(docs, "source");
  const Document* community_pick = pick(docs, "community");
  if (const Document* chunk_pick = pick_chunks(docs))
    for (const auto& item : items_of(chunk_pick)) chunk_docs.push_back(Document{text_field(item, "text"), meta({})});

  // A kind the reply lacks contributes nothing; a community pick without items is unreadable.
  if (community_pick && data_of(community_pick).is_null())
    throw ReplyError("multi_src reply: the community record's 'data' is none");
  GraphDoc graph(entity_pick ? data_of(entity_pick) : Json(nullptr),
                 relationship_pick ? data_of(relationship_pick) : Json(nullptr),
                 source_pick ? data_of(source_pick) : Json(nullptr),
                 community_pick ? data_of(community_pick) : Json(nullptr));
  // Null or empty source data is skipped before items_of(), which would throw on null.
  if (source_pick && truthy(data_of(source_pick)))
    for (const auto& item : items_of(source_pick)) source_docs.push_back(Document{text_field(item, "text"), meta({})});

  std::vector<Document> out = graph.community ? graph.make_docs() : std::vector<Document>{};
  // This order is the order of the result. The parts are local and not read again, so their texts
  // are moved rather than copied.
  for (auto* part : {&entity_docs, &chunk_docs, &source_docs})
    out.insert(out.end(), std::make_move_iterator(part->begin()), std::make_move_iterator(part->end()));
  return out;
}

std::future<std::vector<Document>> get_relevant_documents(Json kb_id, Json question, Json retriever_settings,
                                                          std::stop_token stop) {
  // The client is fetched inside the task, so an error in the settings comes out of the future's
  // get(), not out of this call. The task then waits for a second one started by aquery(), whose
  // failures show as an empty list.
  return std::async(std::launch::async, [kb_id = std::move(kb_id), question = std::move(question),
                                         settings = std::move(retriever_settings), stop] {
    auto docs = multi_src()->aquery(kb_id, question, settings, stop).get();
    return post_process(docs);
  });
}

std::vector<KbResult> retrieve_each(const Json& request, std::stop_token stop) {
  Json ids = get(request, "multi_src_kb_ids");
  Json question = get(request, "question");
  Json settings = get(request, "retriever_settings");
  std::vector<KbResult> results;
  // Returns before the client is fetched, so a request without ids or a question needs no service
  // settings.
  if (!truthy(ids) || !truthy(question)) return results;
  if (!ids.is_array()) throw ReplyError("multi_src_kb_ids must be a list");
  // One client serves the whole loop, so a reload in between cannot mix two configurations in one
  // answer.
  auto client = multi_src();
  for (const auto& id : ids) {
    // Calls run one after another in the order of the ids. A failed one leaves an entry with an
    // error and no documents, and the loop goes on; a cancellation or an unreadable reply throws
    // and gives up the results so far.
    auto outcome = client->attempt(id, question, settings, stop);
    results.push_back({id, post_process(outcome.documents), std::move(outcome.error)});
  }
  return results;
}

// Joins the documents in the order of the knowledge bases. Ids and error texts are left behind, so
// a caller that must know which one failed uses retrieve_each().
const platform::framework::Runnable<Json, std::vector<Document>> fusion_retriever(
    "fusion_retriever", [](const Json& x, const platform::framework::RunnableConfig& config) {
      std::vector<Document> result;
      for (auto& part : retrieve_each(x, config.stop))
        result.insert(result.end(), std::make_move_iterator(part.documents.begin()),
                      std::make_move_iterator(part.documents.end()));
      return result;
    });

// The table comes from this module's own cache, which reload_module() leaves as it is.
std::shared_ptr<const RrfTable> get_rrf_dict(std::int64_t k) { return module_state().rrf().get(k); }

}  // namespace community::retrievers::fusion_retriever
