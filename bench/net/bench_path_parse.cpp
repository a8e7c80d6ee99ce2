// Path parsing cost: parse_path over graph replies of 1,000 and 10,000 rows
// (each a vertex-edge-vertex path; vertices repeat so the tables stay
// bounded), reported as rows per second.
// usage: bench_path_parse [ROWS...]   (default 1000 10000)
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "community/graphs/telvorin_utils.hpp"
#include "host/logging.hpp"

using Json = nlohmann::ordered_json;

namespace {

// Builds one graph vertex as the reply carries it. "propertyNames" and "propertyValues" are
// parallel arrays, so their order must match: vertex(7) pairs "pid" with "P7" and "name" with "n".
Json vertex(std::int64_t id) {
  return {{"type", "VERTEX"}, {"propertyNames", {"pid", "name"}},
          {"propertyValues", {{{"type", "STRING"}, {"value", "P" + std::to_string(id)}}, {{"type", "STRING"}, {"value", "n"}}}},
          {"vid", {{"label", "P"}, {"id_int", id}}}};
}

Json reply(int rows) {
  Json out = Json::array();
  for (int i = 0; i < rows; ++i) {
    // Row i joins vertex i to vertex i + 1, so neighbouring rows share a vertex: 1,000 rows hold
    // 1,000 different edges but only 1,001 different vertices.
    std::int64_t a = i, b = i + 1;
    Json edge = {{"type", "EDGE"}, {"propertyNames", {"w"}}, {"propertyValues", {{{"value", "1"}}}},
                 {"eid", {{"label", "next"}, {"ts", 0}, {"src_vid", {{"id_int", a}}}, {"dst_vid", {{"id_int", b}}}}}};
    out.push_back({{"type", "PATH_WITH_PROPERTY"}, {"path", Json::object()},
                   {"propertyValues", {vertex(a), edge, vertex(b)}}});
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::stoi(argv[i]));
  if (sizes.empty()) sizes = {1000, 10000};
  host::logging::set_level(host::logging::Level::info);
  // Label "P" and the two property names must agree with what vertex() writes; "pid" is marked as
  // the key.
  Json schema = {{"nodes", {{"P", {{"properties", {{{"name", "pid"}, {"pk", true}}, {{"name", "name"}, {"pk", false}}}}}}}}};
  for (int rows : sizes) {
    Json r = reply(rows);
    double best = 1e9;
    std::size_t edges = 0;
    for (int round = 0; round < 3; ++round) {
      // The reply is built before the clock starts, and the parsed result is destroyed after the
      // clock has been read, so neither counts towards the best of three rounds.
      auto t0 = std::chrono::steady_clock::now();
      Json result = community::graphs::telvorin_utils::parse_path(r, schema);
      best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
      edges = result["query_data"]["edges"].size();
    }
    std::printf("rows=%d edges=%zu time=%.4f s rows/s=%.0f\n", rows, edges, best, rows / best);
  }
  return 0;
}
