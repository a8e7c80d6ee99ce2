/*
 * Opens a picture at construction and keeps in img_ a copy fit for attaching to records. A first
 * open under the default pixel limit either serves the picture, reduced if it is too large, or is
 * refused for its size. A refusal leads to a second open under a limit picked by file size, and to
 * a 100 x 100 placeholder if that fails as well. Other failures of the first open leave the
 * constructor as exceptions, so a loader that exists has a picture.
 */
#include "community/document_loaders/norvane_image_loader.hpp"

#include <filesystem>

#include "community/document_loaders/page_tools.hpp"
#include "community/document_loaders/pipeline_loader/loader_utils/file_utils.hpp"
#include "host/utils.hpp"
#include "platform/text/text.hpp"

namespace community::document_loaders::norvane_image_loader {

namespace image = platform::image;

namespace {

// 1,234,567: digits grouped by three.
std::string grouped(std::uint64_t n) {
  // A comma goes in where the digits still to write are a multiple of three: for 1234567 at i = 1
  // six remain, at i = 4 three. The test on i keeps 123456 from starting with one.
  std::string digits = std::to_string(n), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// The pixel limit of a reopen, by the file's size in MB (2^20 bytes).
std::uint64_t raised_limit(double megabytes) {
  // Both bounds are exclusive: a file of exactly 50 MB still gets 200,000,000 and one of exactly
  // 100 MB gets 500,000,000.
  if (megabytes > 100) return 1'000'000'000;
  if (megabytes > 50) return 500'000'000;
  return 200'000'000;
}

}  // namespace

std::string get_project_base_directory(const std::vector<std::string>& parts) {
  std::filesystem::path dir = pipeline_loader::loader_utils::file_utils::get_project_base_directory();
  if (parts.empty()) return dir.string();
  for (const auto& p : parts) dir /= p;
  return dir.string();
}

// filename_ is computed from the member file_path_, since the parameter has been moved from by
// then; the class must therefore declare file_path_ before filename_.
NorvaneImageLoader::NorvaneImageLoader(std::string file_path, std::string mode, bool ocr, std::string lang,
                                       Json languages, long long max_image_size)
    : languages_(std::move(languages)),
      lang_(std::move(lang)),
      ocr_(ocr),
      file_path_(std::move(file_path)),
      filename_(page_tools::get_filename_without_extension(file_path_)),
      mode_(std::move(mode)),
      max_image_size_(max_image_size) {
  // Done in the body because the open reads file_path_ and max_image_size_, which have to be set
  // first.
  img_.emplace(_safe_open_image());
  const std::string model_dir =
      (std::filesystem::path(get_project_base_directory()) / "resources/models/OCR/paddleocr_inference").string();
  host::utils::logger().info("using paddleocr model_dir: " + model_dir);
  auto in_dir = [&](const char* name) { return (std::filesystem::path(model_dir) / name).string(); };
  det_model_dir_ = in_dir("PP-OCRv5_server_det_infer");
  rec_model_dir_ = in_dir("PP-OCRv5_server_rec_infer");
  cls_model_dir_ = in_dir("PP-LCNet_x1_0_textline_ori_infer");
  doc_orientation_classify_model_dir_ = in_dir("PP-LCNet_x1_0_doc_ori_infer");
}

image::Image NorvaneImageLoader::_safe_open_image() const {
  auto& log = host::utils::logger();
  try {
    image::Image picture = image::Image::open_file(file_path_, kDefaultPixelLimit);
    const auto pixels = static_cast<std::uint64_t>(picture.width()) * static_cast<std::uint64_t>(picture.height());
    if (pixels > kReducePixels) {
      // Within the limit yet too large to decode whole for the attachment:
      // the same reduced copy as a reopened picture gets.
      log.info("图片尺寸过大，进行缩放处理");
      return _resize_image(picture);
    }
    return picture;
  } catch (const image::DecompressionBombError& e) {
    // Only a refusal for size leads to the second open. This handler has to precede the
    // std::exception one, which would otherwise take the same error and rethrow it.
    log.warning(std::string("图片过大，尝试调整PIL限制后重新打开: ") + e.what());
    return _open_large_image();
  } catch (const std::exception& e) {
    log.error(std::string("打开图片失败: ") + e.what());
    throw;
  }
}

image::Image NorvaneImageLoader::_open_large_image() const {
  auto& log = host::utils::logger();
  try {
    const auto bytes = std::filesystem::file_size(file_path_);
    const double megabytes = static_cast<double>(bytes) / 1048576.0;
    log.info("文件大小: " + platform::text::format_fixed(megabytes, 2) + " MB");
    const std::uint64_t previous = kDefaultPixelLimit;
    log.info("原始PIL像素限制: " + grouped(previous));
    // The raised limit is an argument of this one open; the line saying it
    // is put back closes the sequence on every exit, as the log promises.
    struct RestoreLine {
      std::uint64_t limit;
      ~RestoreLine() { host::utils::logger().info("恢复PIL像素限制为: " + grouped(limit)); }
    };
    std::optional<image::Image> picture;
    {
      // Destroyed when the inner block ends, also by an exception, so its line is logged before
      // the handler below reports the failure.
      RestoreLine restore{previous};
      const std::uint64_t limit = raised_limit(megabytes);
      log.info("临时调整PIL像素限制为: " + grouped(limit));
      picture.emplace(image::Image::open_file(file_path_, limit));
      const auto pixels = static_cast<std::uint64_t>(picture->width()) * static_cast<std::uint64_t>(picture->height());
      log.info("图片实际尺寸: " + std::to_string(picture->width()) + " x " + std::to_string(picture->height()) +
               " = " + grouped(pixels) + " 像素");
      log.info("像素密度: " + platform::text::format_fixed(static_cast<double>(pixels) / 1048576.0, 2) + " MP");
      if (pixels > kReducePixels) {
        log.info("图片尺寸过大，进行缩放处理");
        picture.emplace(_resize_image(*picture));
      }
    }
    return *picture;
  } catch (const std::exception& e) {
    log.error(std::string("无法打开大图片: ") + e.what());
    return _create_placeholder_image();
  }
}

// For 12000 x 5000 and a max_image_size_ of 1000, new_width is 1000 and new_height 5000 * 1000 /
// 12000 = 416.67, cut to 416. A picture whose longer side is already smaller keeps its size; a
// square one takes the second branch.
image::Image NorvaneImageLoader::_resize_image(const image::Image& picture) const {
  const long long width = picture.width(), height = picture.height();
  long long new_width = 0, new_height = 0;
  // The longer side becomes at most max_image_size; the shorter keeps the
  // ratio, truncated toward zero (it may come out as 0, which fails below).
  if (width > height) {
    new_width = width < max_image_size_ ? width : max_image_size_;
    new_height = static_cast<long long>(static_cast<double>(height * new_width) / static_cast<double>(width));
  } else {
    new_height = height < max_image_size_ ? height : max_image_size_;
    new_width = static_cast<long long>(static_cast<double>(width * new_height) / static_cast<double>(height));
  }
  host::utils::logger().info("将图片从 " + std::to_string(width) + "x" + std::to_string(height) + " 缩放为 " +
                             std::to_string(new_width) + "x" + std::to_string(new_height));
  // Also catches a max_image_size_ of 0 or below, which makes the longer side less than 1. In
  // _open_large_image the throw ends in the placeholder, in _safe_open_image it reaches the
  // caller.
  if (new_width < 1 || new_height < 1 || new_width > width || new_height > height)
    throw image::ImageError("cannot resize a picture to " + std::to_string(new_width) + "x" +
                            std::to_string(new_height) + ": height and width must be > 0");
  return picture.reduce(static_cast<int>(new_width), static_cast<int>(new_height));
}

// The size passes the check for a picture in load(), so the record still carries an image.
image::Image NorvaneImageLoader::_create_placeholder_image() const {
  host::utils::logger().warning("无法打开原始图片，创建占位图片");
  return image::Image::create("RGB", 100, 100);
}

}  // namespace community::document_loaders::norvane_image_loader
