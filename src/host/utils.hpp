// The host's `utils` module: its shared logger, used by most loaders.
#pragma once

#include "host/logging.hpp"

namespace host::utils {

// The host service's shared logger object (named "utils").
host::logging::Logger& logger();

}  // namespace host::utils
