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
//    vertical grid lines make a grid, else the image holds no ruled table
//    and predict() gives html = nullopt.
// 3. Between two neighbouring grid cells the separator exists when a stroke
//    at its grid line covers at least 60% of the cells' common edge; cells
//    without a separator are merged, and a merged group becomes one cell
//    spanning its rows and columns (rowspan / colspan).
// 4. Each cell's inside (3 pixels within its rulings) is read as the OCR
//    model reads a text region (tesseract_ocr::read_region: on a margin of
//    paper, each line that may have been misread re-read alone), in the
//    model's language; lines are joined by a space; "&", "<" and ">" are
//    escaped. On an image alone (predict) a table whose text lies in fewer
//    than two rows or two columns is none: html = nullopt, and the pipeline
//    reads its region as text.
// Text mode (predict_with_text): the cells are those of the grid the page's
// drawn rules make, when it has one, and each cell takes the text-layer text
// inside it; Tesseract reads a cell only where the text layer has no
// character and something is drawn.
// Tables ruled across only (predict, where the image holds no grid, or one
// whose every cell spans all its columns): rules
// running across it give its bands, the ink between them its lines, rows and
// columns (find_tables_across below); each cell is read as above.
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

// A table ruled by horizontal rules only (a top, a head and a bottom rule,
// or a rule under every row), found on an image from its rules and ink.
// Pixels of the image; cells tile the table by row then column.
//  - Rules: horizontal strokes at least `min_length` pixels long; pieces on
//    one line (gaps up to 8 pixels) and strokes within 3 pixels across are
//    one rule.
//  - Bands: the space between a rule and the next rule below it of the same
//    extent (ends within 11 pixels, 4 pt at 200 dpi). Its lines are the
//    runs of pixel rows holding ink (dark under grey 128) within the rules'
//    width; a band with a line whose ink goes on beyond the rules' ends
//    (one to two line heights out) is body text, no table's. On a page
//    (`page`), rules in its top and bottom 12% (under a running head, over
//    a running foot) enclose no table together.
//  - Columns: stripes that no line of the table inks, between its first and
//    last ink, at least 0.8 median line heights wide and, on most lines with
//    ink on both sides, 1.5 times the line's median other gap of a quarter
//    line height or more (a word space). Space before a line's first ink
//    counts as blank, so a head row whose first cell is empty keeps the
//    first column. Neighbouring bands belong to one table while such
//    stripes remain.
//  - Rows: a line with ink in the first column starts a row when the row
//    above has ink there too; other lines carry on the row above (wrapped
//    cells), as do lines before a band's first such line. When most of
//    the table's bands hold at most one line with ink both in the first
//    column and another, every band is one row.
//  - A table has two columns and two rows at least, and every column holds
//    ink in two rows.
struct AcrossTable {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // the rules' ends, the top one's top and the bottom one's bottom
  std::vector<Cell> cells;
};
std::vector<AcrossTable> find_tables_across(const ImageArray& image,
                                            const std::vector<platform::image::Stroke>& horizontal,
                                            int min_length, bool page);

// The cells of the largest table ruled across only on `image` (a table's
// crop: its rules run at least half its width); empty when there is none.
std::vector<Cell> cells_across(const ImageArray& image);

// HTML of cells with their texts (same order as `cells`).
std::string cells_to_html(const std::vector<Cell>& cells, const std::vector<std::string>& texts);

// Cells from cell boxes ([x0, y0, x1, y1] pixels): rows and columns are the
// distinct box edges (edges within 5 pixels being one), cells by row then
// column.
std::vector<Cell> cells_of_boxes(const std::vector<std::array<double, 4>>& boxes);

// Where a table crop lies on its page image: its top-left corner in page
// pixels, its size, and the image's pixels per point each way.
struct PagePlacement {
  double left = 0, top = 0;
  int width = 0, height = 0;
  double sx = 1, sy = 1;
};

// What page `page` of `doc` holds for a crop placed there: the cells of the
// drawn grid lying mostly inside it, and its text layer. Throws
// platform::pdf::PdfError when the page cannot be read.
model_init::TableTextLayer table_text_layer(const platform::pdf::Document& doc, int page, const PagePlacement& crop);

class RuledTableModel : public model_init::TableModel {
 public:
  // Throws ModelError for an unknown language code.
  explicit RuledTableModel(const std::string& lang = "ch");
  model_init::TableResult predict(const ImageArray& image) override;
  model_init::TableResult predict_with_text(const ImageArray& image,
                                            const model_init::TableTextLayer& text_layer) override;

 private:
  model_init::TableResult read_table(const ImageArray& image, const std::vector<Cell>& cells,
                                     const std::function<std::string(const std::array<double, 4>&)>& text_layer,
                                     bool text_in_a_grid = false);
  std::string languages_;
};

}  // namespace community::document_loaders::pipeline_loader::model::sub_modules::table::ruled_table
