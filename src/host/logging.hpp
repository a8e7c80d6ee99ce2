// The host's standard logging module: the log layer's loggers, levels and
// capture sink under the host's module path, so host modules and loaders name
// them as the host does while platform layers log without depending on the host.
#pragma once

#include "platform/log/log.hpp"

namespace host::logging {

using platform::log::Capture;
using platform::log::get_logger;
using platform::log::Level;
using platform::log::level;
using platform::log::level_name;
using platform::log::Logger;
using platform::log::Record;
using platform::log::root;
using platform::log::set_level;

}  // namespace host::logging
