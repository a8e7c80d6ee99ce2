// Attribute map of a graph, a node or an edge: named JSON values in the order
// they were first set. Setting a name that exists replaces its value in place
// (the name keeps its position); a new name goes last.
//
// Values are held by shared pointer on purpose: copying an Attrs (or merging
// one into another) shares the values rather than copying them, so a record
// attached to a layout element and stored as a node's `metadata` is one map
// that both holders see change. Use `set` to give a name a value of its own and
// `set_shared` to share one the caller holds.
//
// Not thread-safe; a graph is built and read on one thread.
#pragma once

#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace platform::graph {

using Json = nlohmann::ordered_json;
using SharedJson = std::shared_ptr<Json>;

// A lookup of an attribute, node or edge that is not there.
struct KeyError : std::out_of_range {
  using std::out_of_range::out_of_range;
};

class Attrs {
 public:
  using Entry = std::pair<std::string, SharedJson>;

  Attrs() = default;
  Attrs(std::initializer_list<std::pair<std::string, Json>> items);

  bool contains(std::string_view name) const { return find(name) != nullptr; }
  // nullptr when absent.
  const Json* find(std::string_view name) const;
  Json* find(std::string_view name);
  // Throws KeyError naming the attribute when absent.
  const Json& at(std::string_view name) const;
  Json& at(std::string_view name);
  // The shared holder of a value, or nullptr when absent.
  SharedJson shared(std::string_view name) const;

  // Gives `name` a new value of its own.
  void set(const std::string& name, Json value);
  // Makes `name` hold the caller's value itself (not a copy).
  void set_shared(const std::string& name, SharedJson value);
  // Sets every entry of `other` here, sharing its values (a dict update).
  void merge(const Attrs& other);
  bool erase(std::string_view name);

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const std::vector<Entry>& entries() const { return entries_; }

  // A JSON object with the entries in order (values copied).
  Json to_json() const;
  // Every member of a JSON object as an entry, in order; throws
  // std::invalid_argument for anything but an object.
  static Attrs from_json(const Json& object);

  // Same names in the same order with equal values.
  bool operator==(const Attrs& other) const;

 private:
  std::vector<Entry> entries_;
};

}  // namespace platform::graph
