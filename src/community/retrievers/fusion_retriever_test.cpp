/*
 * Checks the multi-source retriever end to end, against an HTTP server on the loopback interface
 * and by calling the reply assembly directly. The fake service picks its reply from the request's
 * kb_id and keeps each body and key it receives, so a test can check what was sent as well as what
 * came back. Service tests build their own client, while settings and runnable tests write a
 * temporary configuration and then call reload_module(), because the shared client otherwise keeps
 * the settings it was built from. The later tests feed hand-made records to post_process and
 * GraphDoc, and end with the position weight tables.
 */
#include "community/retrievers/fusion_retriever.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "community/retrievers/retrievers_testing.hpp"
#include "host/logging.hpp"
#include "platform/net/server_testing.hpp"

namespace fr = community::retrievers::fusion_retriever;
using community::retrievers::Json;
using platform::framework::Document;

namespace {

// The knowledge service: the reply depends on the request's kb_id.
class KnowledgeService {
 public:
  // The handler is registered before the server starts, and it runs on the server's threads while
  // the test thread waits in a query. A kb_id that matches none of the special words gets one
  // chunk naming that id, which lets a test tell from the text which base answered.
  KnowledgeService() {
    server_.server().Post("/api/graph/query", [this](const httplib::Request& req, httplib::Response& res) {
      {
        // The inner block ends the lock before a reply is chosen, so the "slow" branch does not
        // sleep with the mutex held and block bodies() or keys().
        std::lock_guard<std::mutex> lock(mutex_);
        bodies_.push_back(req.body);
        keys_.push_back(req.get_header_value("zor-api-key"));
      }
      Json body = Json::parse(req.body);
      // A number is turned into its text, so 500 and "500" select the same branch.
      std::string kb = body["kb_id"].is_string() ? body["kb_id"].get<std::string>() : body["kb_id"].dump();
      if (kb == "500") {
        res.status = 500;
        res.set_content("boom", "text/plain");
      } else if (kb == "null") {
        res.set_content(R"({"data": null})", "application/json");
      } else if (kb == "empty") {
        res.set_content(R"({"data": {}})", "application/json");
      } else if (kb == "none") {
        res.set_content(R"({"data": {"response": []}})", "application/json");
      } else if (kb == "html") {
        res.set_content("<html>", "text/html");
      } else if (kb == "deep") {  // metadata nested 200,000 deep: 400 KB
        res.set_content(R"({"data": {"response": [{"page_content": "", "metadata": )" + std::string(200000, '[') +
                            std::string(200000, ']') + "}]}}",
                        "application/json");
      } else if (kb == "slow") {
        // The delay has to stay well above the 0.3 s limit and the 100 ms cancellation pause used
        // by the tests that ask for "slow"; a shorter one would let the reply win.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        res.set_content(R"({"data": null})", "application/json");
      } else {
        // A null doc_type marks a plain chunk. The score of 0.42 differs from the 1 the tests
        // expect, which shows that the service's own score is replaced.
        Json meta = {{"doc_type", nullptr}, {"data", {{{"text", "chunk of " + kb}}}}, {"score", 0.42}};
        Json reply = {{"data", {{"response", Json::array({{{"page_content", ""}, {"metadata", meta}}})}}}};
        res.set_content(reply.dump(), "application/json");
      }
    });
    server_.start();
  }
  ~KnowledgeService() { server_.stop(); }  // handlers still running use the members below
  // The trailing slash matters when this is used as "zor_host": relative resolution replaces
  // whatever follows the last slash, so without it "graph/query" would take the place of "api".
  std::string base() const { return server_.url("/api/"); }
  // Returns a copy taken under the lock, so the caller can inspect it while a server thread
  // appends to the original.
  std::vector<std::string> bodies() {
    std::lock_guard<std::mutex> lock(mutex_);
    return bodies_;
  }
  std::vector<std::string> keys() {
    std::lock_guard<std::mutex> lock(mutex_);
    return keys_;
  }

 private:
  platform::net::testing::LoopbackServer server_;
  // Guards bodies_ and keys_, which grow together: the same index in both belongs to the same
  // request.
  std::mutex mutex_;
  std::vector<std::string> bodies_, keys_;
};

// Joins the URL by hand and passes it in directly, so tests using this client depend on neither
// the settings file nor the shared client.
fr::MultiSrcService client(const KnowledgeService& ks, Json timeout = 1.0) {
  return fr::MultiSrcService("SECRET-TOKEN", ks.base() + "graph/query", timeout);
}

}  // namespace

// The relative path lands under /api/v1/ because the host value ends in a slash. The second
// configuration has no "zor_service" entry, and the error must come from the reload itself, not
// from a later query.
TEST(MultiSrcSettings, LoadedOnceWithUrlResolvedAgainstHost) {
  {
    community::testing::TempConfig cfg(
        "service:\n  zor_service:\n    default_token: t\n    zor_host: http://h:9/api/v1/\n"
        "    graphrag_url: graph/query\n    zor_timeout: 12\n");
    fr::reload_module();
    auto c = fr::multi_src();
    EXPECT_EQ(c->service_config_url, "http://h:9/api/v1/graph/query");
    EXPECT_EQ(c->service_config_token, "t");
    EXPECT_EQ(c->service_config_timeout, 12);
    // Compares pointers: a second call must hand out the same object, not an equal one.
    EXPECT_EQ(fr::multi_src(), c);  // one shared client
  }
  community::testing::TempConfig cfg("service:\n  db_api: {}\n");
  EXPECT_THROW(fr::reload_module(), host::configs::ConfigError);
}

// Settings are looked up by the text of the id, so the number 7 finds the key "7". A threshold or
// count of 0 falls back to 0.8 and 5, just as a missing entry does, while the text "0.5" is passed
// on as text and not converted to a number.
TEST(MultiSrcService, RequestBodyTextAndHeaders) {
  KnowledgeService ks;
  auto c = client(ks);
  c.query(7, "中文?", Json{{"7", {{"recall_threshold_score", 0}, {"recall_topk", 0}}}});
  c.query("k", "q", Json{{"k", {{"recall_threshold_score", "0.5"}, {"recall_topk", 3}}}});
  c.query("k", "q", Json::object());
  auto bodies = ks.bodies();
  ASSERT_EQ(bodies.size(), 3u);
  EXPECT_EQ(bodies[0],
            "{\"kb_id\": 7, \"query\": \"\\u4e2d\\u6587?\", \"page_content_in_metadata\": true, "
            "\"retrieve_type\": \"hybrid\", \"score_threshold\": 0.8, \"top_k\": 5}");
  EXPECT_NE(bodies[1].find("\"score_threshold\": \"0.5\", \"top_k\": 3}"), std::string::npos) << bodies[1];
  EXPECT_NE(bodies[2].find("\"score_threshold\": 0.8, \"top_k\": 5}"), std::string::npos);
  EXPECT_EQ(ks.keys()[0], "SECRET-TOKEN");
}

// Bad settings are the caller's error, so they are thrown and not turned into an empty result.
// Both shapes are covered: no map at all, and an entry for the id that is not itself a map.
TEST(MultiSrcService, MalformedSettingsRaiseBeforeSending) {
  KnowledgeService ks;
  auto c = client(ks);
  EXPECT_THROW(c.query(1, "q", Json(nullptr)), community::retrievers::ReplyError);
  EXPECT_THROW(c.query(1, "q", Json{{"1", "x"}}), community::retrievers::ReplyError);
  EXPECT_TRUE(ks.bodies().empty());
}

TEST(MultiSrcService, RepliesAndFailures) {
  KnowledgeService ks;
  auto c = client(ks, 0.3);
  // Null data, data without "response" and an empty "response" are three valid ways to say nothing
  // was found, so none of them may throw.
  for (const char* kb : {"null", "empty", "none"}) EXPECT_TRUE(c.query(kb, "q", Json::object()).empty()) << kb;

  auto docs = c.query("kb1", "q", Json::object());
  ASSERT_EQ(docs.size(), 1u);
  // Comparing the dumped text also pins the key order and the integer form of the score, 1 and not
  // 1.0. The service sent 0.42 here.
  EXPECT_EQ(docs[0].metadata.dump(), R"({"doc_type":null,"data":[{"text":"chunk of kb1"}],"score":1})");

  // A status of 200 with a body that is not JSON throws, unlike a failed exchange, which gives an
  // empty list.
  EXPECT_THROW(c.query("html", "q", Json::object()), platform::net::JsonDecodeError);
  try {
    client(ks, 10.0).query("deep", "q", Json::object());  // 400 KB: more time on a busy machine
    ADD_FAILURE() << "a reply nested 200,000 deep was read";
  } catch (const platform::net::JsonDecodeError& e) {
    EXPECT_NE(std::string(e.what()).find("nested deeper than the limit of 512 levels"), std::string::npos) << e.what();
  }

  {
    host::logging::Capture cap;
    EXPECT_TRUE(c.query(500, "q", Json::object()).empty());
    auto info = cap.messages(host::logging::Level::info);
    // Asking for info also returns the more severe lines, so the count of two is the info line
    // followed by the error line.
    ASSERT_EQ(info.size(), 2u);
    EXPECT_EQ(info[0], "multi_src query api return error:500 - boom");
    EXPECT_EQ(cap.records()[cap.records().size() - 1].level, host::logging::Level::error);
    EXPECT_EQ(info[1], "knowledge service replied HTTP 500: boom");  // the error line carries the reason
    for (const auto& m : cap.messages()) EXPECT_EQ(m.find("SECRET-TOKEN"), std::string::npos);
  }
  // The service needs 1.5 s and this client allows 0.3 s, so the query ends by time-out with a
  // single error line.
  for (const char* kb : {"slow"}) {
    host::logging::Capture cap;
    EXPECT_TRUE(c.query(kb, "q", Json::object()).empty());
    EXPECT_EQ(cap.messages(host::logging::Level::error).size(), 1u);
  }
  // Nothing listens on this port, so the connection itself fails. The null timeout selects the
  // default limit, which plays no part in the outcome.
  fr::MultiSrcService refused("t", "http://127.0.0.1:" + std::to_string(platform::net::testing::refused_port()) + "/x",
                              nullptr);
  host::logging::Capture cap;
  EXPECT_TRUE(refused.query(1, "q", Json::object()).empty());
  EXPECT_EQ(cap.messages(host::logging::Level::error).size(), 1u);
  // Without a token the request cannot be built, yet query() still reports this as a failed
  // exchange with no records. The call comes after the error count above, because its own log line
  // would also land in the capture.
  fr::MultiSrcService no_token(nullptr, ks.base() + "graph/query", nullptr);
  EXPECT_TRUE(no_token.query(1, "q", Json::object()).empty());
}

// No call waits without end: an absent, zero or negative "zor_timeout" is
// the 60 s default (a server that never answers is ended at the limit, as
// the HTTP layer's tests show); a positive one is kept.
TEST(MultiSrcService, TimeLimitDefaults) {
  KnowledgeService ks;
  // request() only builds the request, so the default can be checked without sending anything or
  // waiting 60 s.
  for (Json t : {Json(nullptr), Json(0), Json(-3), Json(-0.5)})
    EXPECT_EQ(client(ks, t).request(Json::object()).timeout, 60.0) << t;
  EXPECT_EQ(client(ks, 2.5).request(Json::object()).timeout, 2.5);
  // A silent server with a short limit: the call ends, logged, with no records.
  platform::net::testing::SilentServer silent;
  fr::MultiSrcService quiet("t", silent.url("/q"), 0.3);
  host::logging::Capture cap;
  auto outcome = quiet.attempt(1, "q", Json::object());
  EXPECT_TRUE(outcome.documents.empty());
  ASSERT_TRUE(outcome.error);
  EXPECT_NE(outcome.error->find("timed out after 0.3 s"), std::string::npos) << *outcome.error;
  // The log must hold exactly one error line, and its text must equal the reason handed back to
  // the caller.
  EXPECT_EQ(cap.messages(host::logging::Level::error), std::vector<std::string>{*outcome.error});
}

// A token that would split the request's headers, and a reply over the
// cap, are failed exchanges: logged with their reason, no records, and the
// token never shown.
TEST(MultiSrcService, HostileTokenAndOversizedReply) {
  KnowledgeService ks;
  // The line break would start a second header. The request must be refused before sending, hence
  // the empty list of bodies, and the reason may name the header but not repeat the value.
  fr::MultiSrcService injected("t\r\nX-Injected: yes", ks.base() + "graph/query", 1.0);
  auto bad = injected.attempt(1, "q", Json::object());
  EXPECT_TRUE(bad.documents.empty());
  ASSERT_TRUE(bad.error);
  EXPECT_NE(bad.error->find("'zor-api-key'"), std::string::npos) << *bad.error;
  EXPECT_EQ(bad.error->find("Injected"), std::string::npos);
  EXPECT_TRUE(ks.bodies().empty());

  // The reply for "kb1" is 118 bytes long, a little over this cap of 100, so the cap decides the
  // outcome and not the content.
  fr::MultiSrcService capped("t", ks.base() + "graph/query", 1.0, {}, 100);
  auto big = capped.attempt("kb1", "q", Json::object());
  ASSERT_TRUE(big.error);
  EXPECT_NE(big.error->find("larger than the limit of 100 bytes"), std::string::npos) << *big.error;
  EXPECT_EQ(capped.query("kb1", "q", Json::object()).size(), 0u);

  // The same cap set through the settings: 0.0001 MB is about 100 bytes, which also shows that
  // fractions of a megabyte are accepted.
  community::testing::TempConfig cfg("service:\n  zor_service:\n    default_token: t\n    zor_host: " + ks.base() +
                                     "\n    graphrag_url: graph/query\n    max_reply_mb: 0.0001\n");
  fr::reload_module();
  EXPECT_TRUE(fr::multi_src()->attempt("kb1", "q", Json::object()).error);
  community::testing::TempConfig wrong("service:\n  zor_service:\n    max_reply_mb: -1\n");
  EXPECT_THROW(fr::reload_module(), community::retrievers::ReplyError);
}

TEST(MultiSrcService, CancellationEndsAsCancellation) {
  KnowledgeService ks;
  // A null timeout means the 60 s default, so the call cannot end by time-out during the test and
  // the exception must come from the stop request.
  auto c = client(ks, nullptr);
  std::stop_source stop;
  auto pending = c.aquery("slow", "q", Json::object(), stop.get_token());
  // Gives the request time to reach the server, so the stop interrupts an exchange under way. The
  // reply is not due until 1.5 s.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  stop.request_stop();
  EXPECT_THROW(pending.get(), platform::net::Cancelled);
}

// The ids mix numbers and text, include a failing base and repeat 5. The repeat is asked again and
// not merged, and the failure leaves no gap: four ids give three documents in request order.
TEST(FusionRetriever, QueriesEachBaseInTurn) {
  KnowledgeService ks;
  community::testing::TempConfig cfg("service:\n  zor_service:\n    default_token: t\n    zor_host: " + ks.base() +
                                     "\n    graphrag_url: graph/query\n    zor_timeout: 5\n");
  fr::reload_module();
  // Each base answers with one chunk; a failing base contributes nothing.
  Json request = {{"multi_src_kb_ids", {5, "3", 500, 5}}, {"question", "q"}, {"retriever_settings", Json::object()}};
  auto docs = fr::fusion_retriever.ainvoke(request).get();
  std::vector<std::string> texts;
  for (const auto& d : docs) texts.push_back(d.page_content);
  EXPECT_EQ(texts, (std::vector<std::string>{"chunk of 5", "chunk of 3", "chunk of 5"}));
  // Assembly drops the chunk's "doc_type" and "data" and leaves only the source mark and the new
  // score.
  EXPECT_EQ(docs[0].metadata, (Json{{"data_type", "multi_src"}, {"score", 1}}));
  EXPECT_EQ(fr::fusion_retriever.name(), "fusion_retriever");
}

// The program's view: each base's documents, and which bases failed and why.
TEST(FusionRetriever, EachBaseKeepsItsFailure) {
  KnowledgeService ks;
  community::testing::TempConfig cfg("service:\n  zor_service:\n    default_token: t\n    zor_host: " + ks.base() +
                                     "\n    graphrag_url: graph/query\n    zor_timeout: 5\n");
  fr::reload_module();
  auto parts = fr::retrieve_each(
      {{"multi_src_kb_ids", {5, 500, "3"}}, {"question", "q"}, {"retriever_settings", Json::object()}});
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0].kb_id, 5);
  EXPECT_EQ(parts[0].documents.size(), 1u);
  EXPECT_FALSE(parts[0].error);
  EXPECT_TRUE(parts[1].documents.empty());
  EXPECT_EQ(parts[1].error, "knowledge service replied HTTP 500: boom");
  EXPECT_EQ(parts[2].documents.at(0).page_content, "chunk of 3");
}

// Missing ids or an empty question give an empty result without looking at the settings. With both
// present, the absent "retriever_settings" is an error, raised before anything is sent.
TEST(FusionRetriever, EmptyRequestsSendNothing) {
  KnowledgeService ks;
  community::testing::TempConfig cfg("service:\n  zor_service:\n    default_token: t\n    zor_host: " + ks.base() +
                                     "\n    graphrag_url: graph/query\n");
  fr::reload_module();
  EXPECT_TRUE(fr::fusion_retriever.invoke(Json{{"question", "q"}}).empty());
  EXPECT_TRUE(fr::fusion_retriever.invoke(Json{{"multi_src_kb_ids", {3}}, {"question", ""}}).empty());
  EXPECT_TRUE(ks.bodies().empty());
  EXPECT_THROW(fr::fusion_retriever.invoke(Json{{"multi_src_kb_ids", {3}}, {"question", "q"}}),
               community::retrievers::ReplyError);
  EXPECT_TRUE(ks.bodies().empty());
}

namespace {

// Builds a record shaped like one from the service. A null doc_type is stored and marks a chunk,
// whereas a discarded value leaves the key out altogether.
Document kind(Json doc_type, Json data) {
  Json m = Json::object();
  if (!doc_type.is_discarded()) m["doc_type"] = doc_type;
  m["data"] = std::move(data);
  return Document{"", m};
}

// The score is text, as the assembly expects to read it; it becomes a number only in the
// community's metadata.
Json entity(const std::string& id, const std::string& name, const std::string& score = "0.5") {
  return {{"id", id}, {"name", name}, {"description", name + " desc"}, {"score", score}};
}

}  // namespace

// Output follows the kind, not the reply: community, entities, chunk, source, although the source
// arrives before the chunk. Only the first entity record counts, and the relationship and "other"
// records yield no document, so the total is 1 + 3 + 1 + 1 = 6.
TEST(PostProcess, FiveKindsInOrder) {
  std::vector<Document> reply = {
      kind("community", {{{"id", "c1"}, {"title", "T"}, {"content", "Growth [x (3, 5)] rose [y (7)]."}}}),
      kind("entity", {entity("3", "E3", " 0.5 "), entity("5", "E5"), entity("7", "E7")}),
      kind("entity", {entity("9", "ignored")}),
      kind("relationship", {{{"id", "r"}, {"source_id", "3"}, {"target_id", "5"}, {"description", "d"}}}),
      kind("source", {{{"id", "s"}, {"text", "source text"}}}),
      kind("other", Json::array()),
      kind(nullptr, {{{"text", "chunk text"}}}),
  };
  auto out = fr::post_process(reply);
  ASSERT_EQ(out.size(), 6u);
  // Each bracketed citation is cut out whole and the spaces around it stay, hence two spaces after
  // "Growth". The cited ids 3, 5 and 7 become the entity list checked next, where the padded score
  // " 0.5 " has turned into 0.5.
  EXPECT_EQ(out[0].page_content, "Growth  rose .");
  EXPECT_EQ(out[0].metadata.dump(),
            R"({"title":"T","entity":[{"name":"E3","description":"E3 desc","score":0.5},)"
            R"({"name":"E5","description":"E5 desc","score":0.5},{"name":"E7","description":"E7 desc","score":0.5}],)"
            R"("data_type":"multi_src","score":1})");
  EXPECT_EQ(out[1].page_content, "E3 desc");
  EXPECT_EQ(out[1].metadata, (Json{{"title", "E3"}, {"data_type", "multi_src"}, {"score", 1}}));
  EXPECT_EQ(out[4].page_content, "chunk text");
  EXPECT_EQ(out[5].page_content, "source text");
  EXPECT_TRUE(fr::post_process({}).empty());
}

// A citation runs from the first "[" to the nearest "]", so "[a [b (1)] c]" leaves " c]" behind.
// Only the first parenthesised group is read; its pieces are split at commas and trimmed, empty
// ones are skipped and repeated ids are kept. Bracketed text is removed even when it cites
// nothing.
TEST(PostProcess, CitationForms) {
  struct Case {
    std::string content, want_text;
    std::vector<std::string> want_names;
  } cases[] = {
      {"[x (1) (2)]", "", {"E1"}},
      {"['1','2']", "", {}},                      // no parenthesised part: cites nothing
      {"[q ('1','2')]", "", {}},                  // pieces 1' and '2 find nothing
      {"[q ( 1,,2 )]", "", {"E1", "E2"}},
      {"[a [b (1)] c]", " c]", {"E1"}},
      {"[a (1)\n]", "[a (1)\n]", {}},             // no citation across a line break
      {"[q (1, 1)]", "", {"E1", "E1"}},
  };
  for (const auto& c : cases) {
    // The entities come first in the reply, yet out[0] is the community, because communities lead
    // the output.
    auto out = fr::post_process({kind("entity", {entity("1", "E1"), entity("2", "E2")}),
                                 kind("community", {{{"id", "c"}, {"title", "t"}, {"content", c.content}}})});
    EXPECT_EQ(out[0].page_content, c.want_text) << c.content;
    std::vector<std::string> names;
    for (const auto& e : out[0].metadata["entity"]) names.push_back(e["name"]);
    EXPECT_EQ(names, c.want_names) << c.content;
  }
}

TEST(PostProcess, Failures) {
  // A record without doc_type met by a graph-kind scan.
  EXPECT_THROW(fr::post_process({Document{"", {{"data", Json::array()}}}}), community::retrievers::ReplyError);
  // An entity score that is no number.
  EXPECT_ANY_THROW(fr::post_process({kind("entity", {entity("1", "E1", "high")}),
                                     kind("community", {{{"id", "c"}, {"title", "t"}, {"content", "[a (1)]"}}})}));
  // A graph record whose data is null is refused, not treated as an empty list.
  EXPECT_THROW(fr::post_process({kind("community", nullptr)}), community::retrievers::ReplyError);
  // An item that fails validation.
  EXPECT_THROW(fr::post_process({kind("community", {{{"id", "c"}, {"title", "t"}}})}),
               platform::framework::ValidationError);
}

TEST(GraphDoc, Neighbours) {
  fr::GraphDoc g(nullptr,
                 {{{"id", "1"}, {"source_id", "a"}, {"target_id", "b"}, {"description", ""}},
                  {{"id", "2"}, {"source_id", "c"}, {"target_id", "a"}, {"description", ""}},
                  {{"id", "3"}, {"source_id", "a"}, {"target_id", "a"}, {"description", ""}}},
                 nullptr, nullptr);
  // Traced by relationship: the first gives b, the second gives c from its source end, and the
  // third links a to itself and so adds a twice. Neighbours are neither sorted nor made unique.
  EXPECT_EQ(g.get_entity_neighbors("a"), (std::vector<std::string>{"b", "c", "a", "a"}));
  // With a null entity list the lookup throws; the null result is for a list that lacks the id.
  EXPECT_THROW(g.get_entity_by_id("a"), community::retrievers::ReplyError);
}

TEST(PositionWeights, TablesAndCache) {
  auto t5 = fr::get_rrf_dict(5);
  // Each weight is a running sum from the last position up: position 5 has 1/65, position 4 adds
  // 1/64 to give 0.0310, and so on until position 1 has added 1/61 and reaches 0.0794. Earlier
  // positions therefore weigh more.
  std::vector<std::pair<std::int64_t, double>> want = {
      {5, 0.015384615384615385}, {4, 0.031009615384615385}, {3, 0.04688263125763126},
      {2, 0.06301166351569577}, {1, 0.0794051061386466}};
  EXPECT_EQ(t5->entries(), want);
  EXPECT_EQ(fr::get_rrf_dict(1)->at(1), 1.0 / 61);
  EXPECT_EQ(fr::get_rrf_dict(0)->size(), 0u);
  EXPECT_EQ(fr::get_rrf_dict(-3)->size(), 0u);
  // Positions count from 1, so a table for 5 accepts 1 to 5 and throws on either side.
  EXPECT_THROW(t5->at(6), std::out_of_range);
  EXPECT_THROW(t5->at(0), std::out_of_range);
  EXPECT_EQ(fr::get_rrf_dict(5), t5);  // cached: the same table
  for (int k = 1000; k < 1128; ++k) fr::get_rrf_dict(k);
  // t5 still holds the old table, so its address cannot be reused and a different pointer proves
  // that the table was built again.
  EXPECT_NE(fr::get_rrf_dict(5), t5);  // evicted after 128 other counts
}
