/*
 * Checks the graph helpers against small hand-built schemas and replies, mostly by comparing exact
 * output text, so key order and spacing count too. The builders below make vertices, edges and
 * path rows in the shape the parser reads, and the tests combine them into complete, repeated or
 * deficient replies. Log captures are set up before the calls whose messages they check. The
 * dispatch test also swaps in a temporary configuration and must reload the cached settings to see
 * it.
 */
#include "community/graphs/telvorin_utils.hpp"

#include <gtest/gtest.h>

#include "community/retrievers/retrievers_testing.hpp"
#include "host/logging.hpp"

namespace tu = community::graphs::telvorin_utils;
using Json = nlohmann::ordered_json;

namespace {

// The labels differ in where the key stands: first for P, second for V, and absent for N.
Json schema() {
  return {{"nodes",
           {{"P", {{"properties", {{{"name", "pid"}, {"pk", true}}, {{"name", "name"}, {"pk", false}}}}}},
            {"V", {{"properties", {{{"name", "note"}, {"pk", false}}, {{"name", "vid"}, {"pk", true}}}}}},
            {"N", {{"properties", {{{"name", "x"}, {"pk", false}}}}}}}}};
}

// Names and values are passed separately so that a test can make the lists differ in length.
Json vertex(std::int64_t id, const std::string& label, Json names, Json values) {
  return {{"type", "VERTEX"}, {"propertyNames", names}, {"propertyValues", values},
          {"vid", {{"label", label}, {"id_int", id}}}};
}

Json edge(std::int64_t src, std::int64_t dst, const std::string& label, int ts, Json names = Json::array(),
          Json values = Json::array()) {
  return {{"type", "EDGE"}, {"propertyNames", names}, {"propertyValues", values},
          {"eid", {{"label", label}, {"ts", ts}, {"src_vid", {{"id_int", src}}}, {"dst_vid", {{"id_int", dst}}}}}};
}

// Only the presence of "path" matters to the parser.
Json path_row(Json elements) { return {{"type", "PATH_WITH_PROPERTY"}, {"path", {}}, {"propertyValues", elements}}; }

// The database id 1 and the key value P1 differ on purpose, so a mix-up of the two would show in
// the edge ids.
Json p1() { return vertex(1, "P", {"pid", "name"}, {{{"value", "P1"}}, {{"value", "Ann"}}}); }
Json v7() { return vertex(7, "V", {"vid"}, {{{"type", "STRING"}, {"value", "V7"}}}); }

}  // namespace

TEST(ParseQuery, RewritesPathClassesOnly) {
  EXPECT_EQ(tu::parse_query("MATCH (a)-[r]->(b) RETURN a LIMIT 5", "多实体路径查询"),
            "MATCH path =  (a)-[r]->(b)  RETURN path limit 1;");
  // The match starts at the first MATCH, so "OPTIONAL" is lost, while the second MATCH after the
  // line break stays in the captured part.
  EXPECT_EQ(tu::parse_query("OPTIONAL MATCH (a)\nMATCH (b) RETURN a", "实体的递归查询"),
            "MATCH path =  (a)\nMATCH (b)  RETURN path limit 1;");
  // Lower-case keywords and a missing RETURN both leave the query untouched.
  for (const char* q : {"match (a) return a", "MATCH (a)"})
    EXPECT_EQ(tu::parse_query(q, "实体一度关系查询"), q);
  // The trailing space in the class name prevents the rewrite.
  EXPECT_EQ(tu::parse_query("MATCH (a) RETURN a", "实体一度关系查询 "), "MATCH (a) RETURN a");
}

TEST(ValidationQuery, RecordsFromEveryRelationshipList) {
  Json s = {{"relationships",
             {{"r1", {{{"source", "P"}, {"type", "SEES"}, {"target", "V"}}, {{"source", "V"}, {"type", "HAS"}, {"target", "N"}}}},
              {"r2", {{{"source", "N"}, {"type", "OWNS"}, {"target", "P"}}}}}}};
  // The schema has OWNS running from N to P, so the corrector turns the arrow round.
  EXPECT_EQ(tu::validation_query(s, "MATCH (p:P)-[:OWNS]->(n:N) RETURN p"), "MATCH (p:P)<-[:OWNS]-(n:N) RETURN p");
  // HAS exists only from V to N, so no direction fits P and N and the result is empty.
  EXPECT_EQ(tu::validation_query(s, "MATCH (p:P)-[:HAS]->(n:N) RETURN p"), "");
  EXPECT_EQ(tu::validation_query({{"relationships", {{"r", Json::array()}}}}, "MATCH (a:P)-[:X]->(b:V) RETURN a"), "");
  EXPECT_THROW(tu::validation_query(Json::object(), "q"), tu::GraphReplyError);
}

TEST(MergeContextEdge, OneLinePerEdge) {
  Json e = {{"type", "R"}, {"properties", Json::object()}, {"srcVertex", {{"type", "A"}, {"properties", {{"k", 1}}}}},
            {"dstVertex", {{"type", "B"}, {"properties", {{"z", "x,{y}"}, {"a", true}}}}}};
  // The braces and comma inside z come through unescaped, and the edge without properties adds
  // nothing after its type.
  EXPECT_EQ(tu::merge_context_edge(e), "{vertex_type:A,k:1}-{edge_type:R}->{vertex_type:B,z:x,{y},a:True}");
  // Null is not taken as an empty property map.
  e["srcVertex"]["properties"] = nullptr;
  EXPECT_THROW(tu::merge_context_edge(e), tu::GraphReplyError);
}

TEST(ParsePath, VerticesEdgesAndContext) {
  // Three rows of different shape: a bare record, a list mixing a record with "x", and the number
  // 5. The stray values are skipped. The second row's edge runs from 7 to 1, vertices that occur
  // only in the first row, and vertex 9 has a null key.
  Json reply = {path_row({p1(), edge(1, 7, "has", 0, {"w"}, {{{"value", 2}}}), v7()}),
                Json::array({path_row({edge(7, 1, "back", 3), vertex(9, "V", {"vid"}, {{{"value", nullptr}}})}), "x"}),
                5};
  host::logging::Capture cap;
  Json r = tu::parse_path(reply, schema());
  EXPECT_EQ(r["query_data"]["vertices"].dump(),
            R"([{"id":"P1","type":"P","properties":{"pid":"P1","name":"Ann"}},{"id":"V7","type":"V","properties":{"vid":"V7"}}])");
  ASSERT_EQ(r["query_data"]["edges"].size(), 2u);
  EXPECT_EQ(r["query_data"]["edges"][0]["id"], "P1->has:0->V7");
  EXPECT_EQ(r["query_data"]["edges"][1]["id"], "V7->back:3->P1");
  EXPECT_EQ(r["context"],
            "{vertex_type:P,pid:P1,name:Ann}-{edge_type:has,w:2}->{vertex_type:V,vid:V7}&"
            "{vertex_type:V,vid:V7}-{edge_type:back}->{vertex_type:P,pid:P1,name:Ann}");
  // The row count includes the number 5, which is later ignored.
  EXPECT_TRUE(cap.contains("parse_path: 接收到 3 行数据"));
  EXPECT_TRUE(cap.contains("parse_path: 处理完成，顶点数量: 2, 边数量: 2"));
  auto warnings = cap.messages(host::logging::Level::warning);
  // Only vertex 9 is dropped, so exactly one warning is expected.
  EXPECT_EQ(warnings, (std::vector<std::string>{"parse_path: 顶点 V 未找到主键"}));
}

// The second and third edges differ from the first in label or rank alone. The fourth repeats the
// first one's source, target, label and rank, so three edges remain and the first carries the
// later property.
TEST(ParsePath, EdgesBetweenTheSamePairStayApart) {
  Json reply = Json::array({path_row({p1(), v7(), edge(1, 7, "has", 0), edge(1, 7, "owns", 0), edge(1, 7, "has", 1),
                                      edge(1, 7, "has", 0, {"w"}, {{{"value", "later"}}})})});
  Json r = tu::parse_path(reply, schema());
  std::vector<std::string> ids;
  for (const auto& e : r["query_data"]["edges"]) ids.push_back(e["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"P1->has:0->V7", "P1->owns:0->V7", "P1->has:1->V7"}));
  EXPECT_EQ(r["query_data"]["edges"][0]["properties"]["w"], "later");
}

TEST(ParsePath, TypedValuesAndDroppedVertices) {
  Json reply = Json::array({path_row({
      vertex(1, "P", {"pid", "name", "extra"}, {{{"defaultValueAsString", "D"}}, Json::object()}),  // pid from the default
      vertex(2, "Unknown", {"a"}, {{{"value", 1}}}),   // label not in the schema
      vertex(3, "P", {"name"}, {{{"value", "no key"}}}),  // key property missing
      vertex(4, "N", {"x"}, {5}),                       // no key in the schema
      edge(1, 2, "to_unknown", 0)})});
  host::logging::Capture cap;
  Json r = tu::parse_path(reply, schema());
  EXPECT_EQ(r["query_data"]["vertices"].dump(), R"([{"id":"D","type":"P","properties":{"pid":"D","name":""}}])");
  // The edge's target, vertex 2, was dropped, which removes the edge and leaves the context empty.
  EXPECT_TRUE(r["query_data"]["edges"].empty());
  EXPECT_EQ(r["context"], "");
  EXPECT_EQ(cap.messages(host::logging::Level::warning).size(), 3u);
  // Here "vid" is a number, so reading "id_int" from it throws instead of dropping the vertex.
  EXPECT_THROW(tu::parse_path(Json::array({path_row(Json::array({{{"type", "VERTEX"}, {"vid", 1}}}))}), schema()), tu::GraphReplyError);
  // Called directly, parse_path refuses null; parse_query_result handles it before getting that
  // far.
  EXPECT_THROW(tu::parse_path(nullptr, schema()), tu::GraphReplyError);
}

TEST(ParseQueryResult, DispatchAndDefaultForm) {
  // The configuration has no "db_api" entry, hence format=None in the log. The reload must follow
  // the swap, because an earlier call may have cached other settings.
  community::testing::TempConfig cfg("service:\n  zor_service: {}\n");
  tu::reload_module();
  host::logging::Capture cap;
  // has_count forces the flat form although the class is a path class. Json::array is spelled out
  // because nested braces of text and number pairs would become a map.
  Json r = tu::parse_query_result(schema(), Json{{"data", Json::array({Json::array({"a", 1}), Json::array({"b", 2})})}, {"headers", 1}}, "Q", true, true,
                                  "实体的递归查询");
  EXPECT_EQ(r.dump(), R"({"query_data":{"vertices":[],"edges":[]},"context":"a,1,b,2","query":"Q","valid":true})");
  EXPECT_TRUE(cap.contains("parse_query_result: format=None, return_path=True, has_count=True, cls=实体的递归查询"));
  EXPECT_TRUE(cap.contains("parse_query_result: 检测到包含headers和data的响应格式，提取data部分"));
  EXPECT_TRUE(cap.contains("parse_query_result: 实际处理的数据类型: <class 'list'>, 长度: 2"));

  EXPECT_EQ(tu::parse_query_result(schema(), Json{{"ab", 1}}, "Q", false, false, "x")["context"], "a,b");
  // The text row splits into x and y, while the map row gives its key k.
  EXPECT_EQ(tu::parse_query_result(schema(), Json::array({"xy", {{"k", 1}}}), "Q", false, false, "x")["context"], "x,y,k");
  Json path = tu::parse_query_result(schema(), Json::array({path_row({p1(), v7(), edge(1, 7, "has", 0)})}), "Q", true, false,
                                     "实体一度关系查询");
  EXPECT_EQ(path["query_data"]["edges"].size(), 1u);
  EXPECT_EQ(path["valid"], true);
  // A none reply gives an empty result in both forms.
  for (bool return_path : {true, false}) {
    Json none = tu::parse_query_result(schema(), nullptr, "Q", return_path, false, "多实体路径查询");
    EXPECT_EQ(none.dump(), R"({"query_data":{"vertices":[],"edges":[]},"context":"","query":"Q","valid":true})");
  }
  EXPECT_TRUE(cap.contains("长度: N/A"));
}

TEST(GraphCheck, PrintsBothReports) {
  ::testing::internal::CaptureStdout();
  tu::run_developer_check();
  std::string out = ::testing::internal::GetCapturedStdout();
  auto count = [&](const std::string& s) {
    std::size_t n = 0;
    // The search resumes one byte after each hit, so overlapping matches would be counted too.
    for (auto p = out.find(s); p != std::string::npos; p = out.find(s, p + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("测试成功！"), 2u);
  // The line break keeps the count from also matching a longer number such as 30.
  EXPECT_EQ(count("顶点数量: 3\n"), 2u);
  EXPECT_EQ(count("边数量: 2\n"), 2u);
  EXPECT_EQ(count("  边1: 住院首页 -> 患者住院行为信息 -> 患者就医行为信息\n"), 2u);
  // Only the second edge carries this date, so it appears once in each of the two reports.
  EXPECT_EQ(count("    属性: {'关联时间': '2024-03-06 09:30'}\n"), 2u);
  EXPECT_EQ(count("  顶点1: 住院首页 (ID: ZY20240001)\n"), 2u);
}
