// The document framework's core types: the `Document` record every loader and
// retriever returns, and the loader bases.
//
// Records are plain values: a loader returns them by value and the caller owns
// them. Metadata keeps insertion order, since callers (and the JSON Lines the
// host program prints) rely on the key order each loader sets.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace platform::framework {

using Json = nlohmann::ordered_json;

struct Document {
  std::string page_content;
  Json metadata = Json::object();

  bool operator==(const Document&) const = default;
};

// {"page_content": ..., "metadata": {...}} with metadata keys in their order.
Json to_json(const Document& doc);
Json to_json(Document&& doc);  // the texts moved, not copied
Document document_from_json(const Json& j);

// Truth of a plain value: null, false, 0, 0.0, "" and empty lists and maps
// are false; everything else is true.
bool truthy(const Json& v);

// Takes the records of lazy_load() one at a time.
using RecordSink = std::function<void(Document&&)>;

// A loader is used once: construct it with the file and options, call load()
// or lazy_load(). load() yields no value ("None") where a loader gives up on
// the whole document and says so in its log; otherwise the records, possibly
// none.
class BaseLoader {
 public:
  virtual ~BaseLoader() = default;
  virtual std::optional<std::vector<Document>> load() = 0;
  // The records of load(), handed to `sink` in order; false, with nothing
  // handed over, where load() yields no value. This one makes them all
  // first; a loader that makes them one by one overrides it, so a caller
  // that writes each out holds one at a time. What `sink` throws passes
  // through and ends the load.
  virtual bool lazy_load(const RecordSink& sink);
};

class BasePDFLoader : public BaseLoader {
 public:
  explicit BasePDFLoader(std::string file_path_in) : file_path(std::move(file_path_in)) {}
  std::string file_path;
};

}  // namespace platform::framework
