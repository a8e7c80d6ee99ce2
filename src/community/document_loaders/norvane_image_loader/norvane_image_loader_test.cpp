/*
 * Exercises the image loader end to end on pictures written to a temporary directory, with fakes
 * in place of the OCR models where the answer must be known. The fakes sit in process-wide slots
 * that the fixture clears after each test, so that none answers in the next one. The tests
 * construct a loader, call load() and compare records, metadata and log lines. Where a log capture
 * starts matters, since the constructor logs as well as load(). Flat and broken PNGs from the
 * testing helper supply the pixel counts that the size limits are tested with.
 */
#include "community/document_loaders/norvane_image_loader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "community/document_loaders/norvane_image_loader/norvane_image_loader_testing.hpp"
#include "community/document_loaders/pipeline_loader/model/sub_modules/model_init.hpp"
#include "host/celery_app.hpp"
#include "host/logging.hpp"
#include "host/module_loader.hpp"
#include "platform/os/os.hpp"
#include "platform/pdf/pdf.hpp"
#include "platform/text/text.hpp"

namespace il = community::document_loaders::norvane_image_loader;
namespace model_init = community::document_loaders::pipeline_loader::model::sub_modules::model_init;
using il::Json;
using il::NorvaneImageLoader;

namespace {

// The preloaded model's stand-in: answers with `answer`, or throws.
class FakePreloaded : public host::celery_app::OcrModel {
 public:
  explicit FakePreloaded(Json answer, bool fail = false) : answer_(std::move(answer)), fail_(fail) {}
  // Records the size before failing, so a test can see what the loader handed over. The RGB check
  // also covers grey and palette files, which must have been converted by the time they get here.
  Json ocr(const platform::image::Image& img, bool det, bool rec, bool texts_only) override {
    EXPECT_TRUE(det && rec && texts_only);
    EXPECT_EQ(img.mode(), "RGB");
    width = img.width();
    height = img.height();
    if (fail_) throw std::runtime_error("boom");
    return answer_;
  }
  int width = 0, height = 0;  // of the last picture read

 private:
  Json answer_;
  bool fail_;
};

// The standard model's stand-in: lines of text, or a failure.
class FakeStandard : public model_init::OcrModel {
 public:
  FakeStandard(std::vector<std::string> lines, bool fail) : lines_(std::move(lines)), fail_(fail) {}
  model_init::TextDetector& text_detector() override { throw std::logic_error("not used"); }
  std::vector<std::vector<model_init::OcrLine>> ocr(const std::vector<model_init::ImageArray>& img, bool,
                                                    bool) override {
    // Counted before the throw, so a failed call counts as one too.
    ++calls;
    EXPECT_EQ(img.size(), 1u);
    if (fail_) throw std::runtime_error("standard down");
    std::vector<model_init::OcrLine> out;
    // The loader takes only the text of a line; the other fields are filler.
    for (const auto& l : lines_) out.push_back(model_init::OcrLine{{}, l, 0.9});
    return {out};
  }
  std::atomic<int> calls{0};

 private:
  std::vector<std::string> lines_;
  bool fail_;
};

class ImageLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("DEVICE_MODE", "cpu", 1);
    picture_ = write_picture("photo.png", "Hello photo");
  }
  void TearDown() override {
    host::celery_app::reset_preloaded_ocr_model();
    model_init::set_atom_model_factories(nullptr, nullptr);
    unsetenv("DEVICE_MODE");
  }

  // A picture of a line of text, drawn by the PDF layer.
  std::string write_picture(const std::string& name, const std::string& text) {
    // A page 300 wide rendered at scale 2.0 gives a picture 600 wide, the width the metadata test
    // expects.
    auto doc = platform::pdf::Document::create();
    doc.add_page(300, 60);
    doc.draw_text(0, platform::pdf::Point{10, 40}, text, platform::pdf::StandardFont::kHelvetica, 24);
    auto png = platform::pdf::encode_png(doc.render(0, 2.0));
    const std::string path = (dir_.path() / name).string();
    // The stream is a temporary, so the file is closed when this statement ends and can be opened
    // by the loader.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                static_cast<std::streamsize>(png.size()));
    return path;
  }

  // The answer has one entry per picture: [["a", "b"]] is one picture with two lines, [[]] a
  // picture without text, [] no entry at all.
  void preload(Json answer, bool fail = false) {
    host::celery_app::set_preloaded_ocr_model(std::make_shared<FakePreloaded>(std::move(answer), fail));
  }
  std::shared_ptr<FakeStandard> standard(std::vector<std::string> lines, bool fail = false) {
    auto model = std::make_shared<FakeStandard>(std::move(lines), fail);
    // The factory's copy of the pointer keeps the model alive, and the test reads calls from the
    // same object. The argument checks pin the values the loader sets for the standard model.
    model_init::set_atom_model_factories([model](const model_init::OcrModelArgs& args) {
      EXPECT_EQ(args.lang, "ch");
      EXPECT_EQ(args.det_db_box_thresh, 0.6);
      EXPECT_EQ(args.det_db_unclip_ratio, 1.5);
      return model;
    }, nullptr);
    return model;
  }

  platform::os::TempDir dir_{"image-loader-"};
  std::string picture_;
};

// Keeps the order of iteration, so comparing the result checks the order of the keys as well as
// their names.
std::vector<std::string> keys_of(const Json& m) {
  std::vector<std::string> out;
  for (auto it = m.begin(); it != m.end(); ++it) out.push_back(it.key());
  return out;
}

}  // namespace

// Elements mode writes a record for the first empty line and stops there, so "third" does not
// appear in the second case; single mode skips empties and joins the rest. White space is kept in
// a join but is not enough alone: "real" and two spaces stay untrimmed, while two blank lines give
// empty tags. With OCR off there are no lines, hence no elements.
TEST_F(ImageLoaderTest, ModesShapeTheRecords) {
  struct Case {
    const char* what;
    Json lines;
    const char* mode;
    bool ocr;
    std::vector<std::string> contents;
    const char* doc_content;  // single mode
  } cases[] = {
      {"three lines, the second empty: single", {"first", "", "third"}, "single", true,
       {"<图片>first\nthird</图片>"}, "first\nthird"},
      {"three lines, the second empty: elements", {"first", "", "third"}, "elements", true, {"first", ""}, ""},
      {"white space only", {"  ", "\t"}, "single", true, {"<图片></图片>"}, ""},
      {"a line and a line of spaces, untrimmed", {"real", "  "}, "single", true, {"<图片>real\n  </图片>"},
       "real\n  "},
      {"numbers in their text form", {1, 2.5}, "elements", true, {"1", "2.5"}, ""},
      {"ocr off: single", {"never read"}, "single", false, {"<图片></图片>"}, ""},
      {"ocr off: elements", {"never read"}, "elements", false, {}, ""},
      {"another mode", {"read anyway"}, "paged", true, {}, ""},
  };
  for (const auto& c : cases) {
    // The outer list is the model's whole answer, and its entry 0 holds the lines of this picture.
    preload(Json::array({c.lines}));
    NorvaneImageLoader loader(picture_, c.mode, c.ocr);
    auto records = loader.load().value();
    std::vector<std::string> contents;
    for (const auto& r : records) contents.push_back(r.page_content);
    EXPECT_EQ(contents, c.contents) << c.what;
    if (std::string(c.mode) == "single") {
      // Single mode gives one record even without text, and the index below relies on it.
      ASSERT_EQ(records.size(), 1u);
      EXPECT_EQ(records[0].metadata["doc_content"], c.doc_content) << c.what;
      EXPECT_EQ(records[0].metadata["summary"], records[0].page_content) << c.what;
    }
  }
}

TEST_F(ImageLoaderTest, MetadataCarriesThePictureAndOwnIds) {
  preload(Json::array({Json::array({"a", "b", "c"})}));
  NorvaneImageLoader loader(picture_, "elements");
  auto records = loader.load().value();
  ASSERT_EQ(records.size(), 3u);
  std::set<std::string> ids;
  for (const auto& r : records) {
    EXPECT_EQ(keys_of(r.metadata), (std::vector<std::string>{"id", "data_type", "show_content", "path", "doc_content",
                                                               "doc_content_type", "summary", "image", "page_number"}));
    // The metadata with the image replaces the plain one, source included, as soon as the picture
    // has a width and a height.
    EXPECT_FALSE(r.metadata.contains("source"));
    ids.insert(r.metadata["id"].get<std::string>());
  }
  EXPECT_EQ(ids.size(), 3u);  // a store keyed by id keeps every line
  const auto jpeg = platform::text::base64_decode(records[0].metadata["image"][0].get<std::string>());
  auto attached = platform::image::Image::open(jpeg, "attached");
  EXPECT_EQ(attached.format(), "JPEG");
  EXPECT_EQ(attached.width(), 600);
  EXPECT_EQ(records[0].metadata["doc_content_type"], "image");
  EXPECT_EQ(records[0].metadata["page_number"], 1);
  auto again = loader.load().value();
  EXPECT_EQ(ids.count(again[0].metadata["id"].get<std::string>()), 0u);  // a new id per load()
}

// The standard model is asked when the preloaded road gives nullopt, as it does for no model, a
// null entry 0 or an exception. An empty answer is a result, so calls stays 0 and the content is a
// bare pair of tags. A failing standard model still gives a record, with its error in the log.
TEST_F(ImageLoaderTest, FallsBackFromThePreloadedToTheStandardModel) {
  struct Case {
    const char* what;
    std::optional<Json> preloaded;  // nullopt: no preloaded model
    bool preloaded_fails;
    bool standard_fails;
    std::string content;
    int standard_calls;
    std::vector<std::string> warnings, errors;
  } cases[] = {
      {"no preloaded model", std::nullopt, false, false, "<图片>std line</图片>", 1,
       {"无法获取预加载的OCR模型，回退到标准PaddleOCR"}, {}},
      {"entry 0 is none", Json::array({nullptr}), false, false, "<图片>std line</图片>", 1, {}, {}},
      {"an empty answer is final", Json::array(), false, false, "<图片></图片>", 0, {}, {}},
      {"the preloaded model fails", Json::array(), true, false, "<图片>std line</图片>", 1,
       {"使用预加载模型失败: boom，回退到标准PaddleOCR"}, {}},
      {"no preloaded model, failing standard model", std::nullopt, false, true, "<图片></图片>", 1,
       {"无法获取预加载的OCR模型，回退到标准PaddleOCR"}, {"标准PaddleOCR识别失败: standard down"}},
  };
  for (const auto& c : cases) {
    if (c.preloaded) preload(*c.preloaded, c.preloaded_fails);
    else host::celery_app::set_preloaded_ocr_model(nullptr);
    // A new model per case starts the count at 0, and it is installed even where the case expects
    // no call.
    auto model = standard({"std line"}, c.standard_fails);
    NorvaneImageLoader loader(picture_);
    // Started after construction, so only the lines of load() are compared.
    host::logging::Capture cap;
    auto records = loader.load().value();
    ASSERT_EQ(records.size(), 1u) << c.what;
    EXPECT_EQ(records[0].page_content, c.content) << c.what;
    EXPECT_EQ(model->calls.load(), c.standard_calls) << c.what;
    std::vector<std::string> warnings, errors;
    for (const auto& r : cap.records()) {
      if (r.level == host::logging::Level::warning) warnings.push_back(r.message);
      if (r.level == host::logging::Level::error) errors.push_back(r.message);
    }
    // Equality of the whole lists also rules out further warnings: the null entry case falls back
    // without one.
    EXPECT_EQ(warnings, c.warnings) << c.what;
    EXPECT_EQ(errors, c.errors) << c.what;
  }
}

// No fake is installed, so a real engine reads the drawn text; searching for one word tolerates
// differences in the rest.
TEST_F(ImageLoaderTest, TesseractReadsAPhotoThroughThePreloadedModel) {
  host::celery_app::reset_preloaded_ocr_model();
  auto records = NorvaneImageLoader(picture_).load().value();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_NE(records[0].page_content.find("Hello"), std::string::npos) << records[0].page_content;
  // And through the host's module loader, the default for picture files.
  auto [module, cls] = *host::module_loader::loader_for_extension(".jpeg");
  EXPECT_EQ(module, "community.document_loaders.norvane_image_loader");
  // The lookup went by .jpeg but the file is a PNG: the extension only chooses the class, and the
  // registered picture extensions lead to the same one.
  auto loader = host::module_loader::find_loader(module, cls)(picture_, Json{{"mode", "elements"}});
  EXPECT_FALSE(loader->load().value().empty());
}

TEST_F(ImageLoaderTest, BadPicturesGiveClearErrorsOrPlaceholders) {
  preload(Json::array({Json::array({"text"})}));
  const std::string text_file = (dir_.path() / "notes.png").string();
  std::ofstream(text_file) << "just some text";
  {
    host::logging::Capture cap;
    EXPECT_THROW(NorvaneImageLoader{text_file}, platform::image::ImageError);
    // Exactly one line: the error is not a size refusal, so no second open follows, and the
    // exception leaves the constructor before it logs the model directory.
    EXPECT_EQ(cap.messages(), (std::vector<std::string>{
                                  "打开图片失败: cannot identify image file '" + text_file + "'"}));
  }
  EXPECT_THROW(NorvaneImageLoader{(dir_.path() / "missing.jpg").string()}, platform::image::ImageError);

  // A truncated picture opens (its header is whole); OCR cannot read it and
  // encoding it for the record fails with a clear error.
  std::ifstream in(picture_, std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration.
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string cut = (dir_.path() / "cut.png").string();
  std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  NorvaneImageLoader truncated(cut);
  host::logging::Capture cap;
  // read_for_ocr turns the failure into nullopt on both OCR roads and load() goes on without text;
  // encoding the attachment then throws, and nothing in load() catches it.
  EXPECT_THROW(truncated.load(), platform::image::ImageError);
  EXPECT_TRUE(cap.contains("无法读取图像文件: " + cut));
}

TEST_F(ImageLoaderTest, HugePicturesAreReducedOrReplaced) {
  namespace t = il::testing;
  preload(Json::array({Json::array()}));
  // 200,000,000 pixels: refused by the first open, reopened under 200,000,000
  // (a small file), decoded straight into 1000 x 500.
  const std::string huge = (dir_.path() / "huge.png").string();
  t::write_flat_png(huge, 20000, 10000, 200);
  {
    host::logging::Capture cap;
    NorvaneImageLoader loader(huge);
    EXPECT_EQ(loader.img().width(), 1000);
    EXPECT_EQ(loader.img().height(), 500);
    const auto m = cap.messages();
    ASSERT_GE(m.size(), 9u);
    // rfind with position 0 asks whether the line starts with the text. 178,956,970 is twice the
    // 89,478,485 logged below as the limit, so the refusal comes at double that figure.
    EXPECT_EQ(m[0].rfind("图片过大，尝试调整PIL限制后重新打开: Image size (200000000 pixels) exceeds limit of 178956970", 0), 0u);
    EXPECT_EQ(m[1].rfind("文件大小: 0.", 0), 0u);  // under a megabyte
    EXPECT_EQ(m[2], "原始PIL像素限制: 89,478,485");
    EXPECT_EQ(m[3], "临时调整PIL像素限制为: 200,000,000");
    EXPECT_EQ(m[4], "图片实际尺寸: 20000 x 10000 = 200,000,000 像素");
    EXPECT_EQ(m[5], "像素密度: 190.73 MP");
    EXPECT_EQ(m[6], "图片尺寸过大，进行缩放处理");
    EXPECT_EQ(m[7], "将图片从 20000x10000 缩放为 1000x500");
    EXPECT_EQ(m[8], "恢复PIL像素限制为: 89,478,485");
    // OCR does not decode the full file, which one warning says (not an
    // error per OCR road: the picture opened); the record still carries the
    // reduced copy.
    auto records = loader.load().value();
    const auto said = cap.messages();
    // Both OCR roads call read_for_ocr, but a flag in the loader lets only the first one warn.
    EXPECT_EQ(std::count_if(said.begin(), said.end(),
                            [&](const std::string& line) {
                              return line.rfind("OCR does not read " + huge + ", too large to decode for OCR: Image size "
                                             "(200000000 pixels) exceeds limit of 178956970", 0) == 0;
                            }),
              1);
    EXPECT_FALSE(cap.contains("无法读取图像文件"));
    auto attached = platform::image::Image::open(
        platform::text::base64_decode(records[0].metadata["image"][0].get<std::string>()), "attached");
    EXPECT_EQ(attached.width(), 1000);
  }
  // The file's size picks the raised limit (sparse files: PNG decoders stop
  // at the end of the picture). Pixel data that cannot be decoded, or a
  // shorter side that comes out as 0, gives the placeholder.
  struct Case {
    std::uintmax_t size;
    std::uint32_t width, height;
    const char* limit;
  } cases[] = {
      {52'428'800, 20000, 10000, "200,000,000"},
      {104'857'600, 20000, 10000, "500,000,000"},
      {104'857'601, 20000, 10000, "1,000,000,000"},
      {1000, 200'000'000, 1, "200,000,000"},
  };
  // 52,428,800 bytes are exactly 50 MB and 104,857,600 exactly 100 MB, so both still fall in the
  // lower band; one byte more reaches 1,000,000,000. In the last case the new height is 1 * 1000 /
  // 200,000,000, cut to 0, and _resize_image throws.
  for (const auto& c : cases) {
    const std::string path = (dir_.path() / ("sized-" + std::to_string(c.size) + ".png")).string();
    t::write_flat_png(path, c.width, c.height, 0, /*broken=*/true);
    // The file is only enlarged, not cut: the tail is padding that changes file_size but not the
    // picture.
    if (std::filesystem::file_size(path) < c.size) std::filesystem::resize_file(path, c.size);
    host::logging::Capture cap;
    NorvaneImageLoader loader(path);
    EXPECT_TRUE(cap.contains(std::string("临时调整PIL像素限制为: ") + c.limit)) << c.size;
    EXPECT_TRUE(cap.contains("无法打开大图片: ")) << c.size;
    EXPECT_TRUE(cap.contains("无法打开原始图片，创建占位图片")) << c.size;
    EXPECT_EQ(loader.img().width(), 100);
    EXPECT_EQ(loader.img().mode(), "RGB");
  }
  // Still too large under the raised limit: the placeholder, the restore line first.
  const std::string bomb = (dir_.path() / "bomb.png").string();
  // 900,000,000 pixels exceed even double the 200,000,000 that a small file gets.
  t::write_flat_png(bomb, 30000, 30000, 0, /*broken=*/true);
  host::logging::Capture cap;
  NorvaneImageLoader loader(bomb);
  EXPECT_EQ(loader.img().width(), 100);
  const auto m = cap.messages();
  // Without this, m.size() - 4 could wrap round to a huge index.
  ASSERT_GE(m.size(), 4u);
  // Counted from the end, where the last line is the constructor's model directory. The restore
  // line precedes the error because its object is destroyed during unwinding, before the handler
  // runs.
  EXPECT_EQ(m[m.size() - 4], "恢复PIL像素限制为: 89,478,485");
  EXPECT_EQ(m[m.size() - 3].rfind("无法打开大图片: Image size (900000000 pixels)", 0), 0u);
  EXPECT_EQ(m[m.size() - 2], "无法打开原始图片，创建占位图片");
}

TEST_F(ImageLoaderTest, LargePicturesWithinTheLimitAreReadWithinABudget) {
  // 60,000,000 pixels open at once (under the limit) yet are never decoded
  // whole: the attachment is the reduced copy, OCR reads at most kOcrPixels.
  auto model = std::make_shared<FakePreloaded>(Json::array({Json::array({"big"})}));
  // Set directly instead of through preload(), as the size the model was given is read back below.
  host::celery_app::set_preloaded_ocr_model(model);
  const std::string big = (dir_.path() / "big.png").string();
  il::testing::write_flat_png(big, 12000, 5000, 200);
  host::logging::Capture cap;
  NorvaneImageLoader loader(big);
  EXPECT_EQ(loader.img().width(), 1000);
  EXPECT_EQ(loader.img().height(), 416);
  EXPECT_TRUE(cap.contains("图片尺寸过大，进行缩放处理"));
  const auto records = loader.load().value();
  EXPECT_EQ(records[0].page_content, "<图片>big</图片>");
  EXPECT_LE(static_cast<std::uint64_t>(model->width) * static_cast<std::uint64_t>(model->height),
            NorvaneImageLoader::kOcrPixels);
  // Wider than the 1000 of img(), which shows that OCR reads from the file and not from the
  // reduced copy.
  EXPECT_GT(model->width, 6000);
  // The two sides are truncated separately, so the ratio of 2.4 holds only nearly.
  EXPECT_NEAR(static_cast<double>(model->width) / model->height, 12000.0 / 5000.0, 0.01);
  // The leases taken for OCR and for encoding have been given back when load() returns.
  EXPECT_EQ(platform::image::PixelBudget::shared().held(), 0u);
}

TEST_F(ImageLoaderTest, ATruncatedJpegFailsWhenEncodedForTheRecord) {
  // Its codec would draw the missing half grey without a word.
  preload(Json::array({Json::array({"cut"})}));
  const std::string whole = platform::image::Image::open_file(picture_).convert("RGB").encode_jpeg(90);
  const std::string cut = (dir_.path() / "cut.jpg").string();
  std::ofstream(cut, std::ios::binary) << whole.substr(0, whole.size() / 2);
  // Opening succeeds on half a file; the loss shows only when the pixels are decoded.
  NorvaneImageLoader loader(cut);
  host::logging::Capture cap;
  try {
    loader.load();
    // Reached only if load() does not throw. The try block gives access to the whole message for
    // the comparison.
    FAIL();
  } catch (const platform::image::ImageError& e) {
    EXPECT_EQ(std::string(e.what()),
              "cannot decode JPEG image file '" + cut + "': the data stops before the end of the picture (truncated)");
  }
  EXPECT_TRUE(cap.contains("无法读取图像文件: " + cut));
}

TEST_F(ImageLoaderTest, OptionsFromTheHost) {
  preload(Json::array({Json::array()}));
  auto loader = il::loader_from_options(picture_, Json{{"ocr", 0}, {"max_image_size", 1500.9}, {"mode", "x"}});
  EXPECT_FALSE(loader->ocr());
  EXPECT_EQ(loader->max_image_size(), 1500);
  EXPECT_EQ(loader->mode(), "x");
  EXPECT_TRUE(il::loader_from_options(picture_, Json{{"ocr", "no"}})->ocr());
  EXPECT_EQ(loader->filename(), "photo");
  EXPECT_EQ(std::filesystem::path(loader->det_model_dir()).filename(), "PP-OCRv5_server_det_infer");
  EXPECT_THROW(il::loader_from_options(picture_, Json{{"mode", 3}}), std::invalid_argument);
  EXPECT_THROW(il::loader_from_options(picture_, Json{{"lang", nullptr}}), std::invalid_argument);
  EXPECT_THROW(il::loader_from_options(picture_, Json{{"max_image_size", "big"}}), std::invalid_argument);
}

// The 0 x 0 picture fails at the first open, and as that is no size refusal the constructor throws
// instead of giving a placeholder. The others keep the mode they were opened in; load() converts
// to RGB for the JPEG, which has no palette form.
TEST_F(ImageLoaderTest, UnusualPicturesLoadOrAreRefusedClearly) {
  namespace t = il::testing;
  preload(Json::array({Json::array({"line"})}));
  struct Case {
    const char* what;
    std::uint32_t width, height;
    t::PngKind kind;
    unsigned char level;
    const char* mode;  // as opened; nullptr: refused
  } cases[] = {
      {"16-bit grey", 40, 30, t::PngKind::grey16, 0x80, "L"},
      {"palette, transparent entry in use", 40, 30, t::PngKind::palette, 1, "P"},
      {"palette, opaque entry", 40, 30, t::PngKind::palette, 0, "P"},
      {"0 x 0", 0, 0, t::PngKind::grey8, 0, nullptr},
  };
  for (const auto& c : cases) {
    const std::string path = (dir_.path() / (std::string(c.what) + ".png")).string();
    t::write_flat_png(path, c.width, c.height, c.level, false, c.kind);
    if (!c.mode) {
      EXPECT_THROW(NorvaneImageLoader{path}, platform::image::ImageError) << c.what;
      continue;
    }
    NorvaneImageLoader loader(path);
    EXPECT_EQ(loader.img().mode(), c.mode) << c.what;
    auto records = loader.load().value();
    ASSERT_EQ(records.size(), 1u) << c.what;
    EXPECT_EQ(records[0].page_content, "<图片>line</图片>") << c.what;
    auto attached = platform::image::Image::open(
        platform::text::base64_decode(records[0].metadata["image"][0].get<std::string>()), "attached");
    EXPECT_EQ(attached.width(), 40) << c.what;
  }
}
