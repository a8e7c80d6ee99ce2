#include "platform/framework/records.hpp"

#include "platform/text/json.hpp"

namespace platform::framework {

Json validate_record(const RecordType& type, const Json& input) {
  if (!input.is_object())
    throw ValidationError(type.name + ": input should be a valid dictionary, got " + text::py_repr(input).substr(0, 80));
  Json out = Json::object();
  for (const auto& f : type.fields) {
    auto it = input.end();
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
    out[f.name] = v;
  }
  return out;
}

bool truthy(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return false;
    case Json::value_t::boolean: return v.get<bool>();
    case Json::value_t::number_integer: return v.get<std::int64_t>() != 0;
    case Json::value_t::number_unsigned: return v.get<std::uint64_t>() != 0;
    case Json::value_t::number_float: return v.get<double>() != 0.0;
    case Json::value_t::string: return !v.get_ref<const std::string&>().empty();
    case Json::value_t::array:
    case Json::value_t::object: return !v.empty();
    default: return true;
  }
}

}  // namespace platform::framework
