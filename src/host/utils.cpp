/*
 * Looks the shared logger up by name on each call.
 */
#include "host/utils.hpp"

namespace host::utils {

host::logging::Logger& logger() { return host::logging::get_logger("utils"); }

}  // namespace host::utils
