// community.document_loaders.pipeline_loader.loader_utils.page_tools: page
// images for the recognition models (rasterisation, random page samples,
// region crops), a page's text layer, and releasing device memory.
//
// Page images are PixelArrays of height x width x 3 values in R,G,B order.
// Messages go to the logger "pipeline_loader.page_tools".
//
// Threads: every function may be called from any thread; none keeps state
// (the page sample draws from one process-wide random generator, guarded).
// Errors: PdfError for bytes that are not a PDF or a page that cannot be
// rendered; std::invalid_argument for arguments outside their range.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/image/image.hpp"
#include "platform/pdf/pdf.hpp"

namespace community::document_loaders::pipeline_loader::loader_utils::page_tools {

using Json = nlohmann::ordered_json;
using ImageArray = platform::image::PixelArray;

// One page's image: `img` empty and width/height 0 for a page outside the
// requested range.
struct PageImage {
  ImageArray img;
  int width = 0;
  int height = 0;
};

// Longest side of a page image in pixels.
inline constexpr int kMaxPageSide = 4500;

// One record per page of the document, in page order. Pages start_page_id ..
// end_page_id (inclusive; nullopt or negative: the last page; past the last
// page: the last page, with the warning "end_page_id is out of range, use
// images length") are rendered at dpi/72 zoom; a page whose rendering would
// exceed kMaxPageSide on a side is rendered at one pixel per point instead,
// and, if still too large, at the zoom that fits kMaxPageSide. Sizes are
// worked out before any pixel is allocated.
std::vector<PageImage> load_images_from_pdf(const std::vector<unsigned char>& pdf_bytes,
                                            double dpi = 200, int start_page_id = 0,
                                            std::optional<int> end_page_id = std::nullopt);
// One page of a document already open, rendered as above (a document of
// many pages is not opened and its page tree walked again for each batch).
PageImage render_page(const platform::pdf::Document& doc, double dpi, int page);
// The same for a document already open; what the rendering leaves in the
// handle's cache stays there (Document::release_cache).
std::vector<PageImage> load_images_from_document(const platform::pdf::Document& doc, double dpi = 200,
                                                 int start_page_id = 0,
                                                 std::optional<int> end_page_id = std::nullopt);

// The smaller of 10 and total_page (truncated toward zero; 0 and negative
// counts come back unchanged).
long long calculate_sample_count(double total_page);

// A new PDF holding copies of calculate_sample_count(n) distinct pages drawn
// uniformly at random, in draw order. A document without pages gives an
// empty document after the warning "PDF is empty, return empty document"; a
// page that cannot be copied is logged and the sample ends there.
platform::pdf::Document extract_pages(const std::vector<unsigned char>& src_pdf_bytes);

// The page's plain text, or "" after logging "提取页面 <i> 文本时出错: <error>"
// when the page cannot be read (an index outside the document included).
std::string extract_page_text(const platform::pdf::Document& pdf_doc, int page_index);

// Placement of a crop on its page: margin x, margin y, left, top, right,
// bottom (exclusive), canvas width, canvas height. A crop point (x, y) is the
// page point (x - [0] + [2], y - [1] + [3]).
using UsefulList = std::array<int, 8>;

// Cuts the region poly[0], poly[1] .. poly[4], poly[5] of `input_res` (each
// truncated toward zero) out of the page image and pastes it on a white
// canvas framed by crop_paste_x columns left and right and crop_paste_y rows
// above and below. A region reaching outside the image is clipped to it
// first (the list gives the clipped edges); an inverted region is empty.
// Throws std::invalid_argument for an item without a numeric poly of at
// least six numbers, or a negative margin.
std::pair<ImageArray, UsefulList> crop_img(const Json& input_res, const ImageArray& input_np_img,
                                           int crop_paste_x = 0, int crop_paste_y = 0);

// ---- device memory -------------------------------------------------------

// Total memory of a "cuda[:N]" or "npu[:N]" device in GiB, or nullopt (CPU,
// MPS, an unavailable device).
std::optional<double> get_vram(const std::string& device);

// Releases the device's cached memory when its total memory is known and at
// most vram_threshold GiB, and logs "gc time: <seconds>".
void clean_vram(const std::string& device, double vram_threshold = 8);

// Releases cached memory of "cuda" / "cuda:N" (when CUDA is available),
// "npu..." (when an NPU is available) or "mps...", then collects garbage.
void clean_memory(const std::string& device = "cuda");

}  // namespace community::document_loaders::pipeline_loader::loader_utils::page_tools
