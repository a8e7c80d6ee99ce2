/*
 * Writes JSON text to a path and reads it back, turning stream failures into GraphFileError and
 * parse failures into std::invalid_argument, with the path in each message.
 */
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/graph/graph.hpp"
#include "platform/text/text.hpp"

namespace platform::graph {

namespace {

std::string reason() { return std::strerror(errno); }

}  // namespace

void write_json_file(const std::string& path, const Json& value) {
  // Format first, so a value without a JSON form leaves no truncated file.
  const std::string text = platform::text::dumps(value, platform::text::raw_utf8());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw GraphFileError("cannot write graph file " + path + ": " + reason());
  out << text;
  // Closing flushes the buffer, so a write that fails only then, as on a full disk, still reaches
  // the check below.
  out.close();
  if (!out) throw GraphFileError("cannot write graph file " + path + ": " + reason());
}

Json read_json_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw GraphFileError("cannot read graph file " + path + ": " + reason());
  std::ostringstream buf;
  buf << in.rdbuf();
  // Only parsing sits in the try, so an unreadable file stays a GraphFileError.
  try {
    return platform::text::loads(buf.str());
  } catch (const platform::text::JsonError& e) {
    throw std::invalid_argument("graph file " + path + " is not JSON: " + e.what());
  }
}

}  // namespace platform::graph
