// Benchmarks of the OCR-backed loaders.
//   bench_ocr_loaders speed PAGES          a PAGES-page scan (150 dpi), serial vs all cores
//   bench_ocr_loaders accuracy DIR         English and Chinese text PDFs rendered to image-only
//                                          PDFs at 150 and 300 dpi, loaded, compared with
//                                          their text layer; writes the 300 dpi page images
//                                          to DIR for a peer run
//   bench_ocr_loaders huge DIR SIDE        a SIDE x SIDE PNG (file padded past 100 MB) opened
//                                          by the image loader; peak memory
//   bench_ocr_loaders score REF.txt OCR.txt  character accuracy of a peer's text
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "community/document_loaders/norvane_general_pdf_loader.hpp"
#include "community/document_loaders/norvane_image_loader.hpp"
#include "community/document_loaders/norvane_image_loader/norvane_image_loader_testing.hpp"
#include "host/celery_app.hpp"
#include "host/logging.hpp"
#include "platform/pdf/pdf.hpp"
#include "platform/text/text.hpp"

namespace pdf = platform::pdf;
namespace gpl = community::document_loaders::norvane_general_pdf_loader;
namespace fs = std::filesystem;

namespace {

const char* kEnglish =
    "Scanned documents reach the knowledge base as pictures of pages. The loader renders each page, "
    "turns it grey and hands it to the recognition engine, which finds the text lines and reads them. "
    "A page that holds nothing but a photograph of printed text must come back as the words a reader "
    "sees, in reading order, with the spacing of the original lines collapsed to single blanks. "
    "Numbers such as 1234, 56.78 and 2026-12-14 should survive intact, as should punctuation: commas, "
    "full stops, colons; and the occasional question? The engine works line by line and word by word, "
    "so a clean scan at a sensible resolution is read almost without error, while a blurred or tiny "
    "print costs accuracy. Our measurement compares the recognised characters with the text layer of "
    "the document the scan was made from, ignoring white space, and reports the share that matches.";

// This text has no blanks, so wrap() can break it only through its test for code points above
// 0x2e80.
const char* kChinese =
    "扫描文件以页面图片的形式进入知识库。加载器逐页渲染，将页面转为灰度图，再交给识别引擎，"
    "由引擎找出文本行并逐行识别。一页只有印刷文字照片的页面，必须还原为读者所见的文字，保持阅读顺序，"
    "原有的多余空白合并为单个空格。数字和标点也应当完整保留。识别引擎按行按字工作，"
    "因此分辨率适当的清晰扫描几乎不会出错，而模糊或过小的字体会降低准确率。"
    "我们的测量把识别出的字符与生成扫描件的原始文档文字层进行比较，忽略空白字符，报告相符字符所占的比例。"
    "文档处理系统需要在速度与质量之间取得平衡，既要快速处理大量文件，又要保证每一页的内容准确无误。";

// Lines of at most `width` code points, broken at spaces where there are any.
std::vector<std::string> wrap(const std::string& text, std::size_t width) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t n = 0;
  for (char32_t c : platform::text::code_points(text)) {
    platform::text::append_utf8(line, c);
    ++n;
    // A line closes at the first blank or CJK code point once `width` code points are in. With 80,
    // an English word that crosses position 80 stays whole and the line runs on to the next blank;
    // Chinese text breaks at exactly 34.
    if (n >= width && (c == U' ' || c > 0x2e80)) {
      lines.push_back(platform::text::strip(line));
      line.clear();
      n = 0;
    }
  }
  // The text rarely ends on a break, so the remainder becomes a last, shorter line, unless it is
  // only white space.
  if (!platform::text::strip(line).empty()) lines.push_back(platform::text::strip(line));
  return lines;
}

// Writes the same wrapped text on every page and returns the path, ready for write_scan(). Lines
// start at 90 and step by 20 on a page 842 points high, so at most 38 lines fit (the last at 830);
// nothing here moves a longer text to another page.
std::string write_text_pdf(const fs::path& path, const std::string& text, pdf::StandardFont font, std::size_t width,
                           int pages) {
  auto doc = pdf::Document::create();
  const auto lines = wrap(text, width);
  for (int p = 0; p < pages; ++p) {
    int page = doc.add_page(595, 842);
    double y = 90;
    for (const auto& l : lines) {
      doc.draw_text(page, pdf::Point{60, y}, l, font, 12);
      y += 20;
    }
  }
  doc.save(path.string());
  return path.string();
}

// The text PDF's pages as pictures at `dpi`, in an image-only PDF.
std::string write_scan(const fs::path& text_pdf, const fs::path& out, int dpi, const fs::path& png_dir = {}) {
  auto text = pdf::Document::open(text_pdf.string());
  auto scan = pdf::Document::create();
  for (int i = 0; i < text.page_count(); ++i) {
    const auto bounds = text.page_bounds(i);
    int p = scan.add_page(bounds.width(), bounds.height());
    // Page sizes are in points, 72 to the inch, so the scale is dpi / 72: at 150 dpi it is about
    // 2.08, and a width of 595 points becomes about 1,240 pixels.
    const auto pixmap = text.render(i, dpi / 72.0);
    const auto png = pdf::encode_png(pixmap);
    // Pictures are kept only when a directory is given. The name joins the scan's stem and the
    // page index from 0, for example english-300-0.png.
    if (!png_dir.empty()) {
      std::ofstream(png_dir / (out.stem().string() + "-" + std::to_string(i) + ".png"), std::ios::binary)
          .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    }
    // The picture covers the whole page at its original size and no text is drawn, so the words
    // can be recovered only by recognition.
    scan.draw_image(p, pdf::Rect{0, 0, bounds.width(), bounds.height()}, png);
  }
  scan.save(out.string());
  return out.string();
}

// Works on code points rather than bytes, so a wrong Chinese character counts as one edit and not
// as three UTF-8 bytes.
std::u32string without_space(const std::string& s) {
  std::u32string out;
  for (char32_t c : platform::text::code_points(s))
    if (!platform::text::isspace(c)) out += c;
  return out;
}

// 1 - edit distance / reference length, white space ignored.
double accuracy(const std::string& reference, const std::string& recognised) {
  const auto a = without_space(reference), b = without_space(recognised);
  // An empty reference would divide by zero below: it scores 1 if nothing was recognised either,
  // otherwise 0.
  if (a.empty()) return b.empty() ? 1.0 : 0.0;
  // Edit distance with only two rows of the table in memory: prev is the row for the first i - 1
  // reference characters, cur the one being filled.
  std::vector<std::size_t> prev(b.size() + 1), cur(b.size() + 1);
  // Against an empty reference prefix, j recognised characters cost j insertions; likewise cur[0]
  // = i below stands for i deletions.
  for (std::size_t j = 0; j <= b.size(); ++j) prev[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    cur[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j)
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
    // After the swap prev holds the finished row, which is why the result is read from prev and
    // not from cur.
    std::swap(prev, cur);
  }
  // "abcd" read as "abed" has distance 1 and scores 0.75. The result can fall below zero when far
  // more is recognised than the reference holds: distance 5 over 2 characters gives -1.5.
  return 1.0 - static_cast<double>(prev[b.size()]) / static_cast<double>(a.size());
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

int speed(int pages) {
  // The process id in the name keeps two benchmarks running at once out of each other's files.
  const fs::path dir = fs::temp_directory_path() / ("bench-ocr-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const auto scan = write_scan(write_text_pdf(dir / "text.pdf", kEnglish, pdf::StandardFont::kHelvetica, 80, pages),
                               dir / "scan.pdf", 150);
  host::logging::set_level(host::logging::Level::warning);
  double times[2] = {0, 0};
  // hardware_concurrency() returns 0 when the number is unknown; the loader still needs at least
  // one worker.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  for (int run = 0; run < 2; ++run) {
    // Each run gets a new loader, built before the clock starts, so only load() is compared: one
    // worker first, then one per core.
    gpl::NorvaneGeneralPDFLoader loader(scan);
    loader.set_max_workers(run == 0 ? 1 : cores);
    const auto t0 = std::chrono::steady_clock::now();
    auto records = loader.load().value();
    times[run] = seconds_since(t0);
    // Each page must give one record; otherwise the run ends with exit code 1 and no speed-up is
    // printed.
    if (records.size() != static_cast<std::size_t>(pages)) return 1;
  }
  std::printf("%d-page scan: serial %.1f s, %u workers %.1f s, speed-up %.2fx\n", pages, times[0], cores, times[1],
              times[0] / times[1]);
  fs::remove_all(dir);
  return 0;
}

int accuracy_run(const fs::path& dir) {
  host::logging::set_level(host::logging::Level::warning);
  // Width is counted in characters, so it depends on the script: 34 full-width characters at 12
  // points take 408 points, which fits a 595-point page from the left edge at 60.
  struct Lang {
    const char* name;
    const char* text;
    pdf::StandardFont font;
    std::size_t width;
  } langs[] = {{"english", kEnglish, pdf::StandardFont::kHelvetica, 80},
               {"chinese", kChinese, pdf::StandardFont::kChinese, 34}};
  for (const auto& l : langs) {
    const auto text_pdf = write_text_pdf(dir / (std::string(l.name) + ".pdf"), l.text, l.font, l.width, 1);
    // The reference is read back from the PDF's text layer instead of taken from the constant, so
    // it reflects what was really drawn on the page.
    const std::string reference = pdf::Document::open(text_pdf).text(0);
    // Saved so that the `score` command can hold another engine's text against the same reference.
    std::ofstream(dir / (std::string(l.name) + ".txt")) << reference;
    for (int dpi : {150, 300}) {
      const auto scan = write_scan(text_pdf, dir / (std::string(l.name) + "-" + std::to_string(dpi) + ".pdf"), dpi,
                                   dpi == 300 ? dir : fs::path());
      const auto t0 = std::chrono::steady_clock::now();
      gpl::NorvaneGeneralPDFLoader loader(scan);
      auto records = loader.load().value();
      std::string got;
      // Records are joined without a separator, which costs nothing because accuracy() ignores
      // white space.
      for (const auto& r : records) got += r.page_content;
      std::printf("%-8s %3d dpi: character accuracy %.1f%% (%zu characters, %.1f s)\n", l.name, dpi,
                  100 * accuracy(reference, got), without_space(reference).size(), seconds_since(t0));
    }
  }
  return 0;
}

// On Linux ru_maxrss is in KiB, hence the division. It is a high-water mark that never falls, so a
// later reading includes all earlier peaks.
long peak_rss_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

int huge(const fs::path& dir, std::uint32_t side) {
  const std::string path = (dir / "huge.png").string();
  community::document_loaders::norvane_image_loader::testing::write_flat_png(path, side, side, 180);
  // Past 100 MB the loader reopens under 1,000,000,000 pixels; PNG readers stop at the picture's end.
  if (fs::file_size(path) <= 104'857'601) fs::resize_file(path, 104'857'601);
  host::logging::set_level(host::logging::Level::warning);
  // Taken after the PNG has been written, so memory used to make the file already shows in this
  // figure and is not mistaken for the loader's.
  const long before = peak_rss_mb();
  host::celery_app::set_preloaded_ocr_model(nullptr);  // time the opening, not OCR
  const auto t0 = std::chrono::steady_clock::now();
  community::document_loaders::norvane_image_loader::NorvaneImageLoader loader(path, "single", false);
  auto records = loader.load().value();
  std::printf("%u x %u PNG (%.0f MB file): held %d x %d, %.1f s, peak memory %ld MB (%ld MB before opening)\n", side,
              side, static_cast<double>(fs::file_size(path)) / 1048576.0, loader.img().width(), loader.img().height(),
              seconds_since(t0), peak_rss_mb(), before);
  // Removed only after the report, which still asks for the file's size.
  fs::remove(path);
  return records.size() == 1 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // The number of arguments is part of each match below, so a known command with too few or too
  // many ends at the usage line. Nothing here creates DIR for `accuracy` or `huge`, while `speed`
  // makes its own directory.
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "speed") return speed(std::stoi(args[1]));
  if (args.size() == 2 && args[0] == "accuracy") return accuracy_run(args[1]);
  if (args.size() == 3 && args[0] == "huge") return huge(args[1], static_cast<std::uint32_t>(std::stoul(args[2])));
  if (args.size() == 3 && args[0] == "score") {
    // Prints the bare percentage, without a label or sign, so a script can read it directly.
    std::printf("%.1f\n", 100 * accuracy(read_file(args[1]), read_file(args[2])));
    return 0;
  }
  std::cerr << "usage: bench_ocr_loaders speed PAGES | accuracy DIR | huge DIR SIDE | score REF OCR\n";
  return 2;
}
