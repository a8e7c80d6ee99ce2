// The error layer: the one base class of every exception this system throws
// on purpose, and the readable name of an exception's type.
//
// Every layer and module derives its named errors from Error (itself a
// std::runtime_error), so a caller tells the system's own failures from the
// runtime's with one catch. type_name() is the one place that turns an
// exception's dynamic type into text, for failure messages and traces.
//
// Threads: stateless; any thread may call type_name().
#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace platform::error {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The dynamic type of `e` as the compiler spells it in source
// ("platform::pdf::PdfError", "std::out_of_range"); the mangled name when it
// cannot be demangled.
std::string type_name(const std::exception& e);

}  // namespace platform::error
