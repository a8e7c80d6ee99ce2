// Progress of a long load, shown on standard error only when it is a terminal
// and the host program has turned it on. Loaders call report() freely; it
// costs a check when nobody watches. While on, a log line ends the progress
// line before it is written. Thread-safe.
#pragma once

#include <cstddef>
#include <string_view>

namespace host::progress {

void enable(bool on);
void report(std::string_view stage, std::size_t done, std::size_t total);
// Ends the progress line, if one is showing.
void finish();

}  // namespace host::progress
