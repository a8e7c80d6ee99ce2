/*
 * Asks several web-search services over HTTP and joins their hits into one list of scored
 * documents. The retriever visits its clients in order, handing each a private copy of the keyword
 * map at the same index; the client builds a request, fetches the reply and passes each record
 * through Webpage for one common shape. The Alibaba Cloud client also filters by age and cuts to a
 * count on this side, while the other two leave such limits to the service. Scores come last,
 * because a weight depends on the length of the joined list as well as the position in it.
 */
#include "community/retrievers/websearch_retriever.hpp"

#include <cmath>
#include <cstdlib>
#include <ctime>

#include "host/utils.hpp"
#include "platform/text/text.hpp"

namespace community::retrievers::websearch_retriever {
namespace {

namespace net = platform::net;
namespace text = platform::text;
using platform::framework::FieldKind;

// Built on first use, once even if several threads arrive together. RrfCache locks itself, so
// concurrent requests can share it.
RrfCache& rrf_cache() {
  static RrfCache cache;
  return cache;
}

Json option(const Json& options, const char* name) { return get(options, name); }

double timeout_option(const Json& options) {
  return time_limit(option(options, "timeout"), "web search", kDefaultSearchTimeout);
}

// An empty variable counts as unset. It is read when a client is constructed, so a later change
// reaches only clients built afterwards.
std::string setting_or(const char* env, const char* fallback) {
  const char* v = std::getenv(env);
  return v && *v ? std::string(v) : std::string(fallback);
}

// Query parameters of a map: null values left out, lists repeated (one
// parameter per item), other values in their text form.
net::Params to_params(const Json& map) {
  net::Params params;
  if (!map.is_object()) return params;
  for (const auto& [k, v] : map.items()) {
    if (v.is_null()) continue;
    if (v.is_array()) {
      // A list ["a", null, "b"] under k gives k=a and k=b; an empty list sends no parameter at
      // all.
      for (const auto& item : v)
        if (!item.is_null()) params.emplace_back(k, text::py_str(item));
    } else {
      params.emplace_back(k, text::py_str(v));
    }
  }
  return params;
}

Json fetch_json(net::Request request) {
  net::Response response = net::send(request);
  // Must come before the parse, so that an error status is reported as such and not as a malformed
  // body.
  response.raise_for_status();
  return response.json();
}

// Keeps the service's order, which later decides the scores. One record that Webpage rejects fails
// the whole reply.
std::vector<Json> webpages(const Json& items, const std::string& what) {
  if (!items.is_array()) throw ReplyError(what + " must be a list");
  std::vector<Json> out;
  for (const auto& item : items) out.push_back(Webpage(item));
  return out;
}

// The match is exact and case-sensitive: "week" gives 604800, while "Week" or an unknown word
// gives no window, which means no filtering and no error.
std::optional<std::int64_t> window_of(const Json& freshness) {
  if (!freshness.is_string()) return std::nullopt;
  for (const auto& [name, secs] : freshness_seconds())
    if (freshness == name) return secs;
  return std::nullopt;
}

// The `count` setting, 5 when it is absent or false (null, 0, "", false);
// true counts as 1. Only when more records than `count` remain are they cut to
// the first `count` (a negative count drops that many from the end).
void cut_to_count(std::vector<Json>& result, const Json& count_setting) {
  Json count = truthy(count_setting) ? count_setting : Json(5);
  if (count.is_boolean()) count = count.get<bool>() ? 1 : 0;
  if (count.is_number_integer()) {
    std::int64_t c = count.get<std::int64_t>();
    auto n = static_cast<std::int64_t>(result.size());
    // With 4 records, a count of 3 keeps 3, -1 keeps 4 - 1 = 3, and -10 is held at 0 so that the
    // size never goes negative.
    if (n > c) result.resize(static_cast<std::size_t>(c >= 0 ? c : std::max<std::int64_t>(0, n + c)));
    return;
  }
  if (count.is_number_float()) {
    // A fractional type is refused only when a cut would be needed: 3 records pass with 10.0 but
    // throw with 2.5.
    if (static_cast<double>(result.size()) > count.get<double>())
      throw ReplyError("web search: 'count' must be a whole number");
    return;
  }
  throw ReplyError("web search: 'count' must be a whole number");
}

std::string format_local(double epoch_seconds) {
  // Rounds down, not towards zero, so -0.5 falls in second -1, before the epoch.
  std::time_t t = static_cast<std::time_t>(std::floor(epoch_seconds));
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

std::int64_t whole_number(const Json& v) {
  if (v.is_number_integer()) return v.get<std::int64_t>();
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (v.is_number_float()) return static_cast<std::int64_t>(v.get<double>());
  if (v.is_string()) return text::py_int(v.get<std::string>());
  throw ReplyError("web search: 'publishTime' must be a whole number");
}

double now_seconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The local wall-clock reading as naive seconds (calendar fields read as UTC).
double now_naive_local() {
  double now = now_seconds();
  std::time_t t = static_cast<std::time_t>(std::floor(now));
  std::tm tm{};
  localtime_r(&t, &tm);
  // unified_stamp also reads clock fields as UTC, so both sides of the age comparison use the same
  // scale. At 18:00 local time, a page showing 17:00 counts as 3600 seconds old. The fraction lost
  // to the floor is added back.
  return static_cast<double>(timegm(&tm)) + (now - std::floor(now));
}

// "%Y-%m-%dT%H:%M:%S%z": the clock reading as written, offset dropped.
std::tm parse_published(const Json& v) {
  if (!v.is_string()) throw ReplyError("web search: 'publishedTime' must be text");
  const std::string& s = v.get_ref<const std::string&>();
  std::tm tm{};
  const char* end = strptime(s.c_str(), "%Y-%m-%dT%H:%M:%S%z", &tm);
  // strptime returns null on a mismatch and otherwise the first unread character, so text left
  // over after the offset is refused too.
  if (!end || *end != '\0')
    throw ReplyError("time data '" + s + "' does not match format '%Y-%m-%dT%H:%M:%S%z'");
  return tm;
}

}  // namespace

// The second string of a row is an alternative input name, and its value wins when both are
// present: link "L" with url "U" gives url "L". The first three fields are required; the others
// come out null when absent. Because "publishTime" feeds datePublished, the Alibaba Cloud code
// writes its formatted time under that name.
const platform::framework::RecordType kWebpage{
    "Webpage",
    {{"url", "link"},
     {"title", "name"},
     {"snippet", "content"},
     {"datePublished", "publishTime", FieldKind::Text, false},
     {"datePublishedFreshnessText", "", FieldKind::Text, false},
     {"thumbnailUrl", "", FieldKind::Text, false},
     {"siteName", "hostname", FieldKind::Text, false}},
    false};

Json Webpage(const Json& input) { return platform::framework::validate_record(kWebpage, input); }

// A month is 30 days (30 * 86400 = 2592000) and a year 365. The names double as the values sent to
// Tavily as "time_range".
const std::vector<std::pair<std::string, std::int64_t>>& freshness_seconds() {
  static const std::vector<std::pair<std::string, std::int64_t>> table = {
      {"day", 86400}, {"week", 604800}, {"month", 2592000}, {"year", 31536000}};
  return table;
}

// The shared pointer keeps a table alive for its holder even after the cache has dropped it.
std::shared_ptr<const RrfTable> get_rrf_dict(std::int64_t k) { return rrf_cache().get(k); }

// ---- Tavily -----------------------------------------------------------------------

TavilySearchAPIWrapper::TavilySearchAPIWrapper(const Json& options)
    : tavily_api_key(option(options, "api_key")),
      tavily_search_url(setting_or("NORVANE_TAVILY_SEARCH_URL", kDefaultTavilyUrl)),
      timeout_(timeout_option(options)) {}

// Only reads search_kwargs, unlike the Bing client. Of its entries just "freshness" and "count"
// reach the service.
std::vector<Json> TavilySearchAPIWrapper::invoke(const Json& query, Json& search_kwargs) const {
  Json freshness = get(search_kwargs, "freshness");
  Json time_range = nullptr;
  if (truthy(freshness)) {
    if (!freshness.is_string()) throw ReplyError("Tavily search: 'freshness' must be text");
    std::string word = text::lower(freshness.get<std::string>());
    // Lower-casing makes "WeEk" match "week". A word outside the table, such as "hour", leaves
    // time_range null and is not an error.
    for (const auto& [name, _] : freshness_seconds())
      if (word == name) time_range = word;
  }
  Json body = Json::object();
  body["query"] = query;
  body["topic"] = "general";
  body["search_depth"] = "advanced";
  body["chunks_per_source"] = 3;
  // The default of 5 stands in only for an absent key; an explicit null is sent as null.
  body["max_results"] = search_kwargs.is_object() && search_kwargs.contains("count") ? search_kwargs["count"] : Json(5);
  body["time_range"] = time_range;
  body["include_answer"] = false;
  body["include_raw_content"] = false;
  body["include_images"] = false;
  body["include_image_descriptions"] = false;
  body["include_domains"] = Json::array();
  body["exclude_domains"] = Json::array();

  net::Request r;
  r.method = "POST";
  r.url = tavily_search_url;
  r.headers = {{"Authorization", "Bearer " + (tavily_api_key.is_string() ? tavily_api_key.get<std::string>() : "")},
               {"Content-Type", "application/json"}};
  r.body = text::dumps(body);
  r.timeout = timeout_;
  Json reply = fetch_json(r);
  // A reply without "results" means no hits, whereas "results" of the wrong type throws in
  // webpages.
  if (!reply.is_object() || !reply.contains("results")) return {};
  return webpages(reply["results"], "Tavily reply 'results'");
}

// ---- Bing -------------------------------------------------------------------------

BingSearchAPIWrapper::BingSearchAPIWrapper(const Json& options)
    : bing_search_url(option(options, "endpoint")),
      bing_subscription_key(option(options, "Ocp-Apim-Subscription-Key")),
      mkt(options.is_object() && options.contains("mkt") ? options["mkt"] : Json("zh-CN")),
      timeout_(timeout_option(options)) {}

std::vector<Json> BingSearchAPIWrapper::invoke(const Json& query, Json& search_kwargs) const {
  // Overwrites the caller's own "q" and "mkt". The whole map then becomes the query string, so any
  // further non-null entry the host put there is sent as well.
  search_kwargs["q"] = query;
  search_kwargs["mkt"] = mkt;
  net::Request r;
  // The endpoint is checked on use, so a client can be constructed without one and fails at its
  // first request.
  if (!bing_search_url.is_string()) throw net::TransportError("Bing search: no endpoint URL");
  r.url = bing_search_url.get<std::string>();
  if (bing_subscription_key.is_string())
    r.headers = {{"Ocp-Apim-Subscription-Key", bing_subscription_key.get<std::string>()}};
  r.params = to_params(search_kwargs);
  r.timeout = timeout_;
  Json reply = fetch_json(r);
  if (!reply.is_object() || !reply.contains("webPages")) return {};
  // Once "webPages" is present its "value" is required; only the absence of "webPages" itself
  // counts as an empty result.
  return webpages(require(reply["webPages"], "value", "Bing reply 'webPages'"), "Bing reply 'webPages.value'");
}

// ---- Alibaba Cloud -------------------------------------------------------------------

AliSearchAPIWrapper::AliSearchAPIWrapper(const Json& options)
    : ali_search_url(options.is_object() && options.contains("endpoint")
                         ? options["endpoint"]
                         : Json(setting_or("NORVANE_ALI_SEARCH_URL", kDefaultAliUrl))),
      X_API_Key(option(options, "X_API_Key")),
      timeout_(timeout_option(options)) {}

std::vector<Json> AliSearchAPIWrapper::invoke(const Json& query, Json& search_kwargs) const {
  // The endpoint text alone picks the protocol: "unified" anywhere in the URL selects the POST
  // form. A non-text endpoint takes the other branch, where ali_request rejects it.
  bool unified = ali_search_url.is_string() &&
                 ali_search_url.get_ref<const std::string&>().find("unified") != std::string::npos;
  return unified ? tongxiao_search(query, search_kwargs) : quark_search(query, search_kwargs);
}

namespace {

// A request to the Alibaba Cloud endpoint with the client's time limit.
net::Request ali_request(const Json& url, double timeout) {
  if (!url.is_string()) throw net::TransportError("Alibaba Cloud search: no endpoint URL");
  net::Request r;
  r.url = url.get<std::string>();
  r.timeout = timeout;
  return r;
}

// Writes the hit's "publishTime" from its page item; returns the item's
// publication time (in the seconds the window is measured in), or none when
// it has none, which no freshness window admits.
using AliStamp = std::optional<double> (*)(const Json& item, Json& hit);

// The two services write the publication time differently: milliseconds
// since the epoch, shown in local time.
std::optional<double> quark_stamp(const Json& item, Json& hit) {
  // Milliseconds to seconds with the fraction kept: 1500 becomes 1.5.
  double secs = static_cast<double>(whole_number(require(item, "publishTime", "Alibaba Cloud page item"))) / 1000.0;
  hit["publishTime"] = format_local(secs);
  // Zero stands for undated. The hit still shows the epoch start as its time, but a freshness
  // window will drop it.
  if (secs == 0) return std::nullopt;
  return secs;
}

// ... or a dated text with an offset, read as the clock reading it shows.
std::optional<double> unified_stamp(const Json& item, Json& hit) {
  // The key must be present, though its value may be null or empty, which marks the item as
  // undated.
  const Json& published = require(item, "publishedTime", "Alibaba Cloud page item");
  if (!truthy(published)) {
    hit["publishTime"] = nullptr;
    return std::nullopt;
  }
  std::tm tm = parse_published(published);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  hit["publishTime"] = buf;
  // The offset is ignored: "2024-05-01T10:00:00+08:00" gives the seconds of 10:00 UTC, 1714557600.
  // The text is formatted first because timegm may rewrite the fields of tm.
  return static_cast<double>(timegm(&tm));
}

// The page items of an Alibaba Cloud reply as Webpages: those published
// within the request's freshness window before `now`, cut to its count.
std::vector<Json> ali_hits(const Json& reply, const Json& search_kwargs, double now, AliStamp stamp) {
  auto window = window_of(get(search_kwargs, "freshness"));
  Json count = get(search_kwargs, "count");
  if (!reply.is_object() || !reply.contains("pageItems")) return {};
  const Json& items = reply["pageItems"];
  if (!items.is_array()) throw ReplyError("Alibaba Cloud reply 'pageItems' must be a list");
  std::vector<Json> result;
  for (const auto& item : items) {
    if (!item.is_object()) throw ReplyError("Alibaba Cloud reply: a page item is not a map");
    // The stamp function writes into this copy, since the reply itself is read-only here.
    Json hit = item;
    std::optional<double> published = stamp(item, hit);
    // With "week", an item 8 days old (691200 s) fails against 604800 and one of 6 days (518400 s)
    // passes; an age of exactly the window is dropped. Without a window, undated items stay.
    if (window && !(published && *published > now - static_cast<double>(*window))) continue;
    result.push_back(Webpage(hit));
  }
  // Cutting after the filter makes the count apply to admitted hits, so stale ones do not use up
  // places.
  cut_to_count(result, count);
  return result;
}

}  // namespace

std::vector<Json> AliSearchAPIWrapper::quark_search(const Json& query, Json& search_kwargs) const {
  // The query goes into the caller's map, and the whole map, "freshness" and "count" included, is
  // sent as parameters. ali_hits then applies those two again to the reply.
  search_kwargs["query"] = query;
  net::Request r = ali_request(ali_search_url, timeout_);
  if (X_API_Key.is_string()) r.headers = {{"X-API-Key", X_API_Key.get<std::string>()}};
  r.params = to_params(search_kwargs);
  Json reply = fetch_json(r);
  return ali_hits(reply, search_kwargs, now_seconds(), quark_stamp);
}

std::vector<Json> AliSearchAPIWrapper::tongxiao_search(const Json& query, Json& search_kwargs) const {
  // The map is neither sent nor changed here; its "freshness" and "count" act only on the reply.
  Json body = Json::object();
  body["query"] = query;
  body["engineType"] = "Generic";
  body["contents"] = {{"mainText", true}, {"markdownText", false}, {"summary", true}, {"rerankScore", true}};
  net::Request r = ali_request(ali_search_url, timeout_);
  r.method = "POST";
  r.headers = {{"Authorization", "Bearer " + (X_API_Key.is_string() ? X_API_Key.get<std::string>() : "")},
               {"Content-Type", "application/json"}};
  r.body = text::dumps(body);
  Json reply = fetch_json(r);
  // Needs the naive local clock to match unified_stamp; quark_search uses true epoch seconds to
  // match quark_stamp.
  return ali_hits(reply, search_kwargs, now_naive_local(), unified_stamp);
}

// ---- retriever -----------------------------------------------------------------------

SearchToolRetriever::SearchToolRetriever(std::vector<SearchTool> tools, std::vector<Json> kwargs)
    : search_tools(std::move(tools)), search_kwargs(std::move(kwargs)) {
  // Refused at construction because retrieve dereferences each client without a check.
  for (const auto& t : search_tools)
    if (std::visit([](const auto& p) { return p == nullptr; }, t))
      throw platform::framework::ValidationError("SearchToolRetriever: search_tools holds no client");
}

std::vector<Document> SearchToolRetriever::retrieve(const Json& inputs) const {
  // Looked up on demand, in the loop and again for the log line, so a request without "query"
  // throws even when there are no clients.
  auto query = [&]() -> const Json& { return require(inputs, "query", "web search request"); };
  bool sub_queries = truthy(get(inputs, "web_search_sub_queries"));
  std::vector<Document> docs;
  for (std::size_t i = 0; i < search_tools.size(); ++i) {
    const Json& q = query();
    // Checked per client, so clients before the gap have already been asked when this throws.
    // Surplus maps are ignored.
    if (i >= search_kwargs.size()) throw std::out_of_range("web search: no keyword map for search tool " + std::to_string(i));
    Json kwargs = search_kwargs[i];  // this request's own copy
    auto hits = std::visit([&](const auto& tool) { return tool->invoke(q, kwargs); }, search_tools[i]);
    for (auto& hit : hits) {
      Json metadata = std::move(hit);
      // Copied out before metadata is moved into the document, and so present both as page content
      // and in the metadata.
      std::string snippet = metadata["snippet"].get<std::string>();
      metadata["data_type"] = "web_search";
      if (sub_queries) metadata["segmentation_query"] = q;
      docs.push_back(Document{std::move(snippet), std::move(metadata)});
    }
  }
  docs = post_process(std::move(docs));
  host::utils::logger().info("web search: " + text::py_str(query()) + ", found:" + std::to_string(docs.size()));
  return docs;
}

std::vector<Document> SearchToolRetriever::post_process(std::vector<Document> docs) const {
  // Without hits there is nothing to weigh, so no table for count 0 is put in the cache.
  if (docs.empty()) return {};
  auto weights = get_rrf_dict(static_cast<std::int64_t>(docs.size()));
  for (std::size_t p = 0; p < docs.size(); ++p) {
    // Positions start at 1, hence the + 1. For two documents the first scores 1/61 + 1/62, about
    // 0.0325, and the second 1/62, about 0.0161.
    docs[p].metadata["score"] = weights->at(static_cast<std::int64_t>(p) + 1);
    docs[p].metadata["groupby_id"] = docs[p].metadata["url"];
  }
  return docs;
}

std::vector<Document> SearchToolRetriever::_get_relevant_documents(const Json& inputs) { return retrieve(inputs); }

std::future<std::vector<Document>> SearchToolRetriever::_aget_relevant_documents(const Json& inputs) {
  // The inputs are copied because the caller's map may be gone before the thread reads it. The
  // retriever is captured by pointer and must outlive the task.
  return std::async(std::launch::async, [this, inputs] { return retrieve(inputs); });
}

}  // namespace community::retrievers::websearch_retriever
