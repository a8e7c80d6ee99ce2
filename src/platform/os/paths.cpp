// Path texts worked on as texts: the rules are about the spelling of a name,
// not about what is on disk, and std::filesystem's extension() follows
// neither of the two rules callers need.
#include "platform/os/os.hpp"

namespace platform::os {

std::pair<std::string, std::string> splitext(std::string_view path) {
  auto sep = path.rfind('/');
  auto dot = path.rfind('.');
  size_t name_start = sep == std::string_view::npos ? 0 : sep + 1;
  if (dot != std::string_view::npos && dot >= name_start) {
    // Leading dots of the name never start an extension.
    for (size_t i = name_start; i < dot; ++i) {
      if (path[i] != '.') return {std::string(path.substr(0, dot)), std::string(path.substr(dot))};
    }
  }
  return {std::string(path), ""};
}

std::string basename(std::string_view path) {
  auto sep = path.rfind('/');
  return std::string(sep == std::string_view::npos ? path : path.substr(sep + 1));
}

std::string dirname(std::string_view path) {
  auto sep = path.rfind('/');
  if (sep == std::string_view::npos) return "";
  std::string_view head = path.substr(0, sep + 1);
  if (head.find_first_not_of('/') == std::string_view::npos) return std::string(head);
  while (!head.empty() && head.back() == '/') head.remove_suffix(1);
  return std::string(head);
}

std::string name(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::string n = basename(path);
  // "." and ".." name no file of their own.
  return n == "." || n == ".." ? "" : n;
}

std::string suffix(std::string_view path) {
  std::string n = name(path);
  auto dot = n.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == n.size()) return "";
  return n.substr(dot);
}

std::string stem(std::string_view path) {
  std::string n = name(path);
  std::string s = suffix(path);
  return n.substr(0, n.size() - s.size());
}

std::string join(std::string_view a, std::string_view b) {
  if (!b.empty() && b.front() == '/') return std::string(b);
  std::string out(a);
  if (!out.empty() && out.back() != '/') out += '/';
  out += b;
  return out;
}

std::string with_name(std::string_view path, std::string_view new_name) {
  std::string_view trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.remove_suffix(1);
  std::string dir = dirname(trimmed);
  // "./deck.ppt" names the same file as "deck.ppt" and gets the same answer.
  if (dir == ".") dir.clear();
  return join(dir, new_name);
}

}  // namespace platform::os
