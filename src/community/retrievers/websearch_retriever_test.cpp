/*
 * Exercises the search clients and the retriever over real HTTP against a loopback server that
 * plays all the services. The query text or the path selects the canned reply, and most handlers
 * record the request, so a test can check both the hits a client returns and what it sent. Each
 * test gets a fresh fixture, hence its own server and an empty record. The Tavily address travels
 * through the environment, which must be set before a client is built; the other clients take
 * theirs as an option.
 */
#include "community/retrievers/websearch_retriever.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "host/logging.hpp"
#include "platform/net/server_testing.hpp"

namespace ws = community::retrievers::websearch_retriever;
using community::retrievers::Json;

namespace {

// Ages are relative to the current time so that the freshness cases do not expire. For 0.01 days
// the offset is 864000 ms, or 14.4 minutes.
std::int64_t ms_ago(double days) {
  auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::system_clock::now().time_since_epoch()).count();
  return now - static_cast<std::int64_t>(days * 86400000.0);
}

// Search services of all three kinds on one loopback server.
class SearchServices {
 public:
  SearchServices() {
    auto& s = server_.server();
    s.Post("/tavily/search", [this](const httplib::Request& req, httplib::Response& res) {
      // Recorded before the query is examined, so requests answered with a failure or an empty
      // reply are counted too.
      record(req);
      Json body = Json::parse(req.body);
      if (body["query"] == "fail") {
        res.status = 500;
        return;
      }
      if (body["query"] == "none") return res.set_content("{}", "application/json");
      Json results = Json::array();
      // The records use "content", not "snippet", and carry an extra "score", so the alternative
      // name and the dropping of unknown fields are both exercised.
      for (int i = 0; i < 3; ++i)
        results.push_back({{"url", "https://t/" + std::to_string(i)}, {"title", "T"}, {"content", "c" + std::to_string(i)},
                           {"score", 0.5}});
      res.set_content(Json{{"results", results}}.dump(), "application/json");
    });
    s.Get("/bing", [this](const httplib::Request& req, httplib::Response& res) {
      record(req);
      if (req.get_param_value("q") == "none") return res.set_content("{}", "application/json");
      Json value = {{{"name", "B0"}, {"url", "https://b/0"}, {"snippet", "s0"}},
                    {{"name", "B1"}, {"url", "https://b/1"}, {"snippet", "s1"}, {"siteName", "b"}}};
      res.set_content(Json{{"webPages", {{"value", value}}}}.dump(), "application/json");
    });
    s.Get("/ali/genericSearch", [this](const httplib::Request& req, httplib::Response& res) {
      record(req);
      // Two items lie on either side of the one-week limit, at 8 and 6 days. The second gives its
      // time as text to cover that form, the third is undated (0), and the last is fresh enough
      // for the "day" window.
      Json items = {{{"title", "old"}, {"link", "https://a/old"}, {"snippet", "x"}, {"publishTime", ms_ago(8)}},
                    {{"title", "new"}, {"link", "https://a/new"}, {"snippet", "y"}, {"publishTime", std::to_string(ms_ago(6))}},
                    {{"title", "zero"}, {"link", "https://a/zero"}, {"snippet", "z"}, {"publishTime", 0}},
                    {{"title", "now"}, {"link", "https://a/now"}, {"snippet", "w"}, {"publishTime", ms_ago(0.01)}}};
      res.set_content(Json{{"pageItems", items}}.dump(), "application/json");
    });
    // Replies without page items ("none") or with items that are not a list.
    auto odd = [](const std::string& query, httplib::Response& res) {
      // The second reply has "pageItems" as a map, which must be an error and not an empty result.
      res.set_content(query == "none" ? "{}" : R"({"pageItems": {"title": "x"}})", "application/json");
    };
    s.Get("/ali/odd/genericSearch", [odd](const httplib::Request& req, httplib::Response& res) {
      odd(req.get_param_value("query"), res);
    });
    s.Post("/ali/odd/unified", [odd](const httplib::Request& req, httplib::Response& res) {
      odd(Json::parse(req.body)["query"], res);
    });
    s.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
      // Longer than both the client's 200 ms limit and the 1000 ms bound checked in the time limit
      // test.
      std::this_thread::sleep_for(std::chrono::milliseconds(1200));
      res.set_content("{}", "application/json");
    });
    s.Post("/ali/unified", [this](const httplib::Request& req, httplib::Response& res) {
      record(req);
      // One item has a fixed clock reading with an offset, the other an empty time, which stands
      // for undated.
      Json items = {{{"title", "fixed"}, {"link", "https://u/1"}, {"snippet", "x"},
                     {"publishedTime", "2024-05-01T10:00:00+08:00"}},
                    {{"title", "undated"}, {"link", "https://u/2"}, {"snippet", "y"}, {"publishedTime", ""}}};
      res.set_content(Json{{"pageItems", items}}.dump(), "application/json");
    });
    // Started only after the handlers are registered, so no request can meet a half-built route
    // table.
    server_.start();
  }
  ~SearchServices() { server_.stop(); }  // handlers still running use the members below
  std::string url(const std::string& p) const { return server_.url(p); }
  // Returns a copy taken under the lock, so a test can index it while handlers go on recording.
  std::vector<httplib::Request> requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  // Handlers run on the server's threads, hence the lock.
  void record(const httplib::Request& req) {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(req);
  }
  // Declared first and therefore destroyed last, after the mutex and the list that its handlers
  // use; this is why the destructor stops it explicitly.
  platform::net::testing::LoopbackServer server_;
  std::mutex mutex_;
  std::vector<httplib::Request> requests_;
};

class WebSearchTest : public ::testing::Test {
 protected:
  // Runs before the test body, where the clients are constructed and read the variable.
  void SetUp() override {
    ::setenv("NORVANE_TAVILY_SEARCH_URL", svc_.url("/tavily/search").c_str(), 1);
  }
  // The variable belongs to the whole process and would otherwise point later tests at a stopped
  // server.
  void TearDown() override { ::unsetenv("NORVANE_TAVILY_SEARCH_URL"); }
  SearchServices svc_;
};

std::vector<std::string> titles(const std::vector<Json>& hits) {
  std::vector<std::string> out;
  for (const auto& h : hits) out.push_back(h["title"]);
  return out;
}

}  // namespace

TEST(Webpage, AliasesOptionalFieldsAndValidation) {
  // Gives both "link" and "url" to fix which one wins, and an unknown key that must vanish.
  Json a = ws::Webpage({{"link", "L"}, {"url", "U"}, {"name", "N"}, {"content", "C"}, {"extra", 1}});
  // Compared as text to pin the order of the fields as well as the explicit nulls for absent ones.
  EXPECT_EQ(a.dump(),
            R"({"url":"L","title":"N","snippet":"C","datePublished":null,"datePublishedFreshnessText":null,)"
            R"("thumbnailUrl":null,"siteName":null})");
  // Leaves out the required snippet. The next check shows that a numeric title is refused, not
  // converted to text.
  EXPECT_THROW(ws::Webpage({{"url", "u"}, {"title", "t"}}), platform::framework::ValidationError);
  EXPECT_THROW(ws::Webpage({{"url", "u"}, {"title", 5}, {"snippet", "s"}}), platform::framework::ValidationError);
}

TEST_F(WebSearchTest, TavilyBody) {
  ws::TavilySearchAPIWrapper tavily(Json{{"api_key", "TKEY"}});
  // Mixed case checks that the word is lower-cased for Tavily, and 10 that the count replaces the
  // default.
  Json kwargs = {{"freshness", "WeEk"}, {"count", 10}};
  Json before = kwargs;
  EXPECT_EQ(tavily.invoke("中", kwargs).size(), 3u);
  // The Tavily client must leave the map it is given untouched.
  EXPECT_EQ(kwargs, before);
  Json absent = Json::object();
  EXPECT_TRUE(tavily.invoke("none", absent).empty());
  // A null count must reach the service as null, unlike an absent one, which becomes 5. "hour" is
  // no known window and must give a null time_range.
  Json null_count = {{"count", nullptr}, {"freshness", "hour"}};
  tavily.invoke("q", null_count);
  auto reqs = svc_.requests();
  EXPECT_EQ(reqs[0].get_header_value("Authorization"), "Bearer TKEY");
  EXPECT_EQ(reqs[0].body,
            "{\"query\": \"\\u4e2d\", \"topic\": \"general\", \"search_depth\": \"advanced\", \"chunks_per_source\": 3, "
            "\"max_results\": 10, \"time_range\": \"week\", \"include_answer\": false, \"include_raw_content\": false, "
            "\"include_images\": false, \"include_image_descriptions\": false, \"include_domains\": [], "
            "\"exclude_domains\": []}");
  EXPECT_NE(reqs[1].body.find("\"max_results\": 5, \"time_range\": null"), std::string::npos);
  EXPECT_NE(reqs[2].body.find("\"max_results\": null, \"time_range\": null"), std::string::npos);
  Json k = Json::object();
  EXPECT_THROW(tavily.invoke("fail", k), platform::net::HTTPStatusError);
}

TEST_F(WebSearchTest, BingWritesIntoTheMapItIsGiven) {
  ws::BingSearchAPIWrapper bing(Json{{"endpoint", svc_.url("/bing")}, {"Ocp-Apim-Subscription-Key", "BKEY"}});
  // "q" and "mkt" are set beforehand to show that the client overwrites them. The null entry must
  // not become a parameter.
  Json kwargs = {{"q", "host q"}, {"mkt", "en-US"}, {"count", 2}, {"skip", nullptr}};
  auto hits = bing.invoke("a b", kwargs);
  EXPECT_EQ(titles(hits), (std::vector<std::string>{"B0", "B1"}));
  EXPECT_EQ(kwargs["q"], "a b");
  // No "mkt" option was given to the client, so its default replaces the host's "en-US".
  EXPECT_EQ(kwargs["mkt"], "zh-CN");
  auto req = svc_.requests().back();
  EXPECT_EQ(req.get_header_value("Ocp-Apim-Subscription-Key"), "BKEY");
  EXPECT_EQ(req.get_param_value("q"), "a b");
  EXPECT_EQ(req.get_param_value("count"), "2");
  EXPECT_FALSE(req.has_param("skip"));
  Json k2 = Json::object();
  EXPECT_TRUE(bing.invoke("none", k2).empty());
}

TEST_F(WebSearchTest, AliGenericFreshnessAndCount) {
  ws::AliSearchAPIWrapper ali(Json{{"endpoint", svc_.url("/ali/genericSearch")}, {"X_API_Key", "AKEY"}});
  struct Case {
    Json kwargs;
    std::vector<std::string> want;
  } cases[] = {
      {{{"freshness", "week"}}, {"new", "now"}},
      {{{"freshness", "Week"}}, {"old", "new", "zero", "now"}},
      {{{"count", 3}}, {"old", "new", "zero"}},
      {{{"count", 0}}, {"old", "new", "zero", "now"}},
      {{{"freshness", "day"}, {"count", 1}}, {"now"}},
  };
  // "week" drops the 8-day item and the undated one. "Week" is not recognised, so all four stay. A
  // count of 3 cuts from the end, and 0 falls back to 5, more than the four available. With "day"
  // and 1 only the newest item passes the window.
  for (auto& c : cases) {
    Json kwargs = c.kwargs;
    auto hits = ali.invoke("q", kwargs);
    EXPECT_EQ(titles(hits), c.want) << c.kwargs.dump();
    // This variant writes the query into the map, in contrast to the unified one.
    EXPECT_EQ(kwargs["query"], "q");
  }
  auto req = svc_.requests().back();
  EXPECT_EQ(req.get_header_value("X-API-Key"), "AKEY");
  EXPECT_EQ(req.get_param_value("query"), "q");
  Json kw = Json::object();
  auto all = ali.invoke("q", kw);
  // The item with time 0 still gets a formatted date of 19 characters. Only the length is checked,
  // because the text depends on the machine's time zone.
  EXPECT_EQ(all[2]["datePublished"].get<std::string>().size(), 19u);  // epoch start in local time
  Json text_count = {{"count", "3"}};
  // A count given as text is refused even though it holds a number.
  EXPECT_THROW(ali.invoke("q", text_count), community::retrievers::ReplyError);
}

TEST_F(WebSearchTest, AliUnifiedKeepsTheClockReadingAsWritten) {
  ws::AliSearchAPIWrapper ali(Json{{"endpoint", svc_.url("/ali/unified")}, {"X_API_Key", "AKEY"}});
  Json kwargs = {{"count", 5}};
  Json before = kwargs;
  auto hits = ali.invoke("中", kwargs);
  ASSERT_EQ(hits.size(), 2u);
  // The hour stays 10 whatever the machine's time zone, since the +08:00 offset is not applied.
  EXPECT_EQ(hits[0]["datePublished"], "2024-05-01 10:00:00");
  EXPECT_TRUE(hits[1]["datePublished"].is_null());
  // The unified variant must not add "query" or anything else to the map.
  EXPECT_EQ(kwargs, before);
  Json year = {{"freshness", "year"}};
  EXPECT_TRUE(ali.invoke("q", year).empty());  // undated dropped, 2024 too old
  // The first recorded request is the one with the non-ASCII query, whose body is compared below.
  auto req = svc_.requests().front();
  EXPECT_EQ(req.get_header_value("Authorization"), "Bearer AKEY");
  EXPECT_EQ(req.body,
            "{\"query\": \"\\u4e2d\", \"engineType\": \"Generic\", \"contents\": {\"mainText\": true, "
            "\"markdownText\": false, \"summary\": true, \"rerankScore\": true}}");
}

TEST_F(WebSearchTest, AliRepliesWithoutAListOfPageItems) {
  // The last part of the path selects the protocol, so the same two replies run through both the
  // GET and the POST variant.
  for (const char* path : {"/ali/odd/genericSearch", "/ali/odd/unified"}) {
    ws::AliSearchAPIWrapper ali(Json{{"endpoint", svc_.url(path)}});
    Json kwargs = Json::object();
    EXPECT_TRUE(ali.invoke("none", kwargs).empty()) << path;
    EXPECT_THROW(ali.invoke("q", kwargs), community::retrievers::ReplyError) << path;
  }
}

TEST_F(WebSearchTest, RetrieverScoresTheCombinedList) {
  auto tavily = std::make_shared<ws::TavilySearchAPIWrapper>();
  auto bing = std::make_shared<ws::BingSearchAPIWrapper>(Json{{"endpoint", svc_.url("/bing")}});
  // Three maps for two clients: the surplus one must be ignored.
  ws::SearchToolRetriever retriever({tavily, bing}, {Json::object(), Json{{"mkt", "x"}}, Json::object()});
  host::logging::Capture cap;
  auto docs = retriever.ainvoke(Json{{"query", "q"}, {"web_search_sub_queries", {"a"}}}).get();
  // Three Tavily hits followed by two from Bing.
  ASSERT_EQ(docs.size(), 5u);
  auto weights = ws::get_rrf_dict(5);
  for (int p = 0; p < 5; ++p) {
    // Exact equality is meant: the retriever reads its scores from the same cached table.
    EXPECT_EQ(docs[p].metadata["score"], weights->at(p + 1));
    EXPECT_EQ(docs[p].metadata["groupby_id"], docs[p].metadata["url"]);
    EXPECT_EQ(docs[p].metadata["segmentation_query"], "q");
    EXPECT_EQ(docs[p].metadata["data_type"], "web_search");
  }
  EXPECT_EQ(docs[0].page_content, "c0");
  // Index 3 is the first Bing hit, which shows that the clients' results are joined in the order
  // of the tools.
  EXPECT_EQ(docs[3].page_content, "s0");
  EXPECT_TRUE(cap.contains("web search: q, found:5"));
  // The stored keyword maps are not changed by a request.
  EXPECT_EQ(retriever.search_kwargs[1], (Json{{"mkt", "x"}}));

  // Both services answer "{}" to this query, so the joined list is empty and scoring is skipped.
  auto plain = retriever.invoke(Json{{"query", "none"}, {"web_search_sub_queries", ""}});
  EXPECT_TRUE(plain.empty());
}

TEST_F(WebSearchTest, RetrieverEdges) {
  ws::SearchToolRetriever none({}, {});
  host::logging::Capture cap;
  // A query need not be text: with no clients it is only written to the log, as "5".
  EXPECT_TRUE(none.invoke(Json{{"query", 5}}).empty());
  EXPECT_TRUE(cap.contains("web search: 5, found:0"));
  // Even without clients a request lacking "query" must fail, because the log line looks it up.
  EXPECT_THROW(none.invoke(Json::object()), community::retrievers::ReplyError);

  auto tavily = std::make_shared<ws::TavilySearchAPIWrapper>();
  ws::SearchToolRetriever short_maps({tavily, tavily}, {Json::object()});
  auto before = svc_.requests().size();
  EXPECT_THROW(short_maps.invoke(Json{{"query", "q"}}), std::out_of_range);
  // The first client has a map and is asked; the error comes only on reaching the second. Hence
  // exactly one more request.
  EXPECT_EQ(svc_.requests().size(), before + 1);
  auto single = ws::SearchToolRetriever({std::make_shared<ws::BingSearchAPIWrapper>(
                                            Json{{"endpoint", svc_.url("/bing")}})},
                                        {Json::object()})
                    .invoke(Json{{"query", "q"}});
  // Without "web_search_sub_queries" in the request the key must be absent, not null.
  EXPECT_EQ(single.front().metadata.contains("segmentation_query"), false);
  // A null client is refused when the retriever is built, before any request.
  EXPECT_THROW(ws::SearchToolRetriever({std::shared_ptr<ws::BingSearchAPIWrapper>()}, {Json::object()}),
               platform::framework::ValidationError);
}

TEST_F(WebSearchTest, RequestsHaveATimeLimit) {
  ws::BingSearchAPIWrapper bing(Json{{"endpoint", svc_.url("/slow")}, {"timeout", 0.2}});
  Json kwargs = Json::object();
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_THROW(bing.invoke("q", kwargs), platform::net::TimeoutError);
  // The handler needs 1200 ms, so finishing within 1000 ms shows that the client gave up at its
  // own limit and did not wait for the reply.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1000));
}
