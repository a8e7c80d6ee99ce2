/*
 * Reads an exception's dynamic type and demangles its name through the C++ ABI.
 */
#include "platform/error/error.hpp"

#include <cstdlib>
#include <cxxabi.h>
#include <typeinfo>

namespace platform::error {

std::string type_name(const std::exception& e) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
  std::string name = status == 0 && demangled != nullptr ? demangled : typeid(e).name();
  // The demangler allocates its result with malloc; free() accepts the null left by a failure.
  std::free(demangled);
  return name;
}

}  // namespace platform::error
