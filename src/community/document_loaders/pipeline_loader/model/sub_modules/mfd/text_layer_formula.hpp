// community.document_loaders.pipeline_loader.model.sub_modules.mfd.text_layer_formula:
// formulas found and read from a PDF's text layer (text mode).
//
// Detection (TextLayerFormulaDetector): display equations, as items of
// InterlineEquation_YOLO:
//  - every region the layout model marked as an equation
//    (InterlineEquation_Layout) that holds characters;
//  - every display line: text-layer lines that share a row (scripts, limits
//    stacked in smaller type, and the lines over and under a fraction's
//    rule join the row they stand in) and are mostly mathematics: a letter
//    of a math face (CMMI, CMSY, CMEX, ... or a face named "Math"), a Greek
//    letter or a symbol only mathematics sets (short runs of letters in an
//    italic text face count too: Times-style faces set variables there),
//    two of them or one with an operator, and at most a quarter of the
//    characters in words of prose (three or more letters of a text face,
//    function names aside; other scripts' letters each). Digits, relations
//    and dot leaders alone are not enough (tables of figures, contents
//    pages). Rows that share their height with two or more rows holding
//    words (a table's row), rows inside a table or picture region, and
//    vertical or rotated lines are left alone. The score is 0.5 plus half the share of math characters.
// A glyph without a character counts as mathematics only when it hangs below
// the baseline as extension pieces do; one sitting on the baseline is a
// letter of a font without a character map, prose in any face.
// Inline formulas, as items of InlineEquation: runs inside the other lines
// (not in a display, table or picture) of characters of math faces, Greek
// letters standing alone and math-only symbols, with the digits, brackets
// and operators between them; at least one character only mathematics sets.
// Letters of a text face, italic ones too, and sentence punctuation end a
// run; operators, unpaired brackets and numbers set apart are trimmed from
// its ends. Bullets and marks such as the section sign do not count. The
// box hugs the run's glyphs so that the prose beside it stays text.
//
// Recognition (GlyphFormulaRecogniser): the glyphs and horizontal rules
// inside each detected box, read into LaTeX (mfr/glyph_latex.hpp). Items
// whose glyphs give no LaTeX are left out.
//
// Both models need the text layer: called with page images only (OCR mode)
// they find nothing. Boxes are in page-image pixels (the image's width and
// height over the page's). A page whose text layer cannot be read gives no
// formulas. Threads: reads `doc` on the calling thread only.
#pragma once

#include <string_view>
#include <vector>

#include "community/document_loaders/pipeline_loader/model/sub_modules/model_init.hpp"
#include "platform/pdf/pdf.hpp"

namespace community::document_loaders::pipeline_loader::model::sub_modules::mfd::text_layer_formula {

using model_init::ImageArray;
using model_init::Json;

// A face that sets mathematics (math italic, symbols, extension pieces).
bool math_font(std::string_view name);
// A face whose letters are sloped (math italic, italic, oblique).
bool italic_font(std::string_view name);

// Per image (page first_page + i), the display and inline formulas found.
std::vector<Json> detect_formulas(const platform::pdf::Document& doc, int first_page,
                                  const std::vector<ImageArray>& images, const Json& layout_res);

// Per image, the detected items that gave LaTeX, with "latex" added.
std::vector<Json> recognise_formulas(const std::vector<Json>& mfd_res, const platform::pdf::Document& doc,
                                     int first_page, const std::vector<ImageArray>& images);

class TextLayerFormulaDetector : public model_init::MfdModel {
 public:
  std::vector<Json> batch_predict(const std::vector<ImageArray>& images, int batch_size) override;
  std::vector<Json> batch_predict_text(const std::vector<ImageArray>& images, int batch_size,
                                       const platform::pdf::Document& doc, int first_page,
                                       const Json& layout_res) override;
};

class GlyphFormulaRecogniser : public model_init::MfrModel {
 public:
  std::vector<Json> batch_predict(const std::vector<Json>& mfd_res, const std::vector<ImageArray>& images,
                                  int batch_size) override;
  std::vector<Json> batch_predict_text(const std::vector<Json>& mfd_res, const std::vector<ImageArray>& images,
                                       int batch_size, const platform::pdf::Document& doc,
                                       int first_page) override;
};

}  // namespace community::document_loaders::pipeline_loader::model::sub_modules::mfd::text_layer_formula
