// The OCR road of the general PDF loader: pages rendered one at a time (they
// share the loader's one open document) and recognised in parallel; records
// and log lines in page order.
#include <algorithm>
#include <cmath>
#include <mutex>
#include <numeric>
#include <thread>

#include "community/document_loaders/norvane_general_pdf_loader.hpp"
#include "host/utils.hpp"
#include "platform/ocr/ocr.hpp"
#include "platform/pool/pool.hpp"
#include "platform/text/text.hpp"

namespace community::document_loaders::norvane_general_pdf_loader {

namespace {

// Twice the page's size in points each way: 144 pixels per inch.
constexpr double kZoom = 2.0;
// A page is rendered within these bounds whatever size it declares: one
// that would pass them at 144 dpi is rendered smaller, to fit. 2^22 pixels
// hold an A3 page at 144 dpi; with a page per core in flight (pixels, their
// grey copy and the engine's own) memory stays under half a gigabyte.
constexpr int kMaxSide = 32767;
constexpr std::uint64_t kMaxPagePixels = 1ull << 22;
// Bytes a page in flight holds per pixel: the rendering, its RGB and grey
// copies, and the engine's working images.
constexpr std::uint64_t kPageBytesPerPixel = 12;

std::uint64_t pixel_count(const platform::pdf::Document::PixelSize& size) {
  return static_cast<std::uint64_t>(size.width) * static_cast<std::uint64_t>(size.height);
}

// The zoom page `index` is rendered at: kZoom, or less when that passes the bounds.
double page_zoom(const platform::pdf::Document& doc, int index) {
  auto fits = [](const platform::pdf::Document::PixelSize& size) {
    return size.width <= kMaxSide && size.height <= kMaxSide && pixel_count(size) <= kMaxPagePixels;
  };
  const auto size = doc.render_size(index, kZoom);
  if (fits(size)) return kZoom;
  const double side = static_cast<double>(std::max(size.width, size.height));
  double zoom = kZoom * std::min(std::sqrt(static_cast<double>(kMaxPagePixels) / static_cast<double>(pixel_count(size))),
                                 static_cast<double>(kMaxSide) / side);
  // Rounding may add a pixel; step down until the page fits.
  while (!fits(doc.render_size(index, zoom))) zoom *= 0.999;
  return zoom;
}

struct PageResult {
  std::string text;
  std::optional<std::string> error;   // the failure's text when the page failed
  std::optional<std::string> scaled;  // says so when the page was rendered smaller
};

std::string recognise_with_tesseract(const platform::image::Image& grey) {
  return platform::ocr::image_to_string(grey, platform::ocr::Options{.lang = "chi_sim", .oem = 1, .psm = 3});
}

platform::framework::Json chunk_metadata(int page_number, const std::string& source) {
  return platform::framework::Json{{"id", platform::text::uuid4()},
                                   {"data_type", "doc-chunk"},
                                   {"path", platform::framework::Json::array()},
                                   {"doc_content_type", "text"},
                                   {"summary", ""},
                                   {"page_number", page_number},
                                   {"source", source}};
}

void log_page(int index, const PageResult& r) {
  auto& log = host::utils::logger();
  const std::string n = std::to_string(index + 1);
  if (r.scaled) log.info(*r.scaled);
  if (r.error) {
    log.error("第" + n + "页OCR处理失败: " + *r.error);
    return;
  }
  log.info("page_content: " + r.text);
  log.info("完成第" + n + "页OCR处理");
}

}  // namespace

std::vector<Document> NorvaneGeneralPDFLoader::load_by_ocr() const {
  const int pages = doc_.page_count();
  std::vector<Document> out;
  if (pages <= 0) return out;

  std::mutex render_mutex;  // the document serves one thread at a time
  std::mutex log_mutex;
  std::vector<std::optional<PageResult>> done(static_cast<std::size_t>(pages));
  int next_to_log = 0;
  const PageRecognizer recognise = recognizer_ ? recognizer_ : PageRecognizer(recognise_with_tesseract);

  auto read_page = [&](int i) -> PageResult {
    std::optional<std::string> scaled;  // the note of a page rendered smaller
    try {
      std::optional<platform::image::Image> page;
      platform::image::PixelBudget::Lease lease;
      {
        double zoom = kZoom;
        platform::pdf::Document::PixelSize size{};
        {
          std::lock_guard lock(render_mutex);
          // A page that draws nothing has nothing to recognise: not rendered.
          if (doc_.content(i, {.text = false, .images = false, .line_art = false, .links = false}).operations == 0)
            return PageResult{};
          zoom = page_zoom(doc_, i);
          size = doc_.render_size(i, zoom);
        }
        if (zoom < kZoom) {
          scaled = "第" + std::to_string(i + 1) + "页按 " + platform::text::format_fixed(72.0 * zoom, 1) +
                   " dpi 渲染 (" + std::to_string(size.width) + "x" + std::to_string(size.height) + ")";
        }
        // Pages in flight share the process's pixel budget.
        lease = platform::image::PixelBudget::shared().acquire(pixel_count(size) * kPageBytesPerPixel);
        std::lock_guard lock(render_mutex);
        const auto pixmap = doc_.render(i, zoom, false);
        page.emplace(platform::image::Image::from_rgb(pixmap.samples.data(), pixmap.width, pixmap.height,
                                                pixmap.channels,
                                                static_cast<std::size_t>(pixmap.width) *
                                                    static_cast<std::size_t>(pixmap.channels)));
      }
      const std::string raw = platform::text::strip(recognise(preprocess_image(*page)));
      PageResult r;
      r.scaled = scaled;
      if (!raw.empty() && !is_garbled(raw)) r.text = clean_text(raw);
      return r;
    } catch (const platform::pdf::DocumentLimitError&) {
      throw;  // the whole document is refused, not one page
    } catch (const std::exception& e) {
      return PageResult{"", std::string(e.what()), scaled};
    }
  };

  auto run = [&](const int& i) {
    PageResult r = read_page(i);
    // Log every page whose predecessors are logged, so lines keep page order
    // while later pages are still being read.
    std::lock_guard lock(log_mutex);
    done[static_cast<std::size_t>(i)] = std::move(r);
    while (next_to_log < pages && done[static_cast<std::size_t>(next_to_log)]) {
      log_page(next_to_log, *done[static_cast<std::size_t>(next_to_log)]);
      ++next_to_log;
    }
    return 0;
  };

  std::vector<int> indices(static_cast<std::size_t>(pages));
  std::iota(indices.begin(), indices.end(), 0);
  auto& workers = platform::pool::Workers::shared();
  workers.map(run, indices, max_workers_);

  out.reserve(static_cast<std::size_t>(pages));
  for (int i = 0; i < pages; ++i)
    out.push_back(Document{done[static_cast<std::size_t>(i)]->text, chunk_metadata(i + 1, file_path_)});
  return out;
}

}  // namespace community::document_loaders::norvane_general_pdf_loader
