// The host's `utils.exceptions` module: errors of calls to outside services.
#pragma once

#include <stdexcept>
#include <string>

namespace host::utils::exceptions {

class APICallError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class APICallTimeOutError : public APICallError {
 public:
  using APICallError::APICallError;
};

}  // namespace host::utils::exceptions
