/*
 * Converts documents to and from JSON, judges the truth of JSON values and supplies the default
 * lazy_load(). That default runs load() to its end before the sink sees a record, so it saves no
 * memory by itself.
 */
#include "platform/framework/document.hpp"

#include <cstdint>

namespace platform::framework {

Json to_json(const Document& doc) {
  Json j = Json::object();
  j["page_content"] = doc.page_content;
  j["metadata"] = doc.metadata.is_null() ? Json::object() : doc.metadata;
  return j;
}

Json to_json(Document&& doc) {
  Json j = Json::object();
  j["page_content"] = std::move(doc.page_content);
  // Null metadata is written as {}, so readers of the output find an object there.
  j["metadata"] = doc.metadata.is_null() ? Json::object() : std::move(doc.metadata);
  return j;
}

bool BaseLoader::lazy_load(const RecordSink& sink) {
  std::optional<std::vector<Document>> records = load();
  if (!records) return false;
  for (Document& doc : *records) sink(std::move(doc));
  return true;
}

bool truthy(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return false;
    case Json::value_t::boolean: return v.get<bool>();
    case Json::value_t::number_integer: return v.get<std::int64_t>() != 0;
    case Json::value_t::number_unsigned: return v.get<std::uint64_t>() != 0;
    // NaN differs from 0.0 and so counts as true.
    case Json::value_t::number_float: return v.get<double>() != 0.0;
    case Json::value_t::string: return !v.get_ref<const std::string&>().empty();
    case Json::value_t::array:
    case Json::value_t::object: return !v.empty();
    default: return true;
  }
}

Document document_from_json(const Json& j) {
  Document d;
  // A missing key gives "", but value() throws when j is not an object or the entry is not a
  // string.
  d.page_content = j.value("page_content", std::string());
  if (j.contains("metadata")) d.metadata = j.at("metadata");
  return d;
}

}  // namespace platform::framework
