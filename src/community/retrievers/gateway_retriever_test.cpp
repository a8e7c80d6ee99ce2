/*
 * Runs the gateway retriever against a loopback HTTP server and checks what it sends, how replies
 * become scored documents and which errors come back. The fixture starts the server, writes a
 * configuration pointing at it, then reloads the module so that the shared client picks up those
 * settings. A test steers the server through the app_id it sends or the number of points it sets,
 * and reads the recorded requests back afterwards. The checks of the weights call post_process
 * directly and need no server.
 */
#include "community/retrievers/gateway_retriever.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "community/retrievers/retrievers_testing.hpp"
#include "host/logging.hpp"
#include "host/utils/exceptions.hpp"
#include "platform/net/server_testing.hpp"

namespace gw = community::retrievers::gateway_retriever;
using community::retrievers::Json;

namespace {

// The two flags are kept beside the values because get_header_value returns an empty string for an
// absent header, so the value alone cannot tell absent from empty.
struct Seen {
  std::string body, cookie, key;
  bool has_cookie, has_key;
};

// The gateway answers with `points` points; app "201" answers 201, app "empty" {}.
class Gateway {
 public:
  Gateway() {
    server_.server().Post("/agent/search", [this](const httplib::Request& req, httplib::Response& res) {
      // Held until the handler returns, the sleep of "slow" included, so requests are answered one
      // at a time and seen() waits for the one in progress.
      std::lock_guard<std::mutex> lock(mutex_);
      seen_.push_back({req.body, req.get_header_value("cookie"), req.get_header_value("zor-api-key"),
                       req.has_header("cookie"), req.has_header("zor-api-key")});
      Json body = Json::parse(req.body);
      if (body["app_id"] == "201") {
        res.status = 201;
        res.set_content("created", "text/plain");
        return;
      }
      // The delay lies between the two time limits in use: the configured 5 s lets the reply
      // through, while a client limited to 0.2 s gives up first.
      if (body["app_id"] == "slow") std::this_thread::sleep_for(std::chrono::milliseconds(700));
      if (body["app_id"] == "empty") {
        res.set_content("{}", "application/json");
        return;
      }
      if (body["app_id"] == "deep") {  // a point's metadata nested 200,000 deep: 400 KB
        res.set_content(R"({"data": {"results": {"points": [{"score": 1, "payload": {"content": "p", "metadata": )" +
                            std::string(200000, '[') + std::string(200000, ']') + "}}]}}}",
                        "application/json");
        return;
      }
      Json points = Json::array();
      for (int i = 0; i < points_; ++i) {
        // The score and data_type here are decoys: the retriever must replace both, and 99 could
        // not pass for a weight by position.
        Json meta = {{"chunk_id", "c" + std::to_string(i)}, {"score", 99}, {"data_type", "x"}};
        // The second point has no chunk_id, which must lead to a null groupby_id.
        if (i == 1) meta.erase("chunk_id");
        points.push_back({{"payload", {{"content", "p" + std::to_string(i)}, {"metadata", meta}}},
                          {"score", 0.9 - i * 0.1}});
      }
      res.set_content(Json{{"data", {{"results", {{"points", points}}}}}}.dump(), "application/json");
    });
    server_.start();
  }
  // Members are destroyed in reverse order of declaration, so without this stop mutex_ and seen_
  // would be gone before server_.
  ~Gateway() { server_.stop(); }  // handlers still running use the members below
  void set_points(int n) { points_ = n; }
  std::vector<Seen> seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }
  // The trailing slash matters: "search" resolved against "/agent/" gives "/agent/search", whereas
  // against "/agent" it would give "/search".
  std::string host() const { return server_.url("/agent/"); }

 private:
  platform::net::testing::LoopbackServer server_;
  std::mutex mutex_;
  std::vector<Seen> seen_;
  int points_ = 3;
};

class GatewayTest : public ::testing::Test {
 protected:
  // gw_ is already listening here, so its address can go into the configuration. The reload comes
  // last because settings are read once, on first use, and would otherwise be those of an earlier
  // test.
  void SetUp() override {
    cfg_ = std::make_unique<community::testing::TempConfig>(
        "service:\n  zor_service:\n    default_token: TOKEN-SECRET\n    zor_host: " + gw_.host() +
        "\n    agent_search_url: search\n    zor_timeout: 5\n");
    gw::reload_module();
  }
  Gateway gw_;
  std::unique_ptr<community::testing::TempConfig> cfg_;
};

platform::framework::RunnableConfig with_headers(Json headers) {
  platform::framework::RunnableConfig c;
  c.values["headers"] = std::move(headers);
  return c;
}

}  // namespace

TEST_F(GatewayTest, CookieOrTokenNeverBoth) {
  auto client = gw::agent_gateway();
  EXPECT_EQ(client->agent_gateway_url, gw_.host() + "search");
  client->run("q", "app", 5, "sid=COOKIE");
  // An empty cookie counts as none, so the service token goes out instead.
  client->run("q", "app", 5, "");
  client->run("中", 7, 5);
  auto seen = gw_.seen();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_TRUE(seen[0].has_cookie && !seen[0].has_key);
  EXPECT_EQ(seen[0].cookie, "sid=COOKIE");
  EXPECT_TRUE(!seen[1].has_cookie && seen[1].has_key);
  EXPECT_EQ(seen[1].key, "TOKEN-SECRET");
  EXPECT_EQ(seen[2].body, "{\"app_id\": 7, \"query\": \"\\u4e2d\", \"limit\": 5}");
}

TEST_F(GatewayTest, NonSuccessStatus) {
  host::logging::Capture cap;
  // 201 belongs to the success class of HTTP, yet 200 alone is accepted.
  EXPECT_THROW(gw::agent_gateway()->run("q", "201", 5), host::utils::exceptions::APICallError);
  EXPECT_TRUE(cap.contains("remote api return error:201 - created"));
  try {
    gw::agent_gateway()->arun("q", "201", 5).get();
    FAIL();
  } catch (const host::utils::exceptions::APICallError& e) {
    EXPECT_STREQ(e.what(), "agent gateway replied HTTP 201: created");  // the status and the server's text
  }
  for (const auto& m : cap.messages()) EXPECT_EQ(m.find("TOKEN-SECRET"), std::string::npos);
  // The blocking call hands back whatever JSON arrived, while the asynchronous one has to find the
  // points in it and so rejects the same empty object.
  EXPECT_EQ(gw::agent_gateway()->run("q", "empty", 5), Json::object());
  EXPECT_THROW(gw::agent_gateway()->arun("q", "empty", 5).get(), community::retrievers::ReplyError);
}

TEST_F(GatewayTest, ScoresByPositionOverTheLimit) {
  // No "limit" is given, so the default of 5 applies, both to the weights and to the body sent.
  Json request = {{"app_id", "app"}, {"question", "q"}, {"extra", 1}};
  auto result = gw::remote_agent_retriever.ainvoke(request, with_headers({{"Cookie", "ignored"}})).get();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->passthrough, request);
  auto weights = gw::get_rrf_dict(5);
  ASSERT_EQ(result->documents.size(), 3u);
  // Weights are numbered from 1, so document 0 takes at(1). With a limit of 5 that is 1/61 + 1/62
  // + 1/63 + 1/64 + 1/65, about 0.0794, the score in the dump below.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(result->documents[i].metadata["score"], weights->at(i + 1));
  EXPECT_EQ(result->documents[0].metadata.dump(),
            R"({"chunk_id":"c0","score":0.0794051061386466,"data_type":"doc-chunk","groupby_id":"c0"})");
  EXPECT_TRUE(result->documents[1].metadata["groupby_id"].is_null());
  EXPECT_TRUE(gw_.seen()[0].has_key);  // capitalised "Cookie" is not the caller's cookie
  EXPECT_NE(gw_.seen()[0].body.find("\"limit\": 5"), std::string::npos);
}

// The limit is the caller's: a huge one must not build a table of that size,
// and a count just past the tabulated ones must match the table.
TEST(GatewayWeights, HugeLimitsAreNotTabulated) {
  auto points = [](int n) {
    std::vector<gw::ScoredDocument> docs;
    for (int i = 0; i < n; ++i) docs.emplace_back(platform::framework::Document{"d", Json::object()}, Json(0.5));
    return docs;
  };
  auto t0 = std::chrono::steady_clock::now();
  auto docs = gw::post_process(points(3), Json(std::int64_t{1} << 60));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
  ASSERT_EQ(docs.size(), 3u);
  // Neighbouring weights differ by one term, 1/(60 + position): positions 2 and 3 are 1/62 apart
  // whatever the limit.
  EXPECT_NEAR(docs[1].metadata["score"].get<double>() - docs[2].metadata["score"].get<double>(), 1.0 / 62, 1e-12);
  EXPECT_GT(docs[2].metadata["score"].get<double>(), 30.0);  // about ln(2^60 / 63)

  // Just past the table limit post_process must work without the shared table, so a table built
  // here for the same k serves as the reference.
  const std::int64_t k = community::retrievers::kRrfTableLimit + 5000;
  community::retrievers::RrfTable exact(k);
  auto near = gw::post_process(points(4), Json(k));
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(near[i].metadata["score"].get<double>(), exact.at(i + 1), 1e-12) << i;
}

TEST_F(GatewayTest, ExtraOrNoPoints) {
  gw_.set_points(6);
  {
    host::logging::Capture cap;
    auto result = gw::remote_agent_retriever.invoke({{"app_id", "a"}, {"question", "q"}, {"limit", 5}});
    EXPECT_EQ(result->documents.size(), 5u);  // the sixth point has no weight: dropped with a warning
    EXPECT_EQ(cap.messages(host::logging::Level::warning).size(), 1u);
  }
  gw_.set_points(0);
  auto none = gw::remote_agent_retriever.invoke({{"app_id", "a"}, {"question", "q"}, {"limit", 3}});
  // No points still gives a result holding an empty list, unlike the nullopt for a request that
  // lacks a field.
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->documents.empty());
}

TEST_F(GatewayTest, MissingFieldsSendNothing) {
  // An empty question is treated like a missing one.
  EXPECT_FALSE(gw::remote_agent_retriever.invoke({{"app_id", "a"}, {"question", ""}}));
  EXPECT_FALSE(gw::remote_agent_retriever.invoke({{"question", "q"}}));
  EXPECT_TRUE(gw_.seen().empty());
  // Headers that are not a map are an error, not an absent cookie, and it is raised before
  // anything is sent.
  EXPECT_THROW(gw::remote_agent_retriever.invoke({{"app_id", "a"}, {"question", "q"}}, with_headers("x")),
               community::retrievers::ReplyError);
  EXPECT_TRUE(gw_.seen().empty());
}

TEST_F(GatewayTest, SlowCallsAreTimedAndBounded) {
  gw_.set_points(0);
  // The first transfer of a process loads the network backend module; the
  // timed call below is a warm one, so only the server's delay counts.
  EXPECT_TRUE(gw::agent_gateway()->arun("q", "warm", 5).get().empty());
  {
    host::logging::Capture cap;
    EXPECT_TRUE(gw::agent_gateway()->arun("q", "slow", 5).get().empty());
    auto debug = cap.messages();
    // The "0." prefix holds only while the call takes under one second, which leaves about 0.3 s
    // beyond the server's delay.
    EXPECT_TRUE(std::any_of(debug.begin(), debug.end(), [](const std::string& m) {
      return m.rfind("query q run cost:0.", 0) == 0 && m.back() == 's';
    }));
  }
  gw::AgentGatewayApi hasty("t", gw::agent_gateway()->agent_gateway_url, 0.2);
  EXPECT_THROW(hasty.arun("q", "slow", 5).get(), platform::net::TimeoutError);
}

// A caller's cookie holding a line break would reach the gateway as headers
// of its own: refused before sending, naming the header, never the value.
TEST_F(GatewayTest, CookieWithLineBreakIsRefused) {
  // Both CRLF and a bare LF are tried, since either could end a header line.
  for (const char* cookie : {"a=1\r\nX-Injected: yes", "a=1\nX-Injected: yes"}) {
    try {
      gw::remote_agent_retriever.invoke({{"app_id", "a"}, {"question", "q"}}, with_headers({{"cookie", cookie}}));
      ADD_FAILURE() << "sent";
    } catch (const platform::net::HeaderError& e) {
      EXPECT_NE(std::string(e.what()).find("'cookie'"), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).find("Injected"), std::string::npos) << e.what();
    }
  }
  EXPECT_TRUE(gw_.seen().empty());
}

// A reply nested past the JSON limit is refused by name, on both calls,
// before anything walks it.
TEST_F(GatewayTest, DeeplyNestedReplyIsRefused) {
  auto client = gw::agent_gateway();
  // Both calls are tried because each must apply the limit to the reply it reads.
  for (bool async : {false, true}) {
    SCOPED_TRACE(async);
    try {
      if (async) client->arun("q", "deep", 5).get();
      else client->run("q", "deep", 5);
      ADD_FAILURE() << "a reply nested 200,000 deep was read";
    } catch (const platform::net::JsonDecodeError& e) {
      EXPECT_NE(std::string(e.what()).find("nested deeper than the limit of 512 levels"), std::string::npos)
          << e.what();
    }
  }
}

TEST_F(GatewayTest, TimeLimitDefaultsAndReplyCap) {
  auto url = gw::agent_gateway()->agent_gateway_url;
  // request() only builds the request, so the resulting limit can be read without a transfer.
  for (Json t : {Json(nullptr), Json(0), Json(-1)})
    EXPECT_EQ(gw::AgentGatewayApi("t", url, t).request("q", "a", 5, nullptr).timeout, 60.0) << t;
  // Three points take far more than 64 bytes, so the cap is passed on both calls.
  gw::AgentGatewayApi capped("t", url, 5, {}, 64);
  EXPECT_THROW(capped.arun("q", "app", 5).get(), platform::net::ReplyTooLargeError);
  EXPECT_THROW(capped.run("q", "app", 5), platform::net::ReplyTooLargeError);
}
