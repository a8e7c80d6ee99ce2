/*
 * Drives the mixed PowerPoint loader from three sides: whole decks through load(), hand-built
 * slides passed straight to load_page(), and the free functions for hashing and the developer
 * check. The loader's picture list and caption counter live as long as the loader, so tests that
 * count either build their own. Log messages are captured and compared because a failing picture
 * or shape shows up there and not as an exception. Two tests change process-wide state, the
 * converter's environment variables and the shared pixel budget, so they must not run beside other
 * tests in one process.
 */
#include "community/document_loaders/mixed_loaders/norvane_ppt_mixed_loader.hpp"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "community/document_loaders/norvane_ppt_loader/norvane_ppt_loader_testing.hpp"
#include "host/logging.hpp"
#include "platform/image/image.hpp"
#include "platform/office/zip_testing.hpp"
#include "platform/os/os.hpp"
#include "platform/pool/pool.hpp"
#include "platform/text/text.hpp"
#include "platform/os/os_testing.hpp"

namespace mixed = community::document_loaders::mixed_loaders::norvane_ppt_mixed_loader;
namespace fs = std::filesystem;
using host::logging::Capture;
using host::logging::Level;
using platform::image::Image;
using platform::office::pptx::Slide;
using namespace ppt_testing;

namespace {

// Yields valid, non-empty PNG bytes. The slide tests look at captions and counts, so every picture
// can share the same pixels.
std::string png() { return Image::create("RGB", 16, 8, {0, 128, 255}).encode_png(); }

std::vector<std::string> warnings(const Capture& c) { return c.messages(Level::warning); }

// Searching backwards from position 0 can match only at the start, which makes this a prefix test.
// Prefixes are compared because the tail of such a message is the text of the underlying error. An
// empty list gives false.
bool has_prefix(const std::vector<std::string>& lines, const std::string& prefix) {
  for (const auto& l : lines)
    if (l.rfind(prefix, 0) == 0) return true;
  return false;
}

}  // namespace

TEST(PptMixed, ConstructionMessagesByExtension) {
  struct Case {
    std::string name, message;
  };
  // The cases fix how the extension is read: letter case is ignored for the choice of road, only
  // the last suffix counts (".pptx.bak" is ".bak"), and a name without a suffix logs an empty
  // extension. ".ppt" is left to the conversion test, since its constructor runs the converter.
  for (const Case& c : {Case{"DECK.PPTX", "PPTX文件: DECK.PPTX, 无需转换直接加载"},
                        Case{"deck.pptm", "其他类型的PPT文件，使用默认解析器: .pptm"},
                        Case{"deck.pptx.bak", "其他类型的PPT文件，使用默认解析器: .bak"},
                        Case{"noext", "其他类型的PPT文件，使用默认解析器: "}}) {
    Capture capture;
    mixed::NorvanePPTMixedLoader loader(c.name);  // nothing is opened yet
    // Messages of all levels are compared, so construction must log this one line and nothing
    // else.
    EXPECT_EQ(capture.messages(), std::vector<std::string>{c.message});
    EXPECT_TRUE(loader.images.empty());
    EXPECT_EQ(loader.image_counter, 0);
  }
}

TEST(PptMixed, SlideChunksWithImageTags) {
  Capture capture;
  mixed::NorvanePPTMixedLoader loader(fixture("basic.pptx"));
  auto docs = *loader.load();
  ASSERT_EQ(docs.size(), 10u);

  const auto& first = docs[0].metadata;
  std::vector<std::string> keys;
  for (auto it = first.begin(); it != first.end(); ++it) keys.push_back(it.key());
  // The comparison is by order as well as by name: metadata keeps its keys in the order they were
  // inserted, and consumers see them in that order.
  EXPECT_EQ(keys, (std::vector<std::string>{"source", "file_directory", "filename", "filetype", "page_number", "id",
                                            "data_type", "doc_content_type", "show_content", "doc_content"}));
  EXPECT_EQ(first["data_type"], "ppt-chunk");
  // A UUID in text form is 36 characters, 32 hex digits and 4 hyphens.
  EXPECT_EQ(first["id"].get<std::string>().size(), 36u);
  EXPECT_EQ(docs[0].page_content, "Quarterly Report\nFirst point Second point");
  EXPECT_EQ(first["doc_content"], docs[0].page_content);

  // A picture below a text box takes that text; no OCR text is added.
  EXPECT_EQ(docs[5].page_content, "Scan below\n<图片>Scan below</图片>");
  EXPECT_EQ(docs[5].metadata["doc_content_type"], "image");
  // Alternative text (trimmed), then the running number.
  EXPECT_EQ(docs[6].page_content, "<图片>Logo</图片>\n<图片>图1</图片>");
  const auto& seven = docs[6].metadata;
  keys.clear();
  for (auto it = seven.begin(); it != seven.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys[7], "doc_content_type");
  // On the text-only slide above, index 8 holds "show_content". A slide with pictures has "image"
  // put in at that place, straight after "doc_content_type".
  EXPECT_EQ(keys[8], "image");
  ASSERT_EQ(seven["image"].size(), 2u);
  // The transparent and palette pictures travel as RGB JPEG, laid on white.
  for (const auto& b64 : seven["image"]) {
    Image jpeg = Image::open(platform::text::base64_decode(b64.get<std::string>()));
    EXPECT_EQ(jpeg.format(), "JPEG");
    EXPECT_EQ(jpeg.mode(), "RGB");
  }
  Image rgba = Image::open(platform::text::base64_decode(seven["image"][0].get<std::string>()));
  // Index 2 is the blue channel. The limits are loose because JPEG is lossy: white need not come
  // back as exactly 255, nor black as 0.
  EXPECT_GT(rgba.pixel(1, 1)[2], 240);  // transparent corner: white
  EXPECT_LT(rgba.pixel(32, 24)[2], 20);  // the black square stays

  // Broken and corrupt pictures: warnings, the slide's text stays.
  EXPECT_EQ(docs[7].page_content, "after the pictures");
  EXPECT_EQ(docs[7].metadata["doc_content_type"], "text");
  auto w = warnings(capture);
  // A picture is handled twice, once for its text and once for its node, and each pass catches its
  // own failure. That is why both pictures on slide 8 leave two warnings. The numbers in the
  // messages count from 1, so slide 8 is docs[7].
  EXPECT_TRUE(has_prefix(w, "Error extracting image from slide 8, shape 1: ")) << w.size();
  EXPECT_TRUE(has_prefix(w, "Error processing shape type PICTURE (13) at slide 8, shape 1: "));
  EXPECT_TRUE(has_prefix(w, "Error processing image at slide 8, shape 2: "));
  EXPECT_TRUE(has_prefix(w, "Error extracting image from slide 8, shape 2: "));
  EXPECT_FALSE(capture.contains("garbled image text"));

  // One node comes from slide 6 and two from slide 7; the failing pictures of slide 8 add none.
  // Only the picture without alternative text or preceding text drew a number, so the counter is 1
  // and not 3.
  EXPECT_EQ(loader.images.size(), 3u);
  EXPECT_EQ(loader.image_counter, 1);
  // A second load appends again and goes on counting; ids are new.
  auto again = *loader.load();
  EXPECT_EQ(loader.images.size(), 6u);
  EXPECT_EQ(loader.image_counter, 2);
  EXPECT_EQ(again[6].page_content, "<图片>Logo</图片>\n<图片>图2</图片>");
  EXPECT_NE(again[0].metadata["id"], docs[0].metadata["id"]);
}

TEST(PptMixed, CaptionRules) {
  mixed::NorvanePPTMixedLoader loader(fixture("basic.pptx"), 1, true);
  // The table sits at the top left, so it comes first in reading order and gives the following
  // picture its caption.
  auto tbl = table({{"x", "y"}});
  tbl->t = 0;
  tbl->l = 0;
  auto after_table = picture(png(), 1);
  auto own = picture(png(), 2);
  own->own = "own words";  // a picture with a text of its own
  auto alt_blank = picture(png(), 3);
  alt_blank->alt = "   ";
  auto empty_blob = picture("", 4);
  auto in_group = group({picture(png())});
  in_group->t = 5;
  // The shapes are listed in the reverse of their top positions 0 to 5. The results below hold
  // only if load_page() sorts by position before it numbers shapes and looks for the last text.
  Slide slide({in_group, empty_blob, alt_blank, own, after_table, tbl});
  Capture capture;
  auto r = loader.load_page({&slide, 0});
  // Of the five pictures three give nodes: the one with empty bytes and the one inside the group
  // do not.
  ASSERT_EQ(r.images.size(), 3u);
  const std::string block = "Table\"\"\"\nx | y\n\"\"\"";
  EXPECT_EQ(r.images[0]->caption_text, block);
  EXPECT_EQ(r.images[1]->caption_text, "own words");
  // The text it falls through to is that of the picture above it, so a picture's own text also
  // counts as the last text for the shapes that follow.
  EXPECT_EQ(r.images[2]->caption_text, "own words");  // blank alternative text falls through
  EXPECT_EQ(r.images[0]->page_number, 1);
  // The whole entry is compared as text, so key order matters. Index 1 is the picture just below
  // the table, shape number 2. Its "image_ref" is the caption, whose quotes and line breaks are
  // escaped here as JSON writes them.
  EXPECT_EQ(r.info["shapes"][1].dump(),
            R"({"type":"PICTURE","position":{"left":0,"top":1},"shape_number":2,"width":null,"height":null,"image_ref":")" +
                platform::text::replace(platform::text::replace(block, "\"", "\\\""), "\n", "\\n") + "\"}");
  // Empty bytes: no node; only the text extraction's picture warning.
  EXPECT_FALSE(r.info["shapes"][4].contains("image_ref"));
  ASSERT_EQ(warnings(capture).size(), 1u);
  EXPECT_EQ(warnings(capture)[0].rfind("Error processing image at slide 1, shape 5: ", 0), 0u);
  // Every caption so far came from a text, and a number is drawn only when there is none.
  EXPECT_EQ(loader.image_counter, 0);

  // Pictures above every text, without alternative text, draw numbers in reading order.
  Slide numbered({picture(png(), 30), picture(png(), 10), picture(png(), 20), text_box("below", 40)});
  auto n = loader.load_page({&numbered, 1});
  ASSERT_EQ(n.images.size(), 3u);
  // The picture at top 10 is numbered first although it is second in the list. "own words" from
  // the slide before is not reused: the last text starts empty on each slide. The text at 40 comes
  // too late to serve as a caption.
  EXPECT_EQ(n.images[0]->caption_text, "图1");
  EXPECT_EQ(n.images[2]->caption_text, "图3");
}

TEST(PptMixed, OneFailingShapeDoesNotEndTheSlide) {
  mixed::NorvanePPTMixedLoader loader(fixture("basic.pptx"));
  auto bad = text_box("unreadable", 1);
  // Reading this shape's type throws with the given message, while the next shape simply has no
  // type. The first is an error, the second is not.
  bad->type_error = "type lost";
  auto untyped = text_box("untyped", 2);
  untyped->type.reset();
  Slide slide({text_box("A", 0), bad, untyped, picture(png(), 3)});
  Capture capture;
  auto r = loader.load_page({&slide, 4});
  const auto& shapes = r.info["shapes"];
  ASSERT_EQ(shapes.size(), 4u);
  // The error entry takes the failed shape's place, so later entries keep their index and number.
  // It names its kind under "shape_type", and the message is that of the exception.
  EXPECT_EQ(shapes[1].dump(), R"({"shape_number":2,"shape_type":"ERROR","error":"type lost"})");
  EXPECT_EQ(shapes[2]["shape_type"], "UNKNOWN_None");
  // The shape's words appear twice, joined by a space, and the picture below takes that whole
  // string as its caption.
  EXPECT_EQ(shapes[2]["text"], "untyped untyped");
  ASSERT_EQ(r.images.size(), 1u);
  EXPECT_EQ(r.images[0]->caption_text, "untyped untyped");
  EXPECT_TRUE(capture.contains("Error processing shape at slide 5, shape 2: type lost"));
  EXPECT_FALSE(capture.contains("无法获取形状类型"));
}

TEST(PptMixed, WorkersShareTheCounterAndList) {
  mixed::NorvanePPTMixedLoader loader(fixture("basic.pptx"));
  std::vector<Slide> slides;
  for (int s = 0; s < 24; ++s) slides.emplace_back(std::vector<platform::office::pptx::ShapePtr>{
      picture(png(), 0), picture(png(), 1), picture(png(), 2)});
  std::vector<mixed::SlideTuple> tasks;
  // The tuples point into `slides`, so the vector must be complete before the first address is
  // taken; growing it later would leave them dangling.
  for (int s = 0; s < 24; ++s) tasks.emplace_back(&slides[s], s);
  // Eight workers call load_page() on one loader. With 24 slides of 3 pictures each and no text to
  // borrow, all 72 captions must be drawn from the shared counter.
  auto results = platform::pool::map([&](const mixed::SlideTuple& t) { return loader.load_page(t); }, tasks, 8);
  std::set<std::string> captions;
  // Reading the list without the lock is right only here, after map() has returned and no worker
  // is left.
  for (const auto& node : loader.images) captions.insert(node->caption_text);
  EXPECT_EQ(loader.images.size(), 72u);
  EXPECT_EQ(captions.size(), 72u);  // every number used once
  EXPECT_TRUE(captions.count("图1") && captions.count("图72"));
  EXPECT_EQ(loader.image_counter, 72);
  // The character before the number takes three bytes in UTF-8, hence the substr(3) below.
  for (const auto& r : results) {
    // Within a slide, numbers rise in reading order.
    int a = std::stoi(r.images[0]->caption_text.substr(3)), c = std::stoi(r.images[2]->caption_text.substr(3));
    // Only the order is checked, not a step of one, because other workers may draw numbers between
    // two pictures of the same slide.
    EXPECT_LT(a, c);
  }
}

TEST(PptMixed, FallbackRoadAndPoolSize) {
  // Zero workers do no harm on this road: a ".pptm" goes to the fallback loader and never reaches
  // the slide pool. The same count on a ".pptx" deck throws below.
  mixed::NorvanePPTMixedLoader macro(fixture("macro.pptm"), 0);
  auto docs = *macro.load();
  ASSERT_EQ(docs.size(), 2u);
  // The fallback's records lack the keys that slide chunks carry, so callers must test for "image"
  // and "data_type" before reading them.
  EXPECT_FALSE(docs[0].metadata.contains("image"));
  EXPECT_FALSE(docs[0].metadata.contains("data_type"));
  EXPECT_TRUE(macro.images.empty());
  EXPECT_THROW(mixed::NorvanePPTMixedLoader(fixture("forty.pptx"), 0).load(), std::invalid_argument);
  EXPECT_THROW(mixed::NorvanePPTMixedLoader(fixture("absent.pptx")).load(), platform::office::OfficeError);
  // A deck without slides gives a list that is present but empty, not an absent one.
  EXPECT_TRUE(mixed::NorvanePPTMixedLoader(fixture("empty.pptx")).load()->empty());
}

TEST(PptMixed, ConversionUsesTheConfiguredProgram) {
  // The process id keeps test runs side by side out of each other's directory.
  fs::path dir = fs::temp_directory_path() / ("ppt-mixed-convert-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  {
    std::ofstream(dir / "converter") << "#!/bin/sh\ncp \"$FAKE_DECK\" \"$5/renamed.pptx\"\n";
    std::ofstream(dir / "deck.Ppt") << "legacy";
  }
  fs::permissions(dir / "converter", fs::perms::owner_all);
  ::setenv("FAKE_DECK", fixture("gaps.pptx").c_str(), 1);
  ::setenv("NORVANE_PPT_CONVERTER", (dir / "converter").c_str(), 1);
  {
    Capture capture;
    // Conversion happens in the constructor, which then replaces both path and extension with
    // those of the converted deck. The odd case of ".Ppt" must still be taken as ".ppt".
    mixed::NorvanePPTMixedLoader loader((dir / "deck.Ppt").string());
    EXPECT_EQ(loader.file_path, (dir / "deck_converted.pptx").string());
    EXPECT_EQ(loader.file_extension, ".pptx");
    EXPECT_EQ(capture.messages(Level::info),
              (std::vector<std::string>{"PPT文件: " + (dir / "deck.Ppt").string() + ", 需转换为PPTX文件",
                                        "PPT转换PPTX成功: " + (dir / "deck.Ppt").string() + " -> " +
                                            loader.file_path}));
    // Three chunks come from the copied deck, which shows that load() reads the converted file and
    // not the text "legacy".
    EXPECT_EQ(loader.load()->size(), 3u);
  }
  ::setenv("NORVANE_PPT_CONVERTER", (dir / "no-such-converter").c_str(), 1);
  {
    Capture capture;
    // The new program path takes effect within the same process, so the setting is read for each
    // conversion and not kept from the first.
    EXPECT_THROW(mixed::NorvanePPTMixedLoader((dir / "deck.Ppt").string()), platform::os::ProgramNotFound);
    EXPECT_TRUE(has_prefix(capture.messages(Level::error), "PPT转换过程中出错: "));
  }
  ::unsetenv("NORVANE_PPT_CONVERTER");
  EXPECT_EQ(mixed::converter_program(), "/usr/bin/soffice");
  fs::remove_all(dir);
}

TEST(PptMixed, PictureCheckPrintsTextsAndHashes) {
  // In an even picture every cell equals the mean, and "at or above" sets all 64 bits, giving
  // sixteen f digits.
  EXPECT_EQ(mixed::average_hash(Image::create("L", 20, 20, {90, 90, 90})), "ffffffffffffffff");
  // Left half black: each row reads 00001111.
  Image picture = Image::create("L", 32, 32).with_boxes({{0, 0, 15, 31, {0, 0, 0}}}).convert("L");
  // Shrinking 32 columns to 8 makes each cell 4 pixels wide. Columns 0 to 15 fill cells 0 to 3,
  // below the mean, so each of the eight rows is 00001111, or 0f.
  EXPECT_EQ(mixed::average_hash(picture), "0f0f0f0f0f0f0f0f");
  EXPECT_EQ(mixed::average_hash(Image::open(picture.encode_jpeg(75))), "0f0f0f0f0f0f0f0f");

  {
    StdoutCapture out;
    mixed::picture_check(fixture("basic.pptx"));
    const std::string text = out.text();
    // Each hash line follows its chunk's text, indented by two spaces.
    EXPECT_NE(text.find("Scan below\n<图片>Scan below</图片>\n  picture hash: "), std::string::npos) << text;
    std::size_t hashes = 0;
    for (std::size_t at = text.find("picture hash: "); at != std::string::npos; at = text.find("picture hash: ", at + 1))
      ++hashes;
    // The same three pictures that give nodes in load(): one on slide 6, two on slide 7.
    EXPECT_EQ(hashes, 3u);
  }
  StdoutCapture out;
  // The failure is printed and not thrown, so the call returns normally.
  mixed::picture_check(fixture("not_a_zip.pptx"));
  EXPECT_NE(out.text().find("not a readable office package"), std::string::npos) << out.text();
}

namespace {

// A deck of `slides` slides, each with one picture of side x side pixels.
std::string write_picture_deck(const std::string& name, int slides, int side) {
  const std::string p = "http://schemas.openxmlformats.org/presentationml/2006/main";
  const std::string a = "http://schemas.openxmlformats.org/drawingml/2006/main";
  const std::string r = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  const std::string rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  // A reader follows relationships from the package root to the presentation, from there to each
  // slide, and from the slide to its picture. Every link of that chain needs its own entry, and a
  // missing one would lose what lies behind it.
  std::vector<platform::office::testing::ZipEntry> entries = {
      {"_rels/.rels",
       rels + "<Relationship Id=\"rId1\" Type=\"" + r + "/officeDocument\" Target=\"ppt/presentation.xml\"/>" +
           "</Relationships>"}};
  std::string list, deck_rels;
  for (int i = 1; i <= slides; ++i) {
    const std::string n = std::to_string(i);
    // PresentationML slide ids start at 256, hence 255 + i with i counting from 1.
    list += "<p:sldId id=\"" + std::to_string(255 + i) + "\" r:id=\"rId" + n + "\"/>";
    deck_rels += "<Relationship Id=\"rId" + n + "\" Type=\"" + r + "/slide\" Target=\"slides/slide" + n + ".xml\"/>";
    // The "descr" attribute is the alternative text. It gives each picture a caption that names
    // its slide, so the test can tell whose picture arrived where.
    entries.push_back({"ppt/slides/slide" + n + ".xml",
                       "<p:sld xmlns:p=\"" + p + "\" xmlns:a=\"" + a + "\" xmlns:r=\"" + r +
                           "\"><p:cSld><p:spTree><p:pic><p:nvPicPr><p:cNvPr id=\"2\" name=\"pic\" descr=\"picture " +
                           n + "\"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr><p:blipFill><a:blip r:embed=\"rIdI\"/>"
                           "</p:blipFill><p:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"9\" cy=\"9\"/></a:xfrm>"
                           "</p:spPr></p:pic></p:spTree></p:cSld></p:sld>"});
    // Relationship ids are local to their .rels part, so every slide can use the same "rIdI" for a
    // different picture.
    entries.push_back({"ppt/slides/_rels/slide" + n + ".xml.rels",
                       rels + "<Relationship Id=\"rIdI\" Type=\"" + r + "/image\" Target=\"../media/i" + n +
                           ".png\"/></Relationships>"});
    // The red value differs from slide to slide, 13 for the first and 208 for the sixteenth, so no
    // two media files are alike.
    entries.push_back({"ppt/media/i" + n + ".png",
                       Image::create("RGB", side, side, {i * 13 % 256, 90, 30}).encode_png()});
  }
  // Written after the loop because the slide list and its relationships are gathered there.
  entries.push_back({"ppt/presentation.xml", "<p:presentation xmlns:p=\"" + p + "\" xmlns:r=\"" + r +
                                                 "\"><p:sldIdLst>" + list + "</p:sldIdLst></p:presentation>"});
  entries.push_back({"ppt/_rels/presentation.xml.rels", rels + deck_rels + "</Relationships>"});
  const fs::path path = platform::os::testing::scratch_dir() / name;
  platform::office::testing::write_zip(path.string(), entries);
  return path.string();
}

}  // namespace

// Many workers and many large pictures: decoded pixels held at once never
// pass the shared budget, every picture still arrives, and `max_workers`
// keeps its meaning (more workers than the budget admits pictures just wait).
TEST(PptMixed, LargePicturesShareThePixelBudget) {
  const std::string deck = write_picture_deck("pictures.pptx", 16, 300);
  auto& budget = platform::image::PixelBudget::shared();
  // 300 x 300 pixels at 3 bytes each, counted twice, are 540,000 bytes. The limit of three such
  // pictures is 1,620,000 bytes, far less than sixteen workers would take at once.
  const std::uint64_t one = 300ull * 300ull * 6ull;  // RGB decoded plus an RGB copy
  const std::uint64_t before = budget.capacity();
  budget.set_capacity(3 * one);
  // The peak covers earlier decodes in this process too, so it is cleared before the run being
  // measured.
  budget.reset_peak();
  mixed::NorvanePPTMixedLoader loader(deck, 16);
  const auto docs = *loader.load();
  // Restored before the first ASSERT, which would leave the test on failure and keep the small
  // limit for later tests.
  budget.set_capacity(before);
  ASSERT_EQ(docs.size(), 16u);
  EXPECT_EQ(loader.images.size(), 16u);
  for (std::size_t i = 0; i < docs.size(); ++i) {
    ASSERT_EQ(docs[i].metadata["image"].size(), 1u) << i;
    // Chunk i must carry the picture of slide i + 1: results keep deck order whichever worker
    // finishes first.
    EXPECT_NE(docs[i].page_content.find("<图片>picture " + std::to_string(i + 1) + "</图片>"), std::string::npos);
  }
  // Without this, the upper limit below would also hold if no decode were charged to the budget at
  // all.
  EXPECT_GT(budget.peak(), 0u);
  EXPECT_LE(budget.peak(), 3 * one);
  EXPECT_EQ(budget.held(), 0u);
}
