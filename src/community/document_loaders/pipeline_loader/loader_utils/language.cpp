/*
 * Classifies a text as "zh" or "en" by the share of CJK characters among its letters.
 */
#include "community/document_loaders/pipeline_loader/loader_utils/language.hpp"

#include "platform/text/text.hpp"

namespace community::document_loaders::pipeline_loader::loader_utils::language {

bool is_cjk(char32_t c) {
  return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0x20000 && c <= 0x2FFFF) || (c >= 0x3040 && c <= 0x30FF) || (c >= 0xAC00 && c <= 0xD7AF);
}

std::string detect_lang(const std::string& text) {
  std::size_t cjk = 0, letters = 0;
  for (char32_t c : platform::text::code_points(text)) {
    if (is_cjk(c)) {
      ++cjk;
      ++letters;
    } else if (platform::text::isalpha(c)) {
      ++letters;
    }
  }
  // One CJK letter in five gives 1 >= 1.0, so "zh"; one in six gives "en". The letters > 0 test
  // keeps an empty text from passing as 0 >= 0.
  return letters > 0 && static_cast<double>(cjk) >= kCjkShare * static_cast<double>(letters) ? "zh" : "en";
}

}  // namespace community::document_loaders::pipeline_loader::loader_utils::language
