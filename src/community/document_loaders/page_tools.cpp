#include "community/document_loaders/page_tools.hpp"

#include <algorithm>
#include <stdexcept>

#include "host/module_loader.hpp"
#include "platform/os/os.hpp"
#include "platform/text/text.hpp"

namespace community::document_loaders::page_tools {

namespace text = platform::text;

std::string process_continuous_double_chars(const std::string& s) {
  const std::u32string cps = text::to_u32(s);
  if (cps.size() < 4 || cps.size() % 2 != 0) return s;
  bool only_digits = true;
  std::u32string halved;
  for (std::size_t i = 0; i < cps.size(); i += 2) {
    if (cps[i] != cps[i + 1]) return s;
    if (!text::isdecimal(cps[i])) only_digits = false;
    halved.push_back(cps[i]);
  }
  if (only_digits) return s;
  if (std::all_of(halved.begin(), halved.end(), [&](char32_t c) { return c == halved.front(); })) return s;
  return text::from_u32(halved);
}

std::optional<std::int64_t> letter_to_number(const std::string& letter) {
  const std::u32string cps = text::to_u32(letter);
  if (cps.size() != 1) {
    throw std::invalid_argument("letter_to_number expects one character, got '" + letter + "'");
  }
  const char32_t c = cps[0];
  if (text::isupper(c)) return static_cast<std::int64_t>(c) - 64;
  if (text::islower(c)) return static_cast<std::int64_t>(c) - 70;
  return std::nullopt;
}

std::string get_filename_without_extension(const std::string& path) {
  return platform::os::splitext(platform::os::basename(path)).first;
}

namespace {
const host::module_loader::Registration kRegistration([] {
  const char* module = "community.document_loaders.page_tools";
  host::module_loader::register_function(module, "process_continuous_double_chars");
  host::module_loader::register_function(module, "letter_to_number");
  host::module_loader::register_function(module, "get_filename_without_extension");
});
}  // namespace

}  // namespace community::document_loaders::page_tools
