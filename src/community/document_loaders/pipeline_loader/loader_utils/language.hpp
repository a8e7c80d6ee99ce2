// community.document_loaders.pipeline_loader.loader_utils.language: the
// language of a text layer.
//
// detect_lang gives "zh" when CJK characters (Han ideographs, kana, Hangul)
// make up at least a fifth of the text's letters, else "en" (also for a
// text without letters). Letters are counted by code point. Pure; safe from
// any thread.
#pragma once

#include <string>

namespace community::document_loaders::pipeline_loader::loader_utils::language {

inline constexpr double kCjkShare = 0.2;

std::string detect_lang(const std::string& text);

// Han ideographs, kana and Hangul syllables.
bool is_cjk(char32_t c);

}  // namespace community::document_loaders::pipeline_loader::loader_utils::language
