// The graph helpers' developer check (`norvane graph-check`): parses a sample
// path reply over three vertex labels of a hospital data set, twice (the
// second reply carries "defaultValueAsString" in every map), and prints a
// report of each result.
#include <iostream>

#include "community/graphs/telvorin_utils.hpp"
#include "host/module_loader.hpp"
#include "platform/text/text.hpp"

namespace community::graphs::telvorin_utils {
namespace {

// These ids lie above 2^53, so a double could not hold them exactly; they must stay 64-bit
// integers.
const std::int64_t kPatient = 1234567890123456789;
const std::int64_t kVisit = 987654321098765432;
const std::int64_t kReport = 1122334455667788990;
// Serves as the key value of both the patient and the visit vertex. The two still stay apart,
// because the parser keys its table by "id_int", not by this value.
const char* const kRecordNo = "ZY20240001";

// Each label's first listed name becomes its primary key, so the order of the names matters.
Json test_schema() {
  auto label = [](std::initializer_list<const char*> names) {
    Json props = Json::array();
    bool first = true;
    for (const char* n : names) {
      props.push_back({{"name", n}, {"pk", first}});
      first = false;
    }
    return Json{{"properties", props}};
  };
  Json nodes = Json::object();
  nodes["住院首页"] = label({"病案号", "姓名", "性别", "出生日期", "年龄"});
  nodes["患者就医行为信息"] = label({"就医ID", "床号", "科室列表", "就诊科别"});
  nodes["检查单"] = label({"报告单号", "就医ID", "临床诊断", "报告书写时间"});
  return {{"nodes", nodes}};
}

// A map with "type" first and, in the second block, "defaultValueAsString" right after it.
Json typed(const char* type, bool defaults, const char* dflt) {
  Json m = {{"type", type}};
  if (defaults) m["defaultValueAsString"] = dflt;
  return m;
}

// The parser reads only "id_int" and "label" from this map; the other entries just follow the
// shape of a reply.
Json vertex_key(std::int64_t id, const char* label, bool d) {
  Json k = typed("VERTEX_KEY", d, "\"\"");
  k["id_int"] = id;
  k["label"] = label;
  return k;
}

// The end labels are chosen by id and fit only the sample's two edges: a source other than the
// patient is taken as the visit, and a target other than the visit as the report.
Json edge_key(std::int64_t src, std::int64_t dst, const char* label, bool d) {
  Json k = typed("EDGE_KEY", d, "0");
  k["src_vid"] = vertex_key(src, src == kPatient ? "住院首页" : "患者就医行为信息", d);
  k["dst_vid"] = vertex_key(dst, dst == kVisit ? "患者就医行为信息" : "检查单", d);
  k["label"] = label;
  // Read as the edge's rank, so it shows up in the edge id as ":0".
  k["ts"] = 0;
  return k;
}

// In the second block the map holds both a default and a "value". The parser prefers "value", so
// both blocks should report the same properties.
Json value(const char* kind, const std::string& v, bool d) {
  Json m = typed(kind, d, std::string(kind) == "UNSIGNED_INTEGER" ? "0" : "\"\"");
  m["value"] = v;
  return m;
}

// With oid set, the first property is labelled an unsigned integer, though its value is still
// passed as text. The caller must add "vid" or "eid" afterwards, since the parser requires it.
Json item(const char* type, std::vector<std::pair<std::string, std::string>> props, bool oid, bool d) {
  Json names = Json::array(), values = Json::array();
  for (std::size_t i = 0; i < props.size(); ++i) {
    names.push_back(props[i].first);
    values.push_back(value(oid && i == 0 ? "UNSIGNED_INTEGER" : "STRING", props[i].second, d));
  }
  Json m = {{"type", type}, {"propertyNames", names}, {"propertyValues", values}};
  if (d) m["defaultValueAsString"] = "\"\"";
  return m;
}

// Builds one row holding three vertices joined by two edges. The parser takes everything from the
// row's "propertyValues".
Json test_response(bool d) {
  Json v1 = item("VERTEX", {{"_oid", std::to_string(kPatient)}, {"病案号", kRecordNo}, {"姓名", "张三"}, {"性别", "男"},
                            {"出生日期", "1980年01月02日"}, {"年龄", "44岁"}}, true, d);
  v1["vid"] = vertex_key(kPatient, "住院首页", d);
  Json e1 = item("EDGE", {{"关联时间", "2024年03月05日 10时20分"}}, false, d);
  e1["eid"] = edge_key(kPatient, kVisit, "患者住院行为信息", d);
  Json v2 = item("VERTEX", {{"_oid", std::to_string(kVisit)}, {"就医ID", kRecordNo}, {"床号", "12床"},
                            {"科室列表", "心内科"}, {"就诊科别", "心内科"}}, true, d);
  v2["vid"] = vertex_key(kVisit, "患者就医行为信息", d);
  Json e2 = item("EDGE", {{"关联时间", "2024-03-06 09:30"}}, false, d);
  e2["eid"] = edge_key(kVisit, kReport, "患者检查单", d);
  Json v3 = item("VERTEX", {{"_oid", std::to_string(kReport)}, {"报告单号", "JC0001"}, {"就医ID", kRecordNo},
                            {"临床诊断", "冠心病"}, {"报告书写时间", "2024-03-06 09:30"}}, true, d);
  v3["vid"] = vertex_key(kReport, "检查单", d);

  // The path tree repeats the keys of the elements above. The parser only needs "path" to be
  // present and does not look inside.
  Json sub1 = typed("SUB_PATH", d, "\"\"");
  sub1["eid"] = edge_key(kPatient, kVisit, "患者住院行为信息", d);
  sub1["dst_vid"] = vertex_key(kVisit, "患者就医行为信息", d);
  Json sub2 = typed("SUB_PATH", d, "\"\"");
  sub2["eid"] = edge_key(kVisit, kReport, "患者检查单", d);
  sub2["dst_vid"] = vertex_key(kReport, "检查单", d);
  Json path = typed("PATH", d, "\"\"");
  path["src_vid"] = vertex_key(kPatient, "住院首页", d);
  path["sub_paths"] = {sub1, sub2};
  Json row = typed("PATH_WITH_PROPERTY", d, "\"\"");
  row["path"] = path;
  // The braces make a list here because the elements are maps; pairs that start with text would be
  // turned into a map instead.
  row["propertyValues"] = {v1, e1, v2, e2, v3};
  // Json::array makes the one-row list explicit, as plain braces around a single value may be read
  // as a copy of that value.
  return Json::array({row});
}

// Prints text without the quotes that the Python-style repr would add.
std::string show(const Json& v) { return v.is_string() ? v.get<std::string>() : platform::text::py_str(v); }

// Parses one sample and prints its report. An exception, including one from a missing result key,
// ends only this block, so the other block still runs.
void run_block(bool with_defaults) {
  Json schema = test_schema();
  Json response = test_response(with_defaults);
  std::cout << "开始测试parse_path函数..." << std::endl;
  std::cout << std::string(50, '=') << std::endl;
  try {
    Json result = parse_path(response, schema, "ZOR");
    std::cout << "测试成功！" << std::endl;
    std::cout << "\n解析结果:" << std::endl;
    const Json& vertices = result.at("query_data").at("vertices");
    const Json& edges = result.at("query_data").at("edges");
    std::cout << "顶点数量: " << vertices.size() << std::endl;
    std::cout << "边数量: " << edges.size() << std::endl;
    std::cout << "上下文长度: " << platform::text::len(result.at("context").get<std::string>()) << std::endl;
    std::cout << "\n顶点详情:" << std::endl;
    int n = 1;
    for (const auto& v : vertices) {
      std::cout << "  顶点" << n++ << ": " << show(v.at("type")) << " (ID: " << show(v.at("id")) << ")" << std::endl;
      std::cout << "    属性: " << platform::text::py_repr(v.at("properties")) << std::endl;
    }
    std::cout << "\n边详情:" << std::endl;
    // Edges are numbered from 1 again, apart from the vertices.
    n = 1;
    for (const auto& e : edges) {
      std::cout << "  边" << n++ << ": " << show(e.at("srcVertex").at("type")) << " -> " << show(e.at("type"))
                << " -> " << show(e.at("dstVertex").at("type")) << std::endl;
      std::cout << "    属性: " << platform::text::py_repr(e.at("properties")) << std::endl;
    }
    std::cout << "\n上下文: " << result.at("context").get<std::string>() << std::endl;
  } catch (const std::exception& e) {
    std::cout << "测试失败: " << e.what() << std::endl;
    // The message goes to standard error as well, so it can be seen when the report is redirected.
    std::cerr << "Traceback: " << e.what() << std::endl;
  }
}

}  // namespace

// The plain sample comes first, then the one with defaults. Failures show in the printed text, not
// in the return value.
int run_developer_check() {
  run_block(false);
  run_block(true);
  return 0;
}

namespace {
// A namespace-scope object, built during static initialisation, so no other code has to call into
// this part to set it up. The lambda names the functions and the command to register.
const host::module_loader::Registration registration([] {
  const char* path = "community.graphs.telvorin_utils";
  for (const char* f : {"parse_query", "validation_query", "parse_query_result", "parse_path", "merge_context_edge"})
    host::module_loader::register_function(path, f);
  host::module_loader::register_command("graph-check", "graph-check   (parse the sample graph replies and print reports)",
                                        [](const std::vector<std::string>& args) {
                                          // Arguments are refused with code 2 before any report is
                                          // printed.
                                          if (!args.empty()) {
                                            std::cerr << "norvane graph-check: takes no arguments\n";
                                            return 2;
                                          }
                                          return run_developer_check();
                                        });
});
}  // namespace

}  // namespace community::graphs::telvorin_utils
