// The Word mixed loader on documents built to find its limits: headings of
// the last section, pictures in closed sections, damaged styles, Strict
// documents, a paragraph bomb and many large pictures.

#include <filesystem>

#include <gtest/gtest.h>

#include "community/document_loaders/mixed_loaders/norvane_doc_mixed_loader.hpp"
#include "host/logging.hpp"
#include "platform/image/image.hpp"
#include "platform/office/zip_testing.hpp"
#include "platform/os/os_testing.hpp"

namespace ld = community::document_loaders::mixed_loaders::norvane_doc_mixed_loader;
namespace fs = std::filesystem;
using ld::NorvaneDocMixedLoader;
using platform::image::Image;

namespace {

const std::string kW = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
const std::string kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// The namespaces of one form of the markup.
struct Form {
  std::string w = kW;
  std::string r = kRel;
  std::string a = "http://schemas.openxmlformats.org/drawingml/2006/main";
  std::string pic = "http://schemas.openxmlformats.org/drawingml/2006/picture";
  std::string wp = "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing";
  std::string rel_types = kRel + "/";
};

Form strict_form() {
  Form f;
  f.w = "http://purl.oclc.org/ooxml/wordprocessingml/main";
  f.r = "http://purl.oclc.org/ooxml/officeDocument/relationships";
  f.a = "http://purl.oclc.org/ooxml/drawingml/main";
  f.pic = "http://purl.oclc.org/ooxml/drawingml/picture";
  f.wp = "http://purl.oclc.org/ooxml/drawingml/wordprocessingDrawing";
  f.rel_types = f.r + "/";
  return f;
}

std::string para(const std::string& text) { return "<w:p><w:r><w:t>" + text + "</w:t></w:r></w:p>"; }

// A heading by the paragraph's own outline level (0-based), styles or none.
std::string heading(const std::string& text, int outline) {
  return "<w:p><w:pPr><w:pStyle w:val=\"Heading" + std::to_string(outline + 1) + "\"/><w:outlineLvl w:val=\"" +
         std::to_string(outline) + "\"/></w:pPr><w:r><w:t>" + text + "</w:t></w:r></w:p>";
}

std::string picture(int n) {
  return "<w:p><w:r><w:drawing><wp:inline><a:graphic><a:graphicData><pic:pic><pic:blipFill><a:blip r:embed=\"rIdP" +
         std::to_string(n) + "\"/></pic:blipFill></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing>"
         "</w:r></w:p>";
}

struct Package {
  std::string body;
  int pictures = 0;  // parts word/media/pN.png, one colour each
  int picture_side = 12;
  std::optional<std::string> styles;  // word/styles.xml, named by a relationship
  Form form;
};

fs::path write(const std::string& name, const Package& pkg) {
  const fs::path dir = platform::os::testing::scratch_dir();
  fs::create_directories(dir);
  const Form& f = pkg.form;
  std::vector<platform::office::testing::ZipEntry> entries;
  std::string rels;
  for (int i = 1; i <= pkg.pictures; ++i) {
    entries.push_back({"word/media/p" + std::to_string(i) + ".png",
                       Image::create("RGB", pkg.picture_side, pkg.picture_side, {i * 9 % 256, 80, 160})
                           .encode_png()});
    rels += "<Relationship Id=\"rIdP" + std::to_string(i) + "\" Type=\"" + f.rel_types + "image\" Target=\"media/p" +
            std::to_string(i) + ".png\"/>";
  }
  if (pkg.styles) {
    entries.push_back({"word/styles.xml", *pkg.styles});
    rels += "<Relationship Id=\"rIdS\" Type=\"" + f.rel_types + "styles\" Target=\"styles.xml\"/>";
  }
  const std::string rel_head = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  entries.push_back({"_rels/.rels", rel_head + "<Relationship Id=\"rId1\" Type=\"" + f.rel_types +
                                        "officeDocument\" Target=\"word/document.xml\"/></Relationships>"});
  entries.push_back({"word/_rels/document.xml.rels", rel_head + rels + "</Relationships>"});
  entries.push_back({"word/document.xml", "<w:document xmlns:w=\"" + f.w + "\" xmlns:r=\"" + f.r + "\" xmlns:a=\"" +
                                              f.a + "\" xmlns:pic=\"" + f.pic + "\" xmlns:wp=\"" + f.wp +
                                              "\"><w:body>" + pkg.body + "</w:body></w:document>"});
  const fs::path path = dir / name;
  platform::office::testing::write_zip(path.string(), entries);
  return path;
}

std::vector<std::string> texts(const std::vector<platform::framework::Document>& chunks) {
  std::vector<std::string> out;
  for (const auto& c : chunks) out.push_back(c.page_content);
  return out;
}

}  // namespace

// The last section is written like every flushed one: its open headings
// first, then its text, so a search for its last heading finds it.
TEST(DocMixedHostile, LastSectionTextStartsWithItsOpenHeadings) {
  Package pkg;
  pkg.body = heading("Intro", 0) + para("first text") + heading("Part B", 0) + heading("Detail", 1) +
             para("last text") + para("more text");
  NorvaneDocMixedLoader loader(write("last_section.docx", pkg).string());
  const auto chunks = loader.load().value();
  EXPECT_EQ(texts(chunks), (std::vector<std::string>{"Intro\n\nfirst text", "Part B\nDetail\nlast text\nmore text"}));
  EXPECT_EQ(chunks[1].metadata["path"], (std::vector<std::string>{"Part B", "Detail"}));
}

// A picture in a section that a later heading closes is carried by that
// section's chunk with its tag after the line it follows; a picture without
// any text before it in its section gets the fallback label and a tag too.
TEST(DocMixedHostile, PicturesInClosedSectionsGetTheirTagsInTheText) {
  Package pkg;
  pkg.pictures = 3;
  pkg.body = heading("One", 0) + para("text of one") + picture(1) + picture(2) + heading("Two", 0) +
             para("text of two") + heading("Three", 0) + picture(3) + para("text of three");
  NorvaneDocMixedLoader loader(write("closed_pictures.docx", pkg).string());
  const auto chunks = loader.load().value();
  ASSERT_EQ(loader.images().size(), 3u);
  EXPECT_EQ(loader.images()[0]->caption_text, "text of one");
  EXPECT_EQ(loader.images()[1]->caption_text, "图1");
  EXPECT_EQ(loader.images()[2]->caption_text, "Three");  // the heading was the last text
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[0].page_content, "One\n\ntext of one\n<图片>text of one</图片>\n<图片>图1</图片>");
  EXPECT_EQ(chunks[0].metadata["image"],
            (std::vector<std::string>{loader.images()[0]->base64, loader.images()[1]->base64}));
  EXPECT_EQ(chunks[1].page_content, "Two\n\ntext of two");
  // The last section places its unattached picture itself.
  EXPECT_EQ(chunks[2].page_content, "Three\ntext of three\n<图片>Three</图片>");
  EXPECT_EQ(chunks[2].metadata["image"], (std::vector<std::string>{loader.images()[2]->base64}));
  // Every picture's tag is in the text of the chunk whose images hold it.
  for (const auto& chunk : chunks) {
    if (!chunk.metadata.contains("image")) continue;
    for (const auto& image : loader.images()) {
      const bool carried = std::find(chunk.metadata["image"].begin(), chunk.metadata["image"].end(),
                                     image->base64) != chunk.metadata["image"].end();
      if (carried) {
        EXPECT_NE(chunk.page_content.find("<图片>" + image->caption_text + "</图片>"), std::string::npos);
      }
    }
  }
}

// A damaged or missing styles part costs nothing but a warning: headings
// come from the paragraphs' own outline levels and the body is read.
TEST(DocMixedHostile, DamagedStylesLeaveAWarningAndTheBody) {
  for (const std::string styles : {"<w:styles xmlns:w=\"broken", "<?xml version=\"1.0\"?><!DOCTYPE x []><x/>"}) {
    Package pkg;
    pkg.styles = styles;
    pkg.body = heading("Heading", 0) + para("body text");
    host::logging::Capture capture;
    NorvaneDocMixedLoader loader(write("styles.docx", pkg).string());
    EXPECT_EQ(texts(loader.load().value()), std::vector<std::string>{"Heading\nbody text"});
    const auto warnings = capture.messages(host::logging::Level::warning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("styles part unreadable"), std::string::npos) << warnings[0];
  }
}

// A Strict document loads as its transitional twin: same chunks, pictures found.
TEST(DocMixedHostile, StrictDocumentLoadsLikeItsTransitionalTwin) {
  Package pkg;
  pkg.pictures = 1;
  pkg.styles = "<w:styles xmlns:w=\"" + kW + "\"/>";
  pkg.body = heading("Title", 0) + para("text") + picture(1) + heading("Next", 0) + para("end");
  const auto transitional = NorvaneDocMixedLoader(write("transitional.docx", pkg).string()).load().value();
  pkg.form = strict_form();
  pkg.styles = "<w:styles xmlns:w=\"" + pkg.form.w + "\"/>";
  host::logging::Capture capture;
  NorvaneDocMixedLoader strict(write("strict.docx", pkg).string());
  const auto chunks = strict.load().value();
  EXPECT_TRUE(capture.messages(host::logging::Level::error).empty());
  EXPECT_EQ(texts(chunks), texts(transitional));
  EXPECT_EQ(texts(chunks), (std::vector<std::string>{"Title\n\ntext\n<图片>text</图片>", "Next\nend"}));
  ASSERT_EQ(strict.images().size(), 1u);
  EXPECT_EQ(chunks[0].metadata["image"], transitional[0].metadata["image"]);
}

// A paragraph bomb whose main part passes the XML part limit is refused
// before parsing, with an error that says the document is too large.
TEST(DocMixedHostile, ParagraphBombIsRefusedAsTooLarge) {
  Package pkg;
  // Numbered, so the part does not inflate past the package's ratio limit.
  for (long i = 0; pkg.body.size() <= (48u << 20); ++i) pkg.body += para("Lorem ipsum " + std::to_string(i));
  ASSERT_GT(platform::office::estimate_xml_tree_bytes(pkg.body), platform::office::Limits{}.max_xml_tree_bytes);
  const fs::path path = write("bomb.docx", pkg);
  pkg.body.clear();
  pkg.body.shrink_to_fit();
  host::logging::Capture capture;
  NorvaneDocMixedLoader loader(path.string());
  try {
    loader.load();
    FAIL();
  } catch (const platform::office::DocumentTooLargeError& e) {
    EXPECT_NE(std::string(e.what()).find("document too large: part 'word/document.xml'"), std::string::npos)
        << e.what();
  }
  EXPECT_TRUE(capture.contains("Document parsing failed: "));
}

// Many large pictures: decoded pixels never exceed the shared budget at once,
// and no picture node keeps its pixels after encoding.
TEST(DocMixedHostile, LargePicturesStayWithinThePixelBudget) {
  Package pkg;
  pkg.pictures = 12;
  pkg.picture_side = 400;
  for (int i = 1; i <= pkg.pictures; ++i) pkg.body += para("picture " + std::to_string(i)) + picture(i);
  const fs::path path = write("large_pictures.docx", pkg);
  auto& budget = platform::image::PixelBudget::shared();
  const std::uint64_t one = 400ull * 400ull * 6ull;  // RGB decoded plus the RGB copy
  const std::uint64_t before = budget.capacity();
  budget.set_capacity(2 * one);
  budget.reset_peak();
  NorvaneDocMixedLoader loader(path.string());
  const auto chunks = loader.load().value();
  budget.set_capacity(before);
  EXPECT_EQ(loader.images().size(), 12u);
  EXPECT_GT(budget.peak(), 0u);
  EXPECT_LE(budget.peak(), 2 * one);
  EXPECT_EQ(budget.held(), 0u);
  for (const auto& image : loader.images()) EXPECT_EQ(image->image.format(), "JPEG");  // not decoded pixels
}

// Tables nested deep, each cell declaring a span of two billion columns: a
// span is cut at 1000 columns and a spanning cell is read once, so the walk
// stays small and quick and every level's text reaches the outer table.
TEST(DocMixedHostile, DeepNestedTablesWithHugeSpansStaySmall) {
  constexpr int kLevels = 30;
  std::string table;
  for (int level = kLevels - 1; level >= 0; --level) {
    table = "<w:tbl><w:tr><w:tc><w:tcPr><w:gridSpan w:val=\"2147483647\"/></w:tcPr>" +
            para("level " + std::to_string(level)) + table + "</w:tc><w:tc>" + para("side") + "</w:tc></w:tr></w:tbl>";
  }
  Package pkg;
  pkg.body = para("before") + table;
  NorvaneDocMixedLoader loader(write("nested_spans.docx", pkg).string());
  const auto chunks = loader.load().value();
  ASSERT_EQ(loader.tables().size(), 1u);
  const std::string& html = loader.tables()[0]->html_content;
  EXPECT_EQ(html.rfind("<table><tr><td colspan='1000'>level 0\n<table>", 0), 0u) << html.substr(0, 200);
  EXPECT_NE(html.find("level " + std::to_string(kLevels - 1) + "</td><td>side</td>"), std::string::npos);
  EXPECT_LT(html.size(), 10000u);
  // The CSV form repeats a spanning cell per column, as it always has.
  const std::string& csv = loader.tables()[0]->csv_content;
  EXPECT_EQ(std::count(csv.begin(), csv.end(), ','), 1000);
}
