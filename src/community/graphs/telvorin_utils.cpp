/*
 * Rewrites graph queries, checks them against a schema, and turns database replies into one result
 * map. parse_query_result unwraps the reply, then either hands it to parse_path or flattens it
 * into comma-joined text. parse_path feeds path records to a PathParser, which first gathers
 * vertices and edges in tables and only then joins them, so an edge may arrive before its ends.
 * merge_context_edge writes the text for each joined edge. The shared state is the cached settings
 * entry, read and replaced under one mutex.
 */
#include "community/graphs/telvorin_utils.hpp"

#include <mutex>
#include <unordered_map>
#include <vector>

#include "host/configs.hpp"
#include "host/module_loader.hpp"
#include "host/utils.hpp"
#include "platform/framework/framework.hpp"
#include "platform/text/text.hpp"

namespace community::graphs::telvorin_utils {
namespace {

namespace text = platform::text;
using platform::framework::truthy;

// Compared byte for byte, so a trailing space is enough to miss. The same list decides both the
// rewrite in parse_query and the path branch in parse_query_result.
const char* const kPathClasses[] = {"实体一度关系查询", "实体的递归查询", "多实体路径查询"};

// Guards g_loaded and g_db_api; load_locked writes both and relies on its caller holding this.
std::mutex g_mutex;
bool g_loaded = false;
Json g_db_api;

// Python-style text: null gives None and true gives True, and these forms end up in the context as
// well as in the logs.
std::string str(const Json& v) { return text::py_str(v); }

std::string type_name(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "<class 'NoneType'>";
    case Json::value_t::boolean: return "<class 'bool'>";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "<class 'int'>";
    case Json::value_t::number_float: return "<class 'float'>";
    case Json::value_t::string: return "<class 'str'>";
    case Json::value_t::array: return "<class 'list'>";
    case Json::value_t::object: return "<class 'dict'>";
    default: return "<class 'object'>";
  }
}

// Tells which kinds length accepts, so that a log line can print N/A instead of throwing.
bool sized(const Json& v) { return v.is_array() || v.is_object() || v.is_string(); }

// Throws for null, numbers and booleans. parse_path and PathParser::record call it while building
// a debug message, so such input already fails there.
std::size_t length(const Json& v) {
  if (v.is_string()) return text::len(v.get_ref<const std::string&>());
  if (v.is_array() || v.is_object()) return v.size();
  throw GraphReplyError("object of type '" + type_name(v) + "' has no len()");
}

// The reference points into the map passed in and lives only as long as that map. A key that is
// present with a null value counts as found.
const Json& at(const Json& map, const std::string& key, const char* what) {
  if (!map.is_object()) throw GraphReplyError(std::string(what) + ": expected a map holding '" + key + "'");
  auto it = map.find(key);
  if (it == map.end()) throw GraphReplyError(std::string(what) + ": missing key '" + key + "'");
  return *it;
}

// Only the presence of both keys is tested; PathParser::record checks what they hold.
bool is_path_record(const Json& v) { return v.is_object() && v.contains("path") && v.contains("propertyValues"); }

// The value of a typed value: its "value", else its "defaultValueAsString", else "".
Json typed_value(const Json& tv) {
  // A bare value is accepted and becomes text, so 5 turns into "5".
  if (!tv.is_object()) return str(tv);
  // A "value" that is null still wins over the default. On a key property this leads to the vertex
  // being dropped.
  if (auto it = tv.find("value"); it != tv.end()) return *it;
  if (auto it = tv.find("defaultValueAsString"); it != tv.end()) return *it;
  return "";
}

// Pairs names and values by position. Surplus entries on either side are ignored, and a repeated
// name keeps its first place but takes the later value.
Json properties(const Json& item, const char* what) {
  const Json& names = at(item, "propertyNames", what);
  const Json& values = at(item, "propertyValues", what);
  if (!names.is_array() || !values.is_array()) throw GraphReplyError(std::string(what) + ": property lists expected");
  Json props = Json::object();
  for (std::size_t i = 0; i < names.size() && i < values.size(); ++i) {
    if (!names[i].is_string()) throw GraphReplyError(std::string(what) + ": a property name is not text");
    props[names[i].get<std::string>()] = typed_value(values[i]);
  }
  return props;
}

// The JSON dump keeps kinds apart: the number 1 and the text "1" give different keys. Lists and
// maps are refused as ids.
std::string id_key(const Json& id) {
  if (id.is_array() || id.is_object()) throw GraphReplyError("unhashable vertex id: " + text::py_repr(id));
  return id.dump();
}

// Insertion-ordered table; storing under a present key replaces the record in place.
class OrderedTable {
 public:
  void put(const std::string& key, Json record) {
    auto it = index_.find(key);
    if (it != index_.end()) {
      rows_[it->second].second = std::move(record);
    } else {
      // The row number must be taken before the row is appended. Numbers are stored rather than
      // pointers because the vector moves its rows when it grows.
      index_.emplace(key, rows_.size());
      rows_.emplace_back(key, std::move(record));
    }
  }
  // The pointer holds until the next put, which may move the rows; null means the key is absent.
  const Json* find(const std::string& key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &rows_[it->second].second;
  }
  // Records may be edited through this, as finish does, but adding, removing or reordering rows
  // would put index_ out of step.
  std::vector<std::pair<std::string, Json>>& rows() { return rows_; }
  std::size_t size() const { return rows_.size(); }

 private:
  std::vector<std::pair<std::string, Json>> rows_;
  std::unordered_map<std::string, std::size_t> index_;
};

// The id_key texts of an edge's two ends, kept so that finish can look the vertices up later.
struct EdgeKey {
  std::string src, dst;
};

// Call record for each path record, then finish. The tables span all records, so a vertex seen in
// several rows appears once, and an edge in one row can use vertices from another. The schema is
// held by reference and must outlive the parser.
class PathParser {
 public:
  explicit PathParser(const Json& schema) : schema_(schema) {}

  void record(const Json& rec) {
    const Json& elements = rec["propertyValues"];
    log_.debug("parse_path: 找到path和propertyValues，propertyValues长度: " + std::to_string(length(elements)));
    // An empty map passes as a path without elements; text or a filled map throws.
    if (!elements.is_array()) {
      if (!elements.empty()) throw GraphReplyError("parse_path: a path element is not a map");
      return;
    }
    for (const auto& item : elements) {
      if (!item.is_object()) throw GraphReplyError("parse_path: a path element is not a map");
      auto type = item.find("type");
      log_.debug("parse_path: 处理item类型: " + (type == item.end() ? std::string("UNKNOWN") : str(*type)));
      if (type == item.end()) throw GraphReplyError("parse_path: a path element has no 'type'");
      // Elements of other types are skipped without an error.
      if (*type == "VERTEX") vertex(item);
      else if (*type == "EDGE") edge(item);
    }
  }

  // Joins each edge to its two vertices, now that all records are in, and builds the context from
  // the edges that remain. Vertices without edges stay in the result.
  Json finish() {
    log_.debug("parse_path: 处理完成，顶点数量: " + std::to_string(vertices_.size()) +
               ", 边数量: " + std::to_string(edges_.size()));
    Json edges = Json::array();
    std::vector<std::string> context;
    for (auto& [key, edge] : edges_.rows()) {
      const EdgeKey& ends = edge_ends_.at(key);
      const Json* src = vertices_.find(ends.src);
      const Json* dst = vertices_.find(ends.dst);
      // An end is missing when its vertex never came or was dropped for lack of a key; the edge
      // then goes too.
      if (!src || !dst) continue;
      // Built from primary-key values, not from the database ids: vertices P1 and V7 joined by
      // "has" with rank 0 give "P1->has:0->V7".
      edge["id"] = str((*src)["id"]) + "->" + str(edge["type"]) + ":" + str(edge["rank"]) + "->" + str((*dst)["id"]);
      // Both ends must be in place before merge_context_edge runs, since it reads them from the
      // edge.
      edge["srcVertex"] = *src;
      edge["dstVertex"] = *dst;
      context.push_back(merge_context_edge(edge));
      edges.push_back(edge);
    }
    Json vertices = Json::array();
    for (auto& [_, v] : vertices_.rows()) vertices.push_back(v);
    std::string ctx = text::join("&", context);
    // The sizes are read here because both lists are moved into the result below.
    log_.debug("parse_path: 最终结果 - 顶点: " + std::to_string(vertices.size()) + ", 边: " +
               std::to_string(edges.size()) + ", 上下文长度: " + std::to_string(text::len(ctx)));
    Json result = Json::object();
    result["query_data"] = {{"vertices", std::move(vertices)}, {"edges", std::move(edges)}};
    result["context"] = ctx;
    return result;
  }

 private:
  // The table is keyed by the database id, which edges refer to, while the record's "id" is the
  // primary-key value. A missing label leads to a warning, but a missing "id_int" throws.
  void vertex(const Json& item) {
    const Json& vid = at(item, "vid", "parse_path vertex");
    Json label = vid.is_object() && vid.contains("label") ? vid["label"] : Json(nullptr);
    const Json& id = at(vid, "id_int", "parse_path vertex id");
    log_.debug("parse_path: 处理顶点 " + str(label) + " (ID: " + str(id) + ")");
    Json props = properties(item, "parse_path vertex");
    std::optional<Json> key_value = primary_key(label, props);
    // A null key counts as no key. The value is a copy, so moving props into the record leaves it
    // intact.
    if (key_value && !key_value->is_null()) {
      Json rec = Json::object();
      rec["id"] = *key_value;
      rec["type"] = label;
      rec["properties"] = std::move(props);
      vertices_.put(id_key(id), std::move(rec));
      log_.debug("parse_path: 成功添加顶点 " + str(label) + " (主键: " + str(*key_value) + ")");
    } else {
      log_.warning("parse_path: 顶点 " + str(label) + " 未找到主键");
    }
  }

  // The key property's value; nullopt when the label, its schema entry or
  // the key property is missing.
  std::optional<Json> primary_key(const Json& label, const Json& props) const {
    // A schema without "nodes" throws, whereas a label that "nodes" lacks only yields nullopt.
    const Json& nodes = at(schema_, "nodes", "parse_path schema");
    if (!label.is_string() || !nodes.is_object() || !nodes.contains(label.get<std::string>())) return std::nullopt;
    const Json& descriptors = at(nodes[label.get<std::string>()], "properties", "parse_path schema node");
    if (!descriptors.is_array()) throw GraphReplyError("parse_path schema: 'properties' must be a list");
    for (const auto& d : descriptors) {
      if (!truthy(at(d, "pk", "parse_path schema property"))) continue;
      const Json& name = at(d, "name", "parse_path schema property");
      // The first descriptor marked "pk" decides; if the vertex lacks that property, no later
      // descriptor is tried.
      if (!name.is_string() || !props.contains(name.get<std::string>())) return std::nullopt;
      return props[name.get<std::string>()];
    }
    return std::nullopt;
  }

  // Each part of "eid" read here is required, but the end vertices need not have been seen yet.
  void edge(const Json& item) {
    const Json& eid = at(item, "eid", "parse_path edge");
    const Json& label = at(eid, "label", "parse_path edge");
    const Json& rank = at(eid, "ts", "parse_path edge");
    const Json& src = at(at(eid, "src_vid", "parse_path edge"), "id_int", "parse_path edge source");
    const Json& dst = at(at(eid, "dst_vid", "parse_path edge"), "id_int", "parse_path edge target");
    log_.debug("parse_path: 处理边 " + str(label) + " (源: " + str(src) + " -> 目标: " + str(dst) + ")");
    Json rec = Json::object();
    rec["type"] = label;
    rec["properties"] = properties(item, "parse_path edge");
    rec["rank"] = rank;
    EdgeKey ends{id_key(src), id_key(dst)};
    // JSON dumps escape control characters, so the separator cannot occur inside a part and
    // different edges cannot share a key. The ends are moved away only after the key is built.
    std::string key = ends.src + "\x1f" + ends.dst + "\x1f" + label.dump() + "\x1f" + rank.dump();
    edge_ends_[key] = std::move(ends);
    // A repeat of the same edge replaces its properties but keeps its first position.
    edges_.put(key, std::move(rec));
    log_.debug("parse_path: 成功添加边 " + str(label));
  }

  const Json& schema_;
  host::logging::Logger& log_ = host::utils::logger();
  OrderedTable vertices_, edges_;
  std::unordered_map<std::string, EdgeKey> edge_ends_;
};

// Call with g_mutex held. The loaded flag is set even when the entry is absent, so a null entry is
// not read again on each call. If get_configs throws, the earlier value stays.
void load_locked() {
  Json service = host::configs::get_configs("service");
  g_db_api = service.is_object() && service.contains("db_api") ? service["db_api"] : Json(nullptr);
  g_loaded = true;
}

}  // namespace

bool is_path_query_class(const std::string& cls) {
  for (const char* c : kPathClasses)
    if (cls == c) return true;
  return false;
}

// Keeps what lies between the first MATCH and the next RETURN and drops the rest, including
// returned columns and limits. "MATCH (a)-[r]->(b) RETURN a LIMIT 5" becomes "MATCH path =
// (a)-[r]->(b)  RETURN path limit 1;", where the double spaces come from the captured text.
// Matching is case-sensitive, and a query without both words is returned as it came.
std::string parse_query(const std::string& query, const std::string& cls) {
  if (!is_path_query_class(cls)) return query;
  // DOTALL lets the captured part run over line breaks. The static pattern is compiled once, on
  // the first path query.
  static const text::Regex rewrite("MATCH(.+?)RETURN", text::re::DOTALL);
  auto m = rewrite.search(query);
  if (!m) return query;
  return "MATCH path = " + m->group_or(1) + " RETURN path limit 1;";
}

// Flattens the relationship lists into (source, type, target) records; the names the lists are
// filed under play no part.
std::string validation_query(const Json& schema, const std::string& query) {
  const Json& relationships = at(schema, "relationships", "validation_query schema");
  if (!relationships.is_object()) throw GraphReplyError("validation_query schema: 'relationships' must be a map");
  std::vector<platform::framework::Schema> records;
  for (const auto& [_, entries] : relationships.items()) {
    if (!entries.is_array()) throw GraphReplyError("validation_query schema: relationship entries must be a list");
    for (const auto& e : entries) {
      auto field = [&](const char* k) {
        const Json& v = at(e, k, "validation_query relationship");
        return v.is_string() ? v.get<std::string>() : str(v);
      };
      std::string source = field("source"), type = field("type"), target = field("target");
      records.emplace_back(source, type, target);
    }
  }
  return platform::framework::CypherQueryCorrector(std::move(records))(query);
}

// Returns a copy made while the lock is held, so a later reload does not change what the caller
// has.
Json db_api_configs() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_loaded) load_locked();
  return g_db_api;
}

void reload_module() {
  std::lock_guard<std::mutex> lock(g_mutex);
  load_locked();
}

Json parse_query_result(const Json& schema, const Json& response, const Json& query, bool return_path,
                        bool has_count, const std::string& cls) {
  auto& log = host::utils::logger();
  Json configs = db_api_configs();
  Json format = configs.is_object() && configs.contains("graph_client_type") ? configs["graph_client_type"] : Json(nullptr);
  log.debug("parse_query_result: format=" + str(format) + ", return_path=" + str(return_path) +
            ", has_count=" + str(has_count) + ", cls=" + cls);
  // Points into the caller's reply, either at the whole or at its "data" entry, to avoid copying
  // it.
  const Json* data = &response;
  if (response.is_object() && response.contains("data")) {
    log.debug("parse_query_result: 检测到包含headers和data的响应格式，提取data部分");
    data = &response["data"];
  }
  log.debug("parse_query_result: 实际处理的数据类型: " + type_name(*data) + ", 长度: " +
            (sized(*data) ? std::to_string(length(*data)) : std::string("N/A")));

  Json result;
  // Must come before the other branches, because both take the length of the data and that throws
  // on null.
  if (data->is_null()) {
    // A reply of none carries nothing: an empty result instead of a failure.
    result = {{"query_data", {{"vertices", Json::array()}, {"edges", Json::array()}}}, {"context", ""}};
  } else if (return_path && !has_count && is_path_query_class(cls)) {
    log.debug("parse_query_result: 调用parse_path处理路径数据");
    result = parse_path(*data, schema, format);
  } else {
    log.debug("parse_query_result: 使用默认解析方式，response长度: " + std::to_string(length(*data)));
    std::vector<std::string> parts;
    // Visits a list by element, a map by key and text by character; anything else throws.
    auto walk = [&](const Json& v, auto&& each) {
      if (v.is_array()) {
        for (const auto& e : v) each(e);
      } else if (v.is_object()) {
        for (const auto& [k, _] : v.items()) each(Json(k));
      } else if (v.is_string()) {
        for (const auto& ch : text::code_points(v.get_ref<const std::string&>())) each(Json(text::from_u32(ch)));
      } else {
        throw GraphReplyError("parse_query_result: '" + type_name(v) + "' object is not iterable");
      }
    };
    // Two levels are walked: [["a",1],["b",2]] gives "a,1,b,2", and {"ab":1} gives "a,b" because
    // its key is split into characters.
    walk(*data, [&](const Json& row) { walk(row, [&](const Json& e) { parts.push_back(str(e)); }); });
    std::string context = text::join(",", parts);
    result = {{"query_data", {{"vertices", Json::array()}, {"edges", Json::array()}}}, {"context", context}};
    log.debug("parse_query_result: 默认解析结果 - 顶点: 0, 边: 0, 上下文长度: " + std::to_string(text::len(context)));
  }
  result["query"] = query;
  result["valid"] = true;
  return result;
}

Json parse_path(const Json& response, const Json& schema, const Json& format) {
  (void)format;  // accepted for the callers; every client type parses alike
  auto& log = host::utils::logger();
  log.debug("parse_path: 接收到 " + std::to_string(length(response)) + " 行数据");
  if (!response.empty()) {
    // Applies to non-empty replies, so an empty map passes and yields an empty result. The rest of
    // this block only feeds the log.
    if (!response.is_array() && !response.is_string()) throw GraphReplyError("parse_path: the reply cannot be indexed");
    Json first = response.is_array() ? response[0] : Json(text::char_at(response.get<std::string>(), 0));
    log.debug("parse_path: 第一行数据类型: " + type_name(first));
    if (first.is_array() && !first.empty()) {
      log.debug("parse_path: 第一行第一个元素类型: " + type_name(first[0]));
      if (first[0].is_object()) {
        Json keys = Json::array();
        for (const auto& [k, _] : first[0].items()) keys.push_back(k);
        log.debug("parse_path: 第一行第一个元素键: " + text::py_repr(keys));
      }
    }
  }
  PathParser parser(schema);
  if (response.is_array()) {
    for (const auto& row : response) {
      // A record may stand directly in the reply or one level down in a row list; other values are
      // skipped.
      if (row.is_array()) {
        for (const auto& e : row)
          if (is_path_record(e)) parser.record(e);
      } else if (is_path_record(row)) {
        parser.record(row);
      }
    }
  }
  return parser.finish();
}

// Gives text such as "{vertex_type:A,k:1}-{edge_type:R}->{vertex_type:B}". Values go in unescaped,
// so commas or braces inside them look like structure. An edge label that is not text gets through
// PathParser::edge and fails here.
std::string merge_context_edge(const Json& edge_data) {
  auto type_of = [](const Json& rec, const char* what) -> std::string {
    const Json& t = at(rec, "type", what);
    if (!t.is_string()) throw GraphReplyError(std::string(what) + ": 'type' must be text");
    return t.get<std::string>();
  };
  auto props_of = [](const Json& rec, const char* what) {
    const Json& p = at(rec, "properties", what);
    if (!p.is_object()) throw GraphReplyError(std::string(what) + ": 'properties' must be a map");
    std::string out;
    // The comma leads each property, so a record with none leaves no stray separator.
    for (const auto& [k, v] : p.items()) out += "," + k + ":" + str(v);
    return out;
  };
  const Json& src = at(edge_data, "srcVertex", "merge_context_edge");
  const Json& dst = at(edge_data, "dstVertex", "merge_context_edge");
  return "{vertex_type:" + type_of(src, "source vertex") + props_of(src, "source vertex") + "}" + "-{edge_type:" +
         type_of(edge_data, "edge") + props_of(edge_data, "edge") + "}->" + "{vertex_type:" +
         type_of(dst, "target vertex") + props_of(dst, "target vertex") + "}";
}

}  // namespace community::graphs::telvorin_utils
