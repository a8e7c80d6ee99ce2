// The pipeline's table model without weights (model_init::TableModel): the
// cell grid of a ruled table from its ruling lines, each cell read by OCR,
// returned as "<table>" HTML.
//
// 1. Ruling strokes of the table image (platform::image::find_rulings, at
//    least a tenth of the shorter side and 10 pixels long).
// 2. Stroke positions closer than 5 pixels are one grid line. Where two or
//    more horizontal lines run past the outermost vertical line, a vertical
//    grid line closes the grid at the innermost of their ends (tables ruled
//    inside only keep their outer columns). At least two horizontal and two
//    vertical grid lines make a grid, else the image holds no ruled table.
//    predict() first takes, in an image without a vertical stroke 40
//    pixels long, the cells of its largest table ruled across only
//    (scanned_rule_table.hpp); with neither, html = nullopt.
// 3. Between two neighbouring grid cells the separator exists when a stroke
//    at its grid line covers at least 60% of the cells' common edge; cells
//    without a separator are merged, and a merged group becomes one cell
//    spanning its rows and columns (rowspan / colspan).
// 4. Each cell's inside (3 pixels within its rulings) is read as a block of
//    text with Tesseract in the model's language; lines are joined by a
//    space; "&", "<" and ">" are escaped. A cell read as nothing though its
//    ink reaches 8 pixels each way is read again enlarged twice. The cells
//    of a table ruled across only, cut halfway between its lines, are read
//    with 12 pixels of white paper set round them (the recogniser misreads
//    glyphs touching the picture's edge).
// Text mode (predict_with_text): the cells are those of the grid the page's
// drawn rules make, when it has one, and each cell takes the text-layer text
// inside it; Tesseract reads a cell only where the text layer has no
// character and something is drawn. A table set sideways has its rows and
// columns as its text reads, and takes its cells' text from the text layer
// alone (its pixels stand on their side).
// HTML: "<table>", one "<tr>" per grid row, "<td>" per cell starting in that
// row, with rowspan="n" / colspan="n" when above 1.
//
// Threads: predict may be called from several threads at once.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "community/document_loaders/pipeline_loader/model/sub_modules/model_init.hpp"
#include "platform/pdf/pdf.hpp"

namespace community::document_loaders::pipeline_loader::model::sub_modules::table::ruled_table {

using model_init::ImageArray;

// One cell of the grid: rows r0..r1 and columns c0..c1 (inclusive) and its
// pixel box.
struct Cell {
  int r0 = 0, c0 = 0, r1 = 0, c1 = 0;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The cells of the ruled grid of `image` (R,G,B or grey), by row then
// column of their top-left grid cell; empty when there is no grid.
std::vector<Cell> find_cells(const ImageArray& image);

// HTML of cells with their texts (same order as `cells`).
std::string cells_to_html(const std::vector<Cell>& cells, const std::vector<std::string>& texts);

// Cells from cell boxes ([x0, y0, x1, y1] pixels): rows and columns are the
// distinct box edges (edges within 5 pixels being one), cells by row then
// column. Given `reading` (the same boxes turned into their text's reading
// space, as TableTextLayer::reading_cells), rows and columns are those the
// turned boxes give; each cell keeps its box of `boxes`.
std::vector<Cell> cells_of_boxes(const std::vector<std::array<double, 4>>& boxes,
                                 const std::vector<std::array<double, 4>>& reading = {});

// Where a table crop lies on its page image: its top-left corner in page
// pixels, its size, and the image's pixels per point each way.
struct PagePlacement {
  double left = 0, top = 0;
  int width = 0, height = 0;
  double sx = 1, sy = 1;
};

// A table of a page's text layer: its box and cells in page space, and the
// turn its text reads in (upright but for a table set sideways).
struct TextLayerTable {
  platform::pdf::Rect bbox;
  std::vector<platform::pdf::Rect> cells;
  platform::pdf::Turn turn;
};

// The tables of a page's text layer (its text, line art and box): the grids
// its drawn rules make, fitted to its text (pdf::fit_tables_to_text), and
// the tables ruled across only outside them (pdf::find_rule_tables); then
// the same found in its text turned a right angle, in that text's reading
// space, where no upright table lies (pdf::find_turned_tables).
std::vector<TextLayerTable> text_layer_tables(const platform::pdf::PageText& text,
                                              const platform::pdf::LineArt& art, const platform::pdf::Rect& bounds);

// What page `page` of `doc` holds for a crop placed there: the cells of the
// table lying mostly inside it (text_layer_tables), and its text layer, read
// as the table's text reads. Throws platform::pdf::PdfError when the page
// cannot be read.
model_init::TableTextLayer table_text_layer(const platform::pdf::Document& doc, int page, const PagePlacement& crop);

class RuledTableModel : public model_init::TableModel {
 public:
  // Throws ModelError for an unknown language code.
  explicit RuledTableModel(const std::string& lang = "ch");
  model_init::TableResult predict(const ImageArray& image) override;
  model_init::TableResult predict_with_text(const ImageArray& image,
                                            const model_init::TableTextLayer& text_layer) override;

 private:
  // `margin`: pixels of white paper set round each cell read from pixels;
  // `pixels`: whether a cell the text layer leaves empty is read from them.
  model_init::TableResult read_table(const ImageArray& image, const std::vector<Cell>& cells,
                                     const std::function<std::string(const std::array<double, 4>&)>& text_layer,
                                     int margin = 0, bool pixels = true);
  std::string languages_;
};

}  // namespace community::document_loaders::pipeline_loader::model::sub_modules::table::ruled_table
