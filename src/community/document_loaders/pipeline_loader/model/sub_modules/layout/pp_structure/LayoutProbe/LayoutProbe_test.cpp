// The layout probe tool with a scripted fake detector.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

#include "community/document_loaders/pipeline_loader/model/sub_modules/layout/pp_structure/LayoutProbe.hpp"
#include "community/document_loaders/pipeline_loader/model/sub_modules/layout/seal_layout.hpp"
#include "platform/image/image_testing.hpp"
#include "platform/os/os.hpp"

namespace probe = community::document_loaders::pipeline_loader::model::sub_modules::layout::pp_structure::LayoutProbe;
namespace model_init = community::document_loaders::pipeline_loader::model::sub_modules::model_init;
namespace fs = std::filesystem;
namespace seal_layout = community::document_loaders::pipeline_loader::model::sub_modules::layout::seal_layout;
using probe::Json;

namespace {

// Answers each call with the next scripted page of items (an empty page once
// the script is used up); a script entry "throw" makes that call fail.
class ScriptedLayout : public model_init::LayoutModel {
 public:
  explicit ScriptedLayout(std::vector<Json> script) : script_(std::move(script)) {}
  // The script advances once per image, not per call, so a batch of two uses up two entries.
  std::vector<Json> batch_predict(const std::vector<model_init::ImageArray>& images, int) override {
    std::vector<Json> out;
    for (std::size_t i = 0; i < images.size(); ++i) {
      // Recorded before a scripted failure can throw, so the sizes of failing pages are kept as
      // well.
      sizes.push_back({images[i].width, images[i].height});
      Json page = calls_ < script_.size() ? script_[calls_] : Json::array();
      // Moves on before the throw, so the call after a failure gets the next entry.
      ++calls_;
      if (page == "throw") throw model_init::ModelError("scripted failure");
      out.push_back(page);
    }
    return out;
  }
  // Width and height of each image received, public so that tests can check the size a page was
  // rendered at.
  std::vector<std::pair<int, int>> sizes;

 private:
  std::vector<Json> script_;
  std::size_t calls_ = 0;
};

// Lists the corners as top-left, top-right, bottom-right, bottom-left, from which the detector
// gets the same box back. Carrying both label and class id, the item skips the lookup by category.
Json det(const std::string& label, int cls_id, double score, double x1, double y1, double x2, double y2) {
  return Json{{"label", label}, {"cls_id", cls_id}, {"score", score},
              {"poly", Json::array({x1, y1, x2, y1, x2, y2, x1, y2})}};
}

// A probe over a scripted model with its own temporary input and output folders. Member order
// counts: dir must be built before the paths derived from it, and out must outlive the tool that
// writes to it.
struct ProbeRun {
  platform::os::TempDir dir{"layout-probe-"};
  fs::path input = dir.path() / "in";
  fs::path output = dir.path() / "out";
  std::ostringstream out;
  std::shared_ptr<ScriptedLayout> model;
  std::unique_ptr<probe::Probe> tool;
  explicit ProbeRun(std::vector<Json> script) {
    fs::create_directories(input);
    fs::create_directories(output);
    model = std::make_shared<ScriptedLayout>(std::move(script));
    // The x86 table is fixed here whatever machine runs the tests, so scripted seals need class id
    // 15 to match.
    tool = std::make_unique<probe::Probe>(std::make_shared<probe::Detector>(model),
                                          probe::get_element_configs_by_architecture("x86_64"), output, out);
  }
  fs::path white_png(const std::string& name, int w = 200, int h = 120) {
    const fs::path p = input / name;
    // PixelArray takes the height first. A purely white picture lets all_white reveal any mark
    // drawn on it, and the swap of red and blue leaves it unchanged.
    EXPECT_TRUE(probe::write_png(platform::image::PixelArray(h, w, 3, 255), p));
    return p;
  }
};

// Settings of an x86 machine whose project, input and output lie in `base`.
probe::Settings settings_in(const fs::path& base) {
  probe::Settings s;
  s.architecture = "x86_64";
  s.project_base = base.string();
  s.input_dir = base / "in";
  s.output_dir = base / "out";
  return s;
}

bool all_white(const fs::path& png) {
  const auto a = platform::image::Image::open_file(png).convert("RGB").to_array();
  // Checks each channel value separately, so even a coloured pixel with one full channel is
  // noticed.
  for (auto v : a.data) {
    if (v != 255) return false;
  }
  return true;
}

}  // namespace

TEST(LayoutProbeTable, SelectionKeepsTableOrder) {
  const auto table = probe::get_element_configs_by_architecture("x86_64");
  auto keys = [](const probe::ElementConfigs& c) {
    std::vector<std::string> out;
    for (const auto& r : c) out.push_back(r.label);
    return out;
  };
  EXPECT_EQ(keys(probe::get_element_configs(table, std::nullopt)),
            (std::vector<std::string>{"image", "seal", "text", "title", "list", "table"}));
  // A repeated name gives one row, and the table's order wins over the order asked for.
  EXPECT_EQ(keys(probe::get_element_configs(table, std::vector<std::string>{"table", "image", "table"})),
            (std::vector<std::string>{"image", "table"}));
  // An empty list selects nothing, unlike the missing list above, which selects everything.
  EXPECT_TRUE(probe::get_element_configs(table, std::vector<std::string>{}).empty());
  EXPECT_TRUE(probe::get_element_configs(table, std::vector<std::string>{"stamp"}).empty());
  // Index 1 is the seal row, the only one whose class id depends on the architecture.
  EXPECT_EQ(table[1].cls_id, 15);
  EXPECT_EQ(probe::get_element_configs_by_architecture("aarch64")[1].cls_id, 16);
  EXPECT_EQ(probe::model_name_for("aarch64"), "PP-DocLayout-L");
  EXPECT_EQ(probe::model_name_for("arm64"), "PP-DocLayout_plus-L");
  EXPECT_EQ(probe::model_dir_for("/base", "M"),
            "/base/community/document_loaders/pipeline_loader/resources/models/Layout/PP-Structure/M_infer");
}

TEST(LayoutProbeOverlap, RatioAndFilter) {
  const std::vector<std::pair<std::pair<probe::Box, probe::Box>, double>> ratios = {
      {{{0, 0, 10, 10}, {0, 0, 10, 10}}, 1.0}, {{{2, 2, 4, 4}, {0, 0, 10, 10}}, 1.0},
      {{{0, 0, 10, 10}, {5, 0, 15, 10}}, 0.5}, {{{0, 0, 10, 10}, {10, 0, 20, 10}}, 0.0},
      {{{3, 0, 3, 10}, {0, 0, 10, 10}}, 0.0}};
  for (const auto& [boxes, want] : ratios) {
    EXPECT_DOUBLE_EQ(probe::calculate_overlap_ratio(boxes.first, boxes.second), want);
    // Swapping the boxes must not change the ratio, since the filter compares them in score order,
    // not by size.
    EXPECT_DOUBLE_EQ(probe::calculate_overlap_ratio(boxes.second, boxes.first), want);
  }
  auto run = [](std::vector<probe::Detection> dets) {
    std::vector<probe::DetectedElement> in;
    // The config pointer stays null because the filter reads only the boxes. Each box pointer is
    // filled in by the next loop and points into dets, which lives until the lambda returns.
    for (const auto& d : dets) in.push_back({d.label, nullptr, nullptr});
    for (std::size_t i = 0; i < dets.size(); ++i) in[i].box = &dets[i];
    std::string kept;
    // Joining the labels checks in one string both which elements stay and in what order.
    for (const auto& e : probe::filter_overlapping_elements(in)) kept += e.box->label;
    return kept;
  };
  // Exactly 0.4 is no overlap: both stay, in score order.
  EXPECT_EQ(run({{"B", 0, 0.5, {6, 0, 16, 10}}, {"A", 0, 0.9, {0, 0, 10, 10}}}), "AB");
  // The larger box wins whatever the scores; equal areas: the higher score.
  EXPECT_EQ(run({{"A", 0, 0.9, {0, 0, 10, 10}}, {"B", 0, 0.5, {0, 0, 20, 10}}}), "B");
  // The areas are equal and the ratio is 90 / 100 = 0.9, so the higher score decides.
  EXPECT_EQ(run({{"A", 0, 0.5, {0, 0, 10, 10}}, {"B", 0, 0.9, {1, 0, 11, 10}}}), "B");
  // C takes out both A and B; in the second case B blocks C after C took out A.
  EXPECT_EQ(run({{"A", 0, 0.9, {0, 0, 10, 10}}, {"B", 0, 0.8, {12, 0, 17, 10}}, {"C", 0, 0.7, {4, 0, 24, 10}}}), "C");
  // C has area 200. It shares 60 of A's 100, ratio 0.6, and takes A out; then it shares 120 of its
  // own 200 with B, again 0.6, but B's 300 is larger. A does not come back, so only B stays.
  EXPECT_EQ(run({{"A", 0, 0.9, {0, 0, 10, 10}}, {"B", 0, 0.8, {12, 0, 42, 10}}, {"C", 0, 0.7, {4, 0, 24, 10}}}), "B");
}

TEST(LayoutProbeImage, MarksCountsAndCropsFromAnUnmarkedCopy) {
  // An image box first (score 0.9), a seal crossing its corner, and a second
  // seal inside the first (filtered, but counted); a title is not wanted.
  ProbeRun r(std::vector<Json>{Json::array({det("image", 1, 0.9, 10, 10, 60, 60), det("seal", 15, 0.8, 40.7, 40.2, 90.9, 90.99),
                      det("seal", 15, 0.35, 50, 50, 70, 70), det("title", 2, 0.95, 100, 5, 190, 30),
                      det("seal", 16, 0.99, 0, 0, 5, 5)})});
  const fs::path img = r.white_png("scan.png");
  // The image and the first seal share about 382 of 2500, a ratio near 0.15, so both stay. The
  // second seal lies wholly inside the first, ratio 1.0, and being smaller it is dropped.
  EXPECT_TRUE(r.tool->process_image_file(img.string(), std::vector<std::string>{"image", "seal"}));
  const std::string log = r.out.str();
  EXPECT_NE(log.find("  正在处理图片文件: scan.png\n    将识别以下元素类型: ['image', 'seal']\n"), std::string::npos) << log;
  EXPECT_NE(log.find("      检测到图片 1: 位置 [10.0, 10.0, 60.0, 60.0], 置信度 0.900\n"), std::string::npos) << log;
  // The seal is number 2 because numbering runs over all kept elements and the image scored
  // higher. The log shows the coordinates before they are cut to whole pixels.
  EXPECT_NE(log.find("      检测到印章 2: 位置 [40.7, 40.2, 90.9, 90.99], 置信度 0.800\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("检测到印章 3"), std::string::npos) << log;
  // Two seals are counted though only one is marked, because counting comes before the overlap
  // filter. The seal with class id 16 is in neither number.
  EXPECT_NE(log.find("    检测结果统计:\n      图片: 1 个\n      印章: 2 个\n      标记后的图片已保存到: "), std::string::npos)
      << log;
  EXPECT_TRUE(fs::exists(r.output / "scan.png_marked.png"));
  const fs::path crops = r.output / "scan.png_crops";
  EXPECT_TRUE(fs::exists(crops / "image_1_0.900.png"));
  ASSERT_TRUE(fs::exists(crops / "seal_2_0.800.png"));
  // The seal's crop overlaps the image's outline but shows no mark.
  EXPECT_TRUE(all_white(crops / "seal_2_0.800.png"));
  EXPECT_FALSE(all_white(r.output / "scan.png_marked.png"));
  const auto crop = platform::image::Image::open_file(crops / "seal_2_0.800.png");
  // 40.7 to 90.9 is cut to 40 to 90, so 50 pixels; the height goes from 40.2 and 90.99 to the same
  // 50.
  EXPECT_EQ(crop.width(), 50);
  EXPECT_EQ(crop.height(), 50);
}

TEST(LayoutProbeImage, NothingFoundAndNamesKeepTheExtension) {
  ProbeRun r(std::vector<Json>{Json::array(), Json::array({det("seal", 15, 0.9, 1, 1, 20, 20)})});
  const fs::path a = r.white_png("a.png");
  // The two names differ only in case, so this needs a file system that tells them apart.
  const fs::path b = r.white_png("a.PNG");
  // The first scripted page is empty: false is returned, and the check below shows that no marked
  // picture was written.
  EXPECT_FALSE(r.tool->process_image_file(a.string(), std::vector<std::string>{"seal"}, false));
  EXPECT_NE(r.out.str().find("      未找到任何配置的元素类型\n"), std::string::npos);
  EXPECT_TRUE(r.tool->process_image_file(b.string(), std::vector<std::string>{"seal"}, false));
  EXPECT_FALSE(fs::exists(r.output / "a.png_marked.png"));
  EXPECT_TRUE(fs::exists(r.output / "a.PNG_marked.png"));
  // With crops switched off, not even the empty crops folder is made.
  EXPECT_FALSE(fs::exists(r.output / "a.png_crops"));
  // A file that is no picture: the guard's line, the run goes on.
  std::ofstream(r.input / "bad.png") << "not a picture";
  // Reading the file fails before the scripted model is asked, so the error comes from the picture
  // decoder.
  EXPECT_FALSE(r.tool->process_image_file((r.input / "bad.png").string()));
  EXPECT_NE(r.out.str().find("    处理图片文件 " + (r.input / "bad.png").string() + " 时出错: "), std::string::npos);
}

TEST(LayoutProbePdf, PagesFindingsAndDetectorErrors) {
  // Page 1 finds nothing, page 2 a seal, page 3's detection fails.
  ProbeRun r(std::vector<Json>{Json::array(), Json::array({det("seal", 15, 0.9, 100, 100, 300, 300)}), Json("throw")});
  const fs::path pdf = r.input / "doc.pdf";
  fs::copy_file(std::string(NORVANE_FIXTURES_DIR) + "/pdf/tables.pdf", pdf);
  // One page with findings is enough for true, even though page 3 fails.
  EXPECT_TRUE(r.tool->process_pdf_file(pdf.string(), std::vector<std::string>{"seal"}));
  const std::string log = r.out.str();
  EXPECT_NE(log.find("    PDF页数: 3\n"), std::string::npos) << log;
  EXPECT_NE(log.find("        第 1 页未找到任何配置的元素类型\n"), std::string::npos) << log;
  EXPECT_NE(log.find("      第 2 页检测结果统计:\n        印章: 1 个\n"), std::string::npos) << log;
  // The text after the colon is the exception's own message, passed on by the guard around each
  // page.
  EXPECT_NE(log.find("      处理第 3 页时出错: scripted failure\n"), std::string::npos) << log;
  EXPECT_NE(log.find("    PDF处理完成，成功处理 1 页\n"), std::string::npos) << log;
  const fs::path folder = r.output / "doc.pdf";
  EXPECT_TRUE(fs::exists(folder / "page_2_marked.png"));
  // A page without findings gets no marked picture.
  EXPECT_FALSE(fs::exists(folder / "page_1_marked.png"));
  // The page prefix comes first, then type, number and score; the number starts at 1 again on each
  // page.
  EXPECT_TRUE(fs::exists(folder / "crops" / "page_2_seal_1_0.900.png"));
  // The pages handed to the detector lie in a private folder, so no temporary name may show up in
  // the output, not even for the failed page.
  for (int n = 1; n <= 3; ++n) EXPECT_FALSE(fs::exists(folder / ("page_" + std::to_string(n) + "_temp.png")));
  // Pages are rendered at twice their size in points.
  ASSERT_FALSE(r.model->sizes.empty());
  // first is the width: over 1000 pixels at scale 2 means a page more than 500 points wide.
  EXPECT_GT(r.model->sizes[0].first, 1000);
}

TEST(LayoutProbeFiles, SearchOrderAndBrokenFiles) {
  // With an empty script each picture comes back with no findings, as only the search and the
  // order matter here.
  ProbeRun r(std::vector<Json>{});
  r.white_png("b.jpg");
  r.white_png("a.png");
  r.white_png("c.Png");  // mixed case: not found
  r.white_png("d.tiff");
  // The upper-case extension tests both the second search and the branch that must still treat the
  // file as a PDF.
  std::ofstream(r.input / "e.PDF") << "%PDF-1.4 broken";
  r.tool->process_files(r.input, std::vector<std::string>{"seal"});
  const std::string log = r.out.str();
  // Three pictures and one PDF: c.Png matches neither the lower-case nor the upper-case search.
  EXPECT_NE(log.find("找到 4 个文件需要处理\n图片文件: 3 个\nPDF文件: 1 个\n"), std::string::npos) << log;
  const auto a = log.find("正在处理文件: a.png"), b = log.find("正在处理文件: b.jpg");
  const auto d = log.find("正在处理文件: d.tiff"), e = log.find("正在处理文件: e.PDF");
  // The order follows the list of extensions, .png before .jpg before .tiff, with the PDFs last.
  EXPECT_TRUE(a < b && b < d && d < e) << log;
  EXPECT_NE(log.find("    处理PDF文件 " + (r.input / "e.PDF").string() + " 时出错: "), std::string::npos) << log;
  EXPECT_NE(log.find("\n所有文件处理完成！结果保存在: " + r.output.string()), std::string::npos);

  ProbeRun empty(std::vector<Json>{});
  // A folder that does not exist counts as one without files and raises no error.
  empty.tool->process_files(empty.dir.path() / "missing");
  EXPECT_NE(empty.out.str().find("找到 0 个文件需要处理\n图片文件: 0 个\nPDF文件: 0 个\n"), std::string::npos);
}

TEST(LayoutProbeStartup, MissingModelFolderStops) {
  platform::os::TempDir dir("layout-probe-");
  const probe::Settings s = settings_in(dir.path());
  std::ostringstream out, err;
  // The built-in detector is not asked for and the temporary project has no model folder, so the
  // run stops at that check.
  EXPECT_EQ(probe::run(s, out, err), 1);
  EXPECT_NE(err.str().find(probe::model_dir_for(s.project_base, "PP-DocLayout_plus-L")), std::string::npos);
  EXPECT_NE(out.str().find("检测到系统架构: x86_64\n使用x86架构的布局检测模型\n"), std::string::npos);
  // The start was refused before the output folder would have been created.
  EXPECT_FALSE(fs::exists(s.output_dir));
}

namespace {

// Opening follows links, but the tests call this on the link targets themselves, to see whether
// their content has changed.
std::string read_all(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

TEST(LayoutProbeLinks, PlantedLinksAreNeverFollowedOrRemoved) {
  // Page 1 finds a seal; its marked copy's name is a planted link, and so is
  // the old temporary name of page 1.
  ProbeRun r(std::vector<Json>{Json::array({det("seal", 15, 0.9, 100, 100, 300, 300)})});
  const fs::path pdf = r.input / "doc.pdf";
  fs::copy_file(std::string(NORVANE_FIXTURES_DIR) + "/pdf/tables.pdf", pdf);
  const fs::path victim = r.dir.path() / "victim.txt", other = r.dir.path() / "other.txt";
  std::ofstream(victim) << "keep me";
  std::ofstream(other) << "keep me too";
  const fs::path folder = r.output / "doc.pdf";
  // Made in advance so the links can be planted; the tool accepts an output folder that already
  // exists.
  fs::create_directories(folder);
  fs::create_symlink(victim, folder / "page_1_temp.png");
  fs::create_symlink(other, folder / "page_1_marked.png");
  // The result is not checked: page 1 fails on its marked copy and the other pages find nothing,
  // as the script has one entry.
  r.tool->process_pdf_file(pdf.string(), std::vector<std::string>{"seal"});
  EXPECT_EQ(read_all(victim), "keep me");
  EXPECT_EQ(read_all(other), "keep me too");
  // The links must still be links: neither replaced by a picture nor cleared away as leftovers.
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(folder / "page_1_temp.png")));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(folder / "page_1_marked.png")));
  // The refused write surfaces as an error on page 1, not as a picture reported as saved.
  EXPECT_NE(r.out.str().find("cannot write " + (folder / "page_1_marked.png").string()), std::string::npos)
      << r.out.str();

  // A file's output folder that is a link to elsewhere is refused whole.
  const fs::path elsewhere = r.dir.path() / "elsewhere";
  fs::create_directories(elsewhere);
  // remove_all deletes the links in the folder and not the files they point to.
  fs::remove_all(folder);
  fs::create_symlink(elsewhere, folder);
  // Here the folder itself is refused before any page is processed, so the whole document fails.
  EXPECT_FALSE(r.tool->process_pdf_file(pdf.string(), std::vector<std::string>{"seal"}));
  EXPECT_NE(r.out.str().find("is a symbolic link"), std::string::npos);
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST(LayoutProbeLinks, AnOutputFolderThatIsALinkIsRefusedAtStart) {
  platform::os::TempDir dir("layout-probe-");
  const fs::path elsewhere = dir.path() / "elsewhere";
  fs::create_directories(elsewhere);
  probe::Settings s;
  s.architecture = "x86_64";
  s.project_base = dir.path().string();
  s.input_dir = dir.path() / "in";
  s.output_dir = dir.path() / "out";
  // Needed to get past the model folder checks, which would otherwise return 1 before the link is
  // looked at.
  s.builtin_detector = true;
  fs::create_symlink(elsewhere, s.output_dir);
  std::ostringstream out, err;
  EXPECT_EQ(probe::run(s, out, err), 1);
  EXPECT_NE(err.str().find("the output folder " + s.output_dir.string() + " is a symbolic link"), std::string::npos)
      << err.str();
  // A return of 1 alone could have other causes; the message and the empty target show that it
  // stopped at the link.
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

}  // namespace

namespace {

// A page with a red round stamp and a blue square one over body text.
platform::image::testing::DrawnPage stamped_page() {
  platform::image::testing::PageDrawing page;
  platform::image::testing::SealDrawing round;
  round.cx = 800;
  round.cy = 1250;
  round.width = round.height = 300;
  // Starts as a copy of the round stamp, so whatever is not set below is the same for both.
  platform::image::testing::SealDrawing square = round;
  square.shape = "square";
  square.cx = 300;
  square.cy = 400;
  square.width = square.height = 180;
  square.angle = 12;
  square.rgb = {30, 60, 200};
  page.seals = {round, square};
  return platform::image::testing::seal_page(page);
}

// The file names in `dir`, sorted.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  // Directory iteration has no fixed order, so the names are sorted to make results comparable.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST(LayoutProbeSeals, SealItemsFollowTheWrappedModelsItems) {
  const auto drawn = stamped_page();
  auto inner = std::make_shared<ScriptedLayout>(std::vector<Json>{Json::array({det("title", 2, 0.9, 0, 0, 10, 10)})});
  // The id given here is what the seal items must carry, so 16 shows that it is passed on and not
  // fixed.
  seal_layout::SealLayoutModel model(inner, 16);
  const std::vector<Json> pages = model.batch_predict({drawn.image.to_array()}, 1);
  ASSERT_EQ(pages.size(), 1u);
  // One title from the wrapped model plus the two stamps drawn on the page.
  ASSERT_EQ(pages[0].size(), 3u) << pages[0].dump();
  EXPECT_EQ(pages[0][0]["label"], "title");
  for (std::size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(pages[0][i]["label"], "seal");
    EXPECT_EQ(pages[0][i]["cls_id"], 16);
    // With label and cls_id present and no category id, the detector takes these items by their
    // own names.
    EXPECT_FALSE(pages[0][i].contains("category_id"));
  }
  // Seal items come with the higher score first.
  EXPECT_GE(pages[0][1]["score"].get<double>(), pages[0][2]["score"].get<double>());
  // Without a wrapped model only seals come back, one list per page.
  seal_layout::SealLayoutModel alone(nullptr, 15);
  // The second page is blank, to show that a page without seals keeps its place in the result as
  // an empty list.
  const std::vector<Json> two = alone.batch_predict({drawn.image.to_array(), platform::image::PixelArray(50, 50, 3, 255)}, 2);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].size(), 2u);
  EXPECT_TRUE(two[1].empty());
}

TEST(LayoutProbeSeals, BuiltInRunMarksAndCropsSealsWithTheirScores) {
  // The tool's own run (seals only) with the built-in analyser on an image
  // and on a PDF page made from it.
  platform::os::TempDir dir("layout-probe-");
  probe::Settings s = settings_in(dir.path());
  s.builtin_detector = true;
  fs::create_directories(s.input_dir);
  const auto drawn = stamped_page();
  // The drawn page is R,G,B while write_png expects B,G,R; without the swap the red and blue
  // stamps would trade colours.
  ASSERT_TRUE(probe::write_png(platform::image::swap_red_blue(drawn.image.to_array()), s.input_dir / "notice.png"));
  std::ostringstream out, err;
  ASSERT_EQ(probe::run(s, out, err), 0) << err.str();
  const std::string log = out.str();
  EXPECT_NE(log.find("    检测结果统计:\n      印章: 2 个\n"), std::string::npos) << log;
  // A score of 1.000 would suggest a fixed value in place of one worked out for each seal.
  EXPECT_EQ(log.find("置信度 1.000"), std::string::npos) << log;
  EXPECT_TRUE(fs::exists(s.output_dir / "notice.png_marked.png"));
  const std::vector<std::string> crops = names_in(s.output_dir / "notice.png_crops");
  // Two crops for a count of two: the overlap filter dropped neither stamp.
  ASSERT_EQ(crops.size(), 2u);
  for (const std::string& name : crops) {
    EXPECT_TRUE(name.starts_with("seal_")) << name;
    EXPECT_FALSE(name.ends_with("_1.000.png")) << name;
    // Each crop is one stamp: about the size of its drawn ink.
    const auto crop = platform::image::Image::open_file(s.output_dir / "notice.png_crops" / name);
    // Width and height must both lie within 12 pixels of the same stamp's drawn ink. Either stamp
    // will do, since the order of the crops depends on their scores.
    const bool fits = std::any_of(drawn.seals.begin(), drawn.seals.end(), [&](const platform::image::Box& ink) {
      return std::abs(crop.width() - (ink.x1 - ink.x0)) <= 12 && std::abs(crop.height() - (ink.y1 - ink.y0)) <= 12;
    });
    EXPECT_TRUE(fits) << name << " " << crop.width() << "x" << crop.height();
  }
}
