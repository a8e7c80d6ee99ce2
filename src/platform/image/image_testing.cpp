#include "platform/image/image_testing.hpp"

#include <opencv2/imgproc.hpp>

#include "platform/image/image_internal.hpp"

namespace platform::image::testing {

Image text_picture(int width, int height, const std::vector<std::string>& lines, int first_baseline,
                   int line_step, double scale, int thickness) {
  cv::Mat m(height, width, CV_8UC3, cv::Scalar(255, 255, 255));
  int y = first_baseline;
  for (const auto& line : lines) {
    cv::putText(m, line, cv::Point(30, y), cv::FONT_HERSHEY_SIMPLEX, scale, cv::Scalar(0, 0, 0), thickness,
                cv::LINE_AA);
    y += line_step;
  }
  return detail::Access::from_mat(m);
}

Image clear_light_pixels(const Image& picture, int level) {
  const Image converted = picture.convert("RGBA");
  cv::Mat rgba = detail::Access::pixels(converted).clone();
  for (int y = 0; y < rgba.rows; ++y)
    for (int x = 0; x < rgba.cols; ++x) {
      auto& p = rgba.at<cv::Vec4b>(y, x);
      if (p[0] > level) p = cv::Vec4b(0, 0, 0, 0);
    }
  return detail::Access::from_mat(rgba);
}

}  // namespace platform::image::testing
