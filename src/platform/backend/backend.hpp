// Backend modules: the heavy third-party stacks (OpenCV behind the image
// layer, Tesseract behind the OCR layer, libcurl behind the net layer) are
// built as shared modules that their layer loads on first use, so a process
// that never decodes a picture, recognises text or opens a connection never
// maps those libraries and starts in a few milliseconds.
//
// Where modules are looked for, and only there (never an environment
// variable, the working directory or the loader's search path):
//  - a program inside the build tree that compiled it: <build>/lib/norvane/;
//  - any other program: <program dir>/<bin-to-lib>/norvane/, i.e.
//    <prefix>/lib/norvane/ beside an installed <prefix>/bin/norvane.
// A module is the file libnorvane_<name>.so exporting one C entry point that
// returns its table of operations; it is loaded once per process and never
// unloaded (the objects it made may outlive any caller).
//
// Threads: entry() may be called from any number of threads at once.
// Errors: BackendError naming the module, the places looked in and why.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error/error.hpp"

namespace platform::backend {

class BackendError : public platform::error::Error {
 public:
  using platform::error::Error::Error;
};

// The directories searched for modules, in order, for the running program.
std::vector<std::filesystem::path> module_dirs();

// The address of `symbol` in module `name` ("image_opencv" is the file
// libnorvane_image_opencv.so), loading the module on first use. Throws
// BackendError when the module is missing, cannot be loaded or lacks the symbol.
void* entry(std::string_view name, std::string_view symbol);

// The same, looking in `dirs` only (tests).
void* entry(std::string_view name, std::string_view symbol,
            const std::vector<std::filesystem::path>& dirs);

// The table of operations that entry point `symbol` of module `name`
// returns. A table's first member is `std::size_t size`, the sizeof the
// module was built with: a module from another build is refused with
// BackendError rather than called through a table of another shape.
template <class Table>
const Table& table(std::string_view name, std::string_view symbol) {
  const Table* t = reinterpret_cast<const Table* (*)()>(entry(name, symbol))();
  if (!t || t->size != sizeof(Table))
    throw BackendError("backend module '" + std::string(name) + "' is from another build (its " +
                       std::string(symbol) + " table does not match this program)");
  return *t;
}

// What a layer's face calls for its module's table: loaded on the first call
// and kept for the process. A failure is thrown as the layer's own error
// type, `what` (what the layer cannot do) followed by the reason, and the
// next call tries again. `linked`, when not null, is the entry point linked
// into the program itself (a layer's own tests), used instead of loading.
template <class Table, class LayerError>
const Table& layer_table(std::string_view name, std::string_view symbol, std::string_view what,
                         const Table* (*linked)() = nullptr) {
  static const Table& kept = [&]() -> const Table& {
    if (linked) return *linked();
    try {
      return table<Table>(name, symbol);
    } catch (const BackendError& e) {
      throw LayerError(std::string(what) + ": " + e.what());
    }
  }();
  return kept;
}

}  // namespace platform::backend
