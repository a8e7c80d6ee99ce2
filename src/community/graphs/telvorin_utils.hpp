// Module community.graphs.telvorin_utils: graph query helpers. Rewrites path
// queries to return one whole path, validates queries against the schema's
// relationships, and turns graph-database replies into the query result map:
// {"query_data": {"vertices": [...], "edges": [...]}, "context": text,
//  "query": ..., "valid": true}.
//
// Vertices are identified by their primary-key property as the schema's
// "nodes" name it; edges between the same two vertices are kept apart by
// (source, target, label, rank). A vertex whose label or key property is
// missing is dropped with a warning. Settings: section "service", entry
// "db_api" ("graph_client_type"), read once on first use; a missing entry
// reads as none. Errors (missing keys, wrong kinds) raise GraphReplyError;
// nothing is caught. Functions are pure apart from logging; any thread.
#pragma once

#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/error/error.hpp"

namespace community::graphs::telvorin_utils {

using Json = nlohmann::ordered_json;

class GraphReplyError : public platform::error::Error {
 public:
  using platform::error::Error::Error;
};

inline constexpr const char* kDefaultFormat = "ZOR";

// The three path query classes.
bool is_path_query_class(const std::string& cls);

std::string parse_query(const std::string& query, const std::string& cls);
// Runs the graph-query corrector built from schema["relationships"].
std::string validation_query(const Json& schema, const std::string& query);

Json parse_query_result(const Json& schema, const Json& response, const Json& query, bool return_path,
                        bool has_count, const std::string& cls);
Json parse_path(const Json& response, const Json& schema, const Json& format = kDefaultFormat);
std::string merge_context_edge(const Json& edge_data);

// The "db_api" settings entry (null when absent).
Json db_api_configs();
void reload_module();

// The developer check: parses the two sample replies and prints the reports
// to standard output. Returns 0.
int run_developer_check();

}  // namespace community::graphs::telvorin_utils
