// `norvane retrieve`: runs one retrieval against the configured services and
// prints the scored documents as JSON Lines.
//
//   norvane retrieve fusion  --question Q --kb-id ID [--kb-id ID ...] [--settings JSON]
//   norvane retrieve gateway --question Q --app-id ID [--limit N]
//   norvane retrieve web     --query Q [--tavily] [--bing-endpoint URL] [--ali-endpoint URL]
//                            [--count N] [--freshness WORD] [--sub-queries]
//
// Service settings come from the host configuration ("service" section).
// Keys and cookies come only from the environment, never from the command
// line (where they would stay in shell histories and process lists):
// NORVANE_GATEWAY_COOKIE, NORVANE_TAVILY_API_KEY, NORVANE_BING_API_KEY,
// NORVANE_ALI_API_KEY. An option the retriever does not take, one named for
// a secret, or a missing one it cannot run without, is a usage error (exit 2).
//
// Exit status: 0 when the retrieval ran (no documents is a result); 1 when a
// service failed: the fusion retriever still prints the documents of the
// knowledge bases that answered and names each one that failed, with the
// reason, on standard error; 2 for a usage error.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <iostream>
#include <map>
#include <set>

#include "community/retrievers/fusion_retriever.hpp"
#include "community/retrievers/gateway_retriever.hpp"
#include "community/retrievers/websearch_retriever.hpp"
#include "host/module_loader.hpp"
#include "platform/text/text.hpp"

namespace community::retrievers {
namespace {

constexpr const char* kUsage =
    "retrieve fusion --question Q --kb-id ID [--kb-id ID ...] [--settings JSON] | "
    "retrieve gateway --question Q --app-id ID [--limit N] | "
    "retrieve web --query Q [--tavily] [--bing-endpoint URL] [--ali-endpoint URL] [--count N] "
    "[--freshness WORD] [--sub-queries]";

// A value too deeply nested is refused, not taken as a text.
Json value_of(const std::string& text) {
  platform::text::check_json_depth(text);
  try {
    return Json::parse(text);
  } catch (const std::exception&) {
    return text;
  }
}

Json env_json(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? Json(v) : Json(nullptr);
}

void print(const std::vector<Document>& docs) {
  for (const auto& d : docs)
    std::cout << platform::text::dumps(platform::framework::to_json(d), platform::text::raw_utf8()) << "\n";
  std::cout.flush();
}

int usage(const std::string& why) {
  std::cerr << "norvane retrieve: " << why << "\nusage: norvane " << kUsage << "\n";
  return 2;
}

// The options each retriever takes: those with a value, and flags; those it
// cannot run without.
struct OptionSet {
  std::set<std::string> valued, repeatable, flags, required;
};

const std::map<std::string, OptionSet>& option_sets() {
  static const std::map<std::string, OptionSet> sets = {
      {"fusion", {{"--question", "--kb-id", "--settings"}, {"--kb-id"}, {}, {"--question", "--kb-id"}}},
      {"gateway", {{"--question", "--app-id", "--limit"}, {}, {}, {"--app-id"}}},
      {"web",
       {{"--query", "--bing-endpoint", "--ali-endpoint", "--count", "--freshness"}, {}, {"--tavily", "--sub-queries"}, {}}},
  };
  return sets;
}

// An option whose name says it would carry a secret.
bool names_a_secret(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const char* word : {"cookie", "key", "token", "secret", "password", "auth", "bearer"})
    if (name.find(word) != std::string::npos) return true;
  return false;
}

int retrieve_command(const std::vector<std::string>& args) {
  if (args.empty()) return usage("name a retriever: fusion, gateway or web");
  const std::string kind = args[0];
  auto set = option_sets().find(kind);
  if (set == option_sets().end()) return usage("unknown retriever '" + kind + "'");
  const OptionSet& allowed = set->second;
  std::multimap<std::string, std::string> opts;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Only the option's name is ever echoed: its value may be a secret.
    const std::size_t eq = a.find('=');
    const std::string name = a.substr(0, eq);
    if (a.rfind("--", 0) != 0) return usage("unexpected argument in position " + std::to_string(i + 1));
    if (names_a_secret(name))
      return usage(name + ": secrets are not taken from the command line; set NORVANE_GATEWAY_COOKIE, "
                          "NORVANE_TAVILY_API_KEY, NORVANE_BING_API_KEY or NORVANE_ALI_API_KEY instead");
    if (allowed.flags.count(name) && eq == std::string::npos) {
      opts.emplace(name, "1");
    } else if (allowed.valued.count(name)) {  // --name VALUE or --name=VALUE
      if (eq == std::string::npos && i + 1 >= args.size()) return usage(name + " needs a value");
      if (opts.count(name) && !allowed.repeatable.count(name)) return usage(name + " given more than once");
      opts.emplace(name, eq == std::string::npos ? args[++i] : a.substr(eq + 1));
    } else {
      return usage("retriever '" + kind + "' takes no option " + name);
    }
  }
  for (const std::string& name : allowed.required)
    if (!opts.count(name)) return usage("retriever '" + kind + "' needs " + name);
  auto one = [&](const std::string& k) -> std::optional<std::string> {
    auto it = opts.find(k);
    return it == opts.end() ? std::nullopt : std::optional<std::string>(it->second);
  };

  if (kind == "fusion") {
    Json ids = Json::array();
    for (auto [it, end] = opts.equal_range("--kb-id"); it != end; ++it) ids.push_back(value_of(it->second));
    Json request = {{"multi_src_kb_ids", ids},
                    {"question", one("--question").value_or("")},
                    {"retriever_settings", value_of(one("--settings").value_or("{}"))}};
    auto parts = fusion_retriever::retrieve_each(request);
    std::vector<Document> docs;
    int status = 0;
    for (auto& part : parts) {
      docs.insert(docs.end(), std::make_move_iterator(part.documents.begin()),
                  std::make_move_iterator(part.documents.end()));
    }
    print(docs);
    for (const auto& part : parts) {
      if (!part.error) continue;
      std::string id = part.kb_id.is_string() ? part.kb_id.get<std::string>() : part.kb_id.dump();
      std::cerr << "norvane retrieve: knowledge base " << id << " failed: " << *part.error << "\n";
      status = 1;
    }
    return status;
  }
  if (kind == "gateway") {
    Json request = {{"app_id", value_of(one("--app-id").value_or(""))}, {"question", one("--question").value_or("")}};
    if (auto limit = one("--limit")) request["limit"] = value_of(*limit);
    platform::framework::RunnableConfig config;
    if (Json cookie = env_json("NORVANE_GATEWAY_COOKIE"); !cookie.is_null()) config.values["headers"] = {{"cookie", cookie}};
    auto result = gateway_retriever::remote_agent_retriever.ainvoke(request, config).get();
    print(result ? result->documents : std::vector<Document>{});
    return 0;
  }
  if (kind == "web") {
    namespace ws = websearch_retriever;
    std::vector<ws::SearchTool> tools;
    std::vector<Json> kwargs;
    Json base = Json::object();
    if (auto c = one("--count")) base["count"] = value_of(*c);
    if (auto f = one("--freshness")) base["freshness"] = *f;
    if (one("--tavily")) {
      tools.push_back(std::make_shared<ws::TavilySearchAPIWrapper>(Json{{"api_key", env_json("NORVANE_TAVILY_API_KEY")}}));
      kwargs.push_back(base);
    }
    if (auto e = one("--bing-endpoint")) {
      tools.push_back(std::make_shared<ws::BingSearchAPIWrapper>(
          Json{{"endpoint", *e}, {"Ocp-Apim-Subscription-Key", env_json("NORVANE_BING_API_KEY")}}));
      kwargs.push_back(base);
    }
    if (auto e = one("--ali-endpoint")) {
      tools.push_back(
          std::make_shared<ws::AliSearchAPIWrapper>(Json{{"endpoint", *e}, {"X_API_Key", env_json("NORVANE_ALI_API_KEY")}}));
      kwargs.push_back(base);
    }
    if (tools.empty()) return usage("name at least one search service");
    ws::SearchToolRetriever retriever(std::move(tools), std::move(kwargs));
    Json request = {{"query", one("--query").value_or("")}};
    if (one("--sub-queries")) request["web_search_sub_queries"] = true;
    print(retriever.ainvoke(request).get());
    return 0;
  }
  return usage("unknown retriever '" + kind + "'");  // a retriever in option_sets() but not here
}

const host::module_loader::Registration registration(
    [] { host::module_loader::register_command("retrieve", kUsage, retrieve_command); });

}  // namespace
}  // namespace community::retrievers
