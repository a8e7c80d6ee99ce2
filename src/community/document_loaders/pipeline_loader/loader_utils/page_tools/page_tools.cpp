/*
 * Renders PDF pages to images, draws random page samples, reads page text, cuts regions out of
 * page images and frees device memory. Rendering runs from load_images_from_pdf through
 * load_images_from_document to render_page, which settles a zoom from the page's size before it
 * asks for pixels. The state kept between calls is one random generator behind a mutex, used by
 * extract_pages. clean_vram asks get_vram for the device's total memory and passes small devices
 * on to clean_memory.
 */
#include "community/document_loaders/pipeline_loader/loader_utils/page_tools.hpp"

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <numeric>
#include <random>
#include <stdexcept>

#include "host/logging.hpp"
#include "platform/device/device.hpp"
#include "platform/text/text.hpp"

namespace community::document_loaders::pipeline_loader::loader_utils::page_tools {

namespace pdf = platform::pdf;

namespace {

host::logging::Logger& log() { return host::logging::get_logger("pipeline_loader.page_tools"); }

// rfind with start position 0 can match only at the front, so the rest of the string is not
// searched.
bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// The zoom a page is rendered at: dpi/72, else one pixel per point when that
// is too large, else whatever fits kMaxPageSide.
double page_zoom(const pdf::Document& doc, int page, double dpi) {
  // Both sides must fit, and a side of exactly kMaxPageSide passes.
  auto fits = [](pdf::Document::PixelSize s) {
    return s.width <= kMaxPageSide && s.height <= kMaxPageSide;
  };
  // PDF lengths are in points of 1/72 inch, so 200 dpi means about 2.78 pixels per point.
  const double zoom = dpi / 72.0;
  if (fits(doc.render_size(page, zoom))) return zoom;
  // At zoom 1 the size in pixels is also the size in points, which the last fallback divides by: a
  // 40000 point side starts at 4500 / 40000 = 0.1125.
  const auto unit = doc.render_size(page, 1.0);
  if (fits(unit)) return 1.0;
  // Rounding may add a pixel; step down until the page fits.
  double fit = static_cast<double>(kMaxPageSide) / std::max(unit.width, unit.height);
  while (!fits(doc.render_size(page, fit))) fit *= 0.999;
  return fit;
}

ImageArray to_array(pdf::Pixmap&& pix) {
  ImageArray out;
  out.height = pix.height;
  out.width = pix.width;
  out.channels = pix.channels;
  // Moving hands the buffer over; a page at the size cap holds 4500 x 4500 x 3 bytes, about 60 MB.
  out.data = std::move(pix.samples);
  return out;
}

int poly_edge(const Json& poly, std::size_t i) {
  const Json& v = poly[i];
  if (!v.is_number()) throw std::invalid_argument("crop_img: poly element " + std::to_string(i) + " is not a number");
  const double d = v.get<double>();
  // Casting a NaN or a double beyond int's range is undefined, so the bound is tested before the
  // cast.
  if (!std::isfinite(d) || std::fabs(d) > 1e9)
    throw std::invalid_argument("crop_img: poly element " + std::to_string(i) + " is out of range");
  return static_cast<int>(d);  // truncation toward zero
}

// Hold this while drawing from the generator, since each draw changes its state.
std::mutex g_random_mutex;
std::mt19937_64& random_generator() {
  // Seeded once, on the first call, and then shared by later samples.
  static std::mt19937_64 generator{std::random_device{}()};
  return generator;
}

}  // namespace

std::vector<PageImage> load_images_from_pdf(const std::vector<unsigned char>& pdf_bytes, double dpi,
                                            int start_page_id, std::optional<int> end_page_id) {
  // The temporary document lives until the call returns, so the reference passed on stays valid.
  return load_images_from_document(pdf::Document::open_bytes(pdf_bytes, "pdf"), dpi, start_page_id, end_page_id);
}

std::vector<PageImage> load_images_from_document(const pdf::Document& doc, double dpi, int start_page_id,
                                                 std::optional<int> end_page_id) {
  const int n = doc.page_count();
  // For a document without pages this gives -1, and the loop below renders nothing.
  int last = end_page_id && *end_page_id >= 0 ? *end_page_id : n - 1;
  if (last > n - 1) {
    log().warning("end_page_id is out of range, use images length");
    last = n - 1;
  }
  std::vector<PageImage> images;
  images.reserve(static_cast<std::size_t>(n));
  // Pages outside the range still get a record, so index i in the result is page i; a negative
  // start acts like 0.
  for (int i = 0; i < n; ++i) images.push_back(start_page_id <= i && i <= last ? render_page(doc, dpi, i) : PageImage{});
  return images;
}

PageImage render_page(const pdf::Document& doc, double dpi, int page) {
  PageImage record;
  // page_zoom is evaluated before render is entered, so an oversized page is scaled down before
  // its pixels exist.
  record.img = to_array(doc.render(page, page_zoom(doc, page, dpi)));
  record.width = record.img.width;
  record.height = record.img.height;
  return record;
}

long long calculate_sample_count(double total_page) {
  // Converting NaN or infinity to an integer is undefined, so both are refused first.
  if (!std::isfinite(total_page)) throw std::invalid_argument("total_page must be a finite number");
  const auto count = static_cast<long long>(total_page);
  return count < 10 ? count : 10;
}

pdf::Document extract_pages(const std::vector<unsigned char>& src_pdf_bytes) {
  pdf::Document source = pdf::Document::open_bytes(src_pdf_bytes, "pdf");
  const int n = source.page_count();
  pdf::Document sample = pdf::Document::create();
  if (n == 0) {
    log().warning("PDF is empty, return empty document");
    return sample;
  }
  // n is at least 1 here, so k lies between 1 and 10 and is never more than n.
  const auto k = static_cast<std::size_t>(calculate_sample_count(n));
  std::vector<int> pages(static_cast<std::size_t>(n));
  std::iota(pages.begin(), pages.end(), 0);
  {
    // A partial Fisher-Yates shuffle: the first k entries are a uniform draw
    // without replacement, in draw order.
    std::lock_guard lock(g_random_mutex);
    auto& gen = random_generator();
    for (std::size_t i = 0; i < k; ++i) {
      // Drawing from i onwards leaves earlier picks alone, so no page comes twice; the last
      // position can only pick itself.
      std::uniform_int_distribution<std::size_t> pick(i, pages.size() - 1);
      std::swap(pages[i], pages[pick(gen)]);
    }
  }
  // A failed copy ends the loop, and the caller gets the pages copied before it.
  try {
    for (std::size_t i = 0; i < k; ++i) sample.copy_page(source, pages[i]);
  } catch (const std::exception& e) {
    log().error(e.what());
  }
  return sample;
}

std::string extract_page_text(const pdf::Document& pdf_doc, int page_index) {
  try {
    // This throw lands in the catch below, so a bad index is logged and answered like a page that
    // fails to read.
    if (page_index < 0 || page_index >= pdf_doc.page_count())
      throw std::out_of_range("page index " + std::to_string(page_index) + " out of range");
    return pdf_doc.text(page_index);
  } catch (const std::exception& e) {
    log().error("提取页面 " + std::to_string(page_index) + " 文本时出错: " + e.what());
    return "";
  }
}

std::pair<ImageArray, UsefulList> crop_img(const Json& input_res, const ImageArray& input_np_img,
                                           int crop_paste_x, int crop_paste_y) {
  // The order matters: the const lookup of "poly" needs the key to exist, so contains runs before
  // it.
  if (!input_res.is_object() || !input_res.contains("poly") || !input_res["poly"].is_array() ||
      input_res["poly"].size() < 6)
    throw std::invalid_argument("crop_img: the item has no poly of at least six numbers");
  if (crop_paste_x < 0 || crop_paste_y < 0)
    throw std::invalid_argument("crop_img: margins must not be negative");
  const Json& poly = input_res["poly"];
  // Clip to the image so that nothing outside either array is touched.
  auto clip = [](int v, int hi) { return std::clamp(v, 0, hi); };
  const int xmin = clip(poly_edge(poly, 0), input_np_img.width);
  const int ymin = clip(poly_edge(poly, 1), input_np_img.height);
  // Raising the right edge to xmin turns an inverted region into width 0: edges 90 and 10 become
  // 90 and 90.
  const int xmax = std::max(xmin, clip(poly_edge(poly, 4), input_np_img.width));
  const int ymax = std::max(ymin, clip(poly_edge(poly, 5), input_np_img.height));
  const int region_w = xmax - xmin, region_h = ymax - ymin;
  const int new_w = region_w + 2 * crop_paste_x, new_h = region_h + 2 * crop_paste_y;
  const int channels = input_np_img.channels;
  // The canvas starts all white; the margins are simply what the loop does not overwrite.
  ImageArray canvas(new_h, new_w, channels, 255);
  const std::size_t span = static_cast<std::size_t>(region_w) * static_cast<std::size_t>(channels);
  for (int y = 0; y < region_h; ++y) {
    // Rows are copied one at a time because page and canvas differ in width.
    const std::uint8_t* from = input_np_img.row(ymin + y) + static_cast<std::size_t>(xmin) * static_cast<std::size_t>(channels);
    std::uint8_t* to = canvas.row(crop_paste_y + y) + static_cast<std::size_t>(crop_paste_x) * static_cast<std::size_t>(channels);
    std::copy(from, from + span, to);
  }
  // With margins of 50 and a region starting at (10, 20), crop point (60, 55) is page point (20,
  // 25).
  return {std::move(canvas), UsefulList{crop_paste_x, crop_paste_y, xmin, ymin, xmax, ymax, new_w, new_h}};
}

std::optional<double> get_vram(const std::string& device) {
  auto runtime = platform::device::current_runtime();
  // A cuda name without CUDA available falls through to nullopt.
  if (starts_with(device, "cuda") && runtime->cuda_is_available())
    return platform::device::gib(runtime->cuda_total_memory(device));
  if (starts_with(device, "npu") && runtime->npu_is_available())
    return platform::device::gib(runtime->npu_total_memory(device));
  return std::nullopt;
}

void clean_vram(const std::string& device, double vram_threshold) {
  const auto total = get_vram(device);
  // The threshold itself still counts as small, so a device of exactly 8 GiB is cleaned by
  // default.
  if (!total || *total == 0 || *total > vram_threshold) return;
  const auto start = std::chrono::steady_clock::now();
  clean_memory(device);
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  log().info("gc time: " + platform::text::float_repr(platform::text::py_round(elapsed, 2)));
}

// A name that matches no branch, such as "cpu", still reaches the heap trim at the end.
void clean_memory(const std::string& device) {
  auto runtime = platform::device::current_runtime();
  // "cuda:N" names a CUDA device as much as "cuda" does.
  if (device == "cuda" || starts_with(device, "cuda:")) {
    if (runtime->cuda_is_available()) {
      runtime->cuda_empty_cache();
      runtime->cuda_ipc_collect();
    }
  } else if (starts_with(device, "npu")) {
    if (runtime->npu_is_available()) runtime->npu_empty_cache();
  } else if (starts_with(device, "mps")) {
    if (runtime->mps_is_available()) runtime->mps_empty_cache();
  }
  // Objects here are freed by their owners; what is left to do is to hand
  // freed heap back to the system.
  malloc_trim(0);
}

}  // namespace community::document_loaders::pipeline_loader::loader_utils::page_tools
