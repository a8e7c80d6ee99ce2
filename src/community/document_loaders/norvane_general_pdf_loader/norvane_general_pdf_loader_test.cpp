/*
 * Checks the general PDF loader from its text helpers up to whole loads, mostly on PDFs generated
 * into a temporary directory. write_pdf() makes files with a text layer and write_scan() turns
 * such a file into pictures, which steers a loader onto the text road or the OCR road. The OCR
 * tests mostly replace the engine with a recognizer of their own, set before load(), so that
 * failures, garbage and timing can be staged; one test runs the real engine. Log lines are caught
 * by a Capture that has to exist before load() is called.
 */
#include "community/document_loaders/norvane_general_pdf_loader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <chrono>
#include <set>
#include <thread>

#include "host/logging.hpp"
#include "platform/os/os.hpp"

namespace gpl = community::document_loaders::norvane_general_pdf_loader;
namespace pdf = platform::pdf;
using gpl::NorvaneGeneralPDFLoader;

namespace {

// Writes a PDF whose pages hold the given texts (an empty text: a blank page).
std::string write_pdf(const platform::os::TempDir& dir, const std::string& name,
                      const std::vector<std::string>& pages, pdf::StandardFont font = pdf::StandardFont::kHelvetica) {
  auto doc = pdf::Document::create();
  for (const auto& text : pages) {
    // The page is added even for an empty text, so the file has as many pages as the list has
    // entries.
    int p = doc.add_page(595, 842);
    if (!text.empty()) doc.draw_text(p, pdf::Point{72, 100}, text, font, 14);
  }
  const std::string path = (dir.path() / name).string();
  doc.save(path);
  return path;
}

// The same pages as pictures only: a scan of them.
std::string write_scan(const platform::os::TempDir& dir, const std::string& name,
                       const std::vector<std::string>& pages) {
  // The intermediate file gets the prefix "text-" so that it does not share a path with the scan
  // saved below.
  auto text = pdf::Document::open(write_pdf(dir, "text-" + name, pages));
  auto scan = pdf::Document::create();
  for (int i = 0; i < text.page_count(); ++i) {
    int p = scan.add_page(595, 842);
    // The picture covers the whole page and no text is drawn, so the classifier finds no text
    // layer and answers "ocr".
    scan.draw_image(p, pdf::Rect{0, 0, 595, 842}, text.render(i, 1.5));
  }
  const std::string path = (dir.path() / name).string();
  scan.save(path);
  return path;
}

// Keeps the order in which the messages were logged, which the page order test relies on.
std::vector<std::string> messages_with(const host::logging::Capture& cap, const std::string& fragment) {
  std::vector<std::string> out;
  for (const auto& m : cap.messages())
    if (m.find(fragment) != std::string::npos) out.push_back(m);
  return out;
}

}  // namespace

// The rows sit on both sides of the strict limit and also show that characters are counted, not
// bytes: the last row has 3 symbols among 5 characters, 3 > 1.5, while its 11 bytes would give 3 >
// 3.3 and the opposite verdict.
TEST(IsGarbled, SpecialCharactersAgainstThreeTenths) {
  struct Case {
    const char* text;
    bool garbled;
  } cases[] = {
      {"", false},
      {"Hello world", false},
      {"中文中文，。", true},             // 2 of 6 full-width marks: 2 > 1.8
      {"abcdefg@#$", false},              // 3 of 10: not more than 3.0
      {"abcdef@#$%", true},               // 4 of 10
      {"(a) [b] {c}; d: e, f! g? \"h\" 'i' j-k.", false},
      {"١٢٣ ٤٥٦ abc_def", false},         // digits of any script and "_" are word characters
      {"\xe2\x98\xba\xe2\x98\xba\xe2\x98\xba a", true},  // symbols
  };
  for (const auto& c : cases) EXPECT_EQ(gpl::is_garbled(c.text), c.garbled) << c.text;
}

// The ideographic space U+3000 and the separator 0x1c count as white space too. The literal
// "a\x1c" "b" is split because b is a hexadecimal digit and would otherwise become part of the
// escape.
TEST(CleanText, CollapsesWhiteSpaceRunsAndTrims) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {" one\n\ntwo\tthree ", "one two three"},
      {" \n\t ", ""},
      {"中文\u3000 字", "中文 字"},
      {"a\x1c" "b", "a b"},
  };
  for (const auto& c : cases) EXPECT_EQ(gpl::clean_text(c.in), c.out) << c.in;
}

TEST(PreprocessImage, ColourBecomesGreyGreyStays) {
  auto rgb = platform::image::Image::create("RGB", 4, 3);
  auto grey = gpl::preprocess_image(rgb);
  EXPECT_EQ(grey.mode(), "L");
  EXPECT_EQ(grey.width(), 4);
  EXPECT_EQ(gpl::preprocess_image(grey).mode(), "L");
}

TEST(Classify, BookmakerFontSample) {
  // The first `bookmaker` of the `records` records carry the font. Its mixed-case name also checks
  // that the search ignores case.
  auto page = [](int records, int bookmaker) {
    std::vector<gpl::CharRecord> out(static_cast<std::size_t>(records));
    for (int i = 0; i < records; ++i) out[static_cast<std::size_t>(i)].fontname = i < bookmaker ? "ABC+FZBookMaker-01" : "Song";
    return out;
  };
  // Within a page either all records have the font or none do, so these verdicts do not depend on
  // the draws. Three full pages beside seven empty ones give 3 > 5.0, false, although every page
  // with records matches.
  struct Case {
    const char* what;
    gpl::PageChars pages;
    bool dominates;
  } cases[] = {
      {"one page in the font", {page(3, 3)}, true},
      {"every page", {page(5, 5), page(200, 200)}, true},
      {"exactly half", {page(5, 5), page(5, 0)}, false},
      {"pages without records count",
       {page(4, 4), page(4, 4), page(4, 4), {}, {}, {}, {}, {}, {}, {}},
       false},
      {"no page in the font", {page(50, 0)}, false},
  };
  for (auto& c : cases) {
    std::mt19937_64 random(1);
    EXPECT_EQ(gpl::bookmaker_font_dominates(c.pages, random), c.dominates) << c.what;
  }
  // Pages partly in the font: the same seed always gives the same verdict.
  gpl::PageChars partly;
  // With 5 of 1000 records in the font, 100 draws hit a page with a chance of about 39%, so here
  // the verdict does hang on the generator.
  for (int i = 0; i < 9; ++i) partly.push_back(page(1000, 5));
  // Two generators are needed: a call advances the one it is given, so a second call on the same
  // one would draw other records.
  std::mt19937_64 a(7), b(7);
  EXPECT_EQ(gpl::bookmaker_font_dominates(partly, a), gpl::bookmaker_font_dominates(partly, b));
}

// has_page_chars tells how far classification got: it is false only where the first three pages
// hold no text, and true where a later check gave "ocr". In the last row the placeholders begin on
// page 6, beyond the five pages that are searched.
TEST(Classify, VerdictsOnGeneratedFiles) {
  platform::os::TempDir dir("general-pdf-");
  // Four placeholders of 10 characters each: 4 is not above a tenth of the 40 characters but is
  // above a twentieth, so only the whole-text test can catch them.
  const std::string placeholders = "(cid:1234)(cid:5678)(cid:9012)(cid:3456)";
  struct Case {
    const char* what;
    std::vector<std::string> pages;
    const char* verdict;
    bool has_page_chars;
  } cases[] = {
      {"text layer", {"Plain text on the first page.", "Second page."}, "txt", true},
      {"text on the second page only", {"", "Late text."}, "txt", true},
      {"no text on the first three pages", {"", "", "", "Text on page four."}, "ocr", false},
      {"four-digit placeholders only: whole-text test", {placeholders}, "ocr", true},
      {"one placeholder among many characters",
       {"(cid:12) and a great deal of ordinary text that dwarfs the single placeholder on this page"}, "txt", true},
      {"placeholders only from the sixth page", {"a", "b", "c", "d", "e", placeholders, placeholders}, "txt", true},
  };
  int n = 0;
  for (const auto& c : cases) {
    NorvaneGeneralPDFLoader loader(write_pdf(dir, "c" + std::to_string(n++) + ".pdf", c.pages));
    EXPECT_EQ(loader.pdf_type(), c.verdict) << c.what;
    EXPECT_EQ(loader.page_chars().has_value(), c.has_page_chars) << c.what;
    if (c.has_page_chars) {
      // Blank pages have an entry as well, so the sizes agree.
      EXPECT_EQ(loader.page_chars()->size(), c.pages.size()) << c.what;
    }
  }
}

TEST(Classify, CharacterRecordsAreSpansWithTheirBoxes) {
  platform::os::TempDir dir("general-pdf-");
  NorvaneGeneralPDFLoader loader(write_pdf(dir, "spans.pdf", {"Hello world"}));
  // Has to be an ASSERT: going on would dereference an empty optional.
  ASSERT_TRUE(loader.page_chars());
  const auto& records = (*loader.page_chars())[0];
  // One font and one size across the line, space included, make a single span.
  ASSERT_EQ(records.size(), 1u);
  const auto& r = records[0];
  EXPECT_EQ(r.text, "Hello world");
  EXPECT_NE(r.fontname.find("Helvetica"), std::string::npos);
  EXPECT_EQ(r.size, 14);
  EXPECT_EQ(r.top, r.y0);
  EXPECT_EQ(r.bottom, r.y1);
  EXPECT_DOUBLE_EQ(r.width, r.x1 - r.x0);
  // Loose bounds around the drawing point (72, 100): the box starts near x 72, and its top lies
  // above y 100 because y grows downwards.
  EXPECT_GT(r.x0, 70);
  EXPECT_LT(r.y0, 100);
}

// Opening and classifying both happen in the constructor, so constructing the loader is enough to
// meet these errors. The encrypted file does open and is refused by the loader's own password
// check, hence the different exception type.
TEST(Classify, BadFilesGiveClearErrors) {
  platform::os::TempDir dir("general-pdf-");
  const std::string fixtures = NORVANE_FIXTURES_DIR "/pdf/";
  EXPECT_THROW(NorvaneGeneralPDFLoader(fixtures + "not_a_pdf.pdf"), pdf::PdfError);
  EXPECT_THROW(NorvaneGeneralPDFLoader((dir.path() / "missing.pdf").string()), pdf::PdfError);
  EXPECT_THROW(NorvaneGeneralPDFLoader(fixtures + "encrypted_password.pdf"), gpl::GeneralPdfLoaderError);
  // A file past repair is refused, never a crash.
  EXPECT_THROW(NorvaneGeneralPDFLoader(fixtures + "damaged.pdf"), pdf::PdfError);
  const std::string empty = write_pdf(dir, "empty.pdf", {});
  // A try block instead of EXPECT_THROW, because either of two exception types is accepted here.
  try {
    NorvaneGeneralPDFLoader loader(empty);
    FAIL() << "a document without pages was accepted";
  } catch (const pdf::PdfError&) {
    // MuPDF itself may refuse a page tree without pages.
  } catch (const gpl::GeneralPdfLoaderError& e) {
    EXPECT_EQ(std::string(e.what()), "PDF文档为空或无法加载: " + empty);
  }
}

TEST(Load, TextRoadRaisesPageNumbers) {
  platform::os::TempDir dir("general-pdf-");
  const std::string path = write_pdf(dir, "text.pdf", {"First page", "Second page"});
  NorvaneGeneralPDFLoader loader(path);
  host::logging::Capture cap;
  auto records = loader.load().value();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_NE(records[0].page_content.find("First page"), std::string::npos);
  // Compares the whole metadata object, so an additional key would fail the test as well.
  EXPECT_EQ(records[0].metadata, (platform::framework::Json{{"source", path}, {"page", 1}}));
  EXPECT_EQ(records[1].metadata["page"], 2);
  EXPECT_TRUE(cap.contains("using general pdf loader: pdf file: " + path + ", result length: 2"));
}

TEST(Load, OcrRoadGivesOneChunkPerPageInOrder) {
  platform::os::TempDir dir("general-pdf-");
  const std::string path = write_scan(dir, "scan.pdf", {"one", "two", "three", "four", "five", "six"});
  NorvaneGeneralPDFLoader loader(path);
  ASSERT_EQ(loader.pdf_type(), "ocr");
  // One worker: calls come in page order, so the call count names the page.
  // Page 2 fails, page 4 reads as garbage, page 5 as white space.
  std::atomic<int> page{0};
  loader.set_max_workers(1);
  loader.set_recognizer([&](const platform::image::Image& grey) -> std::string {
    EXPECT_EQ(grey.mode(), "L");
    EXPECT_EQ(grey.width(), 1190);  // 595 pt at zoom 2
    // The counter is raised before use, so calls are numbered from 1 like the pages. "@#$%^&*" is
    // 7 special characters of 7, 7 > 2.1, and so counts as garbled.
    switch (++page) {
      case 2: throw std::runtime_error("boom");
      case 4: return "@#$%^&*";
      case 5: return " \n\t ";
      default: return "  text\n\nof  page " + std::to_string(page.load()) + " ";
    }
  });
  host::logging::Capture cap;
  auto records = loader.load().value();
  ASSERT_EQ(records.size(), 6u);
  std::set<std::string> ids;
  for (int i = 0; i < 6; ++i) {
    const auto& m = records[static_cast<std::size_t>(i)].metadata;
    std::vector<std::string> keys;
    for (auto it = m.begin(); it != m.end(); ++it) keys.push_back(it.key());
    // The keys are compared as a sequence, so their order is checked and not just their presence.
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "data_type", "path", "doc_content_type", "summary",
                                               "page_number", "source"}));
    EXPECT_EQ(m["page_number"], i + 1);
    EXPECT_EQ(m["source"], path);
    EXPECT_EQ(m["data_type"], "doc-chunk");
    EXPECT_EQ(m["id"].get<std::string>().size(), 36u);
    ids.insert(m["id"].get<std::string>());
  }
  EXPECT_EQ(ids.size(), 6u);
  EXPECT_EQ(records[0].page_content, "text of page 1");
  // Failed, garbled and blank pages keep a record with empty text, so record i still belongs to
  // page i + 1.
  EXPECT_EQ(records[1].page_content, "");
  EXPECT_EQ(records[2].page_content, "text of page 3");
  EXPECT_EQ(records[3].page_content, "");
  EXPECT_EQ(records[4].page_content, "");
  EXPECT_EQ(records[5].page_content, "text of page 6");
  EXPECT_EQ(messages_with(cap, "第2页OCR处理失败: "), (std::vector<std::string>{"第2页OCR处理失败: boom"}));
  // Six pages less the failed one: garbled and blank pages are logged as completed.
  EXPECT_EQ(messages_with(cap, "完成第").size(), 5u);
  EXPECT_TRUE(cap.contains("page_content: text of page 6"));
}

TEST(Load, ParallelPagesKeepRecordAndLogOrder) {
  platform::os::TempDir dir("general-pdf-");
  std::vector<std::string> pages;
  for (int i = 0; i < 8; ++i) pages.push_back("page " + std::to_string(i));
  NorvaneGeneralPDFLoader loader(write_scan(dir, "scan8.pdf", pages));
  // Early calls sleep longest, so pages finish out of order.
  std::atomic<int> started{0};
  loader.set_max_workers(4);
  loader.set_recognizer([&](const platform::image::Image&) -> std::string {
    int n = started++;
    // Call 0 sleeps 320 ms and call 7 sleeps 40 ms. With four workers the first four calls run
    // side by side, and call 3, at 200 ms, tends to end first.
    std::this_thread::sleep_for(std::chrono::milliseconds(40 * (8 - n)));
    return "call " + std::to_string(n);
  });
  host::logging::Capture cap;
  auto records = loader.load().value();
  ASSERT_EQ(records.size(), 8u);
  auto done = messages_with(cap, "完成第");
  std::vector<std::string> want;
  for (int i = 1; i <= 8; ++i) want.push_back("完成第" + std::to_string(i) + "页OCR处理");
  // Exact equality: each page is logged once, in page order, however the calls finished. The texts
  // are not compared, since a call number need not match a page number.
  EXPECT_EQ(done, want);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(records[static_cast<std::size_t>(i)].metadata["page_number"], i + 1);
}

// No recognizer is set, so load() falls back to Tesseract with its chi_sim data, which must be
// installed. Only one word is looked for, and the text read is printed on failure.
TEST(Load, TesseractReadsAScannedPage) {
  platform::os::TempDir dir("general-pdf-");
  NorvaneGeneralPDFLoader loader(write_scan(dir, "real.pdf", {"Norvane reads scanned pages"}));
  auto records = loader.load().value();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_NE(records[0].page_content.find("scanned"), std::string::npos) << records[0].page_content;
}

TEST(Load, HugePagesAreRenderedScaledDownWithinThePixelBudget) {
  // Two scanned pages of 92 x 92 inches (175 million pixels at 144 dpi) and
  // one ordinary page: the huge ones are rendered smaller, keeping their shape.
  platform::os::TempDir dir("general-pdf-");
  auto text = pdf::Document::open(write_pdf(dir, "text.pdf", {"big scan"}));
  auto scan = pdf::Document::create();
  // 6624 points, which zoom 2 would turn into 13248 pixels a side. Fitting 2^22 pixels takes a
  // zoom of about 2 * 2048 / 13248 = 0.309, or some 22.3 dpi.
  const double side = 92 * 72;
  for (int i = 0; i < 2; ++i) {
    int p = scan.add_page(side, side);
    scan.draw_image(p, pdf::Rect{0, 0, side, side}, text.render(0, 1.0));
  }
  int p = scan.add_page(595, 842);
  scan.draw_image(p, pdf::Rect{0, 0, 595, 842}, text.render(0, 1.5));
  const std::string path = (dir.path() / "huge.pdf").string();
  scan.save(path);
  NorvaneGeneralPDFLoader loader(path);
  ASSERT_EQ(loader.pdf_type(), "ocr");
  std::mutex mutex;
  std::vector<std::pair<int, int>> sizes;
  loader.set_recognizer([&](const platform::image::Image& grey) -> std::string {
    // No worker limit is set here, so the recognizer may run on several threads at once and the
    // vector needs the lock.
    std::lock_guard lock(mutex);
    sizes.emplace_back(grey.width(), grey.height());
    return "read";
  });
  host::logging::Capture cap;
  auto records = loader.load().value();
  ASSERT_EQ(records.size(), 3u);
  for (const auto& r : records) EXPECT_EQ(r.page_content, "read");
  // Pages may finish in any order; sorting by width puts the ordinary page, 1190 wide, ahead of
  // the two reduced ones.
  std::sort(sizes.begin(), sizes.end());
  ASSERT_EQ(sizes.size(), 3u);
  EXPECT_EQ(sizes[0], std::make_pair(1190, 1684));  // the ordinary page at 144 dpi
  for (int i = 1; i < 3; ++i) {
    EXPECT_EQ(sizes[static_cast<std::size_t>(i)].first, sizes[static_cast<std::size_t>(i)].second);
    EXPECT_LE(static_cast<std::uint64_t>(sizes[static_cast<std::size_t>(i)].first) *
                  static_cast<std::uint64_t>(sizes[static_cast<std::size_t>(i)].second),
              1ull << 22);
    // A lower bound too: the reduced side should stay close to 2048 and not shrink far more than
    // the limit asks.
    EXPECT_GT(sizes[static_cast<std::size_t>(i)].first, 2000);
  }
  EXPECT_EQ(messages_with(cap, " dpi 渲染 (").size(), 2u);
  EXPECT_EQ(messages_with(cap, "第1页按 22.").size(), 1u) << testing::PrintToString(cap.messages());
  // Each page's lease is released when its reading ends, so nothing may be held once load() has
  // returned.
  EXPECT_EQ(platform::image::PixelBudget::shared().held(), 0u);
}
