/*
 * Checks a JSON object against a record type and builds a new map field by field, stopping at the
 * first field that fails.
 */
#include "platform/framework/records.hpp"

#include "platform/text/text.hpp"

namespace platform::framework {

Json validate_record(const RecordType& type, const Json& input) {
  if (!input.is_object())
    throw ValidationError(type.name + ": input should be a valid dictionary, got " + text::py_repr(input).substr(0, 80));
  Json out = Json::object();
  for (const auto& f : type.fields) {
    auto it = input.end();
    // The alias wins even when its value is null; the name key is tried only when the alias key is
    // missing.
    if (!f.alias.empty()) it = input.find(f.alias);
    if (it == input.end()) it = input.find(f.name);
    if (it == input.end()) {
      if (f.required) throw ValidationError(type.name + ": field '" + f.name + "' required");
      out[f.name] = nullptr;
      continue;
    }
    const Json& v = *it;
    if (f.kind == FieldKind::Text && !v.is_string()) {
      if (v.is_null() && !f.required) {
        out[f.name] = nullptr;
      } else if (type.numbers_as_text && v.is_number()) {
        out[f.name] = text::py_str(v);
      } else {
        throw ValidationError(type.name + ": field '" + f.name + "' should be a valid string");
      }
      continue;
    }
    // Fields of kind Any arrive here unchecked, so a required one may still hold null.
    out[f.name] = v;
  }
  return out;
}

}  // namespace platform::framework
