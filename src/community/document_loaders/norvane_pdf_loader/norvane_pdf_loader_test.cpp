// End-to-end tests of the structured PDF loader on generated fixtures
// (tests/fixtures/make_pdfloader.py): a contents page, running header and
// page-number footer, numbered headings, a captioned and an uncaptioned ruled
// table, a JPEG and a Flate picture with captions, an external link.
#include "community/document_loaders/norvane_pdf_loader.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "community/document_loaders/pdf_plumber.hpp"
#include "host/logging.hpp"
#include "host/module_loader.hpp"
#include "host/utils.hpp"
#include "host/utils/ocr.hpp"
#include "platform/log/log.hpp"
#include "platform/os/os.hpp"
#include "platform/pool/pool.hpp"
#include "platform/pdf/pdf.hpp"
#include "platform/text/text.hpp"

namespace npl = community::document_loaders::norvane_pdf_loader;
namespace fs = std::filesystem;
using npl::Json;
using platform::framework::Document;

namespace {

const std::string kFixtures = std::string(NORVANE_FIXTURES_DIR) + "/pdfloader/";

// OCR stands in by the picture's signature, so the test also sees which bytes
// reached it.
class PdfLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("PARSER_ENV");
    setenv("DATA_RESOURCES_PATH", tmp_.path().c_str(), 1);
    previous_ = host::utils::ocr::set_image_ocr_hook([](std::string_view bytes) -> std::string {
      if (bytes.substr(0, 3) == "\xFF\xD8\xFF") return "jpeg text";
      if (bytes.substr(0, 8) == "\x89PNG\r\n\x1a\n") return "png text";
      return "";
    });
  }
  void TearDown() override {
    host::utils::ocr::set_image_ocr_hook(previous_);
    unsetenv("PARSER_ENV");
    unsetenv("DATA_RESOURCES_PATH");
  }
  platform::os::TempDir tmp_;
  host::utils::ocr::OcrHook previous_;
};

std::vector<Document> load(const std::string& path) {
  npl::NorvanePDFLoader loader(path);
  auto docs = loader.load();
  EXPECT_TRUE(docs.has_value());
  return docs.value_or(std::vector<Document>{});
}

std::string all_text(const std::vector<Document>& docs) {
  std::string s;
  for (const auto& d : docs) s += d.page_content + "\n";
  return s;
}

std::vector<Document> of_kind(const std::vector<Document>& docs, const std::string& kind) {
  std::vector<Document> out;
  for (const auto& d : docs)
    if (d.metadata["doc_content_type"] == kind) out.push_back(d);
  return out;
}

// The text records, each on one line.
std::vector<std::string> text_lines(const std::vector<Document>& docs) {
  std::vector<std::string> out;
  for (const auto& d : of_kind(docs, "text")) {
    std::string r = d.page_content;
    std::replace(r.begin(), r.end(), '\n', ' ');
    out.push_back(std::move(r));
  }
  return out;
}

// The text records' own texts, without the heading path their page content
// opens with: for tests of how lines join, whatever heads their section.
std::vector<std::string> own_texts(const std::vector<Document>& docs) {
  std::vector<std::string> out;
  for (const auto& d : of_kind(docs, "text")) {
    std::string r = d.metadata["doc_content"].get<std::string>();
    std::replace(r.begin(), r.end(), '\n', ' ');
    out.push_back(std::move(r));
  }
  return out;
}

// The first of `records` holding `part`, or their end.
std::vector<std::string>::const_iterator record_with(const std::vector<std::string>& records,
                                                     const std::string& part) {
  return std::find_if(records.begin(), records.end(),
                      [&](const std::string& r) { return r.find(part) != std::string::npos; });
}

}  // namespace

TEST_F(PdfLoaderTest, ReportLoadsIntoStructuredChunks) {
  const std::string path = kFixtures + "report.pdf";
  auto docs = load(path);
  ASSERT_FALSE(docs.empty());
  std::string text = all_text(docs);

  // The contents page, the running header and the page numbers are gone.
  EXPECT_EQ(text.find("....."), std::string::npos);
  EXPECT_EQ(text.find("Norvane Annual Report"), std::string::npos);
  EXPECT_EQ(text.find("- 3 -"), std::string::npos);

  for (const auto& d : docs) {
    std::vector<std::string> keys;
    for (auto it = d.metadata.begin(); it != d.metadata.end(); ++it) keys.push_back(it.key());
    std::vector<std::string> expected{"source", "id", "data_type", "show_content", "path",
                                      "doc_content", "doc_content_type", "summary"};
    if (d.metadata["doc_content_type"] == "image") expected.push_back("image");
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(d.metadata["source"], path);
  }

  // Paragraphs carry their heading path.
  bool intro = false;
  for (const auto& d : of_kind(docs, "text")) {
    if (d.page_content.rfind("1. Introduction:This report describes", 0) == 0) intro = true;
  }
  EXPECT_TRUE(intro) << text;

  // The captioned table: CSV with its caption as summary.
  auto tables = of_kind(docs, "table");
  ASSERT_EQ(tables.size(), 2u);
  EXPECT_EQ(tables[0].metadata["summary"], "Table 1 Sales by region");
  EXPECT_EQ(tables[0].page_content, "Table 1 Sales by region:\nRegion,Q1,Q2\nNorth,10,12\nSouth,7,\nTotal,17,\n");
  // Its cells do not come back as running text.
  EXPECT_EQ(text.find("North"), text.find("North,10,12"));

  // The uncaptioned table is a table chunk too, without summary; its first
  // cell, which carries it, gives no text chunk of its own.
  EXPECT_EQ(tables[1].metadata["summary"], "");
  EXPECT_EQ(tables[1].page_content, "Code,Meaning\nA1,Active\nB2,Blocked\n");
  EXPECT_EQ(text.find("Code"), text.find("Code,Meaning")) << text;

  // Pictures: the JPEG keeps its stored bytes; the Flate picture is handed to
  // OCR and stored as a PNG of what the page shows.
  auto pictures = of_kind(docs, "image");
  ASSERT_EQ(pictures.size(), 2u);
  EXPECT_EQ(pictures[0].page_content, "<图片>Figure 1 Company logo</图片>:\njpeg text");
  EXPECT_EQ(pictures[1].page_content, "<图片>Figure 2 Sales chart</图片>:\npng text");
  std::string jpeg = platform::text::base64_decode(pictures[0].metadata["image"].get<std::string>());
  std::string png = platform::text::base64_decode(pictures[1].metadata["image"].get<std::string>());
  EXPECT_EQ(jpeg.substr(0, 3), "\xFF\xD8\xFF");
  EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
  // The decoded picture itself, at its own pixel size.
  auto decoded = platform::image::Image::open(png);
  EXPECT_EQ(decoded.width(), 400);
  EXPECT_EQ(decoded.height(), 120);
  // Record ids are the MD5 of the stored streams (the id reaches the chunks
  // only through the graph, so compare with the side object's bytes).
  community::document_loaders::pdf_plumber::plumberPDF side(path);
  const auto& stored = *side.images.at(3).at(0).stream.rawdata;
  EXPECT_EQ(platform::text::md5_hex(std::string(stored.begin(), stored.end())),
            npl::calculate_hash(jpeg));

  // The link chunk is its text alone.
  auto links = of_kind(docs, "link");
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].page_content, "https://example.com/norvane");
}

TEST_F(PdfLoaderTest, LoaderStateAfterConstruction) {
  npl::NorvanePDFLoader loader(kFixtures + "report.pdf");
  EXPECT_FALSE(loader.isEncrypted());
  ASSERT_TRUE(loader.json_result());
  EXPECT_EQ(loader.json_result()->size(), 1u);
  EXPECT_EQ((*loader.json_result())[0]["content"], "report.pdf");
  EXPECT_EQ(loader.datasource_path(), tmp_.path().string());
  EXPECT_EQ(loader.file_name(), "report.pdf");
  ASSERT_TRUE(loader.header_info_box() && loader.footer_info_box());

  // Header and footer tags land on the document's own elements.
  std::set<std::string> headers;
  for (const auto& e : loader.document()->elements().filter_by_tag("header")) headers.insert(e.text());
  EXPECT_EQ(headers, (std::set<std::string>{"Norvane Annual Report 2026"}));
  EXPECT_FALSE(loader.document()->elements().filter_by_tag("footer").empty());
  // Nothing of the contents page is valid.
  EXPECT_TRUE(loader.document()->elements().filter_by_page(1).filter_by_tag("valid").empty());
  // Margins come from the valid elements.
  EXPECT_GT(*loader.margin_top(), 700);
  EXPECT_LT(*loader.margin_bottom(), 842);

  // The table records keep all three renderings; the merged cell spans.
  std::vector<const Json*> stack{&(*loader.json_result())[0]};
  std::vector<Json> table_records;
  while (!stack.empty()) {
    const Json* node = stack.back();
    stack.pop_back();
    if ((*node)["type"] == "table" || (*node)["type"] == "table_no_info") table_records.push_back((*node)["metadata"]);
    for (const auto& c : (*node)["children"]) stack.push_back(&c);
  }
  ASSERT_EQ(table_records.size(), 2u);
  for (const auto& rec : table_records) {
    std::vector<std::string> keys;
    for (auto it = rec.begin(); it != rec.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "type", "table", "element_index", "content", "markdown", "html",
                                              "csv", "page_number"}));
    if (rec["page_number"] == 3) {
      EXPECT_EQ(rec["markdown"], "| Region | Q1 | Q2 |\n|---|---|---|\n| North | 10 | 12 |\n| South | 7 |  |\n| Total | 17 |  |\n");
      EXPECT_NE(rec["html"].get<std::string>().find("<td rowspan=\"1\" colspan=\"2\">17</td>"), std::string::npos)
          << rec["html"];
      EXPECT_EQ(rec["content"], "Table 1 Sales by region");
    } else {
      EXPECT_EQ(rec["page_number"], 5);
      EXPECT_EQ(rec["content"], rec["html"]);
    }
  }

  // Repeated loads give equal records with the same ids.
  auto a = loader.load(), b = loader.load();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
}

TEST_F(PdfLoaderTest, PicturesAreCutFromTheValidAreaInThePageFrame) {
  auto docs = load(kFixtures + "frames.pdf");
  std::string text = all_text(docs);
  EXPECT_NE(text.find("Text in the mirrored place of the picture stays."), std::string::npos) << text;
  EXPECT_EQ(of_kind(docs, "image").size(), 1u);
}

// Text set over a picture is the page's own: lines running across a
// watermark and the invisible text layer over a scanned page stay, and the
// page-sized scan gets no picture record; a label wholly inside a figure
// still goes with the figure.
TEST_F(PdfLoaderTest, TextSetOverPicturesStays) {
  auto docs = load(kFixtures + "text_over_pictures.pdf");
  const std::string text = all_text(docs);
  for (const char* line : {"The author declares that the work presented here is the author's own",
                           "stated in the preface, and the data were neither copied",
                           "The university may keep paper and electronic copies and lend them to readers.",
                           "Minutes of the meeting held on the third of May.",
                           "The next meeting will take place in the main hall."}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
  EXPECT_EQ(text.find("West 12"), std::string::npos) << text;
  auto pictures = of_kind(docs, "image");
  EXPECT_FALSE(pictures.empty());
  for (const auto& d : pictures) EXPECT_EQ(d.page_content.find("meeting"), std::string::npos) << d.page_content;
  // A figure over half the page with its caption below it is a figure, not
  // the page's backdrop: its labels go with it.
  EXPECT_EQ(text.find("Node Beta"), std::string::npos) << text;
}

TEST_F(PdfLoaderTest, OnlyAFileThatNeedsAPasswordIsRefused) {
  const std::string locked = std::string(NORVANE_FIXTURES_DIR) + "/pdf/encrypted_password.pdf";
  {
    host::logging::Capture cap;
    npl::NorvanePDFLoader loader(locked);
    EXPECT_TRUE(loader.isEncrypted());
    EXPECT_FALSE(loader.plumber_obj());
    EXPECT_FALSE(loader.json_result());
    EXPECT_FALSE(loader.document());
    EXPECT_FALSE(loader.load().has_value());
    EXPECT_TRUE(cap.contains(locked + " file is encrypted and requires a password!"));
  }
  // Encrypted with an empty user password (an owner password only): every
  // reader opens it, so it loads like a plain file.
  const std::string open_to_all = std::string(NORVANE_FIXTURES_DIR) + "/pdf/encrypted.pdf";
  host::logging::Capture cap;
  npl::NorvanePDFLoader loader(open_to_all);
  EXPECT_FALSE(loader.isEncrypted());
  EXPECT_FALSE(cap.contains("requires a password"));
  auto docs = loader.load();
  ASSERT_TRUE(docs.has_value());
  EXPECT_NE(all_text(*docs).find("Encrypted document"), std::string::npos) << all_text(*docs);
}

TEST_F(PdfLoaderTest, BadInputGivesRecordsOrAClearError) {
  EXPECT_THROW(npl::NorvanePDFLoader(kFixtures + "missing.pdf"), platform::os::OsError);
  EXPECT_THROW(npl::NorvanePDFLoader(kFixtures + "not_a_pdf.pdf"), platform::pdf::PdfError);
  for (const char* name : {"truncated.pdf", "bad_xref.pdf", "zero_pages.pdf"}) {
    try {
      npl::NorvanePDFLoader loader(kFixtures + name);
      auto docs = loader.load();
      if (std::string(name) == "bad_xref.pdf") {
        // The reader repairs the cross-reference table: everything is read.
        ASSERT_TRUE(docs.has_value());
        EXPECT_NE(all_text(*docs).find("Table 1 Sales by region"), std::string::npos);
      }
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << "unclear error for " << name << ": " << e.what();
    }
  }
}

// Hostile files (tests/fixtures/make_hostile_pdf.py): a few kilobytes that
// claim gigabytes or minutes load (bench/hostile/run.sh holds them to 10 s and
// 1 GB), and the page text outlives them.
TEST_F(PdfLoaderTest, HostileFilesKeepTheirPageTextWithinBounds) {
  const std::string dir = std::string(NORVANE_FIXTURES_DIR) + "/hostile/";
  struct Case {
    const char* name;
    const char* warning;  // logged; "" for none expected
  } cases[] = {
      {"huge_picture.pdf", "picture(s) over the limit of 178956970 pixels left out undecoded"},
      {"wide_picture.pdf", ""},
      {"nested_forms.pdf", "more than 200000 characters; the rest of the page is left out"},
      {"claimed_count.pdf", ""},
      {"claimed_count_max.pdf", ""},
      {"giant_glyph.pdf", ""},
      {"save_flood.pdf", "graphics state saves nested deeper than 10000 ignored"},
      {"inline_mask.pdf", "inline picture(s) over the limit of"},
      {"self_pattern.pdf", "painted inside a pattern nested more than 8 deep left out"},
      {"self_type3.pdf", ""},
      {"nested_arrays.pdf", "damaged (exception stack overflow!)"},
      {"rotate_min.pdf", "rotation -2147483648 is no multiple of 90; read as 0"},
  };
  for (const Case& c : cases) {
    host::logging::Capture cap;
    auto docs = load(dir + c.name);
    EXPECT_NE(all_text(docs).find("Page text survives"), std::string::npos) << c.name;
    if (*c.warning) {
      EXPECT_TRUE(cap.contains(c.warning)) << c.name;
    }
    // The oversized inline pictures are cut out before decoding: the text
    // drawn after them stays.
    if (std::string(c.name) == "inline_mask.pdf") {
      EXPECT_NE(all_text(docs).find("Text after the damage"), std::string::npos);
    }
  }
}

// A picture drawn 200 times (each draw with a caption) is recognised once;
// every draw still gets its record.
TEST_F(PdfLoaderTest, PictureDrawnManyTimesIsRecognisedOnce) {
  int calls = 0;
  host::utils::ocr::set_image_ocr_hook([&](std::string_view bytes) {
    ++calls;
    return std::string(bytes.substr(0, 8) == "\x89PNG\r\n\x1a\n" ? "stripes" : "");
  });
  npl::NorvanePDFLoader loader(std::string(NORVANE_FIXTURES_DIR) + "/hostile/repeated_picture.pdf");
  auto docs = loader.load();
  ASSERT_TRUE(docs);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(loader.plumber_obj()->images.at(0).size(), 200u);
  auto pictures = of_kind(*docs, "image");
  ASSERT_FALSE(pictures.empty());
  EXPECT_NE(pictures[0].page_content.find("stripes"), std::string::npos) << pictures[0].page_content;
}

// Captioned pictures are recognised at the same time; their texts and the
// messages recognition logs still come out in page order, between the walk's
// own messages where a one-at-a-time run would put them. The first picture is
// made the slowest so a run that simply waits for each in turn would differ.
TEST_F(PdfLoaderTest, PicturesAreRecognisedTogetherAndReportedInOrder) {
  std::atomic<int> running{0}, most{0};
  host::utils::ocr::set_image_ocr_hook([&](std::string_view bytes) {
    const bool jpeg = bytes.substr(0, 3) == "\xFF\xD8\xFF";
    const int now = ++running;
    for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
    }
    // Long enough for the other picture to start meanwhile.
    for (int i = 0; i < 200 && most.load() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(jpeg ? 5 : 1));
    host::utils::logger().warning(jpeg ? "recognised the jpeg" : "recognised the png");
    --running;
    return std::string(jpeg ? "jpeg text" : "png text");
  });
  platform::log::Capture log;
  auto docs = load(kFixtures + "report.pdf");
  auto pictures = of_kind(docs, "image");
  ASSERT_EQ(pictures.size(), 2u);
  EXPECT_EQ(pictures[0].page_content, "<图片>Figure 1 Company logo</图片>:\njpeg text");
  EXPECT_EQ(pictures[1].page_content, "<图片>Figure 2 Sales chart</图片>:\npng text");
  if (platform::pool::one_per_core() > 1) {
    EXPECT_EQ(most.load(), 2);
  }

  // Where the messages fall among the walk's: both pictures sit on page 4 of
  // the five (report.pdf), so theirs follow the footers of the pages up to 4
  // and precede page 5's.
  std::vector<std::string> order;
  for (const auto& m : log.messages())
    if (m.find("recognised the") == 0 || m.find("page footer detect") == 0) order.push_back(m);
  auto at = [&](const std::string& m) { return std::find(order.begin(), order.end(), m) - order.begin(); };
  const auto jpeg = at("recognised the jpeg"), png = at("recognised the png");
  ASSERT_LT(png, static_cast<std::ptrdiff_t>(order.size()));
  EXPECT_EQ(jpeg + 1, png);
  EXPECT_GT(jpeg, 0);
  EXPECT_LT(png, static_cast<std::ptrdiff_t>(order.size()) - 1) << "a footer follows the last picture's page";
}

// Only blank pages: no records, and that is no failure.
TEST_F(PdfLoaderTest, BlankPagesGiveNoRecords) {
  npl::NorvanePDFLoader loader(std::string(NORVANE_FIXTURES_DIR) + "/hostile/blank_pages.pdf");
  auto docs = loader.load();
  ASSERT_TRUE(docs.has_value());
  EXPECT_TRUE(docs->empty());
}

TEST_F(PdfLoaderTest, NonRegularFilesAreRefusedBeforeOpening) {
  const std::string fifo = tmp_.path().string() + "/x.pdf";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, tmp_.path().string()}) {
    try {
      npl::NorvanePDFLoader loader(path);
      ADD_FAILURE() << path;
    } catch (const platform::os::OsError& e) {
      EXPECT_EQ(std::string(e.what()).rfind("cannot read '" + path + "': is a ", 0), 0u) << e.what();
    }
  }
}

// A picture of text, or a ruled grid without one character: nothing to read
// without OCR.
TEST_F(PdfLoaderTest, APdfWithoutTextLayerIsRefusedSayingSo) {
  for (const std::string name : {"scanned.pdf", "ruled_only.pdf"}) {
    try {
      npl::NorvanePDFLoader loader(kFixtures + name);
      ADD_FAILURE() << name << " was accepted";
    } catch (const npl::NorvanePDFLoaderError& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find(name + ": no text layer"), std::string::npos) << what;
      // The message names the loaders that can read it, as --module takes them.
      EXPECT_NE(what.find("OCR with --module community.document_loaders.norvane_general_pdf_loader"),
                std::string::npos) << what;
      EXPECT_NE(what.find("community.document_loaders.pipeline_loader"), std::string::npos) << what;
    }
  }
}

TEST_F(PdfLoaderTest, DevelopmentModeWritesTheGraphTreeAndColourPdf) {
  setenv("PARSER_ENV", "dev", 1);
  fs::path root = tmp_.path();
  npl::NorvanePDFLoader loader(kFixtures + "report.pdf");
  fs::path result = root / "pdf" / "result";
  EXPECT_TRUE(fs::is_directory(result / "image"));
  EXPECT_TRUE(fs::exists(result / "graph_report.json"));
  EXPECT_TRUE(fs::exists(result / "html" / "report.html"));
  ASSERT_TRUE(fs::exists(result / "json_report.json"));
  std::string tree = platform::os::read_file(result / "json_report.json");
  EXPECT_EQ(platform::text::loads(tree), *loader.json_result());
  EXPECT_NE(tree.find("\n    {"), std::string::npos);  // indented by 4
  auto color = platform::pdf::Document::open((result / "color" / "report.pdf").string());
  ASSERT_EQ(color.page_count(), 5);
  // One pixel per point of a 100 dpi page image.
  EXPECT_NEAR(color.page_bounds(0).width(), 595 * 100.0 / 72, 1.5);
}

TEST_F(PdfLoaderTest, DevelopmentFilesAreNamedByTheStem) {
  setenv("PARSER_ENV", "dev", 1);
  fs::path data = tmp_.path() / "data";
  setenv("DATA_RESOURCES_PATH", data.c_str(), 1);
  for (const char* name : {"report.final.pdf", "scan"}) {
    fs::path copy = tmp_.path() / name;
    fs::copy_file(kFixtures + "plain.pdf", copy);
    npl::NorvanePDFLoader loader(copy.string());
    std::string stem = std::string(name) == "scan" ? "scan" : "report.final";
    EXPECT_EQ((*loader.json_result())[0]["content"], name);
    EXPECT_TRUE(fs::exists(data / "pdf" / "result" / ("json_" + stem + ".json"))) << name;
    EXPECT_TRUE(fs::exists(data / "pdf" / "result" / ("graph_" + stem + ".json"))) << name;
    EXPECT_TRUE(fs::exists(data / "pdf" / "result" / "html" / (stem + ".html"))) << name;
    EXPECT_TRUE(fs::exists(data / "pdf" / "result" / "color" / name)) << name;
  }
}

TEST_F(PdfLoaderTest, ProductionModeWritesNothing) {
  for (const char* value : {"", "DEV", "dev "}) {
    setenv("PARSER_ENV", value, 1);
    npl::NorvanePDFLoader loader(kFixtures + "plain.pdf");
    EXPECT_TRUE(fs::is_empty(tmp_.path())) << "PARSER_ENV=" << value;
  }
}

TEST_F(PdfLoaderTest, AColourPdfThatCannotBeWrittenIsLogged) {
  setenv("PARSER_ENV", "dev", 1);
  // A directory (not empty) where the colour PDF should go makes its writing fail.
  fs::create_directories(tmp_.path() / "pdf" / "result" / "color" / "plain.pdf" / "keep");
  host::logging::Capture cap;
  npl::NorvanePDFLoader loader(kFixtures + "plain.pdf");
  EXPECT_TRUE(loader.json_result());
  EXPECT_TRUE(cap.contains("Failed to create color pdf with error: "));
}

TEST_F(PdfLoaderTest, WrappersAndTableNesting) {
  npl::TableNode a({0, 0, 100, 100}, 0), b({10, 10, 90, 90}, 1), c({10, 10, 50, 50}, 2), d({200, 0, 300, 50}, 3);
  EXPECT_NE(a.id, npl::TableNode({0, 0, 100, 100}, 0).id);
  EXPECT_EQ(a.id.size(), 36u);
  EXPECT_TRUE(npl::is_table_nested(a, a));
  EXPECT_TRUE(npl::is_table_nested(b, c));  // a shared edge counts as inside
  EXPECT_FALSE(npl::is_table_nested(c, b));
  auto roots = npl::build_table_tree({&c, &b, &a, &d});
  EXPECT_EQ(roots, (std::vector<npl::TableNode*>{&a, &d}));
  EXPECT_EQ(a.children, (std::vector<npl::TableNode*>{&c, &b}));
  EXPECT_EQ(b.children, (std::vector<npl::TableNode*>{&c}));
  npl::TableNode s1({0, 0, 5, 5}, 0), s2({0, 0, 5, 5}, 1);
  EXPECT_TRUE(npl::build_table_tree({&s1, &s2}).empty());
  EXPECT_EQ(npl::calculate_hash(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_FALSE(npl::ImageNode(0).id);
}

TEST_F(PdfLoaderTest, RegisteredAsTheDefaultPdfLoader) {
  auto found = host::module_loader::loader_for_extension(".pdf");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->first, "community.document_loaders.norvane_pdf_loader");
  EXPECT_EQ(found->second, "NorvanePDFLoader");
  const auto& factory = host::module_loader::find_loader(found->first, found->second);
  EXPECT_THROW(factory(kFixtures + "plain.pdf", Json{{"password", "x"}}), std::invalid_argument);
  auto loader = factory(kFixtures + "plain.pdf", Json::object());
  auto docs = loader->load();
  ASSERT_TRUE(docs);
  EXPECT_NE(all_text(*docs).find("1. Chapter 1:Paragraph text of chapter 1"), std::string::npos) << all_text(*docs);
}

TEST_F(PdfLoaderTest, ProgramEntryLoadsTheNamedPdf) {
  const auto* command = host::module_loader::find_command("norvane_pdf_loader");
  ASSERT_NE(command, nullptr);
  testing::internal::CaptureStdout();
  EXPECT_EQ(command->command({kFixtures + "plain.pdf"}), 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("\"page_content\":\"1. Chapter 1:Paragraph text of chapter 1"), std::string::npos) << out;
  EXPECT_EQ(command->command({}), 2);
  testing::internal::CaptureStdout();
  EXPECT_EQ(command->command({std::string(NORVANE_FIXTURES_DIR) + "/pdf/encrypted_password.pdf"}), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "null\n");
  EXPECT_EQ(command->command({kFixtures + "not_a_pdf.pdf"}), 1);
}

TEST_F(PdfLoaderTest, PreviewAndPageColouring) {
  npl::NorvanePDFLoader loader(kFixtures + "report.pdf");
  EXPECT_TRUE(loader.get_tolerance_font("").empty());
  loader.set_font_size_tolerance(2);
  EXPECT_EQ(loader.get_tolerance_font("F,10.5"), (std::vector<std::string>{"F,10.6", "F,10.4", "F,10.7", "F,10.3"}));
  loader.set_font_size_tolerance(1);
  EXPECT_EQ(loader.get_tolerance_font("F,10"), (std::vector<std::string>{"F,10.1", "F,9.9"}));

  loader.set_page(2);
  EXPECT_EQ(loader.current_page(), 3);
  EXPECT_EQ(loader.plumber_obj()->current_page(), 2);
  auto shown = loader.preview("Helvetica,10.0");
  // One pixel per point.
  EXPECT_NEAR(shown.width(), 595, 1);
  EXPECT_NEAR(shown.height(), 842, 1);

  const auto& doc = *loader.document();
  const auto& page3 = doc.pages().at(2);
  std::vector<int> indexes;
  int caption = -1;
  for (const auto& e : page3.elements()) {
    indexes.push_back(e.index());
    if (e.has_tag("table")) caption = e.index();
  }
  ASSERT_GE(indexes.size(), 3u);
  ASSERT_GE(caption, 0);

  // Elements of no group leave the colour state as it was.
  auto none = loader.colorize_page(doc, 2, {{"99999"}}, {1, 2, 3}, 7);
  EXPECT_EQ(none.last_position, 7);
  EXPECT_EQ(none.last_color, (npl::Color{1, 2, 3}));
  EXPECT_NEAR(none.image.width(), 595 * 100.0 / 72, 1);
  // A table caption never takes a node colour.
  auto table_only = loader.colorize_page(doc, 2, {{"99999"}, {std::to_string(caption)}}, {0, 0, 0}, 0);
  EXPECT_EQ(table_only.last_position, 0);
  // The group at position 1 is coloured with get_color from the start state;
  // its elements keep that colour (the black of position 0 is never used).
  std::vector<std::string> group;
  for (int i : indexes)
    if (i != caption) group.push_back(std::to_string(i));
  auto coloured = loader.colorize_page(doc, 2, {{"99999"}, group}, {0, 0, 0}, 0);
  EXPECT_EQ(coloured.last_position, 1);
  EXPECT_EQ(coloured.last_color, npl::get_color(1, 0, {0, 0, 0}));
  EXPECT_EQ(coloured.image.mode(), "RGBA");
}

TEST(PdfLoaderOcr, PicturesAreReadByTheHostOcr) {
  unsetenv("PARSER_ENV");
  platform::os::TempDir tmp;
  setenv("DATA_RESOURCES_PATH", tmp.path().c_str(), 1);
  std::vector<Document> docs;
  try {
    docs = load(kFixtures + "report.pdf");
  } catch (const std::exception& e) {
    GTEST_SKIP() << "no OCR engine: " << e.what();
  }
  auto pictures = of_kind(docs, "image");
  ASSERT_EQ(pictures.size(), 2u);
  EXPECT_NE(pictures[0].metadata["doc_content"].get<std::string>().find("NORVANE"), std::string::npos);
  EXPECT_NE(pictures[1].metadata["doc_content"].get<std::string>().find("CHART"), std::string::npos);
  unsetenv("DATA_RESOURCES_PATH");
}

// A picture caption that is also a link anchor: the element keeps its picture
// record (the link cannot take its place), and the file still loads.
TEST_F(PdfLoaderTest, LinkedCaptionKeepsItsPicture) {
  platform::log::Capture log;
  auto docs = load(kFixtures + "linked_caption.pdf");
  auto pictures = of_kind(docs, "image");
  ASSERT_EQ(pictures.size(), 1u);
  EXPECT_EQ(pictures[0].page_content, "<图片>Figure 1 Company logo</图片>:\njpeg text");
  EXPECT_TRUE(of_kind(docs, "link").empty());
  EXPECT_NE(all_text(docs).find("The text after the picture goes on here."), std::string::npos);
  bool told = false;
  for (const auto& m : log.messages()) told = told || m.find("already carries a record (image); the link is passed over") != std::string::npos;
  EXPECT_TRUE(told);
}

// A manual's pages: the contents page goes, with the running head and page
// numbers; every body line stays, the one at the height where the contents
// page's last number stands and the small footnote included; a code listing
// numbered down its left margin is no contents page.
TEST_F(PdfLoaderTest, BodyLinesFootnotesAndListingsStay) {
  auto docs = load(kFixtures + "book.pdf");
  const std::string text = all_text(docs);
  EXPECT_EQ(text.find("....."), std::string::npos) << text;
  EXPECT_EQ(text.find("Plotting manual"), std::string::npos) << text;
  for (const char* line : {"new languages. (Since 5.0.3)", "the end of the plotting chapter.",
                           "styles apply to every plot that follows.",
                           "The footnote starts with a small superscript.", "\\plot_step_1:n",
                           "\\plot_step_23:n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
}

// A running head at the left and the page number at the right of one top
// row, both at the body size: both go on every page, and every body line
// stays, those at the same height on every page included.
TEST_F(PdfLoaderTest, AHeadAndItsPageNumberInOneRowGo) {
  auto docs = load(kFixtures + "numbered_heads.pdf");
  const std::string text = all_text(docs);
  EXPECT_EQ(text.find("colour v2.14"), std::string::npos) << text;
  for (const auto& d : docs) {
    const std::string& content = d.metadata.value("doc_content", std::string());
    EXPECT_FALSE(content.size() == 1 && content[0] >= '2' && content[0] <= '6') << content;
  }
  std::vector<std::string> lines = {"A title page carries no running head.", "Its abstract sits at the body size."};
  for (int page = 2; page <= 6; ++page) {
    lines.push_back("Section " + std::to_string(page - 1) + " opens with a line of its own.");
    lines.push_back("Each model maps " + std::to_string(page * 3) + " colours onto the page.");
    lines.push_back("The last line of page " + std::to_string(page) + " ends here.");
  }
  for (const auto& line : lines) EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

// Lines the page sets at its edges stay: list markers standing lower than
// their items go in front of them (not into a paragraph of bullets of their
// own), a line running past the page's right edge is kept whole, and two
// tables that both lie nearest the first caption each keep their record.
TEST_F(PdfLoaderTest, ListMarkersOverflowingLinesAndSharedCaptionsKeepTheirText) {
  auto docs = load(kFixtures + "page_edges.pdf");
  const std::string text = all_text(docs);
  for (const char* line : {"• \\a maps to alert", "• \\n maps to newline", "• \\t maps to tab",
                           "\u201d/usr/share/doc/package_name/README.Debian.gz\u201d and the manual pages.",
                           "The text after the long line goes on here."}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
  for (const auto& d : of_kind(docs, "text")) EXPECT_EQ(d.page_content.find("••"), std::string::npos) << d.page_content;

  auto tables = of_kind(docs, "table");
  ASSERT_EQ(tables.size(), 2u) << text;
  EXPECT_NE(tables[0].page_content.find("par2,parity archive"), std::string::npos) << tables[0].page_content;
  EXPECT_NE(tables[0].page_content.find("Table 1: Tools to add redundancy"), std::string::npos);
  EXPECT_NE(tables[1].page_content.find("testdisk,partition scan"), std::string::npos) << tables[1].page_content;
  EXPECT_NE(tables[1].page_content.find("Table 2: Tools for recovery"), std::string::npos);
}

// A word wider than its cell stays whole in the cell it starts in; the next
// cell keeps only its own text, even where the word's tail runs over it.
TEST_F(PdfLoaderTest, WordsOverflowingTheirCellStayInIt) {
  auto docs = load(kFixtures + "overflowing_cells.pdf");
  auto tables = of_kind(docs, "table");
  ASSERT_EQ(tables.size(), 1u) << all_text(docs);
  const std::string& csv = tables[0].page_content;
  for (const char* row : {"package,popcon,size", "systemd-bootchart,\"V:0, I:1\",57", "xml2html-tools,HTML,12"})
    EXPECT_NE(csv.find(row), std::string::npos) << row << "\n" << csv;
}

// A table shaded on every other row, without rules between its columns: the
// plain rows are rows of the same table and come in no text record.
TEST_F(PdfLoaderTest, PlainRowsBetweenShadedRowsStayInTheTable) {
  auto docs = load(kFixtures + "shaded_rows.pdf");
  auto tables = of_kind(docs, "table");
  ASSERT_EQ(tables.size(), 1u) << all_text(docs);
  EXPECT_NE(tables[0].page_content.find("model,white,black\nrgb,\"(1, 1, 1)\",\"(0, 0, 0)\"\n"
                                        "cmy,\"(0, 0, 0)\",\"(1, 1, 1)\"\ngray,1,0\nHTML,FFFFFF,000000\n"
                                        "wave,lambda,none\n"),
            std::string::npos)
      << tables[0].page_content;
  for (const auto& d : of_kind(docs, "text")) {
    for (const char* cell : {"(1, 1, 1)", "(0, 0, 0)", "lambda", "rgb", "wave"})
      EXPECT_EQ(d.page_content.find(cell), std::string::npos) << cell << " in " << d.page_content;
  }
  EXPECT_NE(all_text(docs).find("Every model maps white and black to its own values."), std::string::npos);
}

// Shading without strokes (tests/fixtures/make_pdfloader.py fill_tables and
// shaded_alike). In fill_tables a table of rows shaded by turns is a table,
// its columns from the words' alignment, and so is a table shaded cell by
// cell; two coloured boxes of prose side by side are no table, nor are
// titled boxes (a title bar over a body, over a drop shadow or with the body
// split in two). In shaded_alike rows shaded alike, each parted from the
// next by a white gap, are tables, whether the gap is so thin that the rows'
// edges make one rule or not; a listing shaded line by line (the lines'
// shading touching), a box of prose and notes shaded alike a paragraph's gap
// apart stay text. In gapped_cells every cell is shaded on its own, white
// gaps of 5 pt, and of 7.5 pt across and 3.75 pt down (a head cell spanning
// two columns), parting them: both are tables; four boxes of prose shaded
// alike 6 pt apart in two rows and two columns, and colour swatches framed
// by strokes 5 pt apart, stay text. In plain_end_rows rows are shaded by
// turns cell by cell: the plain head row or last row beyond the shading,
// with no edge beyond it, is a row of the table; a line of prose set close
// under such a table is none.
TEST_F(PdfLoaderTest, TablesDrawnByShadingAlone) {
  struct Case {
    const char* file;
    std::vector<std::string> tables;  // each in its table record, in order
    std::vector<std::string> words;   // somewhere in the records
    std::vector<std::string> cells;   // in no text record
  };
  const Case cases[] = {
      {"fill_tables.pdf",
       {"store,apples,pears\nHillside,412,388\nRiverside,120,164\nMarket Hall,77,52\nOld Mill,930,\"1,012\"\n",
        "crate,weight,price\nsmall,5 kg,4.10\nlarge,12 kg,8.90\n"},
       {"Blue box:", "keeps the crates", "Red box:", "pays the carrier", "Pears keep longer than apples in every store.",
        "Both boxes are notes, not a table.", "Every crate returned is paid back", "drives on Mondays",
        "rests on Sundays", "Each box is a note, not a table."},
       {"Hillside", "Market Hall", "1,012"}},
      {"shaded_alike.pdf",
       {"mirror,country,speed\nftp.north,Norway,1 Gbit\nftp.south,Chile,100 Mbit\nftp.east,Japan,10 Gbit\n"
        "ftp.west,Canada,1 Gbit\n",
        "copy,kept,size\ndaily,3 days,12 GB\nweekly,5 weeks,40 GB\nmonthly,1 year,96 GB\n"},
       {"# mirrors to copy to", "# seconds per try", "and the error they gave", "copies are checked",
        "logs rotate weekly", "The notes above are no table."},
       {"ftp.north", "Canada", "96 GB"}},
      {"gapped_cells.pdf",
       {"crop,north,south,east\nbarley,412,388,290\noats,120,164,98\nwheat,930,\"1,012\",874\n",
        "market,spring,\n,wheat,oats\nHillside,77,52\nRiverside,45,38\n"},
       {"The cooperative bought seed", "went by cart.", "The four notes above are no table.",
        "Late frost cut the yield of the northern fields.", "The swatches show each colour masked."},
       {"barley", "1,012", "Hillside", "Riverside"}},
      {"plain_end_rows.pdf",
       {"crop,north,south,east\nbarley,412,388,290\noats,120,164,98\nwheat,930,\"1,012\",874\n",
        "market,spring,summer,autumn\nHillside,77,52,61\nRiverside,45,38,51\nOld Mill,12,19,23\n",
        "cart,load,trips,days\nsmall,2 t,31,12\nlarge,5 t,12,9\n"},
       {"Late frost cut the yield", "Carts were hired by the day from the mill at the ford."},
       {"crop", "south", "summer", "Old Mill"}},
  };
  for (const Case& c : cases) {
    auto docs = load(kFixtures + c.file);
    auto tables = of_kind(docs, "table");
    ASSERT_EQ(tables.size(), c.tables.size()) << c.file << "\n" << all_text(docs);
    for (std::size_t k = 0; k < tables.size(); ++k)
      EXPECT_NE(tables[k].page_content.find(c.tables[k]), std::string::npos) << c.file << "\n" << tables[k].page_content;
    const std::string text = all_text(docs);
    for (const std::string& word : c.words)
      EXPECT_NE(text.find(word), std::string::npos) << c.file << ": " << word << "\n" << text;
    for (const auto& d : of_kind(docs, "text"))
      for (const std::string& cell : c.cells)
        EXPECT_EQ(d.page_content.find(cell), std::string::npos) << c.file << ": " << cell << " in " << d.page_content;
  }
}

// Borders drawn as filled bars 4.5 and 6 pt thick, as browsers draw thick
// cell borders (tests/fixtures/make_pdfloader.py thick_borders): each bar
// is one rule, so the tables have their rows and columns and no sliver cell
// of a border; a heading's 5 pt colour bar rules no table, nor do the 5 pt
// strips above and below a listing shaded in strips of one grey (a ground,
// not a border). Cells shaded and parted by white borders stroked 4 and 6 pt
// thick, as office suites print them (white_borders): the border under the
// last row lies on the paper below the shading and the right one runs past
// the last column; neither strip is a row or a column.
TEST_F(PdfLoaderTest, ThickBordersMakeNoRowsOfTheirOwn) {
  struct Case {
    const char* file;
    std::vector<std::string> tables;  // the whole of each table's rows, in order
    std::vector<std::string> words;   // somewhere in the records
  };
  const Case cases[] = {
      {"thick_borders.pdf",
       {"mill,river,tons\nOld Ford,Wye,412\nHill End,Usk,388\nLow Weir,Taff,290\n",
        "cart,load,trips\nsmall,2 t,31\nlarge,5 t,12\n"},
       {"The mills below ground the wheat of the upland farms.",
        "Prices held steady until the fair, when barley fell by a tenth.", "make prices", "make clean"}},
      {"white_borders.pdf",
       {"crop,north,south,east\nbarley,412,388,290\noats,120,164,98\nwheat,930,\"1,012\",874\n",
        "cart,load,trips\nsmall,2 t,31\nlarge,5 t,12\n"},
       {"Late frost cut the yield of the northern fields.", "Carts went out twice a day in the autumn."}},
  };
  for (const Case& c : cases) {
    auto docs = load(kFixtures + c.file);
    auto tables = of_kind(docs, "table");
    ASSERT_EQ(tables.size(), c.tables.size()) << c.file << "\n" << all_text(docs);
    for (std::size_t k = 0; k < tables.size(); ++k) {
      const std::string& content = tables[k].page_content;
      // The rows close the record: no empty row or cell follows them.
      EXPECT_TRUE(content.ends_with(c.tables[k])) << c.file << "\n" << content;
      EXPECT_EQ(content.find(",,"), std::string::npos) << c.file << ": an empty cell: " << content;
    }
    const std::string text = all_text(docs);
    for (const std::string& words : c.words)
      EXPECT_NE(text.find(words), std::string::npos) << c.file << ": " << words << "\n" << text;
  }
}

// A sheet printed over three pages (tests/fixtures/make_pdfloader.py
// numbered_grid): many cells of the first page end in a number no higher
// than the page count, as contents entries do, but a ruled grid without dot
// leaders or a contents heading is no contents page: each page is its table
// and no cell is lost.
TEST_F(PdfLoaderTest, GridWhoseCellsEndInSmallNumbersIsNoContentsPage) {
  auto docs = load(kFixtures + "numbered_grid.pdf");
  auto tables = of_kind(docs, "table");
  ASSERT_EQ(tables.size(), 3u) << all_text(docs);
  EXPECT_NE(tables[0].page_content.find("col 0,col 1,col 2,col 3,col 4,col 5,col 6\nr1c0,r1c1,r1c2,r1c3,r1c4,r1c5,r1c6\n"),
            std::string::npos)
      << tables[0].page_content;
  EXPECT_NE(tables[0].page_content.find("r8c0,r8c1,r8c2,r8c3,r8c4,r8c5,r8c6\n"), std::string::npos)
      << tables[0].page_content;
}

// A table shaded like a chessboard (tests/fixtures/make_pdfloader.py
// chessboard): the plain cells on its rim, with no edge along the table's
// side, are cells of the table like the rest; no word of the page is lost.
TEST_F(PdfLoaderTest, ChessboardShadingKeepsTheRimCells) {
  auto docs = load(kFixtures + "chessboard.pdf");
  auto tables = of_kind(docs, "table");
  ASSERT_EQ(tables.size(), 1u) << all_text(docs);
  EXPECT_NE(tables[0].page_content.find("package,version,size,section\ncoreutils,9.1-1,\"2,880\",utils\n"
                                        "bash,5.2.15-2,\"7,164\",shells\ngrep,3.8-5,\"1,200\",utils\n"
                                        "sed,4.9-1,872,admin\n"),
            std::string::npos)
      << tables[0].page_content;
  const std::string text = all_text(docs);
  for (const char* words : {"The packages below came with the base system.", "Sizes are in kilobytes."})
    EXPECT_NE(text.find(words), std::string::npos) << words << "\n" << text;
}

// Pages painted as a browser prints them (a backdrop, side margins and a
// text column, each a filled rectangle of the page's height): the column is
// no table cell. Its text comes as text records, and a table whose top rule
// lies on the column's edge is a table of its own with the section below it
// kept.
TEST_F(PdfLoaderTest, PaintedTextColumnIsNoTable) {
  auto docs = load(kFixtures + "framed_column.pdf");
  auto tables = of_kind(docs, "table");
  ASSERT_EQ(tables.size(), 1u) << all_text(docs);
  EXPECT_NE(tables[0].page_content.find("package,popcon,type\nifupdown,\"V:586, I:983\",config\n"
                                        "wpagui,\"V:0, I:2\",helper\n"),
            std::string::npos)
      << tables[0].page_content;
  const std::string text = all_text(docs);
  for (const char* line : {"The network is configured by one of the tools below. Each of them reads its own",
                           "1.1. The hostname resolution", "The hostname is resolved by the name service switch.",
                           "1.2. The network interface name", "Interfaces are named after their place on the bus.",
                           "Old names stay available through a link file."})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  for (const auto& d : of_kind(docs, "text")) {
    EXPECT_EQ(d.page_content.find("<table>"), std::string::npos) << d.page_content;
    EXPECT_EQ(d.page_content.find("ifupdown"), std::string::npos) << d.page_content;
  }
}

// A line whose descenders reach past a table's top rule is no cell of it: the
// table keeps its rows and the line stays text.
TEST_F(PdfLoaderTest, LineReachingPastATableRuleStays) {
  auto docs = load(kFixtures + "line_on_rule.pdf");
  auto tables = of_kind(docs, "table");
  ASSERT_EQ(tables.size(), 1u) << all_text(docs);
  EXPECT_NE(tables[0].page_content.find("name,meaning\nchecked,initial state\nsize,box size\n"), std::string::npos)
      << tables[0].page_content;
  EXPECT_EQ(tables[0].page_content.find("YES"), std::string::npos) << tables[0].page_content;
  EXPECT_NE(all_text(docs).find("The value of a checkbox is either YES or OFF. The arguments are"), std::string::npos)
      << all_text(docs);
  for (const auto& d : of_kind(docs, "text")) EXPECT_EQ(d.page_content.find("initial state"), std::string::npos);
}

// A two-column table drawn with rules across and one divider, no outer
// sides: a table, its cells in no text record.
TEST_F(PdfLoaderTest, TwoColumnTableRuledInsideOnly) {
  auto docs = load(kFixtures + "inside_ruled.pdf");
  auto tables = of_kind(docs, "table");
  ASSERT_EQ(tables.size(), 1u) << all_text(docs);
  EXPECT_NE(tables[0].page_content.find("report,size\nTotal size in dmesg,1016784k\nFree in dmesg,990528k\n"
                                        "Free under shell,20256k\n"),
            std::string::npos)
      << tables[0].page_content;
  for (const auto& d : of_kind(docs, "text"))
    EXPECT_EQ(d.page_content.find("dmesg"), std::string::npos) << d.page_content;
  EXPECT_NE(all_text(docs).find("The shell's figure is the one to trust."), std::string::npos);
}

// Table cells that are links reach the output once, in the table record; an
// icon beside the caption leaves the caption to the table.
TEST_F(PdfLoaderTest, LinkedTableCellsComeOnlyInTheTable) {
  auto docs = load(kFixtures + "linked_cells.pdf");
  auto tables = of_kind(docs, "table");
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_NE(tables[0].page_content.find("aptitude,\"V:1, I:12\""), std::string::npos) << tables[0].page_content;
  EXPECT_TRUE(of_kind(docs, "link").empty());
  for (const auto& d : of_kind(docs, "text")) {
    EXPECT_EQ(d.page_content.find("V:1"), std::string::npos) << d.page_content;
    EXPECT_EQ(d.page_content.find("synaptic"), std::string::npos) << d.page_content;
  }
  EXPECT_NE(all_text(docs).find("The figures count votes and installs."), std::string::npos);
}

// A manual without running heads whose pages end with a small code line: the
// band those lines set is the body's own, so a code line ending two pages
// stays (once, as every repeated record), and a default value that reads the
// same set once or twice keeps all its letters.
TEST_F(PdfLoaderTest, BodyLinesInABandOfTheirOwnStay) {
  auto docs = load(kFixtures + "code_manual.pdf");
  const std::string text = all_text(docs);
  for (const char* line : {"end_of_block();", "run_k();", "run_t();", "frameround=tttt", ":ffff\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

// A paragraph whose lines open on a name set in another face and size stays
// one record where a word is broken at a line end, and the word comes whole,
// whether the line after it opens in the body's face or the name's; so does
// a word of prose broken after a line that opens on a command in typewriter.
// A listing's hyphen stays.
TEST_F(PdfLoaderTest, WordsBrokenBeforeALineInAnotherFaceComeWhole) {
  auto docs = load(kFixtures + "name_words.pdf");
  const std::string text = all_text(docs);
  for (const char* words : {"page in documents of every kind", "and quillpen makes it easy", "by default it holds",
                            "\\quillset{note-width=2cm}"})
    EXPECT_NE(text.find(words), std::string::npos) << words << "\n" << text;
  for (const char* broken : {"docu-", "docu\n", "quill-", "quill\n", "de-"})
    EXPECT_EQ(text.find(broken), std::string::npos) << broken << "\n" << text;
}

// A title page's ruled ornament whose cells catch two words while the title
// runs across its top rule: cutting the grid's box out would lose the title,
// so the grid stays text and every line comes back.
TEST_F(PdfLoaderTest, ARuledGridHoldingLittleOfItsTextStaysText) {
  auto docs = load(kFixtures + "framed_title.pdf");
  const std::string text = all_text(docs);
  for (const char* line : {"University of Marconia at Sede", "Torre", "Elettra", "Thesis in Applied Astronomy"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  EXPECT_TRUE(of_kind(docs, "table").empty()) << text;
}

// A drawn tree whose rules make a grid: the closed boxes are the table's
// cells, and the boxes hanging from its rules between them, in the table's
// box, come back too (as cells of the places they stand in, or as text)
// rather than vanish with the box.
TEST_F(PdfLoaderTest, TextInATablesBoxButInNoCellStays) {
  auto docs = load(kFixtures + "tree_boxes.pdf");
  auto tables = of_kind(docs, "table");
  ASSERT_EQ(tables.size(), 1u) << all_text(docs);
  EXPECT_NE(tables[0].page_content.find("Pippin the Elder 580-640,Itta of Nivelles 592-652,Begga 615-693"),
            std::string::npos)
      << tables[0].page_content;
  const std::string everything = all_text(docs);
  for (const char* line : {"Gersvind of Saxony 750-840", "Himiltrud the Quiet 742-780", "Desiderata of Pavia 755-776"})
    EXPECT_NE(everything.find(line), std::string::npos) << line << "\n" << everything;
  std::string text;
  for (const auto& d : of_kind(docs, "text")) text += d.page_content + "\n";
  EXPECT_NE(text.find("Dates before the ninth century are estimates."), std::string::npos) << text;
  for (const char* cell : {"Arnulf of Metz", "Begga", "Grimoald"})
    EXPECT_EQ(text.find(cell), std::string::npos) << cell << "\n" << text;
}

// A title page with the abstract above the contents: the abstract is body
// text and stays; the entries still go.
TEST_F(PdfLoaderTest, TheAbstractAboveTheContentsStays) {
  auto docs = load(kFixtures + "abstract_contents.pdf");
  const std::string text = all_text(docs);
  for (const char* line : {"The tabular package", "This package sets tables whose columns keep their width",
                           "The body of the manual starts here."})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  for (const char* entry : {"Options", "Known problems", "Licence"})
    EXPECT_EQ(text.find(entry), std::string::npos) << entry << "\n" << text;
}

// A manual's first page holds its title block, its contents and the start of
// the body: the title block and the body stay, the contents heading and
// entries go; the page listing only the figures goes whole.
TEST_F(PdfLoaderTest, ContentsPagesKeepTheTitleBlockAndTheBodyBelow) {
  auto docs = load(kFixtures + "title_contents.pdf");
  const std::string text = all_text(docs);
  for (const char* line : {"The columns package", "Jane Doe", "v2.1", "2024/03/05", "1 Introduction",
                           "Originally the package was part of a larger bundle of exercise sheets.",
                           "It sets lists in columns that count across the page, row by row.",
                           "Load the package and open a list; each item takes the next column."})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  for (const char* entry : {"Contents", ". .", "Items spanning more than", "one column", "3 Figures", "List of Figures",
                            "A list in two columns", "A nested list"})
    EXPECT_EQ(text.find(entry), std::string::npos) << entry << "\n" << text;
}

// Text set beside a contents page's entries is no part of them: the body
// running in the column beside the contents, a title block at their left.
// An index's terms and their wrapped lists of numbers are its entries to
// the last, whether a leader leads to the list or not. A change history
// goes whole with the index below it, its entries wrapped over many lines
// and leaders squeezed to a dot or two included; the note under the index's
// heading is prose and stays.
TEST_F(PdfLoaderTest, ContentsPagesKeepTheColumnsBesideTheirEntries) {
  const struct {
    const char* file;
    std::vector<const char*> kept, dropped;
  } cases[] = {
      {"contents_beside_body.pdf",
       {"Project News", "Issue 7, March 2024", "The current release has been tested", "who tried the development formats.",
        "New font loading", "saves time on every single run.", "This release was tested by many"},
       {"Contents", ". .", "Faster start-up", "Other changes"}},
      {"title_beside_contents.pdf",
       {"The margins package", "Jane Doe", "Version 1.0 of 2024/03/05", "1 Introduction",
        "The package sets notes in the outer margin of every page."},
       {"Contents", ". .", "2 Options", "6 History"}},
      {"index_lists.pdf",
       {"The body of the manual starts here.", "The second page of the body."},
       {"Index", ". .", "aboverulesep", "40, 42", "128,", "gdef", "15\u201317", "220, 222"}},
      {"change_history_index.pdf",
       {"The body of the manual starts here.",
        "Numbers written in italic refer to the page where the corresponding entry is described;",
        "numbers in roman refer to the code lines where the entry is used."},
       {". .", "1.20", "General:", "PostScript name", "kerning pair", "speed up every test", "currext"}},
  };
  for (const auto& c : cases) {
    const std::string text = all_text(load(kFixtures + c.file));
    for (const char* line : c.kept) EXPECT_NE(text.find(line), std::string::npos) << c.file << ": " << line << "\n" << text;
    for (const char* entry : c.dropped)
      EXPECT_EQ(text.find(entry), std::string::npos) << c.file << ": " << entry << "\n" << text;
  }
}

// Files set as other producers set them (tests/fixtures/make_pdf_scripts.py):
// turned pages, right-to-left and Korean lines and rows of unit signs come
// back whole and in reading order, slanted words keep their spaces, emphasis
// marks go on their syllables, glyphs a font maps to no character read by their names, white
// boxes behind prose make no table, and a note's raised mark before its
// first word is a word of its own while powers and lowered digits stay in
// theirs. Lines of Chinese opening on a Latin word in another face go on
// in their paragraph as the other lines of Chinese do; a ragged index keeps
// one entry a record (a list of pages wrapped under its term stays in it),
// while ragged prose after it joins.
TEST_F(PdfLoaderTest, OtherProducersPagesComeBackAsSet) {
  const std::string dir = std::string(NORVANE_FIXTURES_DIR) + "/pdf_scripts/";
  struct Case {
    const char* file;
    std::vector<const char*> lines;
  };
  const Case cases[] = {
      {"rotated.pdf",
       {"Page turned 90 degrees", "Page turned 180 degrees", "Page turned 270 degrees",
        "Rotated pages are read along their text", "and every line keeps its words in order."}},
      {"right_to_left.pdf", {"שלום עולם יפה", "بيت كبير جدا", "גרסה 2024 של TeX חדשה"}},
      {"korean.pdf", {"한국어 문서는 단어 사이에 띄어쓰기를 하며 줄이 바뀌어도 단어는 따로 읽힌다"}},
      // Rows of unit signs stay apart where one line ends and the next begins.
      {"korean_units.pdf", {"㎡ ㎢ ㏊ ㎍ ㎎ ㎏ ㎮ ㎯ \u2126 ㏀ ㏁ ㎊"}},
      // Words slanted by the text matrix, their spaces gaps narrower than the slant.
      {"korean_slanted.pdf",
       {"한국어 문서는 단어 사이를 띄운다 분 동안 익히는", "Upright words (slanted words), upright again."}},
      // Emphasis dots and circles over syllables follow them as combining marks.
      {"korean_dots.pdf",
       {"한글의 본 이름은 훈\u0307민\u0307정\u0307음\u0307이다.", "중요한 것은 어\u030A떻\u030A게\u030A 사느냐이다."}},
      {"white_fills.pdf", {"Masking boxes behind prose lines are no ruling of any table 1."}},
      // Thai glyphs of a font with no Unicode map, read by their names.
      {"glyph_names.pdf", {"กัง กิ ขคก ๑๒ ฐ"}},
      // Hebrew punctuation named without the list's suffix; markers that draw nothing are no text.
      {"glyph_marks.pdf", {"אב לא־ב׃"}},
      // A glyph its font's map gives a control character read by its name
      // ("ring"), as U+FFFD where the name says nothing, left out where it draws nothing.
      // A letter's points, from one glyph's name or from a map giving one
      // code several characters, follow it in reading order.
      {"glyph_compounds.pdf", {"A\u02DAA \uFFFDAA", "\u05DA\u05B0\u05E9\u05C1\u05BC", "\u25CC\u25CC\u05BC"}},
      {"glyph_clusters.pdf", {"\u05D1\u05B0 \u05E9\u05C1\u05BC\u05DC", "\u0628\u064E\u062A\u064F"}},
      {"western_footnote_marks.pdf",
       {"2 Thanks to the reader.", "12 See above.", "x2y", "103m", "1st", "4He", "H2O", "Tiny 9note"}},
      {"latin_openings.pdf",
       {"LaTeX \u7684\u4e2d\u6587", "\u6392\u7248TeX \u6587\u6863",
        "\u9009\u62e9\u5408\u9002\u7684\u7f16\u8bd1\u65b9\u5f0f\u5373\u53ef\u3002\n"
        "\u53e6\u4e00\u6bb5"}},
      {"index_entries.pdf",
       {"\\gcd, 20\n\\genfrac, 16, 17\ngather environment, 6, 7, 9, 26, 31\u201333\nhorizontal spacing, 4, 13\n"
        "around operator names, 19, 21\nhyperref package, 4\n",
        "\nThe manual lists its options on pages 3, 4 and 5, and its index follows them on the last pages of the book.\n"}},
  };
  for (const Case& c : cases) {
    auto docs = load(dir + c.file);
    const std::string text = all_text(docs);
    for (const char* line : c.lines) EXPECT_NE(text.find(line), std::string::npos) << c.file << ": " << line << "\n" << text;
  }
  auto masked = load(dir + "white_fills.pdf");
  EXPECT_TRUE(of_kind(masked, "table").empty()) << all_text(masked);
  // The table's right-to-left cell reads as set.
  EXPECT_NE(all_text(load(dir + "right_to_left.pdf")).find("Name,שם מלא\n"), std::string::npos);
}

// The lines of a paragraph on a page turned by /Rotate 90, 180 or 270 are
// joined into one paragraph as on the upright page, and the paragraph below
// stays apart (tests/fixtures/make_pdf_scripts.py).
TEST_F(PdfLoaderTest, TurnedPagesJoinParagraphsAsUprightOnesDo) {
  const std::string text = all_text(load(std::string(NORVANE_FIXTURES_DIR) + "/pdf_scripts/turned_paragraphs.pdf"));
  for (const char* angle : {"0", "90", "180", "270"}) {
    const std::string paragraph = std::string("Page turned ") + angle +
                                  " degrees. Lines of one paragraph on a turned page are read as one paragraph, as "
                                  "they are on an upright page: the reader sees the whole text together, not one "
                                  "line at a time, whichever way the page was laid when it was made.\n";
    EXPECT_NE(text.find(paragraph), std::string::npos) << angle << "\n" << text;
    const std::string second = std::string("A second paragraph follows on the page turned ") + angle + " degrees.";
    EXPECT_EQ(text.find(paragraph.substr(0, paragraph.size() - 1) + " " + second), std::string::npos) << text;
    EXPECT_NE(text.find(second), std::string::npos) << text;
  }
}

// Words broken at line ends (tests/fixtures/make_hyphens.sh): TeX's breaks
// in Latin and Cyrillic prose and an office suite's soft hyphens are joined
// without the hyphen; one before a capital or a digit, after a dash, at a
// paragraph's end, after a word holding a hyphen already, in a table's cell
// (running on to its next line, as in the other road) and in a listing
// stays, unless the word's last part stands whole elsewhere in the document
// (compound.pdf). A dash set between blanks at a line end keeps its space after it,
// and so does a hyphen ending a paragraph or left hanging before a
// conjunction: it ends its word.
TEST_F(PdfLoaderTest, WordsBrokenAtLineEndsAreWhole) {
  const std::string dir = std::string(NORVANE_FIXTURES_DIR) + "/hyphens/";
  const auto docs = load(dir + "hyphens.pdf");
  const std::string text = all_text(docs);
  for (const char* whole : {"agreements requires", "subsequent implementation by",
                            "соглашений требует", "обстоятельств, сопровождающих", "последующее осуществление",
                            "non-Latin name", "12-15 of the book", "ends in pre- and the next paragraph",
                            "in a dash – and in a longer dash — and",
                            "./configure --with-features=all", "export PATH=/opt/tool-bin:$PATH",
                            "Пред- и постобработка", "Both pre- and post-processing read text in right-to-left scripts",
                            "weighing the Vor- und Nachteile of the pre- or post-filter and the sous- et surexposition",
                            "on http://example.org/docs/ for documentation."}) {
    EXPECT_NE(text.find(whole), std::string::npos) << whole << "\n" << text;
  }
  for (const char* broken : {"re-quires", "imple-mentation", "тре-бует", "со-провождающих", "осу-ществление",
                             "preand", "pre-and", "Преди", "toleft", "Vorund", "souset"})
    EXPECT_EQ(text.find(broken), std::string::npos) << broken << "\n" << text;
  const auto tables = of_kind(docs, "table");
  ASSERT_EQ(tables.size(), 1u) << text;
  const std::string cells = tables[0].metadata["doc_content"].get<std::string>();
  EXPECT_NE(cells.find("debian-security"), std::string::npos) << cells;
  EXPECT_NE(cells.find("stable-updates"), std::string::npos) << cells;

  const std::string soft = all_text(load(dir + "soft.pdf"));
  for (const char* whole : {"long word interpretation at", "no\u00adBreak stays", "con\u00adtinues whole"})
    EXPECT_NE(soft.find(whole), std::string::npos) << whole << "\n" << soft;

  // A compound broken inside a part the document sets whole elsewhere loses
  // that break's hyphen; one broken at its own hyphen keeps it.
  const std::string compound = all_text(load(dir + "compound.pdf"));
  for (const char* whole : {"then the case-insensitive match of", "read right-to-left as"})
    EXPECT_NE(compound.find(whole), std::string::npos) << whole << "\n" << compound;
}

// Tables whose columns are ruled but whose body rows no rule parts
// (tests/fixtures/make_bodyrows.sh, set by TeX and by groff) read one row per
// text row; a cell wrapping beside cells of one line stays one row, and so
// does a row of a table ruling every row whose cells all wrap alike.
TEST_F(PdfLoaderTest, BodyRowsNoRulePartsReadOneRowPerLine) {
  const struct {
    const char* file;
    std::vector<std::string> tables;
  } cases[] = {
      {"bodyrows.pdf",
       {"State,Sales,Stock\nAlabama,12,30\nAlaska,14,31\nArizona,15,32\nArkansas,16,33\n",
        "Item,Description,Qty\nBolt,A long hexagon bolt with a washer face that wraps over two lines,4\n"
        "Nut,Square,8\nWasher,Flat,12\nRivet,Blind,20\n",
        "Port,Spring,Autumn\nOslo with its north quay,calm water and a steady wind,high tide with a cold wind\n"
        "Bergen,rain,fog\nTromso,snow,ice\nNarvik,sleet,hail\n"}},
      {"box.pdf",
       {"Name,Kind,Size\nalpha,file,12\nbeta,dir,4\ngamma,link,7\n",
        "Item,Description,Qty\nbolt,A long hexagon bolt with a washer face that wraps over two lines,4\n"
        "nut,square,8\nwasher,flat,12\n"}},
  };
  for (const auto& c : cases) {
    const auto docs = load(std::string(NORVANE_FIXTURES_DIR) + "/bodyrows/" + c.file);
    std::vector<std::string> tables;
    for (const auto& d : of_kind(docs, "table")) tables.push_back(d.metadata["doc_content"].get<std::string>());
    EXPECT_EQ(tables, c.tables) << c.file;
  }
}

// A paragraph stays one record (tests/fixtures/make_splitpara.sh) when its
// lines open in another face (typewriter, sans serif, italics, a variable,
// one broken by a hyphen after such a line; after a full line ending a
// sentence, under a list item's marker, after a ragged line ending short of
// a word too long for the room left) and when raised letters set its lines so
// close that several come as one element; a heading, a listing and the prose
// around it, list items and paragraphs opening in typewriter after a short
// line, after a full last line before an indent and after a ragged short line
// the next word would have fitted on stay apart.
TEST_F(PdfLoaderTest, ParagraphLinesOpeningInOtherFacesStayOneRecord) {
  const auto docs = load(std::string(NORVANE_FIXTURES_DIR) + "/splitpara/splitpara.pdf");
  const std::vector<std::string> records = own_texts(docs);
  const std::string text = all_text(docs);
  const auto faces = record_with(records, "splitter reads");
  ASSERT_NE(faces, records.end()) << text;
  EXPECT_NE(faces->find("splitter reads several documents at once and joins their lines; a word in sans serif "
                        "type, a name in typewriter type, a word in italics or a variable x may open any line of "
                        "this paragraph without ending it, and the reader sees the whole text together, not one "
                        "line at a time, whichever face the first word of a line is set in, be it sans or slanted "
                        "or fixed, or a variable y of a formula, and the word after such a line may be broken by "
                        "a hyphen at the end of a line, as documentation and documentation and documentation "
                        "often are."),
            std::string::npos)
      << text;
  const auto logos = record_with(records, "The logos LATEX and TEX");
  ASSERT_NE(logos, records.end()) << text;
  EXPECT_NE(logos->find("the last of them, which ends here."), std::string::npos) << text;

  // The section's heading heads its paragraphs' path.
  const auto opening = std::find_if(docs.begin(), docs.end(), [](const Document& d) {
    return d.metadata["doc_content"].get<std::string>().rfind("splitter reads", 0) == 0;
  });
  ASSERT_NE(opening, docs.end()) << text;
  EXPECT_EQ(opening->metadata["path"], Json::array({"1 Faces within lines"})) << text;
  for (const char* whole : {"and the bulleted items too:",
                            "The listing below is printed as set, after a line that does not end with",
                            "print_all(records)", "norvane opens the next one in typewriter type after the stop."}) {
    EXPECT_NE(std::find(records.begin(), records.end(), whole), records.end()) << whole << "\n" << text;
  }
  // Lines opening in typewriter that go on with the paragraph above.
  for (const char* whole :
       {"as this one does at the end of the second line of the paragraph. norvane goes on with the same paragraph",
        "an item whose lines stand under its marker’s text continue its sentence, and so do the lines after "
        "them, whichever face the first word of a line is set in, until the item ends.",
        "stops well short of its edge before norvane.configuration, a name too long"}) {
    EXPECT_NE(record_with(records, whole), records.end()) << whole << "\n" << text;
  }
  // And those that open the next paragraph or item.
  for (const char* opener : {"norvane opens the next paragraph on an indented line", "\u2022 the next item",
                             "short opens the next one, not indented."}) {
    const auto r = record_with(records, opener);
    ASSERT_NE(r, records.end()) << opener << "\n" << text;
    EXPECT_EQ(r->rfind(opener, 0), 0u) << *r;
  }
  const auto after_listing = record_with(records, "which prints every record.");
  ASSERT_NE(after_listing, records.end()) << text;
  EXPECT_EQ(after_listing->rfind("which prints every record.", 0), 0u) << text;
  const auto items = record_with(records, "the first item");
  ASSERT_NE(items, records.end()) << text;
  EXPECT_EQ(items->find("bulleted"), std::string::npos) << text;
  const auto description = record_with(records, "frame draws");
  ASSERT_NE(description, records.end()) << text;
  EXPECT_EQ(description->find("apart:"), std::string::npos) << text;
}

// A heading's number set an em or more before a title opening on a narrow
// letter ("1 Introduction", "A.1 Identities"; tests/fixtures/make_secnum.sh)
// heads its title's record: no record is the number or the title alone.
TEST_F(PdfLoaderTest, HeadingNumbersStayWithTheirTitles) {
  const auto docs = load(std::string(NORVANE_FIXTURES_DIR) + "/secnum/secnum.pdf");
  const std::vector<std::string> records = text_lines(docs);
  const std::string text = all_text(docs);
  // A heading heads its section's records' path or is a record of its own.
  for (const char* heading : {"1 Introduction", "3 Implementation", "A.1 Identities"})
    EXPECT_NE(text.find(heading), std::string::npos) << heading << "\n" << text;
  for (const std::string& r : records) {
    const std::string last = r.substr(r.rfind(':') == std::string::npos ? 0 : r.rfind(':') + 1);
    for (const char* part : {"3", "A.1", "Introduction", "Implementation", "Identities"})
      EXPECT_NE(last, part) << text;
  }
}

// Sections numbered with a number, white space and a title ("1 Introduction")
// are the top level and their dotted subsections ("2.1 Speed") the level
// under them, whichever of the two fonts holds more text: the subsections' in
// a TeX article (tests/fixtures/make_numheads.sh), the sections' in a word
// processor's report (tests/fixtures/make_numheads_docx.py). A paragraph
// opening with a year and a numbered list in the body's font head nothing.
TEST_F(PdfLoaderTest, NumberedSectionsHoldTheirDottedSubsections) {
  using Path = std::vector<std::string>;
  struct Case {
    const char* file;
    std::vector<std::pair<std::string, Path>> paths;  // a record's opening words, its path
  };
  const std::string results = "2 Results of the counts made along the coast";
  const std::string outlook = "3 Outlook for the seasons that lie ahead";
  const std::vector<Case> cases = {
      {"numheads.pdf",
       {{"The survey counted", {"1 Introduction"}},
        {"Most boats left", {"2 Results", "2.1 Speed of the boats leaving the harbour"}},
        {"2019 was a dry year", {"2 Results", "2.2 Boats counted at the northern pier"}},
        {"The count will go on", {"3 Outlook", "3.1 Plans for counting the boats again"}}}},
      {"numheads_docx.pdf",
       {{"The harbour office planned", {}},
        {"The school board planned", {"1 Introduction to the yearly survey of the harbour"}},
        {"The ferry company discussed", {results}},
        {"Local farmers discussed", {results, "2.1 Speed"}},
        {"2019 was a dry year", {results, "2.2 Costs"}},
        {"A small committee counted", {outlook}},
        {"A visiting engineer counted", {outlook, "3.1 Plans"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const auto docs = load(std::string(NORVANE_FIXTURES_DIR) + "/numheads/" + c.file);
    const std::string text = all_text(docs);
    for (const auto& [opening, path] : c.paths) {
      const auto record = std::find_if(docs.begin(), docs.end(), [&](const Document& d) {
        return d.metadata["doc_content"].get<std::string>().rfind(opening, 0) == 0;
      });
      ASSERT_NE(record, docs.end()) << opening << "\n" << text;
      EXPECT_EQ(record->metadata["path"].get<Path>(), path) << opening << "\n" << text;
    }
  }
}

// A manual page (tests/fixtures/make_manpage.sh) whose sentence breaks before
// a command's option set in bold ("if none of" / "-cftuv nor --sort is
// given."): the line goes on with the sentence, its hyphen no list marker
// and its face no new paragraph's; the options listed under it, each label
// on a line of its own, stay apart from the prose.
TEST_F(PdfLoaderTest, ASentenceGoesOnPastAnOptionOpeningItsLine) {
  const auto docs = load(std::string(NORVANE_FIXTURES_DIR) + "/manpage/tidewatch.pdf");
  const std::vector<std::string> records = text_lines(docs);
  const std::string text = all_text(docs);
  EXPECT_NE(text.find("next high water at the quay if none of -cftuv nor --sort is given."), std::string::npos)
      << text;
  EXPECT_NE(record_with(records, "Mandatory arguments to long options are mandatory for short options too."),
            records.end())
      << text;
  EXPECT_EQ(text.find("too. --quiet"), std::string::npos) << text;
}

// Prose set one and a half or two lines apart after a ruled table that opens
// its section's text (tests/fixtures/make_tableprose.sh), and around a table
// standing between two paragraphs: each paragraph's lines come as one record,
// not one record a line, and the tables keep their rows. Short lines under a
// table (a form's fields, contents' entries, a listing of paths) are no
// paragraph: each stays a record of its own.
TEST_F(PdfLoaderTest, WidelySpacedProseAfterATableComesAsParagraphs) {
  const auto docs = load(std::string(NORVANE_FIXTURES_DIR) + "/tableprose/tableprose.pdf");
  const std::vector<std::string> records = own_texts(docs);
  const std::string text = all_text(docs);
  for (const char* paragraph :
       {"The first paragraph under the table is set with half a line again between its lines, as theses and drafts "
        "often are, and a reader takes its lines for one paragraph all the same, since they follow one another at "
        "one distance.",
        "The second paragraph runs over several lines too, so that the spacing between its lines shows once more "
        "that it is one paragraph and not a column of separate lines, whatever the table above it does to the page.",
        "A paragraph above the table runs over two lines at double spacing, so that the table below stands in the "
        "middle of the section\u2019s text.",
        "The paragraph under this table is set at double spacing and still runs on from line to line, as one "
        "paragraph, until it ends with a full stop here."}) {
    EXPECT_NE(record_with(records, paragraph), records.end()) << paragraph << "\n" << text;
  }
  for (const char* line : {"Subject: Computer Science", "Class: 1803105", "Number: 1180310840", "Room: Building 207",
                           "1 Description", "2 Options of the package", "3 Commands of the package",
                           "LGRAlpha-TLF.fd", "./beta/", "LGRBeta-TLF.fd"}) {
    EXPECT_NE(std::find(records.begin(), records.end(), line), records.end()) << line << "\n" << text;
  }
  const auto tables = of_kind(docs, "table");
  ASSERT_EQ(tables.size(), 3u) << text;
  EXPECT_NE(tables[0].page_content.find("alpha,archive,120\nbeta,picture,4500"), std::string::npos) << text;
  EXPECT_NE(tables[1].page_content.find("Colour,Count\nred,7"), std::string::npos) << text;
}

// Paragraphs a word processor sets ragged right (left-aligned) under a table
// whose sentence opens their section (tests/fixtures/make_raggedprose.py):
// no line but by chance reaches the text's right edge, yet each paragraph
// comes as one record, its lines going on where the next line's first word
// did not fit, after a full stop inside the paragraph and over the page
// break too; paragraphs set apart by space stay apart.
TEST_F(PdfLoaderTest, RaggedRightParagraphsUnderATableComeWhole) {
  const auto docs = load(std::string(NORVANE_FIXTURES_DIR) + "/raggedprose/raggedprose.pdf");
  const std::vector<std::string> records = text_lines(docs);
  const std::string text = all_text(docs);
  ASSERT_EQ(of_kind(docs, "table").size(), 1u) << text;
  // The table's sentence and the eight paragraphs under the table, each
  // whole: opening on a sentence's first word, ending on its full stop.
  const std::string section = "2. Boats of the harbour:";
  std::vector<std::string> paragraphs;
  for (const std::string& r : records)
    if (r.starts_with(section)) paragraphs.push_back(r.substr(section.size()));
  ASSERT_EQ(paragraphs.size(), 9u) << text;
  for (const std::string& p : paragraphs) {
    ASSERT_FALSE(p.empty()) << text;
    EXPECT_TRUE(p.front() >= 'A' && p.front() <= 'Z') << p;
    EXPECT_EQ(p.back(), '.') << p;
  }
  for (const char* joined : {"Our volunteers repaired the old lighthouse with help from students.",
                             "despite the weather. A visiting engineer studied the old lighthouse",
                             "over three long weekends. The harbour office discussed the visitor numbers"})
    EXPECT_NE(record_with(records, joined), records.end()) << joined << "\n" << text;
}

// Web addresses linked inside a paragraph (tests/fixtures/make_linkprose.sh),
// on its first line, which opens its section's text, and on a middle one:
// the paragraph comes back as one record. So does a paragraph with a line
// mostly taken by an address in typewriter type and a last line that is an
// option's value alone, each going on with the sentence above it, and one
// whose addresses are broken at line ends after a full stop: they come back
// whole, in a paragraph's indented first line too. Addresses and labelled
// references set one a line, each line a link, stay one record a line; so
// do a list's terms, each a name with its linked address in brackets, one
// of them broken after a slash (set in the mathematics font) inside its
// brackets: that term's two lines are one record.
TEST_F(PdfLoaderTest, LinesCarryingLinksInProseJoinTheirParagraph) {
  const auto docs = load(std::string(NORVANE_FIXTURES_DIR) + "/linkprose/linkprose.pdf");
  const std::vector<std::string> records = text_lines(docs);
  const std::string text = all_text(docs);
  for (const char* paragraph :
       {"The pages at the project\u2019s site tell how the reader was built and how its records are laid out, so a "
        "newcomer finds the parts of the program without reading its code, and the archive of the list at the "
        "mailing list keeps the questions asked so far together with their answers, for anyone who meets the same "
        "trouble again later.",
        "The notes this reader follows are kept with the rest of the project, and the newest at "
        "https://example.org/norvane/notes/pages.html with the older ones beside them, and a reader who wants the "
        "whole story reads them all; the draft copy of this page was set with the option showframes=true.",
        "Copies of the manual are kept at the mirror of the project, and a reader far from it fetches them from "
        "https://Mirror.Example.ORG/Norvane.Reference.Manual.Pages.Chapter-One.html or from the archive at "
        "https://Archive.Example.ORG/Norvane.Manual/Old-Releases/2025.Tar.Gz, whichever is nearer to where the "
        "reader sits.",
        "A second copy is kept at https://Backup.Example.ORG/Norvane.Reference.Manual.Pages.Chapter-Two.html for "
        "readers whose mirror is down, and it is brought up to date every night."}) {
    EXPECT_NE(record_with(records, paragraph), records.end()) << paragraph << "\n" << text;
  }
  for (const char* line : {"https://example.org/norvane/manual", "https://example.org/norvane/download",
                           "https://example.org/norvane/changes", "[1] https://example.org/papers/reading-pages",
                           "[2] https://example.org/papers/joining-lines",
                           "alphareader (https://cran.example.org/package=alphareader):",
                           "betareader (https://cran.example.org/package=betareader):", "Grace Hopper"}) {
    const auto r = record_with(records, line);
    ASSERT_NE(r, records.end()) << line << "\n" << text;
    // The record holds its line alone, after its section's heading.
    EXPECT_TRUE(r->ends_with(":" + std::string(line))) << *r;
  }
}

// Options listed with their default set apart at the right end of the
// name's line, and values described beside labels standing in a column of
// their own (tests/fixtures/make_optionlines.sh): each option's line is one
// record, so a default repeated from option to option is not taken for a
// copy of an earlier record; each label leads its whole description. A
// line of prose with a wide gap inside runs on into the lines under it.
TEST_F(PdfLoaderTest, APieceSetApartAtALinesEndStaysOnItsLine) {
  const auto docs = load(std::string(NORVANE_FIXTURES_DIR) + "/optionlines/optionlines.pdf");
  const std::vector<std::string> records = text_lines(docs);
  const std::string text = all_text(docs);
  for (const char* line :
       {"eagerCache=true, false default: true", "blankBeforeHeading=true, false default: false",
        "hashEnumerators=true, false default: false",
        "true Converted documents are kept in the cache folder, which helps when the same documents are converted "
        "again and again with nothing changed between the runs.",
        "false Converted documents are not kept, so that the folder holds no files once the conversion is done.",
        "true Numbered lists may be written with hash signs in place of the numbers, which spares renumbering them.",
        "The swatches come in this order: red, and after them the rest of this sentence goes on to the end of its "
        "line and over into the next, so that the line with a gap in it and the lines under it are one paragraph.",
        "The options above are read once, when the program starts, and a change made to them later takes effect on "
        "the next run only; this paragraph runs on over several lines and stays one record."}) {
    const auto r = record_with(records, line);
    ASSERT_NE(r, records.end()) << line << "\n" << text;
    EXPECT_TRUE(*r == line || r->ends_with(":" + std::string(line))) << *r;
  }
  EXPECT_NE(text.find("cacheDir=path default: ."), std::string::npos) << text;
}

// Rules and marks drawn as pictures of one pixel stretched to size
// (tests/fixtures/make_flatpictures.py) lend the lines nearest them a
// picture's record: the framed paragraph still comes as one record. Two
// captions of real figures on pages that follow each other stay apart. A
// paragraph over pictures drawn below the page's bottom edge comes as one
// record: its lines going on with the sentence above them are no captions.
TEST_F(PdfLoaderTest, LinesBesideOnePixelPicturesStayProse) {
  const auto docs = load(std::string(NORVANE_FIXTURES_DIR) + "/flatpictures/flatpictures.pdf");
  const std::vector<std::string> records = text_lines(docs);
  const std::string text = all_text(docs);
  const auto paragraph = record_with(records, "The framed paragraph runs over many lines");
  ASSERT_NE(paragraph, records.end()) << text;
  EXPECT_NE(paragraph->find("past the double frame and the small square marks drawn the same way beside it, until it "
                            "comes to its end with a full stop on this last line here."),
            std::string::npos)
      << text;
  const auto first = record_with(records, "Figure 1: A picture of the first month's figures.");
  ASSERT_NE(first, records.end()) << text;
  EXPECT_EQ(first->find("Figure 2"), std::string::npos) << text;
  EXPECT_NE(record_with(records, "Figure 2: A picture of the second month's figures."), records.end()) << text;
  EXPECT_NE(record_with(records, "The sheet of stamps lies below the edge of the page, and each of its stamps is drawn "
                                 "as a picture that the page clips away, so that a reader sees none of them although "
                                 "the file holds every one, and the lines of this paragraph stay one paragraph however "
                                 "many pictures lie under them on the sheet."),
            records.end())
      << text;
}

// Tables whose prose before them stands nearer than their caption
// (tests/fixtures/make_captions.sh): a caption set under its table, one set
// over it, and a caption under one table just over the next one's. Each
// table takes its labelled caption, and no line of the prose is a caption.
TEST_F(PdfLoaderTest, TablesTakeTheCaptionTheirLabelMarks) {
  const auto docs = load(std::string(NORVANE_FIXTURES_DIR) + "/captions/captions.pdf");
  // Each table by its first cell.
  std::map<std::string, std::string> captions;
  for (const auto& d : of_kind(docs, "table")) {
    const std::string csv = d.metadata["doc_content"].get<std::string>();
    captions[csv.substr(0, csv.find(','))] = d.metadata["summary"].get<std::string>();
  }
  EXPECT_EQ(captions, (std::map<std::string, std::string>{{"package", "Table 1: List of shell programs"},
                                                          {"key", "Table 2: Key bindings of the shell"},
                                                          {"mode", "Table 3: File modes"},
                                                          {"umask", "Table 4: Umask values"}}))
      << all_text(docs);
  // The prose before a table reads once, in its paragraph.
  const std::string text = all_text(docs);
  for (const char* prose : {"placing one line at their end.", "The two tables that follow share one float."}) {
    const std::size_t at = text.find(prose);
    ASSERT_NE(at, std::string::npos) << prose << "\n" << text;
    EXPECT_EQ(text.find(prose, at + 1), std::string::npos) << prose << "\n" << text;
  }
}

// Tables ruled across only and captions set tight over their tables' top
// rules (tests/fixtures/make_rulecaptions.sh): a table with a top, a head and
// a bottom rule and no column rules, a fully ruled table whose caption's
// letters reach past its top rule, a table ruled under every row whose
// cells wrap differently, and a table ruled across set sideways on page 2,
// its caption beside it on the page. Each is a table of its rows; a labelled
// caption is its table's and a paragraph of its own, glued to no prose; no
// cell reads as text or as a heading.
TEST_F(PdfLoaderTest, TablesRuledAcrossAndCaptionsSetTightOverThem) {
  const auto docs = load(std::string(NORVANE_FIXTURES_DIR) + "/rulecaptions/rulecaptions.pdf");
  const std::string text = all_text(docs);
  const auto tables = of_kind(docs, "table");
  ASSERT_EQ(tables.size(), 4u) << text;
  struct Expected {
    const char* caption;
    const char* rows;
  };
  const Expected expected[] = {
      {"Table 1: Run times of the loaders",
       "Method,Time,Memory,Note\nBaseline,12.5,340,slow start\nCached,3.1,410,warm cache\nStreaming,4.7,120,low memory\n"},
      {"Table 2: Quotas of the volumes", "Volume,Quota,Owner\nhome,200,users\nscratch,900,research\n"},
      {"", "Name,Kind,Description\nalpha,switch,One line only.\nbeta gamma delta epsilon zeta eta,wraps twice in its "
           "first cell,short\ntheta,iota,This description runs on over several lines of the last column so that the "
           "row is tall.\nkappa,lambda mu nu xi omicron pi rho,one\n"},
      {"Table 3: Tides of the harbours",
       "Harbour,High,Low,Remark\nNorthgate,4.2,0.8,spring tide\nEastpier,3.9,1.1,neap tide\n"}};
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(tables[i].metadata["doc_content"].get<std::string>(), expected[i].rows) << text;
    if (*expected[i].caption) {
      EXPECT_EQ(tables[i].metadata["summary"], expected[i].caption) << text;
    }
  }
  const std::vector<std::string> records = text_lines(docs);
  for (const char* line : {"Table 1: Run times of the loaders", "Table 2: Quotas of the volumes",
                           "Table 3: Tides of the harbours",
                           "The loaders were timed on the same set of files, each run three times on an idle machine, "
                           "and the median of the three runs is given below.",
                           "The cached loader is fastest once its cache is warm, and the streaming one needs the "
                           "least memory of the three."})
    EXPECT_NE(std::find(records.begin(), records.end(), line), records.end()) << line << "\n" << text;
  for (const auto& d : of_kind(docs, "text")) {
    for (const char* cell : {"Streaming", "12.5", "scratch", "omicron", "neap"})
      EXPECT_EQ(d.page_content.find(cell), std::string::npos) << cell << " in " << d.page_content;
    for (const auto& title : d.metadata["path"]) EXPECT_NE(title, "12.5") << d.page_content;
  }
}

// Tables turned a quarter among the upright text of a page
// (tests/fixtures/make_turnedtable.sh), one reading up the page, one down:
// each is a table whose rows read along its turned text, and no cell reads
// as text.
TEST_F(PdfLoaderTest, TablesTurnedAmongUprightTextAreTables) {
  const auto docs = load(std::string(NORVANE_FIXTURES_DIR) + "/turnedtable/turnedtable.pdf");
  const std::string text = all_text(docs);
  const auto tables = of_kind(docs, "table");
  ASSERT_EQ(tables.size(), 2u) << text;
  EXPECT_EQ(tables[0].metadata["doc_content"], "Port,Spring,Autumn\nOslo,410,388\nBergen,275,301\nTromso,96,104\n");
  EXPECT_EQ(tables[1].metadata["doc_content"],
            "Quay,Vessels,Tonnage\nNorthgate,17,\"5,120\"\nEastpier,23,\"7,845\"\nSaltmarsh,9,\"2,310\"\n");
  for (const auto& d : of_kind(docs, "text"))
    for (const char* cell : {"Oslo", "Tromso", "Northgate", "Tonnage", "104"})
      EXPECT_EQ(d.page_content.find(cell), std::string::npos) << cell << " in " << d.page_content;
}

// A running head a word processor sets in the body's own face and size, with
// no page number in its row (tests/fixtures/make_officeheads.py), goes from
// every page as any running head does: no record of its own, no table's
// title, nothing inside the sentence a page break parts; the sections keep
// their headings. The parts of a table going on over two page breaks stay in
// its section: neither the page number under one nor the heading under the
// last is their caption.
TEST_F(PdfLoaderTest, RunningHeadInTheBodyFaceGoesFromEveryPage) {
  const auto docs = load(std::string(NORVANE_FIXTURES_DIR) + "/officeheads/officeheads.pdf");
  const std::string text = all_text(docs);
  EXPECT_EQ(text.find("Harbour Town Council"), std::string::npos) << text;
  for (const auto& d : docs)
    for (const auto& title : d.metadata["path"])
      EXPECT_EQ(title.get<std::string>().find("Harbour Town"), std::string::npos) << d.page_content;
  const auto tables = of_kind(docs, "table");
  ASSERT_EQ(tables.size(), 3u) << text;
  for (const auto& t : tables) {
    ASSERT_FALSE(t.metadata["path"].empty()) << t.page_content;
    EXPECT_EQ(t.metadata["path"][0], "2. Visitors and events") << t.page_content;
  }
  // The parts after the breaks take no caption: their records open on their rows.
  for (std::size_t i = 1; i < tables.size(); ++i) {
    EXPECT_EQ(tables[i].metadata["path"].size(), 1u) << tables[i].page_content;
    EXPECT_EQ(tables[i].page_content.rfind("Event,Visitors,Season", 0), 0u) << tables[i].page_content;
  }
  const std::vector<std::string> records = text_lines(docs);
  const auto broken = record_with(records, "A visiting engineer repaired the town archive in early summer.");
  ASSERT_NE(broken, records.end()) << text;
  EXPECT_EQ(broken->rfind("2. Visitors and events:", 0), 0u) << *broken;
  for (const char* heading : {"1. Works on the pier:", "3. Money and staff:"}) {
    EXPECT_NE(std::find_if(records.begin(), records.end(),
                           [&](const std::string& r) { return r.starts_with(heading); }),
              records.end())
        << heading << "\n" << text;
  }
}

// A word processor's lists and a web page's it converts
// (tests/fixtures/make_officelists.py), each item on one line, its text at
// a tab stop after its marker, in the body's face: every item is a record
// of its own with its marker kept as text and parted from its first word
// (the Symbol font's bullet, mapped to a private-use point, reads as "•";
// a number's narrow gap is a space where the embedded subset's map gives
// the space's code a letter), and neither the lead-in over a list nor the
// paragraph under it joins an item.
TEST_F(PdfLoaderTest, OfficeListItemsStandApart) {
  const std::vector<const char*> bulleted = {
      "Visitors reach the harbour in three ways:",
      "• By train: every hour from the capital",
      "• By bus: lines 4 and 12 stop at the market",
      "• By car: park at the north gate, not in the old town",
      "The car parks fill early on market days, so the train is the better choice then.",
  };
  const std::vector<const char*> numbered = {
      "The tourist office suggests these outings:",
      "1. Climb the lighthouse for a view over the bay.",
      "2. Take a boat trip to the seal colony.",
      "3. Eat smoked fish at the harbour front.",
      "In summer the harbour is busy, and the boats to the islands are often full by noon.",
  };
  const std::vector<const char*> symbol_bullets = {
      "The harbour office set itself these goals for the year:",
      "• Repair the northern pier before the summer",
      "• Open the old lighthouse to visitors",
      "• Print a new timetable for the ferries",
      "Most of the work was paid for by the town, and the rest by a grant from the region.",
  };
  struct Case {
    const char* file;
    std::vector<std::vector<const char*>> lists;
  };
  for (const Case& c : {Case{"officelists.pdf", {symbol_bullets, bulleted, numbered}},
                        Case{"officelists_web.pdf", {bulleted, numbered}}}) {
    SCOPED_TRACE(c.file);
    const auto docs = load(std::string(NORVANE_FIXTURES_DIR) + "/officelists/" + c.file);
    const std::vector<std::string> records = text_lines(docs);
    const std::string text = all_text(docs);
    for (const auto& list : c.lists)
      for (const char* record : list)
        EXPECT_NE(std::find(records.begin(), records.end(), record), records.end()) << record << "\n" << text;
    EXPECT_EQ(text.find("\uf0b7"), std::string::npos) << text;
  }
}

// A newsletter from a word processor (tests/fixtures/make_framedprose.py): a
// text frame at the right of a paragraph, the paragraph's lines flowing
// beside it, one within an em of it, reads as one piece, and the paragraph
// whole beside it. A ruled table runs over a page break, footnotes under its
// first part: the part opening the next page takes no line of the prose
// after it as its caption, and no row of either part is empty.
TEST_F(PdfLoaderTest, AFrameBesideItsParagraphAndATableOverAPageBreak) {
  const auto docs = load(std::string(NORVANE_FIXTURES_DIR) + "/framedprose/framedprose.pdf");
  const std::string text = all_text(docs);
  const std::vector<std::string> records = text_lines(docs);
  for (const char* piece :
       {"Opening hours: the pier is open daily from eight in the morning until sunset.",
        "Local farmers discussed the old lighthouse in early summer. Our volunteers counted the fishing quotas in "
        "early summer. The ferry company tested the bus timetable over three long weekends. Local farmers counted "
        "the market square under a new contract.",
        "The city council moved a new exhibition despite the weather. A visiting engineer moved the visitor "
        "numbers in early summer."})
    EXPECT_NE(record_with(records, piece), records.end()) << piece << "\n" << text;
  const auto tables = of_kind(docs, "table");
  ASSERT_EQ(tables.size(), 2u) << text;
  EXPECT_EQ(tables[0].metadata["summary"], "The prices below hold for the whole season.");
  EXPECT_EQ(tables[1].page_content.rfind("Event,Adults,Children\nEvent 9,", 0), 0u) << tables[1].page_content;
  for (const auto& t : tables) {
    const std::string rows = "\n" + t.metadata["doc_content"].get<std::string>();
    EXPECT_EQ(rows.find("\n,,"), std::string::npos) << rows;
  }
}

// Captions a page break parted from their tables
// (tests/fixtures/make_pagecaption.sh): a caption ending page 1 goes with
// the table opening page 2, and the caption opening page 3 with the table
// ending page 2, as a caption on the table's own page does: the table's
// record hangs under it, and its text reads once. The table on page 1 keeps
// its own caption, and a line without a label ending page 3 stays text, not
// the caption of the table opening page 4.
TEST_F(PdfLoaderTest, CaptionsTravelOverAPageBreakToTheirTables) {
  const auto docs = load(std::string(NORVANE_FIXTURES_DIR) + "/pagecaption/pagecaption.pdf");
  struct Expected {
    const char* first_cell;
    const char* caption;  // "" for none
  };
  const Expected expected[] = {{"option", "Table 1: Mount options"},
                               {"package", "Table 2: List of shell programs"},
                               {"key", "Table 3: Key bindings of the shell"},
                               {"umask", ""}};
  const auto tables = of_kind(docs, "table");
  ASSERT_EQ(tables.size(), std::size(expected)) << all_text(docs);
  std::string text;
  for (const std::string& r : text_lines(docs)) text += r + "\n";
  for (const Expected& e : expected) {
    const auto table = std::find_if(tables.begin(), tables.end(), [&](const Document& d) {
      return d.metadata["doc_content"].get<std::string>().starts_with(std::string(e.first_cell) + ",");
    });
    ASSERT_NE(table, tables.end()) << e.first_cell << "\n" << all_text(docs);
    const std::string summary = table->metadata["summary"].get<std::string>();
    if (!*e.caption) {
      EXPECT_EQ(summary.find("octal"), std::string::npos) << e.first_cell << ": " << summary;
      continue;
    }
    EXPECT_EQ(summary, e.caption) << e.first_cell;
    const auto& path = table->metadata["path"];
    ASSERT_FALSE(path.empty()) << e.first_cell;
    EXPECT_NE(path.back().get<std::string>().find(e.caption), std::string::npos) << e.first_cell << ": " << path;
    const std::size_t at = text.find(e.caption);
    EXPECT_NE(at, std::string::npos) << e.caption << "\n" << text;
    EXPECT_EQ(text.find(e.caption, at + 1), std::string::npos) << e.caption << "\n" << text;
  }
  EXPECT_NE(text.find("The values below are octal"), std::string::npos) << text;
}

// Notes set in the margin beside a paragraph (tests/fixtures/make_margins.sh)
// are records of their own before it, and the paragraph stays one record: a
// note of three lines and a one-line note drawn on a line of the text in the
// right margin, command names in the left margin, one of them over four
// lines; a version note beside a middle line of a paragraph on a page whose
// running head spans the margin. Line numbers, a description list,
// bulleted items and a table whose first column holds short labels stay
// where they were read.
TEST_F(PdfLoaderTest, MarginNotesStandOutsideTheParagraphsTheyFace) {
  const auto docs = load(std::string(NORVANE_FIXTURES_DIR) + "/margins/margins.pdf");
  const std::vector<std::string> records = own_texts(docs);
  std::string text;
  for (const std::string& r : records) text += r + "\n";
  const auto at = [&](const std::string& part) {
    return std::find_if(records.begin(), records.end(),
                        [&](const std::string& r) { return r.find(part) != std::string::npos; });
  };
  struct Whole {
    const char* opening;  // the record that opens so
    const char* closing;  // ends so
    const char* note;     // and the note facing it, in a record before it
  };
  const Whole paragraphs[] = {
      {"The reader of a manual sees", "comes to its end with a full stop here.", "one more remark"},
      {"The reader of a manual sees", "comes to its end with a full stop here.", "A note of three short"},
      {"The command named in the margin", "the title that the first one gave.", "\\settitle"},
      {"The second command opens a series", "whatever the name is.", "[open,close,"},
      {"The second command opens a series", "whatever the name is.", "{series}"},
      // Under a running head spanning the margin and a syntax line set out
      // a little into the gap.
      {"The options of a class may be changed", "wherever the document changes it.", "v3.00"},
  };
  for (const Whole& w : paragraphs) {
    const auto paragraph = at(w.opening);
    ASSERT_NE(paragraph, records.end()) << w.opening << "\n" << text;
    EXPECT_EQ(paragraph->rfind(w.opening, 0), 0u) << *paragraph;
    EXPECT_TRUE(paragraph->ends_with(w.closing)) << *paragraph;
    EXPECT_LT(at(w.note), paragraph) << w.note << "\n" << text;
  }
  EXPECT_NE(at("A note of three short lines set beside the paragraph"), records.end()) << text;
  // What stands in the margin or before its text as a label is read where
  // it stands: a line's number before its paragraph, a label before the
  // item or cell it opens.
  const char* in_order[] = {"1 2 3 4",     "The lines of this paragraph carry", "frame draws",
                            "label names", "key",                               "the first row",
                            "mode",        "the second row"};
  std::size_t from = 0;
  for (const char* part : in_order) {
    const std::size_t found = text.find(part, from);
    EXPECT_NE(found, std::string::npos) << part << " after offset " << from << "\n" << text;
    if (found != std::string::npos) from = found;
  }
}

// Reports as other producers set them (tests/fixtures/make_pdfloader_reports.py).
TEST_F(PdfLoaderTest, ReportsOfOtherProducersKeepLinesTablesAndFurniture) {
  // A justified line stretched past an em keeps its words together, so the
  // repeated ones ("the") are not taken for repeated records.
  const std::string justified = all_text(load(kFixtures + "justified.pdf"));
  EXPECT_NE(justified.find("Users connected to the Internet can use the install.packages() and"), std::string::npos)
      << justified;

  // "Page N" at the body size under every page is page furniture.
  auto footers = load(kFixtures + "page_footers.pdf");
  EXPECT_EQ(footers.size(), 4u);
  EXPECT_EQ(all_text(footers).find("Page "), std::string::npos) << all_text(footers);

  // Tables on every page, one without caption and one run over a page
  // break: every one is a table record, in page order, and no cell comes
  // back as text.
  auto docs = load(kFixtures + "many_tables.pdf");
  std::vector<std::string> firsts;
  for (const auto& d : of_kind(docs, "table")) {
    const std::string csv = d.metadata["doc_content"].get<std::string>();
    firsts.push_back(csv.substr(0, csv.find(',')));
  }
  EXPECT_EQ(firsts, (std::vector<std::string>{"Run 1 probe", "Run 2 probe", "Run 3 probe", "Run 4 probe", "Sample 1",
                                              "Sample 13"}));
  for (const auto& d : of_kind(docs, "text")) {
    EXPECT_EQ(d.page_content.find("<table>"), std::string::npos) << d.page_content;
    EXPECT_EQ(d.page_content.find("Sample"), std::string::npos) << d.page_content;
  }
}

// One line of large text as word processors draw it
// (tests/fixtures/make_pdf_producers.py): under links, filled then stroked,
// drawn twice a fraction of a point apart, in an optional content group,
// as a clip filled through. The page shows it once, and so it comes: one text
// record, no word doubled, in a table's cells too. A link over the line is a
// record of its own kind and is left out of the comparison.
TEST_F(PdfLoaderTest, TextAPageDrawsComesOnce) {
  const std::string dir = std::string(NORVANE_FIXTURES_DIR) + "/pdf_producers/";
  for (const char* file : {"dummy_link.pdf", "dummy_goto.pdf", "dummy_twice.pdf", "dummy_bold.pdf",
                           "dummy_layer.pdf", "dummy_clip.pdf", "dummy_framed.pdf"}) {
    auto docs = load(dir + file);
    const bool framed = std::string(file) == "dummy_framed.pdf";
    const auto records = of_kind(docs, framed ? "table" : "text");
    ASSERT_FALSE(records.empty()) << file;
    EXPECT_EQ(records.at(0).page_content, framed ? "Dummy PDF,file\n" : "Dummy PDF file") << file;
    std::vector<Document> drawn;
    for (const auto& d : docs)
      if (d.metadata["doc_content_type"] != "link") drawn.push_back(d);
    const std::string text = all_text(drawn);
    for (const char* doubled : {"Dummy PDF file\nDummy", "DDuu", "PDF PDF", "file file"})
      EXPECT_EQ(text.find(doubled), std::string::npos) << file << ": " << doubled << "\n" << text;
  }
}

// A listing on a shaded box under a drop shadow, as a browser prints it
// (tests/fixtures/make_pdf_producers.py): the shadow's fading picture lies
// inside a soft mask, which only says how far the shadow shows, so it is no
// picture over the listing; every line of the listing reaches a text record,
// and the shaded box holding one column of lines is no table.
TEST_F(PdfLoaderTest, AListingUnderADropShadowKeepsItsLines) {
  const auto docs = load(std::string(NORVANE_FIXTURES_DIR) + "/pdf_producers/shaded_listing.pdf");
  EXPECT_TRUE(of_kind(docs, "table").empty());
  EXPECT_TRUE(of_kind(docs, "image").empty());
  const std::string text = all_text(of_kind(docs, "text"));
  for (const char* line : {"$ ping -c 1 -s 1472 -M do www.example.org", "ping: local error: message too long, mtu=1460",
                           "64 bytes from host-a.example.org (192.0.2.15): icmp_seq=1 ttl=47 time=191 ms",
                           "rtt min/avg/max/mdev = 191.332/191.332/191.332/0.000 ms", "$ tracepath www.example.org",
                           "The bigger value is generally better when other limitations are met."})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

// Dates placed a character at a time, with letter spacing or in fonts that
// declare no widths, come whole on every page.
TEST_F(PdfLoaderTest, CharactersPlacedOneByOneComeAsWords) {
  const std::string text = all_text(load(std::string(NORVANE_FIXTURES_DIR) + "/pdf_producers/spaced_runs.pdf"));
  EXPECT_EQ(text.find("F i l e d"), std::string::npos) << text;
  for (const char* broken : {"1 2/", "1 5/", "201 5", "1 1", "1 /"})
    EXPECT_EQ(text.find(broken), std::string::npos) << broken << "\n" << text;
  EXPECT_NE(text.find("Filed 12/15/2015 by Wyoming County"), std::string::npos) << text;
}

// A monthly table of one row per state under 12 columns, its rows 8.8 to
// 9.5 pt high and ruled with hairlines (thin filled rectangles, or stroked)
// or by a dark ground showing between white cells: each state is a row of
// its own with its own 11 figures.
TEST_F(PdfLoaderTest, DenseRuledRowsKeepTheirRows) {
  const std::string dir = std::string(NORVANE_FIXTURES_DIR) + "/pdf_layouts/";
  auto tables = of_kind(load(dir + "dense_rows.pdf"), "table");
  ASSERT_EQ(tables.size(), 4u);
  for (std::size_t page = 0; page < tables.size(); ++page) {
    const auto& t = tables[page];
    std::vector<std::string> lines;
    std::istringstream in(t.page_content);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // Caption, header, 51 states (25 on the last page).
    ASSERT_EQ(lines.size(), page < 3 ? 53u : 27u) << t.page_content;
    EXPECT_EQ(lines[1].rfind("State,Permits,", 0), 0u) << lines[1];
    const char* states[] = {"Alabama,", "Alaska,", "Arizona,", "Arkansas,", "California,"};
    for (std::size_t k = 0; k < 5; ++k) EXPECT_EQ(lines[2 + k].rfind(states[k], 0), 0u) << lines[2 + k];
    EXPECT_EQ(lines.back().rfind(page < 3 ? "Wyoming," : "Mississippi,", 0), 0u) << lines.back();
    // 11 figures a row: each quoted ("4,738") or bare.
    for (std::size_t k = 2; k < lines.size(); ++k) {
      std::size_t cells = 1;
      bool quoted = false;
      for (char c : lines[k]) {
        if (c == '"') quoted = !quoted;
        else if (c == ',' && !quoted) ++cells;
      }
      EXPECT_EQ(cells, 12u) << lines[k];
    }
  }
}

// Two columns of prose: under a full-width title and abstract (18 pt apart),
// only 7 pt apart (under a line's height), and 9 pt apart drawn row by row
// across both, where neighbouring lines of the two columns would make one.
// Every paragraph reads whole, in the order of the columns. The generator
// writes each fixture's paragraphs beside it.
TEST_F(PdfLoaderTest, TwoColumnsReadColumnByColumn) {
  const std::string dir = std::string(NORVANE_FIXTURES_DIR) + "/pdf_layouts/";
  auto words = [](const std::string& s) {
    std::string out = " ";
    for (char c : s) {
      if (std::isalnum(static_cast<unsigned char>(c))) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      else if (out.back() != ' ') out += ' ';
    }
    if (out.back() != ' ') out += ' ';
    return out;
  };
  for (const char* name : {"columns_title", "columns_narrow", "columns_rows"}) {
    std::string contents;
    for (const auto& d : of_kind(load(dir + name + ".pdf"), "text")) {
      // The content after the heading path.
      const std::string& t = d.page_content;
      contents += t.substr(t.rfind(':') + 1) + "\n";
    }
    const std::string read = words(contents);
    std::ifstream want(dir + name + ".txt");
    std::size_t at = 0;
    for (std::string paragraph; std::getline(want, paragraph);) {
      const std::size_t found = read.find(words(paragraph), at);
      EXPECT_NE(found, std::string::npos) << name << ": " << paragraph << "\nafter: " << read.substr(at, 300);
      if (found != std::string::npos) at = found;
    }
  }
}

// Tables whose column edges line up row after row as a narrow gutter's do,
// but that hold no columns of prose: columns of single figures (each as
// wide on every row), and equations whose left sides end flush against the
// equals sign (short but for the last rows). Every row reads whole.
TEST_F(PdfLoaderTest, TableColumnsThatLineUpKeepTheirRows) {
  const std::string dir = std::string(NORVANE_FIXTURES_DIR) + "/pdf_layouts/";
  for (const auto& [name, count] : {std::pair{"figure_columns", 9u}, std::pair{"equation_rows", 5u}}) {
    std::string contents;
    for (const auto& d : of_kind(load(dir + name + ".pdf"), "text")) contents += d.page_content + "\n";
    std::ifstream want(dir + name + ".txt");
    std::size_t rows = 0;
    for (std::string row; std::getline(want, row); ++rows)
      EXPECT_NE(contents.find(row), std::string::npos) << name << ": " << row << "\n" << contents;
    EXPECT_EQ(rows, count) << name;
  }
}


// A display formula set on several baselines (tests/fixtures/make_formula.sh)
// is one record between the paragraphs around it, its pieces in reading
// order: the pieces that recur ("1", "2") are not taken for repeated records
// and dropped, and none is glued to the paragraph below. The lists stay as
// the paragraph merging makes them: each item a record of its own, apart
// from the lead-in over it.
TEST_F(PdfLoaderTest, DisplayFormulasComeAsOneRecordInPlace) {
  std::vector<std::string> contents;
  for (const auto& d : load(std::string(NORVANE_FIXTURES_DIR) + "/formula/display.pdf"))
    contents.push_back(d.page_content);
  const std::vector<std::string> want = {
      "A geometric series with ratio one half stays below one, as the partial sums of its first terms show:",
      "n\n\uFFFD\ni=1\n1\n2i < 1",
      "Each term is half the one before it, and the mean of two numbers is a fraction as well:",
      "m =\na + b\n2",
      "The shopping list holds short items:",
      "\u2022 Milk",
      "\u2022 Bread",
      "\u2022 Eggs",
      "The bounds to check are short items too:",
      "(a) x > 0",
      "(b) y < 1",
      "\u2022 \u03b1",
      "\u2022 \u03b2",
      "The text ends with a last line of prose."};
  EXPECT_EQ(contents, want);
}
