// Model analysis and document assembly with stand-in models: the stage
// contracts (languages, recognition counts, table HTML, parse mode) and the
// second OCR pass.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>

#include "community/document_loaders/pipeline_loader/model/sub_modules/ocr/ocr_process.hpp"
#include "community/document_loaders/pipeline_loader/process/pipeline_driver.hpp"

namespace community::document_loaders::pipeline_loader::process::pipeline_driver {
namespace {

namespace mi = model::sub_modules::model_init;
namespace pdf = platform::pdf;
using loader_configs::enums::CategoryId;

// Reads every crop as one line; answers `missing` results fewer than asked.
struct FakeOcr : mi::OcrModel {
  // Answers one result per image, in order, which keeps the detection count equal to the crop
  // count. The tests of short answers need this part to be right so that just the stage they
  // target fails.
  struct Detector : mi::TextDetector {
    std::function<void()> on_call;  // looks at the analysis as detection starts
    std::vector<mi::DetectionResult> batch_predict(const std::vector<ImageArray>& images, int) override {
      // The hook is optional: calling an empty std::function would throw std::bad_function_call,
      // and the second-pass tests leave it unset.
      if (on_call) on_call();
      std::vector<mi::DetectionResult> out;
      for (const auto& img : images) {
        // The line depends on the width alone: an image 380 pixels wide gets a box from x 50 to
        // 320 and from y 50 to 70.
        mi::DetectionResult r;
        // One line across the crop inside its 50-pixel frame.
        r.dt_boxes = std::vector<mi::Quad>{mi::Quad{mi::Point{50, 50}, mi::Point{double(img.width - 60), 50},
                                                    mi::Point{double(img.width - 60), 70}, mi::Point{50, 70}}};
        out.push_back(r);
      }
      return out;
    }
  } detector;
  // Number of results held back at the end of the list; 0 makes the reader answer for every crop.
  std::size_t missing = 0;
  std::vector<std::string>* langs_seen = nullptr;
  std::string lang;
  mi::TextDetector& text_detector() override { return detector; }
  // The language is written into the text, so a test can tell from "read-en" or "read-ch" which
  // model read a crop. The score has five decimals to make the rounding to 0.988 visible.
  std::vector<std::vector<mi::OcrLine>> ocr(const std::vector<ImageArray>& img, bool, bool) override {
    std::vector<std::vector<mi::OcrLine>> out;
    // Adding missing to i, rather than subtracting it from the size, avoids unsigned wrap-around:
    // with no images and missing at 1, 0 + 1 < 0 is false and nothing is read.
    for (std::size_t i = 0; i + missing < img.size(); ++i) out.push_back({mi::OcrLine{{}, "read-" + lang, 0.98765}});
    return out;
  }
};

struct FakeTable : mi::TableModel {
  std::string html;
  int* with_text = nullptr;  // counts the calls that came with a text layer
  mi::TableResult predict(const ImageArray&) override { return {html, {}, 0}; }
  // Counts the call only if the layer really carries text, then answers through predict, so the
  // HTML is the same with and without a text layer.
  mi::TableResult predict_with_text(const ImageArray& image, const mi::TableTextLayer& layer) override {
    if (with_text && layer.text) ++*with_text;
    return predict(image);
  }
};

// Gives every page of the batch a copy of the same items, so a test sets items once and finds them
// on each page. Both entry points note the images, and the text one also notes its first page.
struct FakeLayout : mi::LayoutModel {
  Json items;
  std::vector<int> text_layer_pages;  // first_page of each text-mode call
  // This is the caller's own vector, not a copy, which is how the detection hook can see pixels
  // being released. It may be read only while that vector is alive, that is, during the analysis.
  const std::vector<ImageArray>* pages_seen = nullptr;  // the page images of the last call
  std::vector<Json> batch_predict(const std::vector<ImageArray>& images, int) override {
    pages_seen = &images;
    return std::vector<Json>(images.size(), items);
  }
  std::vector<Json> batch_predict_text(const std::vector<ImageArray>& images, int batch_size,
                                       const platform::pdf::Document&, int first_page) override {
    text_layer_pages.push_back(first_page);
    // Going through the picture-only call sets pages_seen in text mode too; the detection hook
    // dereferences it in both modes.
    return batch_predict(images, batch_size);
  }
};

// Hands out one shared model whatever options are asked for, so a test can put its fakes into that
// model before the analysis. The call count shows whether a model was fetched at all.
struct FakeRegistry : model_registry::ModelRegistry {
  std::shared_ptr<mi::PipelineModel> model = std::make_shared<mi::PipelineModel>();
  int calls = 0;
  std::shared_ptr<mi::PipelineModel> get_model(bool, const std::optional<std::string>&, std::optional<bool>,
                                               std::optional<bool>) override {
    ++calls;
    return model;
  }
};

// Corners run from top left to top right, bottom right and bottom left. Index 1 is thus the top y
// and index 5 the bottom y, which the line counting further down relies on.
Json poly(double x0, double y0, double x1, double y1) { return Json::array({x0, y0, x1, y0, x1, y1, x0, y1}); }

// Sets up a two-page document, matching page images and fake models for analyze_with_model. The
// factories capture the fixture and read its fields when a model is built, so a test must set
// missing or table_html before its analysis builds one.
class AnalyzeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    layout = std::make_shared<FakeLayout>();
    registry.model->layout_model = layout;
    registry.model->apply_table = true;
    mi::set_atom_model_factories(
        [this](const mi::OcrModelArgs& a) {
          auto m = std::make_shared<FakeOcr>();
          // Copied at construction: changing the fixture's field later does not reach a model that
          // already exists.
          m->missing = missing;
          m->lang = a.lang.value_or("");
          m->detector.on_call = [this] {
            // Buckets are detected on several threads at once.
            const std::lock_guard lock(detection_mutex);
            // Adds up the pixel data still held by all pages of the batch. Two untouched pages
            // give 2 x 400 x 400 x 3 = 960000 bytes, and released ones give 0.
            std::size_t bytes = 0;
            for (const ImageArray& page : *layout->pages_seen) bytes += page.data.size();
            page_bytes_at_detection.push_back(bytes);
          };
          // Noted once per model built, not once per crop read.
          ocr_langs.push_back(m->lang);
          return m;
        },
        [this](const mi::TableModelArgs&) {
          auto t = std::make_shared<FakeTable>();
          t->html = table_html;
          return t;
        });
    doc = pdf::Document::create();
    doc.add_page(200, 200);
    doc.add_page(200, 200);
    // The images have twice the side of the 200-unit document pages, so region coordinates in
    // these tests are image pixels and not page units.
    pages = {ImageArray(400, 400, 3, 255), ImageArray(400, 400, 3, 255)};
  }
  // The factories hold a pointer to this fixture, so they must be removed before it is destroyed;
  // otherwise a later test could call into a dead object.
  void TearDown() override { mi::set_atom_model_factories(nullptr, nullptr); }

  std::shared_ptr<FakeLayout> layout;
  FakeRegistry registry;
  pdf::Document doc = pdf::Document::create();
  std::vector<ImageArray> pages;
  std::size_t missing = 0;
  std::string table_html = "<table><tr><td>x</td></tr></table>";
  std::vector<std::string> ocr_langs;
  std::mutex detection_mutex;
  std::vector<std::size_t> page_bytes_at_detection;  // pixels the batch's pages held when lines were sought
};

// An empty batch yields no result, and the call count of 0 shows that the return comes before the
// registry is asked.
TEST_F(AnalyzeTest, EmptyBatchFetchesNoModel) {
  EXPECT_FALSE(analyze_with_model("cpu", doc, registry, {}, 1, false, true).has_value());
  EXPECT_EQ(registry.calls, 0);
}

TEST_F(AnalyzeTest, GivenLanguageServesEveryPageAndLinesAreRead) {
  layout->items = Json::array({Json{{"category_id", 1}, {"poly", poly(20, 20, 300, 60)}, {"score", 1.0}}});
  auto r = analyze_with_model("cpu", doc, registry, pages, 1, false, true, std::string("en"), true, "ocr");
  ASSERT_TRUE(r);
  // A language given by the caller makes per-page languages needless, so the list stays empty
  // instead of repeating "en".
  EXPECT_TRUE(r->page_langs.empty());
  for (const auto& l : ocr_langs) EXPECT_EQ(l, "en");
  ASSERT_EQ(r->images_layout_res.size(), 2u);
  for (const Json& page : r->images_layout_res) {
    // One layout region plus the one line found in it. The line is appended after the region,
    // hence index 1, and its crop must be gone once the text is filled in.
    ASSERT_EQ(page.size(), 2u) << page;
    EXPECT_EQ(page[1]["category_id"], 15);
    EXPECT_EQ(page[1]["text"], "read-en");
    EXPECT_DOUBLE_EQ(page[1]["score"].get<double>(), 0.988);
    EXPECT_FALSE(page[1].contains("np_img"));
  }
  // The layout model's own items stay as they were.
  EXPECT_EQ(r->images_layout_original_res[0].size(), 1u);
}

TEST_F(AnalyzeTest, PictureRegionsAreSearchedForTextOnlyInOcrMode) {
  // A picture body (category 3) and a text block: a scan's picture may be
  // text the layout mistook, so OCR mode reads lines in it too.
  layout->items = Json::array({Json{{"category_id", 3}, {"poly", poly(20, 100, 300, 200)}, {"score", 1.0}},
                               Json{{"category_id", 1}, {"poly", poly(20, 20, 300, 60)}, {"score", 1.0}}});
  // Counts text lines lying wholly inside a vertical band. A line found at y 50 to 70 of a crop
  // with a 50-pixel frame lands at 100 to 120 for the picture and at 20 to 40 for the text block,
  // so the two bands cannot be confused.
  auto lines_in = [](const Json& page, double y0, double y1) {
    int n = 0;
    for (const Json& item : page)
      if (item["category_id"] == 15 && item["poly"][1].get<double>() >= y0 && item["poly"][5].get<double>() <= y1) ++n;
    return n;
  };
  auto ocr = analyze_with_model("cpu", doc, registry, pages, 1, false, true, std::string("en"), true, "ocr");
  ASSERT_TRUE(ocr);
  EXPECT_EQ(lines_in(ocr->images_layout_res[0], 100, 200), 1) << ocr->images_layout_res[0];
  EXPECT_EQ(lines_in(ocr->images_layout_res[0], 20, 60), 1);
  auto txt = analyze_with_model("cpu", doc, registry, pages, 1, false, true, std::string("en"), true, "txt");
  ASSERT_TRUE(txt);
  // The picture gets no line in text mode, while the text block below still gets its own, so the
  // difference comes from the region's category and not from detection being off.
  EXPECT_EQ(lines_in(txt->images_layout_res[0], 100, 200), 0) << txt->images_layout_res[0];
  EXPECT_EQ(lines_in(txt->images_layout_res[0], 20, 60), 1);
}

// Page images handed over: a scan's pages are read no more once their
// regions are cut, so their pixels are gone before any line is sought; text
// mode keeps them for its tables, which read the page again.
TEST_F(AnalyzeTest, AScansHandedOverPagesAreReleasedBeforeItsLinesAreSought) {
  layout->items = Json::array({Json{{"category_id", 1}, {"poly", poly(20, 20, 300, 60)}, {"score", 1.0}},
                               Json{{"category_id", 1}, {"poly", poly(20, 100, 300, 160)}, {"score", 1.0}}});
  for (const char* mode : {"ocr", "txt"}) {
    SCOPED_TRACE(mode);
    // Without the reset, the text-mode round would also check the zeros noted in the OCR round.
    page_bytes_at_detection.clear();
    // A copy is handed over because the move gives up its contents, and the second mode needs the
    // fixture's pages intact.
    std::vector<ImageArray> handed = pages;
    auto r = analyze_with_model("cpu", doc, registry, std::move(handed), 1, false, true, std::string("en"), true, mode);
    ASSERT_TRUE(r);
    // Guards the loop below, which would pass without checking anything if detection had never
    // run.
    ASSERT_FALSE(page_bytes_at_detection.empty());
    for (std::size_t bytes : page_bytes_at_detection)
      EXPECT_EQ(bytes == 0, std::string(mode) == "ocr") << bytes;
    // A scan's lines are read all the same (text mode reads them later).
    for (const Json& page : r->images_layout_res) {
      // Two regions and one line for each: indexes 0 and 1 are the regions, 2 and 3 the lines.
      ASSERT_EQ(page.size(), 4u) << page;
      if (std::string(mode) == "ocr") {
        EXPECT_EQ(page[3]["text"], "read-en");
      }
    }
  }
}

// No language is passed and the layout has no items, so the languages come from the analysis
// itself: one entry per page, in page order, with "en" for these pages without text.
TEST_F(AnalyzeTest, DetectedLanguagePerPageInTextMode) {
  auto r = analyze_with_model("cpu", doc, registry, pages, 1, false, true);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->page_langs, Json::array({"en", "en"}));
}

TEST_F(AnalyzeTest, FewerRecognitionResultsThanCropsNameBothCounts) {
  layout->items = Json::array({Json{{"category_id", 1}, {"poly", poly(20, 20, 300, 60)}, {"score", 1.0}}});
  // Two pages with one region each make two crops of the same language. Holding one result back
  // leaves 1 answer for 2 crops, the numbers the message must carry.
  missing = 1;
  try {
    analyze_with_model("cpu", doc, registry, pages, 1, false, true, std::string("en"), true, "ocr");
    // Reached only if the analysis returns normally. An exception of another type escapes the
    // handler and fails the test as well.
    FAIL() << "no error";
  } catch (const OcrCountError& e) {
    EXPECT_STREQ(e.what(), "ocr_res_list: 1, need_ocr_list: 2 for lang: en");
  }
}

TEST_F(AnalyzeTest, DetectorAnsweringFewerCanvasesIsAnError) {
  // Replaces only the detector and inherits the reader, so the shortfall arises at detection,
  // before any line could be recognised.
  struct ShortDetector : FakeOcr {
    struct D : mi::TextDetector {
      std::vector<mi::DetectionResult> batch_predict(const std::vector<ImageArray>&, int) override { return {}; }
    } d;
    mi::TextDetector& text_detector() override { return d; }
  };
  // The factory set in SetUp is replaced before the analysis, so the reader it builds carries the
  // short detector. Two regions give two crops against zero results.
  mi::set_atom_model_factories([](const mi::OcrModelArgs&) { return std::make_shared<ShortDetector>(); }, nullptr);
  layout->items = Json::array({Json{{"category_id", 1}, {"poly", poly(20, 20, 300, 60)}, {"score", 1.0}}});
  try {
    analyze_with_model("cpu", doc, registry, pages, 1, false, true, std::string("en"), true, "ocr");
    FAIL() << "no error";
  } catch (const OcrCountError& e) {
    EXPECT_STREQ(e.what(), "det_res_list: 0, crop_list: 2 for lang: en");
  }
}

TEST_F(AnalyzeTest, TableHtmlIsTheTableElement) {
  layout->items = Json::array({Json{{"category_id", 5}, {"poly", poly(20, 100, 300, 300)}, {"score", 1.0}}});
  // Pairs a model's raw answer with what may be stored. The stored text runs from the first
  // opening table tag to the last closing one, so the two-table case keeps the paragraph in
  // between. A closing tag ahead of the opening one, or a tag that merely starts with the same
  // letters, stores nothing.
  struct Case {
    std::string predicted;
    Json stored;  // null: no html
  };
  const Case cases[] = {
      {"<html><body><table><tr><td>a</td></tr></table></body></html>", "<table><tr><td>a</td></tr></table>"},
      {"<table border=\"1\"><tr><td>a</td></tr></table>", "<table border=\"1\"><tr><td>a</td></tr></table>"},
      {"<table>x</table><p>y</p><table>z</table>", "<table>x</table><p>y</p><table>z</table>"},
      {"</table> then <table>", nullptr},
      {"<tablet>no</tablet>", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    table_html = c.predicted;
    // Installed anew for each case, because that drops the models built earlier; a table model
    // left from the previous case would still answer with its old HTML.
    mi::set_atom_model_factories(nullptr, [this](const mi::TableModelArgs&) {
      auto t = std::make_shared<FakeTable>();
      t->html = table_html;
      return t;
    });
    auto r = analyze_with_model("cpu", doc, registry, pages, 1, false, true, std::string("en"));
    ASSERT_TRUE(r);
    const Json& item = r->images_layout_res[0][0];
    if (c.stored.is_null()) EXPECT_FALSE(item.contains("html")) << c.predicted;
    else EXPECT_EQ(item["html"], c.stored) << c.predicted;
    // A missing key reads as null on both sides, so this holds for the rejected cases too: the
    // layout model's own results gain the table HTML exactly when the page results do.
    EXPECT_EQ(r->images_layout_original_res[0][0].value("html", Json()), item.value("html", Json()));
  }
}

TEST_F(AnalyzeTest, TextModeHandsTheTextLayerToLayoutAndTables) {
  layout->items = Json::array({Json{{"category_id", 5}, {"poly", poly(20, 100, 300, 300)}, {"score", 1.0}}});
  int with_text = 0;
  mi::set_atom_model_factories(nullptr, [&](const mi::TableModelArgs&) {
    auto t = std::make_shared<FakeTable>();
    t->html = table_html;
    t->with_text = &with_text;
    return t;
  });
  // A text region read from the text layer is not searched for lines again.
  layout->items.push_back(
      Json{{"category_id", 1}, {"poly", poly(20, 20, 300, 60)}, {"score", 1.0}, {"text_layer", true}});
  // The second page of the document as a batch of its own.
  auto r = analyze_with_model("cpu", doc, registry, {pages[1]}, 1, false, true, std::string("en"), true, "txt", 1);
  ASSERT_TRUE(r);
  // Exactly one text-mode layout call, and its first page is the document index 1 although the
  // batch holds a single image at index 0.
  EXPECT_EQ(layout->text_layer_pages, std::vector<int>{1});
  EXPECT_EQ(with_text, 1);
  // Just the table and the text region: a line sought in the text region would have made it 3.
  EXPECT_EQ(r->images_layout_res[0].size(), 2u) << r->images_layout_res[0];
  // Pictures alone in OCR mode.
  ASSERT_TRUE(analyze_with_model("cpu", doc, registry, pages, 1, false, true, std::string("en"), true, "ocr"));
  // Both records are unchanged from the first run, so OCR mode took the picture-only calls for
  // layout and tables.
  EXPECT_EQ(layout->text_layer_pages, std::vector<int>{1});
  EXPECT_EQ(with_text, 1);
}

// Finds one formula per page; records how it was called.
struct FakeMfd : mi::MfdModel {
  std::vector<int> text_pages;  // first_page of each text-mode call
  // Item count of the first page's layout results as they stood when formula detection was called
  // in text mode.
  std::size_t layout_items = 0;
  std::vector<Json> batch_predict(const std::vector<ImageArray>& images, int) override {
    return std::vector<Json>(images.size(), Json::array({Json{{"category_id", 14}, {"poly", poly(10, 300, 90, 330)},
                                                              {"score", 0.9}}}));
  }
  std::vector<Json> batch_predict_text(const std::vector<ImageArray>& images, int batch_size, const pdf::Document&,
                                       int first_page, const Json& layout_res) override {
    text_pages.push_back(first_page);
    // Uses at(), so a call without any page in the layout results throws instead of reading past
    // the end.
    layout_items = layout_res.at(0).size();
    return batch_predict(images, batch_size);
  }
};

// Returns the detected formulas with a latex field added to each, keeping one list per page. The
// text-mode call goes through batch_predict, so batch_sizes grows in both modes while text_calls
// grows in text mode alone.
struct FakeMfr : mi::MfrModel {
  std::vector<int> batch_sizes;
  int text_calls = 0;
  std::vector<Json> batch_predict(const std::vector<Json>& mfd_res, const std::vector<ImageArray>&,
                                  int batch_size) override {
    batch_sizes.push_back(batch_size);
    std::vector<Json> out = mfd_res;
    for (Json& page : out)
      for (Json& item : page) item["latex"] = "x^{2}";
    return out;
  }
  std::vector<Json> batch_predict_text(const std::vector<Json>& mfd_res, const std::vector<ImageArray>& images,
                                       int batch_size, const pdf::Document&, int) override {
    ++text_calls;
    return batch_predict(mfd_res, images, batch_size);
  }
};

TEST_F(AnalyzeTest, FormulasFollowTheLayoutAndTextModeShowsTheTextLayer) {
  auto mfd = std::make_shared<FakeMfd>();
  auto mfr = std::make_shared<FakeMfr>();
  registry.model->mfd_model = mfd;
  registry.model->mfr_model = mfr;
  layout->items = Json::array({Json{{"category_id", 1}, {"poly", poly(20, 20, 300, 60)}, {"score", 1.0},
                                    {"text_layer", true}}});
  auto r = analyze_with_model("cpu", doc, registry, {pages[1]}, 2, true, false, std::string("en"), true, "txt", 1);
  ASSERT_TRUE(r);
  EXPECT_EQ(mfd->text_pages, std::vector<int>{1});
  EXPECT_EQ(mfd->layout_items, 1u);  // detection sees the layout's items
  EXPECT_EQ(mfr->text_calls, 1);
  EXPECT_EQ(mfr->batch_sizes, std::vector<int>{32});
  // The text region and the formula with its latex. The region is marked as read from the text
  // layer, so it adds no line, and the original results below keep the region alone.
  ASSERT_EQ(r->images_layout_res[0].size(), 2u);
  EXPECT_EQ(r->images_layout_res[0][1]["latex"], "x^{2}");
  EXPECT_EQ(r->images_layout_original_res[0].size(), 1u);
  // OCR mode: the page images alone.
  ASSERT_TRUE(analyze_with_model("cpu", doc, registry, pages, 1, true, false, std::string("en"), true, "ocr"));
  EXPECT_EQ(mfd->text_pages, std::vector<int>{1});
  EXPECT_EQ(mfr->text_calls, 1);
  // Formulas off: neither model is called.
  ASSERT_TRUE(analyze_with_model("cpu", doc, registry, pages, 1, false, false, std::string("en"), true, "ocr"));
  // One entry from the text-mode run and one from the OCR run; the run with formulas off adds
  // none.
  EXPECT_EQ(mfr->batch_sizes.size(), 2u);
}

TEST(ProcessTest, EquationRegionsNoFormulaReadStayAsPictures) {
  pdf::Document doc = pdf::Document::create();
  doc.add_page(200, 200);
  doc.draw_text(0, {20, 60}, "x = 1", pdf::StandardFont::kHelvetica, 12);
  // Box and polygon carry the same numbers, so page and layout coordinates agree and the expected
  // boxes can be read straight from the arguments.
  auto item = [](int category, double y0, double y1) {
    return Json{{"category_id", category}, {"poly", poly(10, y0, 190, y1)}, {"score", 0.9},
                {"bbox", Json::array({10, y0, 190, y1})}};
  };
  // One region the formula models read, one they did not (no text layer there).
  Json read_region = item(CategoryId::InterlineEquation_Layout, 40, 70);
  Json formula = item(CategoryId::InterlineEquation_YOLO, 45, 65);
  formula["latex"] = "x=1";
  // The outer array is the list of pages and the inner one the items of page 0. The formula at y
  // 45 to 65 lies inside the region at 40 to 70, while the region at 100 to 150 holds none.
  Json model_res = Json::array({Json::array({read_region, formula, item(CategoryId::InterlineEquation_Layout, 100, 150)})});
  auto [page, spans] = parse_page_core(model_res, doc, 0, "", "", "ocr", true);
  ASSERT_TRUE(spans);
  ASSERT_EQ(page["images"].size(), 1u) << page;
  EXPECT_EQ(page["images"][0]["bbox"], Json::array({10, 100, 190, 150}));
  ASSERT_EQ(page["interline_equations"].size(), 1u) << page;
  // The equation takes the box of the formula that was read, 45 to 65, not that of the layout
  // region around it.
  EXPECT_EQ(page["interline_equations"][0]["bbox"], Json::array({10, 45, 190, 65}));
  // With formulas off the regions are equation placeholders, as before.
  Json off = Json::array({Json::array({item(CategoryId::InterlineEquation_Layout, 100, 150)})});
  auto [page_off, unused] = parse_page_core(off, doc, 0, "", "", "ocr", false);
  EXPECT_TRUE(page_off["images"].empty()) << page_off;
}

// An uncaptioned picture region whose OCR lines cover more than a quarter
// of it is text the layout mis-marked (a contents page) only when the lines
// read as text; a map's or a chart's lines (lone names, marks read as
// letters, low confidence) leave it a picture however much they cover.
TEST(ProcessTest, UncaptionedPictureIsTextOnlyWhereItsLinesReadAsText) {
  pdf::Document doc = pdf::Document::create();
  doc.add_page(200, 200);
  auto item = [](int category, double x0, double y0, double x1, double y1) {
    return Json{{"category_id", category}, {"poly", poly(x0, y0, x1, y1)}, {"score", 1.0},
                {"bbox", Json::array({x0, y0, x1, y1})}};
  };
  struct Line {
    const char* text;
    double score;
  };
  // The flag says whether the region should turn into text. The last three cases each miss in a
  // different way: single words, stray marks, and readable words with scores under 0.5.
  struct Case {
    const char* what;
    std::vector<Line> lines;
    bool text;
  } cases[] = {
      {"contents", {{"1 Introduction to the system", 0.95}, {"2 Getting started", 0.93}, {"3 Using tiles", 0.9}}, true},
      {"Chinese contents", {{"第一章 引言", 0.9}, {"第二章 安装", 0.9}, {"第三章 使用", 0.9}}, true},
      {"lone names", {{"Darwin", 0.97}, {"Perth", 0.96}, {"Sydney", 0.95}}, false},
      {"marks", {{"» & Ss", 0.8}, {"~ = | a", 0.7}, {"«® 1", 0.75}}, false},
      {"low confidence", {{"the tiles of the map", 0.3}, {"are shaded here", 0.2}, {"in many greys", 0.35}}, false},
  };
  for (const Case& c : cases) {
    Json page = Json::array({item(CategoryId::ImageBody, 10, 10, 190, 100)});
    // Three lines of 160 by 20 at y 15, 40 and 65 cover 9600 of the region's 180 x 90 = 16200,
    // about 59 percent. Every case is thus well over the quarter, and only the lines' content can
    // decide.
    double y = 15;
    for (const Line& l : c.lines) {
      // Scores under 0.5 go in under the low-score category, so the 0.3, 0.2 and 0.35 lines reach
      // the page as a different kind of item from the others.
      Json line = item(l.score < 0.5 ? CategoryId::LowScoreText : CategoryId::OcrText, 20, y, 180, y + 20);
      line["text"] = l.text;
      line["score"] = l.score;
      page.push_back(std::move(line));
      y += 25;
    }
    Json model_res = Json::array({page});
    auto [record, spans] = parse_page_core(model_res, doc, 0, "", "", "ocr", false);
    // When the region is taken for text no image may remain; otherwise exactly one does.
    EXPECT_EQ(record["images"].size(), c.text ? 0u : 1u) << c.what << "\n" << record;
  }
}

// A page's layout results and spans before cleaning may go as soon as the
// page is assembled: the page records are the same either way.
TEST(ProcessTest, PagesAssembleAlikeWhetherOrNotTheirInputsAreKept) {
  pdf::Document doc = pdf::Document::create();
  Json model_res = Json::array();
  for (int p = 0; p < 3; ++p) {
    doc.add_page(200, 200);
    Json page = Json::array({Json{{"category_id", CategoryId::Title}, {"poly", poly(10, 10, 190, 30)}, {"score", 0.9}},
                             Json{{"category_id", CategoryId::Text}, {"poly", poly(10, 50, 190, 120)}, {"score", 0.9}}});
    // The first line, at y 12 to 27, falls in the title region and the other two, at 55 to 70 and
    // 80 to 95, in the text region. The page number in the title makes the three records differ,
    // so swapped pages would show.
    for (const auto& [text, y] : {std::pair{"Chapter " + std::to_string(p + 1), 12.0},
                                  std::pair{std::string("the first line of the page"), 55.0},
                                  std::pair{std::string("and its last line"), 80.0}}) {
      page.push_back(Json{{"category_id", CategoryId::OcrText}, {"poly", poly(12, y, 180, y + 15)},
                          {"score", 0.95}, {"text", text}});
    }
    model_res.push_back(std::move(page));
  }
  const ProcessResult kept = process(model_res, Json::array({"en", "en", "en"}), doc, 1.0, {}, "ocr", 0, std::nullopt,
                                     "out", true, std::nullopt, "cpu");
  // Same input as the call above; only the added trailing arguments differ, and they have the
  // inputs dropped.
  const ProcessResult let_go = process(model_res, Json::array({"en", "en", "en"}), doc, 1.0, {}, "ocr", 0,
                                       std::nullopt, "out", true, std::nullopt, "cpu", false, true, false);
  ASSERT_EQ(kept.pdf_info_list.size(), 3u);
  EXPECT_EQ(kept.pdf_info_list, let_go.pdf_info_list);
  EXPECT_EQ(kept.preprocessed_spans.size(), 3u);
  EXPECT_TRUE(let_go.preprocessed_spans.empty());
  // The list keeps its three entries and each is emptied in place, so page numbers still work as
  // indexes into it.
  ASSERT_EQ(let_go.model_res.size(), 3u);
  for (std::size_t p = 0; p < 3; ++p) {
    EXPECT_FALSE(kept.model_res[p].empty());
    EXPECT_TRUE(let_go.model_res[p].empty()) << p;
  }
  // Shows that the text really reached the paragraphs; two equally empty results would also pass
  // the comparison above.
  std::string paragraphs;
  for (const Json& page : kept.pdf_info_list) paragraphs += page["para_blocks"].dump();
  EXPECT_NE(paragraphs.find("and its last line"), std::string::npos) << kept.pdf_info_list;
}

TEST(ProcessTest, ParseModeIsCheckedBeforeAnyWork) {
  pdf::Document doc = pdf::Document::create();
  doc.add_page(100, 100);
  EXPECT_THROW(process(Json::array({Json::array()}), Json::array(), doc, 2.0, {}, "pdf"), ParseModeError);
  Json model_res = Json::array({Json::array({Json{{"category_id", 1}, {"poly", poly(1, 1, 5, 5)}}})});
  EXPECT_THROW(parse_page_core(model_res, doc, 0, "", "", "scan"), ParseModeError);
  // The region was given without a box, so its absence after the throw shows that the mode was
  // refused before the page's items were changed.
  EXPECT_FALSE(model_res[0][0].contains("bbox"));
}

// Makes a span still waiting to be read: empty content and a crop under np_img. The tests take the
// presence of that key as the sign that a span was not processed.
Json span_with_crop(const std::string& type) {
  return Json{{"type", type},
              {"bbox", Json::array({0, 0, 10, 10})},
              {"content", ""},
              {"np_img", model::sub_modules::ocr::ocr_process::np_img_from_pixels(ImageArray(4, 4, 3, 255))}};
}
Json block_of(const std::string& type, Json span) {
  return Json{{"type", type}, {"lines", Json::array({Json{{"bbox", Json::array({0, 0, 10, 10})}, {"spans", Json::array({std::move(span)})}}})}};
}

// Builds two pages with six crops: text, picture body, caption, table body and discarded text on
// page 0, and a title on page 1. Four of them are text-like; the picture body joins them only on
// request.
class SecondPassTest : public ::testing::Test {
 protected:
  // Installing the factory also forgets the models built before.
  void install() {
    mi::set_atom_model_factories(
        [this](const mi::OcrModelArgs& a) {
          auto m = std::make_shared<FakeOcr>();
          m->missing = missing;
          m->lang = a.lang.value_or("");
          return m;
        },
        nullptr);
  }
  void SetUp() override {
    install();
    Json picture = Json{{"type", "image"},
                        {"blocks", Json::array({block_of("image_body", span_with_crop("image")),
                                                block_of("image_caption", span_with_crop("text"))})}};
    Json table = Json{{"type", "table"}, {"blocks", Json::array({block_of("table_body", span_with_crop("table"))})}};
    page0 = Json{{"page_idx", 0},
                 {"preproc_blocks", Json::array({block_of("text", span_with_crop("text")), picture, table})},
                 {"discarded_blocks", Json::array({block_of("discarded", span_with_crop("text"))})}};
    page1 = Json{{"page_idx", 1}, {"preproc_blocks", Json::array({block_of("title", span_with_crop("text"))})},
                 {"discarded_blocks", Json::array()}};
  }
  void TearDown() override { mi::set_atom_model_factories(nullptr, nullptr); }
  // Builds a fresh copy on each call, so a pass that fills in spans in place leaves the fixture's
  // pages ready for another run.
  Json dict() const { return Json{{"page_0", page0}, {"page_1", page1}}; }
  // Returns a reference into the block passed in, so the dictionary it came from has to outlive
  // the result.
  static const Json& span(const Json& block) { return block["lines"][0]["spans"][0]; }
  Json page0, page1;
  std::size_t missing = 0;
};

TEST_F(SecondPassTest, TextLikeCropsByPageLanguageAndPicturesWhenAsked) {
  Json d = dict();
  // One language is given for two pages and no overall one, which lets a single call cover both
  // the per-page choice and the fallback.
  second_pass_ocr(d, Json::array({"en"}), std::nullopt, "cpu", true);
  const Json& p0 = d["page_0"]["preproc_blocks"];
  EXPECT_EQ(span(p0[0])["content"], "read-en");
  EXPECT_DOUBLE_EQ(span(p0[0])["score"].get<double>(), 0.988);
  EXPECT_EQ(span(p0[0])["page_index"], 0);
  EXPECT_EQ(span(p0[1]["blocks"][1])["content"], "read-en");      // caption
  EXPECT_EQ(span(p0[1]["blocks"][0])["content"], "read-en");      // picture body
  // A picture body gets the fixed score 1, not the reader's 0.988, though its text comes from the
  // same reader.
  EXPECT_EQ(span(p0[1]["blocks"][0])["score"], 1);
  EXPECT_TRUE(span(p0[2]["blocks"][0]).contains("np_img"));       // table body untouched
  EXPECT_EQ(span(d["page_0"]["discarded_blocks"][0])["content"], "read-en");
  // Page 1 lies beyond page_langs and no language is given: "ch".
  EXPECT_EQ(span(d["page_1"]["preproc_blocks"][0])["content"], "read-ch");
}

TEST_F(SecondPassTest, PicturesStayWithoutFigureOcrAndCountsAreChecked) {
  Json d = dict();
  second_pass_ocr(d, Json::array(), std::string("en"), "cpu", false);
  const Json& body = span(d["page_0"]["preproc_blocks"][1]["blocks"][0]);
  EXPECT_TRUE(body.contains("np_img"));
  EXPECT_FALSE(body.contains("page_index"));
  missing = 1;
  // The model built by the first pass copied missing as 0; installing again forces a new one that
  // holds a result back.
  install();
  Json again = dict();
  try {
    second_pass_ocr(again, Json::array(), std::string("en"), "cpu", false);
    FAIL() << "no error";
  } catch (const OcrCountError& e) {
    // The four text-like crops, counted over both pages, against three answers. Picture and table
    // bodies are not in the count.
    EXPECT_STREQ(e.what(), "ocr_res_list: 3, indices: 4");
  }
  // Nothing was written, so every crop is still there to read again.
  EXPECT_TRUE(span(again["page_0"]["preproc_blocks"][0]).contains("np_img"));
  EXPECT_EQ(span(again["page_0"]["preproc_blocks"][0])["content"], "");
}

TEST(ProcessGroupsTest, NumbersGroupsAndSetsAsideUncaptionedPictures) {
  Json groups = Json::array(
      {Json{{"image_body", {{"bbox", {0, 0, 1, 1}}}}, {"image_caption_list", Json::array({Json{{"bbox", {0, 1, 1, 2}}}})},
            {"image_footnote_list", Json::array()}},
       Json{{"image_body", {{"bbox", {0, 3, 1, 4}}}}, {"image_caption_list", Json::array()}, {"image_footnote_list", Json::array()}}});
  // The last list holds bodies without a caption, which may turn out to be text, and is kept apart
  // from the accepted bodies.
  auto [bodies, captions, footnotes, maybe_text] = process_groups(groups, "image_body", "image_caption_list", "image_footnote_list");
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(bodies[0]["group_id"], 0);
  EXPECT_EQ(captions[0]["group_id"], 0);
  EXPECT_TRUE(footnotes.empty());
  ASSERT_EQ(maybe_text.size(), 1u);
  // Its number is still 1, its place in the input, so numbering comes before the split and leaves
  // a gap among the accepted groups.
  EXPECT_EQ(maybe_text[0]["group_id"], 1);
}

TEST(Round2Test, ShortestFormWithOneDecimal) {
  EXPECT_EQ(round2(0.0), "0.0");
  EXPECT_EQ(round2(0.504), "0.5");
  EXPECT_EQ(round2(2.0), "2.0");
  EXPECT_EQ(round2(12.344), "12.34");
}

}  // namespace
}  // namespace community::document_loaders::pipeline_loader::process::pipeline_driver
