// Pipeline benchmarks.
//   bench_pipeline raster FILE.pdf REPS   best-of-REPS ms to rasterise every
//                                         page at 200 dpi
//   bench_pipeline inspect FILE.pdf PAGE  the models' view of one page: layout
//                                         items, languages, table HTML (JSON)
//   bench_pipeline models PAGES           layout + table recognition of PAGES
//                                         generated A4 pages: one after another
//                                         (ms per page), then as one batch on
//                                         the shared worker team
// Output: one line of figures (see run.sh).
#include <chrono>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "community/document_loaders/pipeline_loader/loader_configs/enums.hpp"
#include "community/document_loaders/pipeline_loader/loader_utils/language.hpp"
#include "community/document_loaders/pipeline_loader/loader_utils/page_tools.hpp"
#include "community/document_loaders/pipeline_loader/model/sub_modules/language_detection/utils.hpp"
#include "community/document_loaders/pipeline_loader/model/sub_modules/layout/tesseract_layout.hpp"
#include "community/document_loaders/pipeline_loader/model/sub_modules/model_init/sample_page_testing.hpp"
#include "community/document_loaders/pipeline_loader/model/sub_modules/table/ruled_table.hpp"
#include "platform/pool/pool.hpp"

namespace pl = community::document_loaders::pipeline_loader;
namespace pt = pl::loader_utils::page_tools;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Layout, then the table model on every table the layout found.
int analyse(const pt::ImageArray& page, pl::model::sub_modules::table::ruled_table::RuledTableModel& tables) {
  // A layout model is built on each call, while the table model belongs to the caller. In the
  // batch run the workers share that one table model, so its predict has to bear concurrent calls.
  pl::model::sub_modules::layout::tesseract_layout::TesseractLayoutModel layout;
  int found = 0;
  // A table region counts only when the table model returns HTML for its crop; otherwise it adds
  // 0.
  for (const auto& item : layout.predict(page))
    if (item["category_id"] == pl::loader_configs::enums::CategoryId::TableBody)
      found += tables.predict(pt::crop_img(item, page).first).html ? 1 : 0;
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "raster" && argc == 4) {
    std::ifstream in(argv[2], std::ios::binary);
    // The whole file is read before the clock starts, which keeps disk time out of the figure.
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), {});
    double best = 1e18;
    std::size_t pages = 0;
    for (int r = 0; r < std::stoi(argv[3]); ++r) {
      auto start = Clock::now();
      // The rendered pages are a temporary that dies at the end of this statement, so freeing them
      // is timed too; only their number is kept.
      pages = pt::load_images_from_pdf(bytes, 200).size();
      best = std::min(best, ms_since(start));
    }
    std::cout << pages << " " << best << "\n";
    return 0;
  }
  if (mode == "inspect" && argc == 4) {
    std::ifstream in(argv[2], std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), {});
    const int page = std::stoi(argv[3]);
    auto images = pt::load_images_from_pdf(bytes, 200, page, page);
    // The range asks for a single page, yet the result is indexed by that page's own number, not
    // by 0.
    const auto& img = images.at(static_cast<std::size_t>(page)).img;
    // The text for detect_lang comes from the PDF itself, whereas detect_page_lang gets the
    // rendered picture, so the two answers can differ.
    auto doc = platform::pdf::Document::open_bytes(bytes);
    pl::model::sub_modules::layout::tesseract_layout::TesseractLayoutModel layout;
    auto items = layout.predict(img);
    pl::model::sub_modules::table::ruled_table::RuledTableModel tables("ch");
    // Items are taken by reference so that the HTML lands in the list printed below; a table
    // without HTML gets no html key.
    for (auto& item : items)
      if (item["category_id"] == pl::loader_configs::enums::CategoryId::TableBody)
        if (auto html = tables.predict(pt::crop_img(item, img).first).html) item["html"] = *html;
    nlohmann::ordered_json out{
        {"size", {img.width, img.height}},
        {"detect_lang", pl::loader_utils::language::detect_lang(pt::extract_page_text(doc, page))},
        {"detect_page_lang", pl::model::sub_modules::language_detection::utils::detect_page_lang(img, "cpu")},
        {"items", items}};
    std::cout << out.dump() << "\n";
    return 0;
  }
  if (mode == "models" && argc == 3) {
    // PAGES has to be at least 1: images[0] is read below and the serial time is divided by n.
    const int n = std::stoi(argv[2]);
    auto pages = pt::load_images_from_pdf(pl::model::sub_modules::sample_page::sample_pdf(n), 200);
    std::vector<pt::ImageArray> images;
    for (auto& p : pages) images.push_back(std::move(p.img));
    pl::model::sub_modules::table::ruled_table::RuledTableModel tables("en");
    analyse(images[0], tables);  // start the engines before timing
    auto start = Clock::now();
    int serial_tables = 0;
    for (const auto& img : images) serial_tables += analyse(img, tables);
    const double serial = ms_since(start);
    // Runs the same batch once untimed and drops its counts, since the calls so far ran on this
    // thread alone.
    platform::pool::Workers::shared().map([&](const pt::ImageArray& img) { return analyse(img, tables); },
                                          images);  // every worker's engines started
    start = Clock::now();
    auto found = platform::pool::Workers::shared().map(
        [&](const pt::ImageArray& img) { return analyse(img, tables); }, images);
    const double batch = ms_since(start);
    // Both runs see the same pages, so a total that differs from serial_tables means the parallel
    // run changed a result.
    int batch_tables = 0;
    for (int f : found) batch_tables += f;
    // In order: pages, serial ms per page, serial ms, batch ms, tables found serially, tables
    // found in the batch, team size plus one. With 8 pages, 4000 ms serial and 1000 ms batch, the
    // line starts 8 500 4000 1000.
    std::cout << n << " " << serial / n << " " << serial << " " << batch << " " << serial_tables << " "
              << batch_tables << " " << platform::pool::Workers::shared().size() + 1 << "\n";
    return 0;
  }
  // Reached for an unknown mode and also for a known one with the wrong number of arguments.
  std::cerr << "usage: bench_pipeline raster FILE.pdf REPS | inspect FILE.pdf PAGE | models PAGES\n";
  return 2;
}
