// community.document_loaders.pipeline_loader.loader_configs.enums: the
// pipeline's enumerations. Layout category ids are the numbers layout result
// items carry in `category_id`; block types, span content types, languages
// and parse methods are the texts the pipeline's records carry, so members
// compare equal to those texts.
//
// Constants only; safe from any thread.
#pragma once

#include <string_view>

namespace community::document_loaders::pipeline_loader::loader_configs::enums {

// Layout category ids (`category_id` of a layout result item).
struct CategoryId {
  static constexpr int Title = 0;
  static constexpr int Text = 1;
  static constexpr int Abandon = 2;  // headers, footers, page numbers, noise
  static constexpr int ImageBody = 3;
  static constexpr int ImageCaption = 4;
  static constexpr int TableBody = 5;
  static constexpr int TableCaption = 6;
  static constexpr int TableFootnote = 7;
  static constexpr int InterlineEquation_Layout = 8;  // found by the layout model
  static constexpr int InlineEquation = 13;
  static constexpr int InterlineEquation_YOLO = 14;   // found by the formula detector
  static constexpr int OcrText = 15;                  // a text line from OCR detection
  static constexpr int LowScoreText = 16;             // an OCR line below the confidence floor
  static constexpr int ImageFootnote = 101;
};

// Block types (`type` of a block record).
struct BlockType {
  static constexpr std::string_view Image = "image";
  static constexpr std::string_view ImageBody = "image_body";
  static constexpr std::string_view ImageCaption = "image_caption";
  static constexpr std::string_view ImageFootnote = "image_footnote";
  static constexpr std::string_view Table = "table";
  static constexpr std::string_view TableBody = "table_body";
  static constexpr std::string_view TableCaption = "table_caption";
  static constexpr std::string_view TableFootnote = "table_footnote";
  static constexpr std::string_view Text = "text";
  static constexpr std::string_view Title = "title";
  static constexpr std::string_view InterlineEquation = "interline_equation";
  static constexpr std::string_view List = "list";
  static constexpr std::string_view Index = "index";
  static constexpr std::string_view Discarded = "discarded";
};

// Span content types (`type` of a span record).
struct ContentType {
  static constexpr std::string_view Image = "image";
  static constexpr std::string_view Table = "table";
  static constexpr std::string_view Text = "text";
  static constexpr std::string_view InterlineEquation = "interline_equation";
  static constexpr std::string_view InlineEquation = "inline_equation";
};

// Language codes the OCR model accepts (see the OCR model for the packs).
struct SupportedLanguage {
  static constexpr std::string_view CH = "ch";
  static constexpr std::string_view CHINESE_CHT = "chinese_cht";
  static constexpr std::string_view EN = "en";
  static constexpr std::string_view KOREAN = "korean";
  static constexpr std::string_view JAPAN = "japan";
};

struct SupportedPdfParseMethod {
  static constexpr std::string_view TXT = "txt";
  static constexpr std::string_view OCR = "ocr";
};

// Model locations handed to the model download (relative to the models
// directory).
struct ModelPath {
  static constexpr std::string_view layout_reader = "ReadingOrder/layout_reader";
};

// OCR recognition scores below this floor mark a line as low-score text.
struct OcrConfidence {
  static constexpr double min_confidence = 0.5;
};

}  // namespace community::document_loaders::pipeline_loader::loader_configs::enums
