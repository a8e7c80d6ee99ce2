/*
 * Stores attributes as a vector of name and holder pairs, searched front to back, so a lookup
 * costs time in proportion to the number of entries. Construction, set, merge and from_json write
 * entries through set_shared. That one path keeps names unique and holders non-null, which the
 * lookups, to_json and the comparison rely on when they dereference without a check.
 */
#include "platform/graph/attrs.hpp"

namespace platform::graph {

Attrs::Attrs(std::initializer_list<std::pair<std::string, Json>> items) {
  // A repeated name keeps its first place and takes its last value: x=1, y=2, x=3 gives x=3, y=2.
  for (const auto& [name, value] : items) set(name, value);
}

const Json* Attrs::find(std::string_view name) const {
  for (const auto& [n, v] : entries_) {
    if (n == name) return v.get();
  }
  return nullptr;
}

Json* Attrs::find(std::string_view name) {
  for (auto& [n, v] : entries_) {
    if (n == name) return v.get();
  }
  return nullptr;
}

const Json& Attrs::at(std::string_view name) const {
  if (const Json* v = find(name)) return *v;
  throw KeyError("attribute '" + std::string(name) + "' is missing");
}

Json& Attrs::at(std::string_view name) {
  if (Json* v = find(name)) return *v;
  throw KeyError("attribute '" + std::string(name) + "' is missing");
}

SharedJson Attrs::shared(std::string_view name) const {
  for (const auto& [n, v] : entries_) {
    if (n == name) return v;
  }
  return nullptr;
}

void Attrs::set(const std::string& name, Json value) {
  set_shared(name, std::make_shared<Json>(std::move(value)));
}

void Attrs::set_shared(const std::string& name, SharedJson value) {
  // A null holder becomes a JSON null, so find returns nullptr only for an absent name.
  if (!value) value = std::make_shared<Json>();
  for (auto& [n, v] : entries_) {
    if (n == name) {
      // Swaps the holder instead of writing through it, so other maps sharing the old value keep
      // it.
      v = std::move(value);
      return;
    }
  }
  entries_.emplace_back(name, std::move(value));
}

void Attrs::merge(const Attrs& other) {
  if (&other == this) return;
  for (const auto& [n, v] : other.entries_) set_shared(n, v);
}

bool Attrs::erase(std::string_view name) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->first == name) {
      entries_.erase(it);
      return true;
    }
  }
  return false;
}

Json Attrs::to_json() const {
  Json out = Json::object();
  for (const auto& [n, v] : entries_) out[n] = *v;
  return out;
}

Attrs Attrs::from_json(const Json& object) {
  if (!object.is_object()) throw std::invalid_argument("attributes must be a JSON object");
  Attrs out;
  for (const auto& [n, v] : object.items()) out.set(n, v);
  return out;
}

// Compares the values, not the holders, so maps that share nothing can be equal.
bool Attrs::operator==(const Attrs& other) const {
  if (entries_.size() != other.entries_.size()) return false;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].first != other.entries_[i].first) return false;
    if (*entries_[i].second != *other.entries_[i].second) return false;
  }
  return true;
}

}  // namespace platform::graph
