/*
 * Builds pictures in memory with OpenCV, Leptonica or hand-written headers, opens them through the
 * public face and compares the decoded pixels with known values. Header facts (format, mode, size)
 * are checked apart from decoding, which starts when a test first asks for pixels, so damaged data
 * can pass opening and fail later. The pixel limit is state shared by the whole process: tests
 * that change it put it back, and one test stops at once if the default is not in force. Expected
 * colours are B,G,R when read from a matrix and R,G,B when read through pixel() or to_array().
 */
#include "platform/image/image.hpp"
#include "platform/image/image_internal.hpp"

#include <gtest/gtest.h>
#include <leptonica/allheaders.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <thread>
#include <vector>

namespace img = platform::image;

namespace {

// Calling this is what makes a freshly opened picture decode, so it is also where damaged data
// throws. The matrix belongs to the picture: with a temporary Image, use the result within the
// same expression.
const cv::Mat& pixels_of(const img::Image& i) { return img::detail::Access::pixels(i); }

// An empty `params` leaves the codec's defaults. The expectation is not fatal, so after a failed
// encoding the caller still gets whatever the buffer holds.
std::string encode(const cv::Mat& m, const std::string& ext, std::vector<int> params = {}) {
  std::vector<unsigned char> buf;
  EXPECT_TRUE(cv::imencode(ext, m, buf, params)) << ext;
  return std::string(buf.begin(), buf.end());
}

// A small colour test card: left half red, right half blue (B,G,R order).
cv::Mat card(int w = 40, int h = 20) {
  cv::Mat m(h, w, CV_8UC3, cv::Scalar(0, 0, 255));
  // The width w - w / 2 takes in the last column when w is odd: for w = 5, columns 0 and 1 stay
  // red and columns 2 to 4 turn blue.
  m(cv::Rect(w / 2, 0, w - w / 2, h)).setTo(cv::Scalar(255, 0, 0));
  return m;
}

// Palette pictures (which OpenCV cannot write) come from Leptonica.
std::string leptonica_palette(int format, int depth) {
  // Leptonica clears new pixels to 0. That is palette entry 0 (red) at depth 8 and white at depth
  // 1, so each branch below paints just the other half.
  PIX* pix = pixCreate(30, 10, depth);
  if (depth == 8) {
    PIXCMAP* cmap = pixcmapCreate(8);
    pixcmapAddColor(cmap, 255, 0, 0);
    pixcmapAddColor(cmap, 0, 255, 0);
    // The picture takes ownership of the colour map here, so pixDestroy frees both and the map
    // must not be destroyed separately.
    pixSetColormap(pix, cmap);
    for (int x = 15; x < 30; ++x)
      for (int y = 0; y < 10; ++y) pixSetPixel(pix, x, y, 1);
  } else {
    for (int x = 0; x < 15; ++x)
      for (int y = 0; y < 10; ++y) pixSetPixel(pix, x, y, 1);  // 1 = black
  }
  l_uint8* data = nullptr;
  size_t size = 0;
  // Leptonica allocates the output buffer and leaves it to the caller, which is why the bytes are
  // copied into a string before lept_free.
  pixWriteMem(&data, &size, pix, format);
  std::string out(reinterpret_cast<char*>(data), size);
  lept_free(data);
  pixDestroy(&pix);
  return out;
}

// Gives a PNG signature and an IHDR chunk with the wanted size, enough for opening but not for
// decoding. Tests can thus claim huge pictures at the cost of a few bytes.
std::string png_header(uint32_t w, uint32_t h) {
  // The length 16 is given explicitly because the literal holds zero bytes, at which a plain C
  // string would end. It covers the 8-byte signature, the chunk length 13 and the chunk type.
  std::string s("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  // PNG stores numbers with the high byte first: 100000 is 0x000186A0 and goes out as 00 01 86 A0.
  for (uint32_t v : {w, h})
    for (int shift : {24, 16, 8, 0}) s += static_cast<char>((v >> shift) & 0xFF);
  // Bit depth 8 and colour type 2 (RGB), followed by zero for compression, filter and interlace.
  s += std::string("\x08\x02\0\0\0", 5);
  return s + std::string(4, '\0');  // CRC and nothing else: no pixel data
}

// Gives a start-of-image marker and a baseline frame header. The frame's length field is 17: 2 for
// itself, 1 for the precision, 4 for the sides, 1 for the component count and 9 for three
// component entries, left zero here.
std::string jpeg_header(uint16_t w, uint16_t h) {
  std::string s("\xFF\xD8\xFF\xC0\x00\x11\x08", 7);
  // A JPEG frame header states the height before the width, each with its high byte first.
  s += static_cast<char>(h >> 8);
  s += static_cast<char>(h & 0xFF);
  s += static_cast<char>(w >> 8);
  s += static_cast<char>(w & 0xFF);
  s += '\x03';
  return s + std::string(9, '\0');
}

// Takes x before y, while the matrix is indexed by row first. Valid for three-channel pictures
// only, since the element type is not converted.
cv::Vec3b bgr_at(const img::Image& i, int x, int y) { return pixels_of(i).at<cv::Vec3b>(y, x); }

}  // namespace

TEST(Image, OpensEachFormatWithItsModeAndSize) {
  cv::Mat grey(20, 40, CV_8UC1, cv::Scalar(90));
  cv::Mat rgba(20, 40, CV_8UC4, cv::Scalar(10, 20, 30, 255));
  // 257 * 100 = 25700 is 0x6464, so scaling to 8 bits gives exactly 100, whether by dividing by
  // 257 or by keeping the high byte.
  cv::Mat deep(20, 40, CV_16UC1, cv::Scalar(257 * 100));
  // `channels` is the decoded count, not something the mode name settles: the palette cases expect
  // 3 because their palettes have no transparency. WebP quality 101 asks OpenCV for lossless
  // coding.
  struct Case {
    const char* what;
    std::string bytes;
    const char* format;
    const char* mode;
    int channels;
  } cases[] = {
      {"png rgb", encode(card(), ".png"), "PNG", "RGB", 3},
      {"png grey", encode(grey, ".png"), "PNG", "L", 1},
      {"png rgba", encode(rgba, ".png"), "PNG", "RGBA", 4},
      {"png 16-bit", encode(deep, ".png"), "PNG", "L", 1},
      {"png palette", leptonica_palette(IFF_PNG, 8), "PNG", "P", 3},
      {"png bilevel", leptonica_palette(IFF_PNG, 1), "PNG", "1", 1},
      {"jpeg colour", encode(card(), ".jpg"), "JPEG", "RGB", 3},
      {"jpeg grey", encode(grey, ".jpg"), "JPEG", "L", 1},
      {"bmp", encode(card(), ".bmp"), "BMP", "RGB", 3},
      {"tiff", encode(card(), ".tiff"), "TIFF", "RGB", 3},
      {"webp", encode(card(), ".webp", {cv::IMWRITE_WEBP_QUALITY, 101}), "WEBP", "RGB", 3},
      {"gif", leptonica_palette(IFF_GIF, 8), "GIF", "P", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto i = img::Image::open(c.bytes, c.what);
    EXPECT_EQ(img::detect_format(c.bytes), c.format);
    EXPECT_EQ(i.format(), c.format);
    EXPECT_EQ(i.mode(), c.mode);
    EXPECT_EQ(pixels_of(i).channels(), c.channels);
    EXPECT_EQ(pixels_of(i).depth(), CV_8U);
    // The size known from the header has to agree with the matrix the decoder really produced.
    EXPECT_EQ(i.width(), pixels_of(i).cols);
    EXPECT_EQ(i.height(), pixels_of(i).rows);
    EXPECT_GT(i.width(), 0);
  }
  EXPECT_EQ(pixels_of(img::Image::open(encode(deep, ".png"))).at<unsigned char>(0, 0), 100);
  auto pal = img::Image::open(leptonica_palette(IFF_GIF, 8));
  EXPECT_EQ(bgr_at(pal, 0, 0), cv::Vec3b(0, 0, 255));    // red
  EXPECT_EQ(bgr_at(pal, 20, 0), cv::Vec3b(0, 255, 0));   // green
  auto bilevel = img::Image::open(leptonica_palette(IFF_PNG, 1));
  // Leptonica's set bits mean black, so columns 0 to 14 must decode to 0 and the rest to 255;
  // column 20 lies in the white half.
  EXPECT_EQ(pixels_of(bilevel).at<unsigned char>(0, 0), 0);
  EXPECT_EQ(pixels_of(bilevel).at<unsigned char>(0, 20), 255);
}

TEST(Image, SamplesRoundTrip) {
  // 4 x 2 RGB picture; the pixel at (x, y) has red 10x + y.
  std::vector<unsigned char> rgb;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) rgb.insert(rgb.end(), {static_cast<unsigned char>(10 * x + y), 7, 9});
  // The stride 12 is 4 pixels of 3 bytes, so these rows have no padding.
  img::Image pic = img::Image::from_rgb(rgb.data(), 4, 2, 3, 12);
  img::Image::Samples s = pic.samples();
  EXPECT_EQ(s.width, 4);
  EXPECT_EQ(s.height, 2);
  ASSERT_EQ(s.channels, 3);
  EXPECT_EQ(s.data[0], 9);    // B, G, R order
  EXPECT_EQ(s.data[2], 0);
  // Pixel (1, 1) is number 1 * 4 + 1 = 5 in the buffer, and its red is the third of its bytes, at
  // index 17: 10 * 1 + 1 = 11.
  EXPECT_EQ(s.data[3 * 5 + 2], 11);  // (1, 1)
  img::Image back = img::Image::from_samples(s);
  EXPECT_EQ(back.mode(), "RGB");
  EXPECT_EQ(back.samples().data, s.data);

  // Leaves 23 bytes where 4 * 2 * 3 = 24 are needed.
  s.data.pop_back();
  EXPECT_THROW(img::Image::from_samples(s), img::ImageError);
  // The 16 bytes do match 4 * 2 * 2, so the channel count of 2 is the sole reason for refusal.
  EXPECT_THROW(img::Image::from_samples({4, 2, 2, std::vector<unsigned char>(16)}), img::ImageError);
}

// Each row must end in an ImageError whose text holds the row's fragment, and `what` doubles as
// the picture's name, so the fragments can check that the name is quoted.
TEST(Image, BadBytesGiveNamedErrors) {
  std::string png = encode(card(), ".png");
  struct Case {
    const char* what;
    std::string bytes;
    bool fails_at_open;
    const char* fragment;
  } cases[] = {
      {"empty", "", true, "cannot identify image file 'empty'"},
      {"text", "plain words, not a picture", true, "cannot identify image file 'text'"},
      {"just a signature", png.substr(0, 10), true, "cannot identify"},
      {"truncated png", png.substr(0, png.size() / 2), false, "cannot decode PNG image file 'truncated png'"},
      {"emf", std::string("\x01\0\0\0", 4) + std::string(36, '\0') + " EMF" + std::string(40, '\0'), true,
       "cannot open EMF picture 'emf': no renderer"},
      {"wmf", std::string("\xD7\xCD\xC6\x9A", 4) + std::string(40, '\0'), true, "WMF"},
      {"zero size", png_header(0, 10), true, "cannot identify"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      auto i = img::Image::open(c.bytes, c.what);
      // Reached only when open() accepted the bytes, which is right just for rows whose damage
      // lies behind a whole header.
      EXPECT_FALSE(c.fails_at_open);
      (void)pixels_of(i);
      ADD_FAILURE() << "decoded";
    } catch (const img::ImageError& e) {
      EXPECT_NE(std::string(e.what()).find(c.fragment), std::string::npos) << e.what();
    }
  }
  // Index 4 is the "emf" row, so the number has to follow if rows are moved. The format is still
  // recognised although opening refuses it.
  EXPECT_EQ(img::detect_format(cases[4].bytes), "EMF");
  try {
    img::Image::open_file("/nonexistent/picture.png");
    ADD_FAILURE();
  } catch (const img::ImageError& e) {
    EXPECT_NE(std::string(e.what()).find("/nonexistent/picture.png"), std::string::npos);
  }
  // A 3 GB file (sparse: it takes no disk) is refused before it is read.
  const auto huge = std::filesystem::temp_directory_path() /
                    ("image-test-huge-" + std::to_string(::getpid()) + ".png");
  { std::ofstream(huge) << png; }
  // The front of the file is a valid PNG, so the size alone can cause the refusal. The ull suffix
  // keeps 3 << 30 = 3,221,225,472 from overflowing a 32-bit int.
  std::filesystem::resize_file(huge, 3ull << 30);
  try {
    img::Image::open_file(huge);
    ADD_FAILURE() << "opened";
  } catch (const img::ImageError& e) {
    EXPECT_NE(std::string(e.what()).find("file larger than 2 GB"), std::string::npos) << e.what();
  }
  std::filesystem::remove(huge);
}

TEST(PixelLimit, RefusesBombsFromTheHeaderAlone) {
  // The figures below rest on the default limit, twice 89,478,485 being 178,956,970, so the test
  // stops here if another limit is in force.
  ASSERT_EQ(img::max_image_pixels(), img::kDefaultMaxImagePixels);
  // Headers claiming enormous sizes, with no pixel data behind them: refusing
  // must not need (or allocate) the pixels.
  for (const auto& bomb : {png_header(100000, 100000), jpeg_header(60000, 60000)}) {
    // The products are 10,000,000,000 and 3,600,000,000 pixels, both beyond a signed 32-bit int,
    // so the pixel count must be worked out in a wider type.
    try {
      img::Image::open(bomb, "bomb");
      ADD_FAILURE();
    } catch (const img::DecompressionBombError& e) {
      EXPECT_NE(std::string(e.what()).find("exceeds limit of 178956970 pixels"), std::string::npos)
          << e.what();
      EXPECT_NE(std::string(e.what()).find("'bomb'"), std::string::npos);
    }
  }
  // Up to twice the limit opens (the header at least).
  const img::Image edge = img::Image::open(png_header(178956970, 1));
  // The size is exactly twice the limit, and the check refuses only what is above it; one column
  // more throws below.
  EXPECT_EQ(edge.width(), 178956970);
  EXPECT_EQ(edge.height(), 1);
  EXPECT_THROW(img::Image::open(png_header(178956971, 1)), img::DecompressionBombError);
}

TEST(PixelLimit, GuardRaisesAndRestoresOnEveryExit) {
  const auto before = img::max_image_pixels();
  std::string big = png_header(20000, 10000);  // 200,000,000 pixels
  EXPECT_THROW(img::Image::open(big), img::DecompressionBombError);
  {
    img::PixelLimitGuard guard;
    EXPECT_EQ(guard.previous(), before);
    // Raising the limit to 200,000,000 admits up to 400,000,000 pixels, so the picture refused
    // above now opens.
    guard.set(200'000'000);
    EXPECT_EQ(img::max_image_pixels(), 200'000'000u);
    auto i = img::Image::open(big);
    EXPECT_EQ(i.width(), 20000);
  }
  EXPECT_EQ(img::max_image_pixels(), before);
  try {
    // The guard lives inside the try block, so unwinding destroys it, and restores the limit,
    // before the handler runs.
    img::PixelLimitGuard guard;
    guard.set(std::nullopt);
    EXPECT_FALSE(img::max_image_pixels().has_value());
    throw std::runtime_error("failure while raised");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(img::max_image_pixels(), before);
}

TEST(PixelLimit, GuardedSequenceIsOneUnit) {
  // A plain change made from another thread waits until the guard is gone, so
  // the guard never restores over (or is restored over by) someone else.
  const auto before = img::max_image_pixels();
  // Declared outside the guard's scope because it must be joined after the guard is gone. Joining
  // while the guard is held would never return, as the thread is waiting for that very lock.
  std::thread other;
  {
    img::PixelLimitGuard guard;
    guard.set(1000);
    other = std::thread([] { img::set_max_image_pixels(5000); });
    // Gives the other thread time to reach the lock. If it starts later than this, the expectation
    // below still holds, so a slow machine cannot make the test fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(img::max_image_pixels(), 1000u);
  }
  other.join();
  EXPECT_EQ(img::max_image_pixels(), 5000u);
  // Later tests in the process count on the earlier limit.
  img::set_max_image_pixels(before);
}

TEST(Convert, GreyUsesTheLumaTransformAndAlphaLiesOnWhite) {
  cv::Mat px(1, 6, CV_8UC4);
  px.at<cv::Vec4b>(0, 0) = {0, 0, 255, 255};   // red
  px.at<cv::Vec4b>(0, 1) = {0, 255, 0, 255};   // green
  px.at<cv::Vec4b>(0, 2) = {255, 0, 0, 255};   // blue
  px.at<cv::Vec4b>(0, 3) = {0, 0, 0, 0};       // transparent black
  px.at<cv::Vec4b>(0, 4) = {0, 0, 0, 128};     // half-transparent black
  px.at<cv::Vec4b>(0, 5) = {0, 0, 0, 255};     // opaque black
  auto rgba = img::Image::open(encode(px, ".png"));
  ASSERT_EQ(rgba.mode(), "RGBA");
  auto grey = rgba.convert("L");
  EXPECT_EQ(grey.mode(), "L");
  // Red gives (255 * 19595 + 32768) >> 16 = 76; green and blue give 150 and 29 the same way.
  // Transparent black shows the white below it, 255. Black at alpha 128 lets 255 - 128 = 127 of
  // the white through.
  const int want_grey[] = {76, 150, 29, 255, 127, 0};
  for (int x = 0; x < 6; ++x) EXPECT_EQ(pixels_of(grey).at<unsigned char>(0, x), want_grey[x]) << x;
  auto rgb = rgba.convert("RGB");
  EXPECT_EQ(rgb.mode(), "RGB");
  EXPECT_EQ(bgr_at(rgb, 3, 0), cv::Vec3b(255, 255, 255));
  EXPECT_EQ(bgr_at(rgb, 4, 0), cv::Vec3b(127, 127, 127));
  EXPECT_EQ(bgr_at(rgb, 0, 0), cv::Vec3b(0, 0, 255));
  EXPECT_EQ(pixels_of(rgba.convert("RGBA")).channels(), 4);
  EXPECT_EQ(pixels_of(grey.convert("RGB")).channels(), 3);
  EXPECT_THROW(rgba.convert("XYZ"), img::ImageError);
  // The source picture is untouched by conversions.
  EXPECT_EQ(rgba.mode(), "RGBA");
  EXPECT_EQ(pixels_of(rgba).channels(), 4);
}

TEST(Enhance, ContrastAroundTheMeanThenThreshold) {
  // Uniform grey: the mean is the level itself, so nothing moves.
  for (int g : {0, 127, 128, 255}) {
    cv::Mat m(4, 4, CV_8UC1, cv::Scalar(g));
    // For a uniform picture v - m is 0, so any factor leaves the level alone and the threshold
    // alone decides between 0 and 255.
    auto out = img::detail::Access::from_mat(m).enhance_contrast(2.0).threshold(128);
    EXPECT_EQ(out.mode(), "1");
    EXPECT_EQ(pixels_of(out).at<unsigned char>(0, 0), g < 128 ? 0 : 255) << g;
  }
  // Mean 200: 163 -> 126 (black), 164 -> 128 (white), 236/237 clip to 255.
  cv::Mat m(1, 4, CV_8UC1);
  m.at<unsigned char>(0, 0) = 163;
  m.at<unsigned char>(0, 1) = 164;
  m.at<unsigned char>(0, 2) = 236;
  m.at<unsigned char>(0, 3) = 237;
  // The four levels add up to 800, hence the mean of 200. Then 163 becomes 200 + 2 * (163 - 200) =
  // 126, and 236 becomes 272, which is clipped.
  auto c = img::detail::Access::from_mat(m).enhance_contrast(2.0);
  EXPECT_EQ(pixels_of(c).at<unsigned char>(0, 0), 126);
  EXPECT_EQ(pixels_of(c).at<unsigned char>(0, 1), 128);
  EXPECT_EQ(pixels_of(c).at<unsigned char>(0, 2), 255);
  auto b = c.threshold(128);
  EXPECT_EQ(pixels_of(b).at<unsigned char>(0, 0), 0);
  // The level 128 is not below the threshold of 128, so it turns white.
  EXPECT_EQ(pixels_of(b).at<unsigned char>(0, 1), 255);
  // Colour pictures keep their mode and size.
  auto colour = img::Image::open(leptonica_palette(IFF_PNG, 8)).enhance_contrast(2.0);
  // The source opens as "P", but the result is "RGB".
  EXPECT_EQ(colour.mode(), "RGB");
  EXPECT_EQ(colour.width(), 30);
}

TEST(Resize, SizesAndRefusals) {
  auto i = img::detail::Access::from_mat(card(400, 100));
  auto small = i.resize(100, 25);
  EXPECT_EQ(small.width(), 100);
  EXPECT_EQ(small.height(), 25);
  // Red covers columns 0 to 49 of the reduced picture. Column 5 is far from the edge, so averaging
  // mixes in no blue and the colour stays exact.
  EXPECT_EQ(bgr_at(small, 5, 5), cv::Vec3b(0, 0, 255));
  auto big = i.resize(800, 200);
  EXPECT_EQ(big.width(), 800);
  auto same = i.resize(400, 100);
  EXPECT_EQ(same.width(), 400);
  // One bad side is enough for refusal, whether it is zero or negative, and even when the other
  // side is fine.
  for (auto [w, h] : {std::pair{0, 10}, {10, 0}, {-1, 5}}) EXPECT_THROW(i.resize(w, h), img::ImageError);
}

TEST(Encode, JpegAndPngRoundTrip) {
  cv::Mat rgba(16, 16, CV_8UC4, cv::Scalar(0, 0, 0, 0));  // fully transparent
  auto transparent = img::detail::Access::from_mat(rgba);
  auto jpeg = transparent.encode_jpeg();
  EXPECT_EQ(img::detect_format(jpeg), "JPEG");
  auto back = img::Image::open(jpeg);
  EXPECT_EQ(back.mode(), "RGB");
  // JPEG is lossy, so near-white is accepted instead of exactly 255. Dropping the alpha without
  // laying the picture on white would give 0 here.
  EXPECT_GT(bgr_at(back, 8, 8)[0], 250);  // white, not black

  auto grey_jpeg = img::detail::Access::from_mat(cv::Mat(8, 8, CV_8UC1, cv::Scalar(50))).encode_jpeg();
  EXPECT_EQ(img::Image::open(grey_jpeg).mode(), "L");

  // Noise is hard to compress, so the quality setting shows clearly in the size of the output.
  cv::Mat noise(64, 64, CV_8UC3);
  cv::randu(noise, 0, 255);
  auto n = img::detail::Access::from_mat(noise);
  EXPECT_GT(n.encode_jpeg(95).size(), n.encode_jpeg(10).size());

  auto png = transparent.encode_png();
  auto png_back = img::Image::open(png);
  EXPECT_EQ(png_back.mode(), "RGBA");
  EXPECT_EQ(pixels_of(png_back).at<cv::Vec4b>(0, 0)[3], 0);
}

TEST(Image, CreateAndFromRgbBuffer) {
  auto white = img::Image::create("RGB", 100, 100);
  EXPECT_EQ(white.mode(), "RGB");
  // The default colour of create() is white, as the levels of Rgb start at 255.
  EXPECT_EQ(bgr_at(white, 50, 50), cv::Vec3b(255, 255, 255));
  EXPECT_EQ(white.format(), "");
  EXPECT_THROW(img::Image::create("P", 2, 2), img::ImageError);

  const unsigned char rgb[] = {255, 0, 0, 0, 0, 255, 9, 9};  // red, blue, then padding
  // The stride is 8 bytes while the two pixels fill 6. The two 9s are padding that must not end up
  // in the picture.
  auto i = img::Image::from_rgb(rgb, 2, 1, 3, sizeof rgb);
  EXPECT_EQ(bgr_at(i, 0, 0), cv::Vec3b(0, 0, 255));
  EXPECT_EQ(bgr_at(i, 1, 0), cv::Vec3b(255, 0, 0));
  const img::PixelArray raster = i.to_array();
  EXPECT_EQ(std::vector<unsigned char>(raster.data.begin(), raster.data.begin() + 3),
            (std::vector<unsigned char>{255, 0, 0}));
}

TEST(Image, DecodesOnceWhenSharedByThreads) {
  auto i = img::Image::open(encode(card(600, 400), ".png"));
  std::vector<const unsigned char*> seen(8);
  std::vector<std::thread> threads;
  // `t` is captured by value because the loop goes on changing it. Each thread writes its own
  // element of `seen`, so the vector needs no lock.
  for (int t = 0; t < 8; ++t) threads.emplace_back([&, t] { seen[t] = pixels_of(i).data; });
  for (auto& t : threads) t.join();
  // One shared buffer address shows that all eight threads got the same decoded matrix.
  for (auto* p : seen) EXPECT_EQ(p, seen[0]);
}

TEST(Image, GifFrameSitsAtItsOffsetOnTheScreen) {
  // The 30 x 10 frame (red left half, green right half) moved to (5, 3) on a
  // larger screen, or on a screen it reaches past.
  struct Case {
    const char* name;
    uint16_t screen_w, screen_h;
    int want_w, want_h;
    cv::Vec3b corner;  // bottom right: white screen, or the frame's green
  };
  const Case cases[] = {
      {"screen larger than the frame", 40, 16, 40, 16, {255, 255, 255}},
      {"frame reaching past the screen", 20, 8, 35, 13, {0, 255, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string gif = leptonica_palette(IFF_GIF, 8);
    // Finds the image descriptor: the 0x2C separator, left and top 0, width 0x1E = 30 and height
    // 0x0A = 10, both with the low byte first.
    const std::size_t desc = gif.find(std::string("\x2C\0\0\0\0\x1E\0\x0A\0", 9));
    ASSERT_NE(desc, std::string::npos);
    // Just the low bytes of the screen size are written. That is enough while the sizes in the
    // table stay below 256.
    gif[6] = static_cast<char>(c.screen_w);
    gif[8] = static_cast<char>(c.screen_h);
    gif[desc + 1] = 5;
    gif[desc + 3] = 3;
    auto i = img::Image::open(gif, "offset.gif");
    // The canvas grows to hold the frame: 5 + 30 = 35 by 3 + 10 = 13 when the screen is 20 x 8,
    // while a 40 x 16 screen already has room.
    EXPECT_EQ(i.width(), c.want_w);
    EXPECT_EQ(i.height(), c.want_h);
    // Frame pixel (2, 5) lands at (7, 8) on the canvas; frame column 20 is in the green half.
    EXPECT_EQ(bgr_at(i, 5 + 2, 3 + 5), cv::Vec3b(0, 0, 255));
    EXPECT_EQ(bgr_at(i, 5 + 20, 3 + 5), cv::Vec3b(0, 255, 0));
    EXPECT_EQ(bgr_at(i, 0, 0), cv::Vec3b(255, 255, 255));
    EXPECT_EQ(bgr_at(i, c.want_w - 1, c.want_h - 1), c.corner);
  }
}

TEST(Image, GifDecodesOnlyTheFirstFrame) {
  // A second frame claiming 65535 x 65535 pixels must never be decoded.
  std::string gif = leptonica_palette(IFF_GIF, 8);
  ASSERT_EQ(gif.back(), '\x3B');
  // The trailer byte ends a GIF, so it has to go before another frame can follow; the appended
  // bytes bring their own.
  gif.pop_back();
  // The frame claims 4,294,836,225 pixels, far above twice the default limit, yet the file must
  // open because its size comes from the first frame.
  gif += std::string("\x2C\0\0\0\0\xFF\xFF\xFF\xFF\0\x08\x02\x4C\x01\0\x3B", 16);
  auto i = img::Image::open(gif, "animated.gif");
  EXPECT_EQ(i.width(), 30);
  EXPECT_EQ(i.height(), 10);
  EXPECT_EQ(bgr_at(i, 20, 5), cv::Vec3b(0, 255, 0));
}

// Leases never hold more than the budget at once, whatever the number of
// threads; a request larger than the whole budget runs alone; the room comes
// back when a lease dies or is released.
TEST(PixelBudget, ThreadsWaitForRoomAndOversizeRunsAlone) {
  using platform::image::PixelBudget;
  PixelBudget budget(100);
  std::atomic<std::uint64_t> inside{0}, most{0};
  std::atomic<int> alone_failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 16; ++t) {
    threads.emplace_back([&, t] {
      for (int k = 0; k < 20; ++k) {
        // Thread 3 asks for 250 of a budget of 100 in rounds 0, 5, 10 and 15. The other requests
        // are for 30, of which three fit together (90) and a fourth does not.
        const std::uint64_t want = t == 3 && k % 5 == 0 ? 250 : 30;
        const PixelBudget::Lease lease = budget.acquire(want);
        // Counted after the lease is granted and taken off before the lease dies at the end of the
        // round, so `inside` never exceeds what is really leased.
        const std::uint64_t now = inside += want;
        std::uint64_t seen = most.load();
        // Raises `most` to `now` without a lock. A failed exchange reloads `seen`, and the loop
        // ends once the value is stored or another thread has recorded one at least as large.
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        // If an oversize request runs alone, the sum right after adding it is exactly its own 250.
        if (want > 100 && now != want) ++alone_failures;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        inside -= want;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(alone_failures.load(), 0);
  // The bound is 250 and not the budget of 100, because an oversize request is let through when
  // nothing else is held.
  EXPECT_LE(most.load(), 250u);
  EXPECT_EQ(budget.held(), 0u);
  EXPECT_EQ(budget.peak(), 250u);  // the oversize request, alone
  budget.reset_peak();
  {
    PixelBudget::Lease a = budget.acquire(60);
    PixelBudget::Lease b = std::move(a);
    // Moving hands the 60 bytes over: they are neither counted twice nor given back by the emptied
    // lease.
    EXPECT_EQ(budget.held(), 60u);
    b.release();
    EXPECT_EQ(budget.held(), 0u);
  }
  EXPECT_EQ(budget.peak(), 60u);
  // The cost counts the decoded pixels in the header's mode plus an RGB copy.
  const auto png = img::Image::create("RGBA", 10, 20).encode_png();
  // Comes to 200 pixels * 7 bytes = 1,400, with four channels for "RGBA" and three for the copy.
  EXPECT_EQ(platform::image::decode_cost(img::Image::open(png)), 10u * 20u * (4u + 3u));
}

TEST(PixelArray, RoundTripsAndSwapsChannels) {
  // The height comes first: two rows of three pixels.
  platform::image::PixelArray px(2, 3, 3, 0);
  px.row(1)[2 * 3] = 200;  // red of pixel (2, 1)
  auto picture = platform::image::Image::from_array(px);
  EXPECT_EQ(picture.width(), 3);
  EXPECT_EQ(picture.to_array().data, px.data);
  auto swapped = platform::image::swap_red_blue(px);
  // The red level 200 of pixel (2, 1) moves from the first value of the pixel to the third.
  EXPECT_EQ(swapped.row(1)[2 * 3 + 2], 200);
  EXPECT_EQ(swapped.row(1)[2 * 3], 0);
  // On paper: the pixels moved in by the margin, white all round them.
  auto framed = platform::image::on_paper(px, 2);
  EXPECT_EQ(framed.width, 7);
  EXPECT_EQ(framed.height, 6);
  // A margin of 2 moves pixel (2, 1) to (4, 3), and the 3 x 2 array grows to 3 + 4 = 7 by 2 + 4 =
  // 6.
  EXPECT_EQ(framed.row(3)[4 * 3], 200);
  EXPECT_EQ(framed.row(2)[2 * 3], 0);
  EXPECT_EQ(framed.row(0)[0], 255);
  EXPECT_EQ(framed.row(5)[6 * 3 + 2], 255);
  EXPECT_THROW(platform::image::PixelArray(2, 2, 2), platform::image::ImageError);
  platform::image::PixelArray bad = px;
  // Leaves 17 bytes for a shape that needs 2 * 3 * 3 = 18.
  bad.data.pop_back();
  EXPECT_THROW(platform::image::find_rulings(bad), platform::image::ImageError);
}

TEST(Rulings, LongStrokesOnlyAndGreyLinesToo) {
  cv::Mat m(300, 400, CV_8UC3, cv::Scalar(255, 255, 255));
  cv::line(m, {20, 50}, {380, 50}, cv::Scalar(0, 0, 0), 2);
  cv::line(m, {20, 250}, {380, 250}, cv::Scalar(150, 150, 150), 1);  // a grey ruling
  cv::line(m, {200, 20}, {200, 280}, cv::Scalar(0, 0, 0), 2);
  cv::putText(m, "text is not a ruling", {30, 150}, cv::FONT_HERSHEY_SIMPLEX, 1, cv::Scalar(0, 0, 0), 2);
  // With the default minimum length, a twentieth of the sides is 20 and 15 pixels, so the floor of
  // 30 applies. The lines, 360 and 260 pixels long, are well above it.
  auto r = platform::image::find_rulings(img::detail::Access::from_mat(m).to_array());
  ASSERT_EQ(r.horizontal.size(), 2u);
  // The black line at row 50 is expected first, before the grey one at row 250. The tolerances
  // allow for how a line of width 2 is spread over rows.
  EXPECT_NEAR(r.horizontal[0].y0, 49, 2);
  EXPECT_NEAR(r.horizontal[0].x1 - r.horizontal[0].x0, 360, 4);
  ASSERT_EQ(r.vertical.size(), 1u);
  EXPECT_NEAR(r.vertical[0].x0, 199, 2);
  EXPECT_TRUE(platform::image::find_rulings(platform::image::PixelArray()).horizontal.empty());
}

// What the face offers instead of the pixel matrices: pixel reads, painted
// boxes (cut at the edges, later ones replacing earlier ones, blended over the
// picture), vertical stacking on black, and packed R,G,B rows.
TEST(Image, PixelsBoxesStackingAndRasters) {
  using Px = std::array<std::uint8_t, 4>;
  const auto white = img::Image::create("RGB", 10, 6);
  // Box edges are included, so the third box, cut to the picture, still paints pixel (0, 0). The
  // fourth lies wholly outside and paints nothing.
  const auto boxed = white.with_boxes({{0, 0, 9, 5, {0, 0, 255}}, {2, 1, 4, 3, {255, 0, 0}, 128},
                                       {-5, -5, 0, 0, {0, 255, 0}}, {20, 20, 30, 30, {0, 0, 0}}});
  EXPECT_EQ(boxed.mode(), "RGBA");
  EXPECT_EQ(boxed.pixel(0, 0), (Px{0, 255, 0, 255}));
  EXPECT_EQ(boxed.pixel(9, 5), (Px{0, 0, 255, 255}));
  // Red is 128 + 127 = 255, while green and blue keep just 127 of the white. The half-red box
  // replaced the blue one on the layer; had it been blended over it, green would be 0.
  EXPECT_EQ(boxed.pixel(3, 2), (Px{255, 127, 127, 255}));  // half red over white
  EXPECT_THROW(boxed.pixel(10, 0), img::ImageError);

  const auto stacked = img::Image::stack_vertically(img::Image::create("L", 4, 2, {50, 50, 50}), white);
  EXPECT_EQ(stacked.mode(), "RGB");
  EXPECT_EQ(stacked.width(), 10);
  EXPECT_EQ(stacked.height(), 8);
  EXPECT_EQ(stacked.pixel(1, 1), (Px{50, 50, 50, 255}));
  // The upper picture is 4 wide on a canvas of 10, so column 5 of its rows is uncovered.
  EXPECT_EQ(stacked.pixel(5, 0), (Px{0, 0, 0, 255}));
  EXPECT_EQ(stacked.pixel(9, 7), (Px{255, 255, 255, 255}));

  const img::PixelArray raster = boxed.to_array();
  EXPECT_EQ(raster.channels, 4);
  ASSERT_EQ(raster.data.size(), 10u * 6u * 4u);
  EXPECT_EQ(std::vector<unsigned char>(raster.data.begin(), raster.data.begin() + 4),
            (std::vector<unsigned char>{0, 255, 0, 255}));
}

TEST(PixelLimit, LimitGivenByTheCallerLeavesTheProcessLimitAlone) {
  cv::Mat m(300, 200, CV_8UC3, cv::Scalar(10, 20, 30));
  std::vector<unsigned char> png;
  cv::imencode(".png", m, png);
  const std::string bytes(png.begin(), png.end());
  const auto before = img::max_image_pixels();
  // 60,000 pixels: refused above twice 29,999, opened at twice 30,000.
  EXPECT_THROW(img::Image::open(bytes, "p.png", 29'999), img::DecompressionBombError);
  // Twice 30,000 is exactly the 60,000 pixels of the picture, and a picture at the bound is
  // admitted.
  EXPECT_EQ(img::Image::open(bytes, "p.png", 30'000).width(), 200);
  EXPECT_EQ(img::Image::open(bytes, "p.png", std::nullopt).height(), 300);
  EXPECT_EQ(img::max_image_pixels(), before);
}

TEST(Reduce, DecodesStraightIntoTheSmallerSize) {
  // A gradient with a hard edge, so averaging faults show.
  cv::Mat m(301, 457, CV_8UC3);
  for (int y = 0; y < m.rows; ++y)
    for (int x = 0; x < m.cols; ++x)
      m.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<unsigned char>(x % 256), static_cast<unsigned char>(y % 256),
                                        x < 200 ? 0 : 255);
  struct Case {
    const char* ext;
    int most;       // largest difference per sample: whole-pixel bins at hard edges, JPEG blur
    double mean;    // mean difference per sample
  };
  for (const Case& c : {Case{".png", 64, 1.0}, Case{".jpg", 255, 4.0}}) {
    std::vector<unsigned char> enc;
    cv::imencode(c.ext, m, enc);
    // This picture must stay undecoded until reduce() runs, since a decoded one is merely resized
    // and the direct path would go untested. The reference therefore opens its own copy.
    auto picture = img::Image::open(std::string(enc.begin(), enc.end()), c.ext);
    // Each target pixel covers about 10.2 columns and 10.0 rows of the source, so the bins do not
    // fall on whole pixels and small differences from resize() are expected.
    auto reduced = picture.reduce(45, 30);
    EXPECT_EQ(reduced.width(), 45);
    EXPECT_EQ(reduced.height(), 30);
    EXPECT_EQ(reduced.mode(), "RGB");
    auto reference = img::Image::open(std::string(enc.begin(), enc.end()), c.ext).resize(45, 30);
    cv::Mat diff;
    cv::absdiff(pixels_of(reduced), pixels_of(reference), diff);
    double most = 0;
    // reshape(1) views the three channels as one, because minMaxLoc takes single-channel data;
    // below, it makes mean() average over all samples.
    cv::minMaxLoc(diff.reshape(1), nullptr, &most);
    // For JPEG the bound of 255 allows any single difference, so there the mean is what decides.
    EXPECT_LE(most, c.most) << c.ext;
    EXPECT_LE(cv::mean(diff.reshape(1))[0], c.mean) << c.ext;
  }
  // Grey with alpha and palette PNGs keep their transparency.
  cv::Mat rgba(40, 60, CV_8UC4, cv::Scalar(0, 0, 255, 128));
  std::vector<unsigned char> enc;
  cv::imencode(".png", rgba, enc);
  auto reduced = img::Image::open(std::string(enc.begin(), enc.end()), "a.png").reduce(6, 4);
  EXPECT_EQ(reduced.mode(), "RGBA");
  // Averaging a uniform picture must return the same values, so both a lost alpha and a colour
  // darkened by it would show.
  EXPECT_EQ(pixels_of(reduced).at<cv::Vec4b>(2, 3), cv::Vec4b(0, 0, 255, 128));
  // The source is 60 x 40, so 61 would enlarge it, which reduce() refuses.
  EXPECT_THROW(img::Image::open(std::string(enc.begin(), enc.end()), "a.png").reduce(61, 4), img::ImageError);
  EXPECT_THROW(img::Image::open(std::string(enc.begin(), enc.end()), "a.png").reduce(0, 4), img::ImageError);
}

TEST(Reduce, DamagedPngIsANamedError) {
  cv::Mat m(200, 200, CV_8UC1, cv::Scalar(7));
  std::vector<unsigned char> enc;
  cv::imencode(".png", m, enc);
  std::string cut(enc.begin(), enc.begin() + static_cast<long>(enc.size() / 2));
  auto picture = img::Image::open(cut, "cut.png");  // the header is whole
  // Opening needed just the header; the missing rows come to light when reduce() reads the pixel
  // data.
  EXPECT_THROW(picture.reduce(20, 20), img::ImageError);
}

TEST(Upright, AppliesTheJpegOrientationOnlyWhenAsked) {
  // 40 wide, 20 high, left half black: an orientation of 6 (turn 90 degrees
  // clockwise) makes it 20 wide and 40 high with the top half black.
  cv::Mat m(20, 40, CV_8UC3, cv::Scalar(255, 255, 255));
  m(cv::Rect(0, 0, 20, 20)).setTo(cv::Scalar(0, 0, 0));
  std::vector<unsigned char> enc;
  cv::imencode(".jpg", m, enc);
  // The length 0x0022 = 34 counts itself (2), the Exif mark (6), the TIFF header (8), the entry
  // count (2), one entry (12) and the closing offset (4). "MM" means the high byte comes first.
  const unsigned char exif[] = {0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0,  // APP1, 34 bytes
                                'M', 'M', 0, 42, 0, 0, 0, 8,                      // TIFF header
                                0, 1,                                             // one entry
                                0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0,         // Orientation = 6
                                0, 0, 0, 0};                                      // no next IFD
  // The first two bytes are the start-of-image marker. The Exif segment has to come after it and
  // before the rest of the file.
  std::string bytes(enc.begin(), enc.begin() + 2);
  bytes.append(reinterpret_cast<const char*>(exif), sizeof exif);
  bytes.append(enc.begin() + 2, enc.end());
  auto picture = img::Image::open(bytes, "turned.jpg");
  // Opening reports the size as stored; the turn is applied by upright() alone.
  EXPECT_EQ(picture.width(), 40);
  auto up = picture.upright();
  ASSERT_EQ(up.width(), 20);
  ASSERT_EQ(up.height(), 40);
  // A clockwise turn brings the left edge to the top, so row 5 is dark and row 35 light. The loose
  // bounds allow for JPEG loss.
  EXPECT_LT(pixels_of(up).at<cv::Vec3b>(5, 10)[0], 60);
  EXPECT_GT(pixels_of(up).at<cv::Vec3b>(35, 10)[0], 200);
  // Alpha lies on white; other formats keep their orientation.
  cv::Mat rgba(4, 4, CV_8UC4, cv::Scalar(0, 0, 0, 0));
  std::vector<unsigned char> png;
  cv::imencode(".png", rgba, png);
  auto flat = img::Image::open(std::string(png.begin(), png.end()), "clear.png").upright();
  EXPECT_EQ(flat.mode(), "RGB");
  EXPECT_EQ(pixels_of(flat).at<cv::Vec3b>(1, 1), cv::Vec3b(255, 255, 255));
}

TEST(ImageTruncation, AJpegCutShortIsDamagedData) {
  namespace img = platform::image;
  // Drawn boxes give the entropy-coded data stuffed bytes and some length.
  const img::Image drawn =
      img::Image::create("RGB", 120, 80, {200, 30, 30}).with_boxes({{10, 10, 60, 50, {0, 0, 0}}}).convert("RGB");
  // with_boxes() gives "RGBA", so the drawing was converted to "RGB" before being encoded here.
  const std::string jpeg = drawn.encode_jpeg(90);
  struct Case {
    const char* what;
    std::string bytes;
    bool whole;
  } cases[] = {
      {"whole JPEG", jpeg, true},
      {"JPEG with bytes after its end", jpeg + std::string(64, '\0'), true},
      {"JPEG cut at half", jpeg.substr(0, jpeg.size() / 2), false},
      {"JPEG cut before its last two bytes", jpeg.substr(0, jpeg.size() - 2), false},
  };
  // Bytes after the end marker do no harm, but a file lacking just its last two bytes, the end
  // marker itself, already counts as cut short.
  for (const Case& c : cases) {
    const img::Image opened = img::Image::open(c.bytes, c.what);
    EXPECT_EQ(opened.width(), 120) << c.what;  // the header still reads
    // The unary plus turns each lambda into a plain function pointer; without it the three would
    // have different types and could not share one list.
    for (auto step : {+[](const img::Image& i) { i.decode(); }, +[](const img::Image& i) { (void)i.upright(); },
                      +[](const img::Image& i) { (void)i.reduce(12, 8); }}) {
      if (c.whole) {
        // Each step gets a newly opened picture, so no step can profit from pixels decoded by the
        // one before it.
        EXPECT_NO_THROW(step(img::Image::open(c.bytes, c.what))) << c.what;
      } else {
        try {
          step(img::Image::open(c.bytes, c.what));
          ADD_FAILURE() << c.what;
        } catch (const img::ImageError& e) {
          // All three ways of reading the pixels must name the same reason, so a caller sees one
          // message for a cut file whichever it used.
          EXPECT_NE(std::string(e.what()).find("stops before the end of the picture (truncated)"), std::string::npos)
              << e.what();
        }
      }
    }
  }
}
