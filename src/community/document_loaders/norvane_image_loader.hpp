// community.document_loaders.norvane_image_loader: one picture file (PNG,
// JPEG, BMP, TIFF, WebP, GIF) as OCR text with the picture attached.
//
// Construction opens the picture's header under the default pixel limit
// (89,478,485; twice that is refused as a decompression bomb). A refused
// picture is reopened under a limit chosen by the file's size (200,000,000;
// 500,000,000 above 50 MB; 1,000,000,000 above 100 MB, MB = 2^20 bytes);
// past 50,000,000 pixels it is decoded straight into a copy whose longer side
// is max_image_size, so memory follows the copy, not the file. When that
// fails the picture is a white 100 x 100 placeholder. Limits are arguments of
// each image-layer call: nothing process-wide changes.
//
// load(): OCR of the file itself (the host's preloaded model, else the
// pipeline's standard OCR model), then, in mode "single", one record whose
// text is the lines joined by "\n" inside "<图片>" ... "</图片>"; in mode
// "elements", one record per line up to the first empty one (which gives
// one empty record), each with an id of its own; any other mode, none.
// Metadata: id, data_type "doc-chunk", show_content, path, doc_content,
// doc_content_type "image", summary, image (the picture as base64 JPEG),
// page_number 1; a picture of zero width or height gets {"source": path}.
// OCR reads the file upright (EXIF orientation) and only within the default
// pixel limit; a larger file is not read by OCR (one warning says so, with
// the picture's size and the limit). Past kOcrPixels it
// reads a copy reduced to that many pixels (orientation tag not applied), and
// a picture past kReducePixels is attached reduced even when it opened at
// once, so decoding stays bounded; pixels in flight hold leases of the
// shared PixelBudget.
//
// Threads: a loader is used by one thread at a time. Errors: the image
// layer's ImageError for a file that is missing or no picture (constructor)
// and for pixels that cannot be decoded when the picture is encoded (load());
// the OCR layer's EngineStartError from load() when OCR is asked for and no
// engine can start (its language data missing).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/framework/framework.hpp"
#include "platform/image/image.hpp"

namespace community::document_loaders::norvane_image_loader {

using platform::framework::Document;
using Json = nlohmann::ordered_json;

// A loader from the host's options (mode, ocr, lang, languages,
// max_image_size; absent ones take their defaults). A mode or lang that is
// not text, or a max_image_size that is not a number, is refused with
// std::invalid_argument; ocr is taken by its truth; a fractional
// max_image_size is truncated toward zero.
class NorvaneImageLoader;
std::unique_ptr<NorvaneImageLoader> loader_from_options(const std::string& file_path, const Json& options);

// The pipeline's installed directory, joined with `parts`.
std::string get_project_base_directory(const std::vector<std::string>& parts = {});

class NorvaneImageLoader : public platform::framework::BaseLoader {
 public:
  // The pixel limit of the first open.
  static constexpr std::uint64_t kDefaultPixelLimit = platform::image::kDefaultMaxImagePixels;
  // Pictures with more pixels than this are reduced.
  static constexpr std::uint64_t kReducePixels = 50'000'000;
  // OCR reads at most this many pixels (4096 x 4096, a page at 350 dpi): a
  // larger picture is read as a reduced copy, decoded straight into that size.
  static constexpr std::uint64_t kOcrPixels = 1ull << 24;

  explicit NorvaneImageLoader(std::string file_path, std::string mode = "single", bool ocr = true,
                              std::string lang = "ch", Json languages = nullptr, long long max_image_size = 1000);

  const Json& languages() const { return languages_; }
  const std::string& lang() const { return lang_; }
  bool ocr() const { return ocr_; }
  const std::string& file_path() const { return file_path_; }
  const std::string& filename() const { return filename_; }
  const std::string& mode() const { return mode_; }
  long long max_image_size() const { return max_image_size_; }
  const platform::image::Image& img() const { return *img_; }
  const std::string& det_model_dir() const { return det_model_dir_; }
  const std::string& rec_model_dir() const { return rec_model_dir_; }
  const std::string& cls_model_dir() const { return cls_model_dir_; }
  const std::string& doc_orientation_classify_model_dir() const { return doc_orientation_classify_model_dir_; }

  std::optional<std::vector<Document>> load() override;

  // The steps, in the order construction and load() take them.
  platform::image::Image _safe_open_image() const;
  platform::image::Image _open_large_image() const;
  platform::image::Image _resize_image(const platform::image::Image& image) const;
  platform::image::Image _create_placeholder_image() const;
  Json _get_metadata() const;
  // Recognised lines (a Json array), or nullopt: nullopt from the preloaded
  // model sends load() to the standard one.
  std::optional<Json> _get_ocr_result_with_preloaded_model() const;
  std::optional<Json> _get_ocr_result_with_standard_model() const;

 private:
  // The file read for OCR with its room in the shared pixel budget, or
  // nullopt (logged) when it cannot be read.
  struct OcrPicture {
    platform::image::Image picture;
    platform::image::PixelBudget::Lease lease;
  };
  std::optional<OcrPicture> read_for_ocr() const;

  Json languages_;
  std::string lang_;
  bool ocr_;
  std::string file_path_;
  std::string filename_;
  std::string mode_;
  long long max_image_size_;
  std::optional<platform::image::Image> img_;
  std::string det_model_dir_, rec_model_dir_, cls_model_dir_, doc_orientation_classify_model_dir_;
  // Both OCR roads read the file: a picture too large for OCR is said once.
  mutable bool too_large_for_ocr_said_ = false;
};

}  // namespace community::document_loaders::norvane_image_loader
