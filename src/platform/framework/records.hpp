// Typed records with field validation, as plain maps: a record type is a list
// of fields (name, optional alias, kind, required). Building a record takes
// each field from its alias key when the input holds it, else from its name
// key; other keys are ignored; a missing required field or a value of the
// wrong kind raises ValidationError naming the record and the field. The
// result is a map keyed by field names in declaration order, absent optional
// fields present as null.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/error/error.hpp"

#include "platform/framework/document.hpp"  // truthy

namespace platform::framework {

using Json = nlohmann::ordered_json;

class ValidationError : public platform::error::Error {
 public:
  using platform::error::Error::Error;
};

enum class FieldKind {
  Text,          // a text; with `numbers_as_text` a number becomes its decimal text
  Any,           // any value
};

struct FieldSpec {
  FieldSpec(std::string name_in, std::string alias_in = "", FieldKind kind_in = FieldKind::Text,
            bool required_in = true)
      : name(std::move(name_in)), alias(std::move(alias_in)), kind(kind_in), required(required_in) {}
  std::string name;
  std::string alias;  // "" = none
  FieldKind kind;
  bool required;      // optional fields default to null and accept null
};

struct RecordType {
  std::string name;
  std::vector<FieldSpec> fields;
  bool numbers_as_text = false;
};

Json validate_record(const RecordType& type, const Json& input);


}  // namespace platform::framework
