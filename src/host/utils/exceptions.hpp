// The host's `utils.exceptions` module: errors of calls to outside services.
#pragma once

#include <stdexcept>
#include <string>

#include "platform/error/error.hpp"

namespace host::utils::exceptions {

class APICallError : public platform::error::Error {
 public:
  using platform::error::Error::Error;
};

class APICallTimeOutError : public APICallError {
 public:
  using APICallError::APICallError;
};

}  // namespace host::utils::exceptions
