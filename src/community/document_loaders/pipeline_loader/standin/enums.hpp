// STAND-IN, private to the block, link and heading modules of the pipeline:
// the few members of the pipeline's enumerations module
// (`pipeline_loader.loader_configs.enums`) that they compare against. The
// real module is being written elsewhere; when it lands, these names are
// switched to it and this header goes away.
//
// Block and span types travel as plain texts in the page records; each
// member's value is that text. Category ids are the layout result items'
// `category_id` numbers; here they only pass through to the pairing function.
#pragma once

#include <string_view>

namespace community::document_loaders::pipeline_loader::standin {

namespace block_type {
inline constexpr std::string_view kText = "text";
inline constexpr std::string_view kTitle = "title";
inline constexpr std::string_view kImage = "image";
inline constexpr std::string_view kTable = "table";
inline constexpr std::string_view kImageBody = "image_body";
inline constexpr std::string_view kImageCaption = "image_caption";
inline constexpr std::string_view kImageFootnote = "image_footnote";
inline constexpr std::string_view kTableBody = "table_body";
inline constexpr std::string_view kTableCaption = "table_caption";
inline constexpr std::string_view kTableFootnote = "table_footnote";
inline constexpr std::string_view kInterlineEquation = "interline_equation";
}  // namespace block_type

namespace content_type {
inline constexpr std::string_view kImage = "image";
inline constexpr std::string_view kTable = "table";
inline constexpr std::string_view kInterlineEquation = "interline_equation";
}  // namespace content_type

namespace category_id {
inline constexpr int kImageBody = 3;
inline constexpr int kImageCaption = 4;
inline constexpr int kTableBody = 5;
inline constexpr int kTableCaption = 6;
inline constexpr int kTableFootnote = 7;
inline constexpr int kImageFootnote = 101;
}  // namespace category_id

namespace parse_method {
inline constexpr std::string_view kTxt = "txt";
inline constexpr std::string_view kOcr = "ocr";
}  // namespace parse_method

}  // namespace community::document_loaders::pipeline_loader::standin
