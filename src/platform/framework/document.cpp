#include "platform/framework/document.hpp"

namespace platform::framework {

Json to_json(const Document& doc) {
  Json j = Json::object();
  j["page_content"] = doc.page_content;
  j["metadata"] = doc.metadata.is_null() ? Json::object() : doc.metadata;
  return j;
}

Document document_from_json(const Json& j) {
  Document d;
  d.page_content = j.value("page_content", std::string());
  if (j.contains("metadata")) d.metadata = j.at("metadata");
  return d;
}

}  // namespace platform::framework
