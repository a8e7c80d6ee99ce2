// The pipeline's PDF loader end to end, on pages drawn here with our PDF
// layer: a two-column page, a page with a ruled table and a captioned
// picture, and a heading over a paragraph that goes on over the page break;
// each as a text-layer PDF and as the same pages rendered to pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include "community/document_loaders/pipeline_loader.hpp"
#include "community/document_loaders/pipeline_loader/loader_configs/loader_settings.hpp"
#include "community/document_loaders/pipeline_loader/model/sub_modules/model_init/sample_page_testing.hpp"
#include "platform/os/os.hpp"
#include "platform/pdf/pdf.hpp"
#include "platform/text/text.hpp"

namespace community::document_loaders::pipeline_loader {
namespace {

namespace fs = std::filesystem;
namespace pdf = platform::pdf;
using pdf::StandardFont;

const char* kWords[] = {"river",  "stone",  "market", "winter", "garden", "signal", "harbor", "copper", "lantern",
                        "meadow", "pilot",  "orange", "bridge", "castle", "violet", "forest", "silver", "thunder",
                        "canvas", "mirror", "planet", "candle", "saddle", "timber", "voyage", "marble", "falcon"};

// Lines of about `chars` characters, the first word `marker`, ending with a
// period when `ends` (else mid-sentence, the last line as long as the rest).
std::vector<std::string> paragraph(const std::string& marker, int lines, std::size_t chars, bool ends, int seed) {
  std::vector<std::string> out;
  std::string line = marker;
  int k = seed;
  while (static_cast<int>(out.size()) < lines) {
    const std::string w = kWords[k++ % 27];
    if (line.size() + 1 + w.size() > chars) {
      out.push_back(line);
      line = w;
    } else {
      line += (line.empty() ? "" : " ") + w;
    }
  }
  if (ends) out.back() = out.back().substr(0, out.back().size() / 2) + ".";
  return out;
}

struct Drawn {
  std::string text;  // every word drawn, in reading order
  void add(const std::string& s) { text += s + "\n"; }
};

void draw_lines(pdf::Document& d, int page, double x, double& y, const std::vector<std::string>& lines, Drawn& drawn,
                double size = 10) {
  for (const auto& l : lines) {
    d.draw_text(page, pdf::Point{x, y}, l, StandardFont::kTimes, size);
    drawn.add(l);
    y += size * 1.35;
  }
}

// Page 1: a heading and two columns whose paragraph gaps line up.
void two_columns(pdf::Document& d, Drawn& drawn) {
  const int p = d.add_page(612, 792);
  d.draw_text(p, pdf::Point{50, 70}, "Annual Field Report", StandardFont::kHelveticaBold, 20);
  drawn.add("Annual Field Report");
  for (int col = 0; col < 2; ++col) {
    double y = 120;
    const double x = col == 0 ? 50 : 322;
    for (int para = 0; para < 3; ++para) {
      const std::string marker = std::string(col == 0 ? "Left" : "Right") + "Marker" + std::to_string(para);
      draw_lines(d, p, x, y, paragraph(marker, 6, 44, true, col * 7 + para * 3), drawn);
      y += 14;
    }
  }
}

pdf::Pixmap chart() {
  pdf::Pixmap px;
  px.width = 400, px.height = 260;
  px.samples.assign(static_cast<std::size_t>(px.width * px.height * 3), 235);
  for (int bar = 0; bar < 5; ++bar) {
    const int x0 = 30 + bar * 70, h = 60 + bar * 35;
    for (int y = px.height - 20 - h; y < px.height - 20; ++y)
      for (int x = x0; x < x0 + 45; ++x) {
        unsigned char* s = &px.samples[static_cast<std::size_t>((y * px.width + x) * 3)];
        s[0] = static_cast<unsigned char>(40 + bar * 30), s[1] = 90, s[2] = static_cast<unsigned char>(160 - bar * 20);
      }
  }
  return px;
}

// Page 2: a captioned ruled table, a captioned picture and a paragraph.
void table_and_picture(pdf::Document& d, Drawn& drawn) {
  const int p = d.add_page(612, 792);
  d.draw_text(p, pdf::Point{72, 80}, "Table 1: Sales by region", StandardFont::kTimes, 11);
  drawn.add("Table 1: Sales by region");
  const double xs[] = {72, 252, 432}, ys[] = {95, 125, 155, 185};
  for (double y : ys) d.draw_line(p, pdf::Point{xs[0], y}, pdf::Point{xs[2], y}, 1);
  for (double x : xs) d.draw_line(p, pdf::Point{x, ys[0]}, pdf::Point{x, ys[3]}, 1);
  const char* cells[3][2] = {{"Region", "Sales"}, {"North", "120"}, {"South", "95"}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 2; ++c) {
      d.draw_text(p, pdf::Point{xs[c] + 10, ys[r] + 20}, cells[r][c], StandardFont::kTimes, 12);
      drawn.add(cells[r][c]);
    }
  d.draw_image(p, pdf::Rect{72, 240, 392, 448}, chart());
  d.draw_text(p, pdf::Point{72, 470}, "Figure 1: Rainfall per season", StandardFont::kTimes, 11);
  drawn.add("Figure 1: Rainfall per season");
  double y = 530;
  draw_lines(d, p, 72, y, paragraph("ClosingMarker", 4, 80, true, 5), drawn);
}

// Pages 3 and 4: a heading over a paragraph that runs over the page break.
void continued(pdf::Document& d, Drawn& drawn) {
  const int p = d.add_page(612, 792);
  d.draw_text(p, pdf::Point{72, 80}, "1. Introduction", StandardFont::kHelveticaBold, 16);
  drawn.add("1. Introduction");
  double y = 120;
  draw_lines(d, p, 72, y, paragraph("IntroMarker", 40, 88, false, 2), drawn);
  const int q = d.add_page(612, 792);
  y = 80;
  draw_lines(d, q, 72, y, {"continued beyond the break and this sentence ends here."}, drawn);
  y += 14;
  draw_lines(d, q, 72, y, paragraph("AfterMarker", 3, 88, true, 9), drawn);
}

// Lower-case words (runs of ASCII letters and digits).
std::vector<std::string> words_list(const std::string& s) {
  std::vector<std::string> out;
  std::string w;
  for (char c : s + " ") {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      w += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else if (!w.empty()) {
      out.push_back(w);
      w.clear();
    }
  }
  return out;
}

std::set<std::string> words_of(const std::string& s) {
  const auto list = words_list(s);
  return {list.begin(), list.end()};
}

// The records of a fixture (a path under the fixtures folder) read from its
// text layer, English.
auto text_layer_records(const std::string& fixture) {
  PipelineOptions options;
  options.parse_method = "txt";
  options.lang = "en";
  return *NorvanePDFLoader(std::string(NORVANE_FIXTURES_DIR) + "/" + fixture, options).load();
}

class PipelineLoaderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new platform::os::TempDir("pipeline-loader-test-");
    const fs::path conf = dir_->path() / "loader_configs";
    fs::create_directories(conf);
    fs::copy_file(fs::path(NORVANE_SOURCE_DIR) / "src/community/document_loaders/pipeline_loader/loader_configs/config.yaml",
                  conf / "config.yaml");
    setenv("NORVANE_PIPELINE_DIR", dir_->path().c_str(), 1);
    setenv("DEVICE_MODE", "cpu", 1);
    pdf::Document d = pdf::Document::create();
    two_columns(d, *drawn_);
    table_and_picture(d, *drawn_);
    continued(d, *drawn_);
    d.save(path("text.pdf"));
    // The same pages as pictures only: the scanned version.
    pdf::Document scan = pdf::Document::create();
    for (int i = 0; i < d.page_count(); ++i) {
      const int p = scan.add_page(612, 792);
      scan.draw_image(p, pdf::Rect{0, 0, 612, 792}, d.render(i, 200.0 / 72.0));
    }
    scan.save(path("scan.pdf"));
    text_docs_ = new std::vector<Document>(*NorvanePDFLoader(path("text.pdf")).load());
  }
  static void TearDownTestSuite() {
    delete text_docs_;
    delete dir_;
  }
  static std::string path(const std::string& name) { return (dir_->path() / name).string(); }
  static std::string all_text(const std::vector<Document>& docs) {
    std::string s;
    for (const auto& d : docs) {
      for (const auto& h : d.metadata["path"]) s += h.get<std::string>() + "\n";
      s += d.metadata["doc_content"].get<std::string>() + "\n" + d.metadata["summary"].get<std::string>() + "\n";
    }
    return s;
  }
  static double coverage(const std::vector<Document>& docs) {
    const auto got = words_of(all_text(docs));
    const auto want = words_list(drawn_->text);
    std::size_t found = 0;
    for (const auto& w : want) found += got.count(w);
    return static_cast<double>(found) / static_cast<double>(want.size());
  }
  static const Document* find(const std::vector<Document>& docs, const std::string& needle) {
    for (const auto& d : docs)
      if (d.metadata["doc_content"].get<std::string>().find(needle) != std::string::npos) return &d;
    return nullptr;
  }

  static inline platform::os::TempDir* dir_ = nullptr;
  static inline Drawn* drawn_ = new Drawn;
  static inline std::vector<Document>* text_docs_ = nullptr;
};

TEST_F(PipelineLoaderTest, TextLayerKeepsTheWordsAndReadsColumnsInOrder) {
  const auto& docs = *text_docs_;
  EXPECT_GE(coverage(docs), 0.99) << all_text(docs);
  const std::string s = all_text(docs);
  std::vector<std::size_t> at;
  for (const char* m : {"leftmarker0", "leftmarker1", "leftmarker2", "rightmarker0", "rightmarker1", "rightmarker2"}) {
    std::string lower = platform::text::lower(s);
    at.push_back(lower.find(m));
    ASSERT_NE(at.back(), std::string::npos) << m << "\n" << s;
  }
  for (std::size_t i = 1; i < at.size(); ++i) EXPECT_LT(at[i - 1], at[i]) << s;
  // Each paragraph is a record of its own.
  EXPECT_NE(find(docs, "LeftMarker1"), find(docs, "LeftMarker2"));
  for (const auto& d : docs) EXPECT_EQ(d.metadata["source"], path("text.pdf"));
}

TEST_F(PipelineLoaderTest, TableAndCaptionedPicture) {
  const auto& docs = *text_docs_;
  const Document* table = nullptr;
  const Document* picture = nullptr;
  for (const auto& d : docs) {
    if (d.metadata["data_type"] == "table") table = &d;
    if (d.metadata["data_type"] == "image") picture = &d;
  }
  ASSERT_NE(table, nullptr) << all_text(docs);
  EXPECT_NE(table->metadata["show_content"].get<std::string>().find("<table"), std::string::npos);
  const std::string csv = table->metadata["doc_content"].get<std::string>();
  for (const char* cell : {"Region", "Sales", "North", "120", "South", "95"})
    EXPECT_NE(csv.find(cell), std::string::npos) << csv;
  EXPECT_NE(table->metadata["summary"].get<std::string>().find("Sales by region"), std::string::npos);
  EXPECT_EQ(table->metadata["page_number"], 2);
  ASSERT_NE(picture, nullptr) << all_text(docs);
  EXPECT_NE(picture->metadata["summary"].get<std::string>().find("Rainfall per season"), std::string::npos);
  EXPECT_FALSE(picture->metadata["image"].get<std::string>().empty());
  EXPECT_EQ(picture->metadata["doc_content_type"], "image");
}

TEST_F(PipelineLoaderTest, ParagraphRunsOverThePageBreakUnderItsHeading) {
  const auto& docs = *text_docs_;
  const Document* intro = find(docs, "IntroMarker");
  ASSERT_NE(intro, nullptr) << all_text(docs);
  const std::string content = intro->metadata["doc_content"].get<std::string>();
  EXPECT_NE(content.find("continued beyond the break"), std::string::npos) << content;
  // The title of page 1 stands above the numbered chapter.
  EXPECT_EQ(intro->metadata["path"], Json::array({"Annual Field Report", "1. Introduction"}));
  EXPECT_EQ(intro->metadata["page_number"], 3);
  const Document* after = find(docs, "AfterMarker");
  ASSERT_NE(after, nullptr);
  EXPECT_NE(after, intro);
  EXPECT_EQ(after->metadata["path"], intro->metadata["path"]);
}

TEST_F(PipelineLoaderTest, ScannedPagesAreRecognised) {
  const auto docs = *NorvanePDFLoader(path("scan.pdf")).load();
  EXPECT_GE(coverage(docs), 0.95) << all_text(docs);
  const Document* intro = find(docs, "IntroMarker");
  ASSERT_NE(intro, nullptr) << all_text(docs);
  ASSERT_FALSE(intro->metadata["path"].empty());
  // The heading as recognised (a letter may be misread).
  EXPECT_EQ(intro->metadata["path"].back().get<std::string>().rfind("1. ", 0), 0u) << intro->metadata["path"];
}

TEST_F(PipelineLoaderTest, BadInputGetsAClearError) {
  const std::string not_pdf = path("not.pdf");
  std::ofstream(not_pdf) << "this is plain text, not a PDF";
  EXPECT_THROW(NorvanePDFLoader(not_pdf).load(), PipelineLoadError);
  const std::string truncated = path("truncated.pdf");
  const std::string whole = platform::os::read_file(path("text.pdf"));
  std::ofstream(truncated, std::ios::binary) << whole.substr(0, 400);
  EXPECT_THROW(NorvanePDFLoader(truncated).load(), std::exception);
  pdf::Document d = pdf::Document::create();
  d.add_page(200, 200);
  d.draw_text(0, pdf::Point{20, 50}, "secret words", StandardFont::kTimes, 12);
  pdf::SaveOptions locked;
  locked.user_password = "u";
  locked.owner_password = "o";
  d.save(path("locked.pdf"), locked);
  try {
    NorvanePDFLoader(path("locked.pdf")).load();
    ADD_FAILURE() << "an encrypted PDF was read";
  } catch (const PipelineLoadError& e) {
    EXPECT_NE(std::string(e.what()).find("encrypted"), std::string::npos);
  }
  EXPECT_THROW(NorvanePDFLoader(path("missing.pdf")).load(), std::exception);
  const std::string empty = path("empty.pdf");
  std::ofstream(empty) << "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
                          "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n";
  try {
    NorvanePDFLoader(empty).load();
    ADD_FAILURE() << "a PDF without pages was read";
  } catch (const PipelineLoadError& e) {
    EXPECT_NE(std::string(e.what()).find("no pages"), std::string::npos);
  }
}

// A page whose media box claims 14,400 inches square is rendered within the
// pixel limit like any page, and its text-layer line is kept.
TEST_F(PipelineLoaderTest, FormulasBecomeLatexInTextMode) {
  const std::string file = std::string(NORVANE_FIXTURES_DIR) + "/formula/formulas.pdf";
  PipelineOptions on;
  on.formula_enable = true;
  const auto docs = *NorvanePDFLoader(file, on).load();
  const std::string s = all_text(docs);
  std::size_t formulas = 0;
  for (const auto& d : docs) {
    const std::string content = d.metadata["doc_content"].get<std::string>();
    if (!platform::text::startswith(content, "$$")) continue;
    ++formulas;
    EXPECT_EQ(d.metadata["data_type"], "text");
  }
  EXPECT_EQ(formulas, 4u) << s;
  EXPECT_NE(s.find("$$E=mc^{2}$$"), std::string::npos) << s;
  EXPECT_NE(s.find("$$x=\\frac{-b\\pm\\sqrt{b^{2}-4ac}}{2a}$$"), std::string::npos) << s;
  // The formulas' glyphs do not come back as text; the prose around them does.
  EXPECT_EQ(s.find("±"), std::string::npos) << s;
  EXPECT_EQ(s.find("√"), std::string::npos) << s;
  for (const char* prose : {"speed of light", "two solutions", "Greek letters", "cube root", "line of prose"})
    EXPECT_NE(s.find(prose), std::string::npos) << prose << "\n" << s;
  // The inline formula's LaTeX stands in its paragraph in place of its
  // glyphs; the words around it, the italic one too, stay as they were.
  EXPECT_NE(s.find("with an inline formula $a^{2}+b^{2}=c^{2}$ in the middle of a line of prose, which stays"),
            std::string::npos)
      << s;
  EXPECT_EQ(s.find("a2+b2"), std::string::npos) << s;
  // Each display sits between the prose above and below it.
  std::vector<std::size_t> at;
  for (const char* piece : {"speed of light", "$$E=mc", "two solutions", "$$x=", "Greek letters", "$$\\sum",
                            "cube root", "$$f(x)", "line of prose"}) {
    at.push_back(s.find(piece));
    ASSERT_NE(at.back(), std::string::npos) << piece << "\n" << s;
  }
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << s;
  // Formulas off: the display lines stay text, as the text layer has them.
  const std::string off = all_text(*NorvanePDFLoader(file).load());
  EXPECT_EQ(off.find("$$"), std::string::npos) << off;
  EXPECT_NE(off.find("±"), std::string::npos) << off;
}

// Right-to-left lines drawn glyph by glyph from the right, word spaces left
// as gaps and a joiner drawn as a space glyph over a letter, upright and on a
// page turned by /Rotate 90: each line reads in order with its words apart;
// so does a table cell.
TEST_F(PipelineLoaderTest, RightToLeftLinesDrawnFromTheRightReadInOrder) {
  const auto docs =
      *NorvanePDFLoader(std::string(NORVANE_FIXTURES_DIR) + "/pdf_scripts/right_to_left_glyphs.pdf").load();
  std::map<int, std::string> pages;
  for (const auto& d : docs) pages[d.metadata["page_number"].get<int>()] += d.page_content + "\n";
  ASSERT_EQ(pages.size(), 2u) << all_text(docs);
  for (const auto& [page, text] : pages)
    for (const char* line : {"שלום עולם יפה", "بيت كبير جدا", "این کار میشود",
                             // Mixed lines drawn run by run stay one line, the number in its own order.
                             "גרסה 2024 של TeX חדשה", "سنة 1445 كانت جيدة"})
      EXPECT_NE(text.find(line), std::string::npos) << "page " << page << ": " << line << "\n" << text;
  // A ruled table's right-to-left cell reads as set.
  const auto table =
      all_text(*NorvanePDFLoader(std::string(NORVANE_FIXTURES_DIR) + "/pdf_scripts/right_to_left.pdf").load());
  EXPECT_NE(table.find("שם מלא"), std::string::npos) << table;
}

// Letter-spaced lines read as words, a line drawn word by word with wide
// gaps as one line; single digits and letters in a table's columns,
// initials between words, a justified line's wide word gaps and a line of
// Chinese stay as set (tests/fixtures/make_pdf_scripts.py).
TEST_F(PipelineLoaderTest, LetterSpacedWordsReadAsWords) {
  const std::string text =
      all_text(*NorvanePDFLoader(std::string(NORVANE_FIXTURES_DIR) + "/pdf_scripts/letter_spacing.pdf").load());
  for (const char* line : {"Letter spaced heading words", "아아, 나는 이제야 도를 알았도다.",
                           "마음이 어두운 자는 이목이 누가 되지", "1 2 3 4 5 6", "A B C D E F", "x y z x y z",
                           "Written by A B C D and their friends.", "a justified line of words with wide gaps",
                           "中文行里没有空格的一行"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

// Lines ending in a hyphen (tests/fixtures/make_hyphens.sh), read as the
// other road reads them: TeX's breaks in Latin and Cyrillic prose are joined
// without the hyphen (also on a line set mostly in typewriter type); one
// before a capital or a digit, after a word holding a hyphen already or
// ending a piece set in typewriter type closes up to the next line; one
// ending a paragraph or left hanging before a conjunction ends its word, the
// next one stands apart; one in a table's cell runs on and stays.
TEST_F(PipelineLoaderTest, WordsBrokenAtLineEndsAreWhole) {
  PipelineOptions options;
  options.parse_method = "txt";
  const std::string text =
      all_text(*NorvanePDFLoader(std::string(NORVANE_FIXTURES_DIR) + "/hyphens/hyphens.pdf", options).load());
  for (const char* whole : {"agreements requires", "subsequent implementation by", "соглашений требует",
                            "non-Latin name", "12-15 of the book", "in a dash – and in a longer dash — and",
                            "ends in pre- and the next paragraph", "debian-security,stable-updates",
                            "./configure --with-features=all", "export PATH=/opt/tool-bin:$PATH",
                            "Пред- и постобработка", "Both pre- and post-processing read text in right-to-left scripts",
                            "weighing the Vor- und Nachteile of the pre- or post-filter and the sous- et surexposition",
                            "on http://example.org/docs/ for documentation."})
    EXPECT_NE(text.find(whole), std::string::npos) << whole << "\n" << text;
  for (const char* broken :
       {"non- Latin", "12- 15", "preand", "re-quires", "тре-бует", "Преди", "toleft", "Vorund", "souset"})
    EXPECT_EQ(text.find(broken), std::string::npos) << broken << "\n" << text;
}

// Thai glyphs of a font with no Unicode map read by their glyph names
// (tests/fixtures/make_pdf_glyph_names.py), none as U+FFFD; Hebrew markers
// that draw nothing are no text, the dashed circle is the dotted circle, a
// name made of a letter's and its points' names reads as them, a glyph that
// a map gives a control character reads by its name, and only a glyph that
// draws ink under a name that says nothing is U+FFFD.
TEST_F(PipelineLoaderTest, GlyphsWithoutUnicodeReadByTheirNames) {
  const std::string dir = std::string(NORVANE_FIXTURES_DIR) + "/pdf_scripts/";
  const std::string text = all_text(*NorvanePDFLoader(dir + "glyph_names.pdf").load());
  EXPECT_NE(text.find("กัง กิ ขคก ๑๒ ฐ"), std::string::npos) << text;
  EXPECT_EQ(text.find("\uFFFD"), std::string::npos) << text;
  const std::string marks = all_text(*NorvanePDFLoader(dir + "glyph_marks.pdf").load());
  EXPECT_NE(marks.find("אב לא־ב׃"), std::string::npos) << marks;
  EXPECT_NE(marks.find("\u25CC"), std::string::npos) << marks;
  EXPECT_EQ(marks.find("\uFFFD"), std::string::npos) << marks;
  const std::string compounds = all_text(*NorvanePDFLoader(dir + "glyph_compounds.pdf").load());
  for (const char* part : {"A\u02DAA \uFFFDAA", "\u05E9", "\u05C1", "\u05BC", "\u05DA", "\u05B0", "\u25CC"})
    EXPECT_NE(compounds.find(part), std::string::npos) << part << " in\n" << compounds;
  // The glyph at code 13 and the one named "joker"; no control character.
  std::size_t unread = 0;
  for (std::size_t at = compounds.find("\uFFFD"); at != std::string::npos; at = compounds.find("\uFFFD", at + 1))
    ++unread;
  EXPECT_EQ(unread, 2u) << compounds;
  EXPECT_EQ(compounds.find_first_of("\x01\x08\x0D"), std::string::npos) << compounds;
  // A letter's points, from one glyph's name or from a map giving one code
  // several characters, follow it in reading order.
  EXPECT_NE(compounds.find("\u05DA\u05B0\u05E9\u05C1\u05BC"), std::string::npos) << compounds;
  EXPECT_NE(compounds.find("\u25CC\u25CC\u05BC"), std::string::npos) << compounds;
  const std::string clusters = all_text(*NorvanePDFLoader(dir + "glyph_clusters.pdf").load());
  for (const char* line : {"\u05D1\u05B0 \u05E9\u05C1\u05BC\u05DC", "\u0628\u064E\u062A\u064F"})
    EXPECT_NE(clusters.find(line), std::string::npos) << line << " in\n" << clusters;
}

// A heading the page drew in two runs, edge to edge, with its last word
// space set after both: one heading, its words as set.
TEST_F(PipelineLoaderTest, ALineDrawnInPiecesStaysOneLine) {
  const auto docs =
      *NorvanePDFLoader(std::string(NORVANE_FIXTURES_DIR) + "/pdf_producers/dummy_apart.pdf").load();
  ASSERT_FALSE(docs.empty());
  for (const auto& d : docs) EXPECT_EQ(d.metadata["path"], Json::array({"Dummy PDF file"})) << all_text(docs);
  EXPECT_EQ(all_text(docs).find("fi le"), std::string::npos) << all_text(docs);
}

// A word processor draws a line's Hangul in runs of its face and the word
// spaces in another, out of the line's order
// (tests/fixtures/make_officescripts.py): the line is one line of its
// paragraph, its words parted as set, though the short line over it leaves a
// gap where the runs meet.
TEST_F(PipelineLoaderTest, ALineDrawnAroundItsSpacesStaysInItsParagraph) {
  const auto docs = text_layer_records("officescripts/officescripts.pdf");
  std::vector<std::string> texts;
  for (const auto& d : docs) texts.push_back(d.page_content);
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "The harbour office counted the visitors.",
                       "올해 우리는 새로운 서비스 센터 두 곳을 열었습니다. 고객 만족도는 지난해보다 크게 높아졌고, 수리 "
                       "요청의 처리 시간은 평균 삼일 줄었습니다. 내년에는 북부 지역에 더 많은 직원을 배치할 "
                       "계획입니다. 우리 마을의 항구는 올해 봄에 새로 단장되었습니다.",
                       "The ferry company cleaned the northern pier in early summer. The museum staff opened the "
                       "northern pier under a new contract."}));
}

// A listing on a shaded box under a drop shadow drawn through a soft mask
// (tests/fixtures/make_pdf_producers.py): the mask's picture is no picture of
// the page, so no region swallows the listing; its lines and the prose below
// reach text records, and no table is made of them.
TEST_F(PipelineLoaderTest, AListingUnderADropShadowKeepsItsLines) {
  const auto docs = text_layer_records("pdf_producers/shaded_listing.pdf");
  const std::string text = all_text(docs);
  for (const auto& d : docs) EXPECT_EQ(d.metadata["data_type"], "text") << text;
  for (const char* line : {"$ ping -c 1 -s 1472 -M do www.example.org", "ping: local error: message too long, mtu=1460",
                           "64 bytes from host-a.example.org (192.0.2.15): icmp_seq=1 ttl=47 time=191 ms",
                           "rtt min/avg/max/mdev = 191.332/191.332/191.332/0.000 ms", "$ tracepath www.example.org",
                           "The bigger value is generally better when other limitations are met."})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

// Addresses in typewriter type broken at a line end
// (tests/fixtures/make_linkprose.sh), after a full stop in prose and after a
// slash set in the mathematics font inside a list's term that stops short,
// its bracket closed on the next line: each address comes back whole.
TEST_F(PipelineLoaderTest, AddressesBrokenAtLineEndsComeBackWhole) {
  const std::string text = all_text(text_layer_records("linkprose/linkprose.pdf"));
  for (const char* address : {"https://Mirror.Example.ORG/Norvane.Reference.Manual.Pages.Chapter-One.html",
                              "https://Archive.Example.ORG/Norvane.Manual/Old-Releases/2025.Tar.Gz",
                              "betareader (https://cran.example.org/package=betareader):"})
    EXPECT_NE(text.find(address), std::string::npos) << address << "\n" << text;
}

// Values described beside labels standing in a column of their own, under
// an option's line that starts where the labels do
// (tests/fixtures/make_optionlines.sh): the labels are no margin notes, so
// each reads before the description it leads; a label apart from its text
// opens that text's record, not the option's line above it.
TEST_F(PipelineLoaderTest, LabelsOfADescriptionListReadBeforeTheirText) {
  const std::string text = all_text(text_layer_records("optionlines/optionlines.pdf"));
  EXPECT_NE(text.find("true Converted documents are kept in the cache folder, which helps when the same documents "
                      "are converted again and again with nothing changed between the runs."),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("default: true true"), std::string::npos) << text;
  const std::size_t option = text.find("eagerCache=true, false default: true");
  ASSERT_NE(option, std::string::npos) << text;
  const std::size_t label = text.find("true", option + std::string("eagerCache=true, false default: true").size());
  const std::size_t description = text.find("Converted documents are kept");
  ASSERT_NE(description, std::string::npos) << text;
  EXPECT_LT(label, description) << text;
}

// A description list whose labels stand in a column of their own, each on
// its description's first line, the first description one line reaching the
// right edge; then a numbered listing ending the page, its last line its
// longest, and the next option's line opening the next page
// (tests/fixtures/make_desclist.sh): each item is a record of its own, and
// the listing and the option's line after it are two records.
TEST_F(PipelineLoaderTest, DescriptionItemsAndAListingEndStayApart) {
  const auto docs = text_layer_records("desclist/desclist.pdf");
  std::set<std::string> records;
  for (const auto& d : docs) records.insert(d.metadata["doc_content"].get<std::string>());
  for (const char* record :
       {"true Require a blank line between a paragraph and the following quote.",
        "false Do not require a blank line between a paragraph and the following quote, which may then follow the "
        "paragraph on the next line.",
        "353 \\add_option:nnn 354 { blankBeforeQuote } 355 { boolean } 356 defaultOptions.blankBeforeQuote = false",
        "blankBeforeFence=true, false default: false",
        "true Require a blank line between a paragraph and a fenced code block.",
        "false Do not require a blank line between a paragraph and a fenced code block."})
    EXPECT_EQ(records.count(record), 1u) << record << "\n" << all_text(docs);
}

// A manual page as groff sets it (tests/fixtures/make_manpage.sh): sections
// bold at the left margin, their text indented under them; options listed
// with the label on a line of its own over its indented description (some
// labels wholly bold) or, where short, on its first line. Each item is a
// record of its own, label first, and no label heads anything: every
// record lies under its section, and the sections come in page order.
TEST_F(PipelineLoaderTest, AManualPagesItemsAreRecordsUnderTheirSections) {
  const auto docs = text_layer_records("manpage/tidewatch.pdf");
  std::set<std::string> records;
  std::vector<std::string> sections;
  const std::set<std::string> names = {"NAME", "SYNOPSIS", "DESCRIPTION", "EXIT STATUS", "FILES", "SEE ALSO"};
  for (const auto& d : docs) {
    records.insert(d.metadata["doc_content"].get<std::string>());
    const Json& path = d.metadata["path"];
    ASSERT_EQ(path.size(), 1u) << path << "\n" << all_text(docs);
    const std::string section = path[0].get<std::string>();
    EXPECT_EQ(names.count(section), 1u) << section << "\n" << all_text(docs);
    if (sections.empty() || sections.back() != section) sections.push_back(section);
  }
  EXPECT_EQ(sections, (std::vector<std::string>{"NAME", "SYNOPSIS", "DESCRIPTION", "EXIT STATUS", "FILES", "SEE ALSO"}))
      << all_text(docs);
  for (const char* record :
       {"tidewatch - follow the tide tables of a harbour", "--quiet print nothing but the warnings",
        "-C list the tides in columns",
        "-a, --all show every harbour of the tables, also those whose gauges have not reported for a day or longer",
        "--verbose Print each step as it is taken.", "-t sort by time, soonest first; see --time",
        "--time=WORD measure the time from WORD instead of the clock of this machine: the last high water, the last "
        "low water or the moon’s transit",
        "--units Give heights in feet instead of metres.",
        "--days=N look N days ahead instead of two; the tables kept in the cache reach a year ahead, and a longer "
        "look reads the tables of the next year from the network",
        "--refresh read every table anew from the network before printing", "--help display this help and exit",
        "--version output version information and exit"})
    EXPECT_EQ(records.count(record), 1u) << record << "\n" << all_text(docs);
}

// Pages turned by /Rotate and pages whose content is drawn turned on an
// upright page read in their text's own direction, by the text layer and by
// recognition: each page's title, then its lines in order.
TEST_F(PipelineLoaderTest, TurnedPagesReadInTheirOwnDirection) {
  const std::string dir = std::string(NORVANE_FIXTURES_DIR) + "/pdf_scripts/";
  const struct {
    const char* file;
    const char* mode;
    std::vector<std::string> titles;  // page by page
  } cases[] = {
      {"rotated.pdf", "txt", {"Page turned 90 degrees", "Page turned 180 degrees", "Page turned 270 degrees"}},
      {"turned_text.pdf", "txt",
       {"Content drawn turned 180 degrees", "Content drawn turned 90 degrees", "Content drawn turned 270 degrees"}},
      {"turned_text.pdf", "ocr",
       {"Content drawn turned 180 degrees", "Content drawn turned 90 degrees", "Content drawn turned 270 degrees"}},
  };
  for (const auto& c : cases) {
    PipelineOptions options;
    options.parse_method = c.mode;
    options.lang = "en";  // spares the language detection
    const auto docs = *NorvanePDFLoader(dir + c.file, options).load();
    std::map<int, std::string> pages;
    for (const auto& d : docs) pages[d.metadata["page_number"].get<int>()] += d.page_content + "\n";
    for (std::size_t k = 0; k < c.titles.size(); ++k) {
      const std::string& text = pages[static_cast<int>(k) + 1];
      std::size_t at = 0;
      for (const std::string& line : {c.titles[k], std::string("Rotated pages are read along their text"),
                                      std::string("and every line keeps its words in order.")}) {
        const std::size_t found = text.find(line, at);
        ASSERT_NE(found, std::string::npos) << c.file << " " << c.mode << " page " << k + 1 << ": " << line << "\n"
                                            << all_text(docs);
        at = found + line.size();
      }
    }
  }
}

// Tables turned a quarter on an upright page (tests/fixtures/make_turnedtable.sh),
// one reading up the page, one down: every cell is a word of its own, none
// glued to the cell beside it; each table is a table record whose rows read
// as its text reads, and no cell is left over as text.
TEST_F(PipelineLoaderTest, TurnedTableCellsKeepTheirWords) {
  const auto docs = text_layer_records("turnedtable/turnedtable.pdf");
  const std::string text = all_text(docs);
  const auto got = words_of(text);
  for (const char* w : {"port", "oslo", "bergen", "tromso", "spring", "autumn", "410", "388", "275", "301", "96", "104",
                        "quay", "northgate", "eastpier", "saltmarsh", "vessels", "tonnage", "17", "23", "9", "5",
                        "120", "7", "845", "2", "310"})
    EXPECT_GE(got.count(w), 1u) << w << "\n" << text;
  std::vector<std::string> tables;
  std::string prose;
  for (const auto& d : docs) {
    const std::string content = d.metadata["doc_content"].get<std::string>();
    if (d.metadata["doc_content_type"] == "table") tables.push_back(content);
    else prose += content + "\n";
  }
  EXPECT_EQ(tables, (std::vector<std::string>{"Port,Spring,Autumn\nOslo,410,388\nBergen,275,301\nTromso,96,104\n",
                                              "Quay,Vessels,Tonnage\nNorthgate,17,\"5,120\"\nEastpier,23,\"7,845\"\n"
                                              "Saltmarsh,9,\"2,310\"\n"}))
      << text;
  EXPECT_EQ(prose, "Each table below is set sideways on an upright page.\nThe dues are charged by tonnage landed.\n")
      << text;
}

// Tables whose prose before them stands nearer than their caption
// (tests/fixtures/make_captions.sh): the caption set under the first table
// is its caption though the prose over it came first, and that prose stays
// text; the captions over and between tables stay as they were.
TEST_F(PipelineLoaderTest, TablesTakeTheCaptionTheirLabelMarks) {
  PipelineOptions options;
  options.parse_method = "txt";
  options.lang = "en";
  const auto docs = *NorvanePDFLoader(std::string(NORVANE_FIXTURES_DIR) + "/captions/captions.pdf", options).load();
  std::vector<std::string> summaries;
  std::string prose;
  for (const auto& d : docs) {
    if (d.metadata["doc_content_type"] == "table") summaries.push_back(d.metadata["summary"].get<std::string>());
    else prose += d.metadata["doc_content"].get<std::string>() + "\n";
  }
  EXPECT_EQ(summaries, (std::vector<std::string>{"Table 1: List of shell programs", "Table 2: Key bindings of the shell",
                                                 "Table 3: File modes", "Table 4: Umask values"}))
      << all_text(docs);
  for (const char* line : {"placing one line at their end.", "The bindings above work in every shell",
                           "The two tables that follow share one float."})
    EXPECT_NE(prose.find(line), std::string::npos) << line << "\n" << prose;
  EXPECT_EQ(prose.find("Table 1:"), std::string::npos) << prose;
}

// Captions a page break parted from their tables
// (tests/fixtures/make_pagecaption.sh): the caption ending page 1 is the
// caption of the table opening page 2, the caption opening page 3 that of
// the table ending page 2, and neither stands as text too; the first table's
// caption on its own page stays its, and a line without a label ending page
// 3 stays text, not the caption of the table opening page 4.
TEST_F(PipelineLoaderTest, CaptionsTravelOverAPageBreakToTheirTables) {
  PipelineOptions options;
  options.parse_method = "txt";
  options.lang = "en";
  const auto docs = *NorvanePDFLoader(std::string(NORVANE_FIXTURES_DIR) + "/pagecaption/pagecaption.pdf", options).load();
  std::map<std::string, std::pair<std::string, int>> tables;  // first cell -> caption, page
  std::string prose;
  for (const auto& d : docs) {
    const std::string content = d.metadata["doc_content"].get<std::string>();
    if (d.metadata["doc_content_type"] == "table")
      tables[content.substr(0, content.find(','))] = {d.metadata["summary"].get<std::string>(),
                                                       d.metadata["page_number"].get<int>()};
    else
      prose += content + "\n";
  }
  using Caption = std::pair<std::string, int>;
  EXPECT_EQ(tables, (std::map<std::string, Caption>{{"option", {"Table 1: Mount options", 1}},
                                                    {"package", {"Table 2: List of shell programs", 2}},
                                                    {"key", {"Table 3: Key bindings of the shell", 2}},
                                                    {"umask", {"", 4}}}))
      << all_text(docs);
  EXPECT_EQ(prose.find("Table "), std::string::npos) << prose;
  for (const char* line : {"placing one line at their end.", "The bindings above work in every shell",
                           "The values below are octal", "A process passes its umask on"})
    EXPECT_NE(prose.find(line), std::string::npos) << line << "\n" << prose;
}

// Run-in headings in text mode: bold numbered words opening a paragraph
// and ending in a full stop head the paragraph (its path), and the
// paragraph keeps the rest of its words; a statement's bold label
// ("Lemma 3.2.") heads nothing.
TEST_F(PipelineLoaderTest, RunInHeadingsHeadTheirParagraphs) {
  namespace sample_page = model::sub_modules::sample_page;
  pdf::Document d = pdf::Document::create();
  const int p = d.add_page(595, 842);
  d.draw_text(p, pdf::Point{72, 80}, "5 Experiments", StandardFont::kTimesBold, 14);
  const std::pair<const char*, const char*> paragraphs[] = {
      {"5.1 Hyper Parameter Optimization.", "We tune the learning rate on a held out"},
      {"Lemma 3.2.", "Every rate below the bound converges to the same"},
      {"5.2 Results.", "The tuned models reach the scores of the larger"}};
  double y = 110;
  for (const auto& [lead, rest] : paragraphs) {
    sample_page::draw_two_faces(d, p, {72, y}, lead, StandardFont::kTimesBold, rest, StandardFont::kTimes, 10);
    for (int l = 1; l < 3; ++l)
      d.draw_text(p, pdf::Point{72, y + 12 * l}, "models over five runs and report the mean score of the runs",
                  StandardFont::kTimes, 10);
    y += 60;
  }
  d.save(path("run_in.pdf"));
  PipelineOptions options;
  options.parse_method = "txt";
  options.lang = "en";
  const auto docs = *NorvanePDFLoader(path("run_in.pdf"), options).load();
  const struct {
    const char* words;
    std::vector<std::string> path;
  } cases[] = {
      {"We tune the learning rate", {"5 Experiments", "5.1 Hyper Parameter Optimization."}},
      {"Lemma 3.2. Every rate", {"5 Experiments", "5.1 Hyper Parameter Optimization."}},
      {"The tuned models reach", {"5 Experiments", "5.2 Results."}},
  };
  for (const auto& c : cases) {
    const Document* record = find(docs, c.words);
    ASSERT_NE(record, nullptr) << c.words << "\n" << all_text(docs);
    EXPECT_EQ(record->metadata["path"], Json(c.path)) << c.words << "\n" << all_text(docs);
    EXPECT_EQ(record->metadata["doc_content"].get<std::string>().find("Optimization."), std::string::npos)
        << all_text(docs);
  }
}

// Shading without strokes, read by the text layer
// (tests/fixtures/make_pdfloader.py fill_tables): rows shaded by turns and
// cells shaded one by one make tables, their columns from the words; two
// coloured boxes of prose side by side are no table, nor are titled boxes.
TEST_F(PipelineLoaderTest, TablesDrawnByShadingAlone) {
  PipelineOptions options;
  options.parse_method = "txt";
  options.lang = "en";
  const auto docs = *NorvanePDFLoader(std::string(NORVANE_FIXTURES_DIR) + "/pdfloader/fill_tables.pdf", options).load();
  std::vector<std::string> tables;
  for (const auto& d : docs)
    if (d.metadata["data_type"] == "table") tables.push_back(d.metadata["doc_content"].get<std::string>());
  ASSERT_EQ(tables.size(), 2u) << all_text(docs);
  EXPECT_NE(tables[0].find("store,apples,pears\nHillside,412,388\nRiverside,120,164\nMarket Hall,77,52\n"
                           "Old Mill,930,\"1,012\""),
            std::string::npos)
      << tables[0];
  EXPECT_NE(tables[1].find("crate,weight,price\nsmall,5 kg,4.10\nlarge,12 kg,8.90"), std::string::npos) << tables[1];
  const std::string text = all_text(docs);
  for (const char* words : {"Blue box:", "keeps the crates", "Red box:", "pays the carrier",
                             "Every crate returned is paid back", "drives on Mondays", "rests on Sundays"})
    EXPECT_NE(text.find(words), std::string::npos) << words << "\n" << text;
}

// Tables drawn as office suites and browsers draw them, read by the text
// layer (tests/fixtures/make_pdfloader.py). gapped_cells: cells shaded one by
// one, white gaps of 5 pt, and of 7.5 pt across with 3.75 pt down, make
// tables as touching cells do; four boxes of prose shaded alike 6 pt apart
// stay text, each box whole, and so do colour swatches framed by strokes
// 5 pt apart. thick_borders: borders drawn as filled bars 4.5 and 6 pt thick
// rule tables of their printed rows and columns; a heading's colour bar and
// a listing shaded in strips of one grey rule no table. plain_end_rows: rows
// shaded by turns cell by cell keep the plain head row or last row beyond
// the shading, with no edge beyond it; a line of prose set close under such
// a table is no row. white_borders: cells shaded and parted by white borders
// 4 and 6 pt thick, the last one on the paper under the shading, make no
// empty row. slide_table: a slide's title well above its table is a text
// record of its own, not the table's caption.
TEST_F(PipelineLoaderTest, OfficeAndBrowserTables) {
  struct Case {
    const char* file;
    std::vector<std::string> tables;  // each in its table record, in order
    std::vector<std::string> words;   // somewhere in the records
    std::vector<std::string> texts;   // each the whole of a text record
  };
  const Case cases[] = {
      {"gapped_cells.pdf",
       {"crop,north,south,east\nbarley,412,388,290\noats,120,164,98\nwheat,930,\"1,012\",874",
        "market,spring,\n,wheat,oats\nHillside,77,52\nRiverside,45,38"},
       {"The cooperative bought seed in bulk and shared the cost by acreage across farms",
        "The mill at the river ford ground most of the wheat listed here, and the rest went by cart.",
        "The four notes above are no table.", "The swatches show each colour masked."},
       {}},
      {"thick_borders.pdf",
       {"mill,river,tons\nOld Ford,Wye,412\nHill End,Usk,388\nLow Weir,Taff,290",
        "cart,load,trips\nsmall,2 t,31\nlarge,5 t,12"},
       {"Prices held steady until the fair, when barley fell by a tenth.", "make prices", "make clean"},
       {}},
      {"plain_end_rows.pdf",
       {"crop,north,south,east\nbarley,412,388,290\noats,120,164,98\nwheat,930,\"1,012\",874\n",
        "market,spring,summer,autumn\nHillside,77,52,61\nRiverside,45,38,51\nOld Mill,12,19,23\n",
        "cart,load,trips,days\nsmall,2 t,31,12\nlarge,5 t,12,9\n"},
       {"Carts were hired by the day from the mill at the ford."},
       {}},
      {"white_borders.pdf",
       {"crop,north,south,east\nbarley,412,388,290\noats,120,164,98\nwheat,930,\"1,012\",874\n",
        "cart,load,trips\nsmall,2 t,31\nlarge,5 t,12\n"},
       {"Late frost cut the yield of the northern fields.", "Carts went out twice a day in the autumn."},
       {}},
      {"slide_table.pdf",
       {"crop,north,south,east,west\nbarley,412,388,290,301\noats,120,164,98,133\n"},
       {"The cooperative bought seed in bulk."},
       {"Harvest by field"}},
  };
  PipelineOptions options;
  options.parse_method = "txt";
  options.lang = "en";
  for (const Case& c : cases) {
    const auto docs = *NorvanePDFLoader(std::string(NORVANE_FIXTURES_DIR) + "/pdfloader/" + c.file, options).load();
    std::vector<std::string> tables;
    for (const auto& d : docs)
      if (d.metadata["data_type"] == "table") tables.push_back(d.metadata["doc_content"].get<std::string>());
    ASSERT_EQ(tables.size(), c.tables.size()) << c.file << "\n" << all_text(docs);
    for (std::size_t k = 0; k < tables.size(); ++k)
      EXPECT_NE(tables[k].find(c.tables[k]), std::string::npos) << c.file << "\n" << tables[k];
    const std::string text = all_text(docs);
    for (const std::string& words : c.words)
      EXPECT_NE(text.find(words), std::string::npos) << c.file << ": " << words << "\n" << text;
    for (const std::string& whole : c.texts)
      EXPECT_TRUE(std::any_of(docs.begin(), docs.end(), [&](const auto& d) {
        return d.metadata["data_type"] == "text" && d.metadata["doc_content"].template get<std::string>() == whole;
      })) << c.file << ": " << whole << "\n" << text;
  }
}

// Tables whose columns are ruled but whose body rows no rule parts, read by
// the text layer (tests/fixtures/make_bodyrows.sh, set by TeX and by groff):
// one row per text row; a cell wrapping beside cells of one line stays one
// row, and so does a row of a table ruling every row whose cells all wrap
// alike.
TEST_F(PipelineLoaderTest, BodyRowsNoRulePartsReadOneRowPerLine) {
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
  PipelineOptions options;
  options.parse_method = "txt";
  options.lang = "en";
  for (const auto& c : cases) {
    const auto docs =
        *NorvanePDFLoader(std::string(NORVANE_FIXTURES_DIR) + "/bodyrows/" + c.file, options).load();
    std::vector<std::string> tables;
    for (const auto& d : docs)
      if (d.metadata["data_type"] == "table") tables.push_back(d.metadata["doc_content"].get<std::string>());
    EXPECT_EQ(tables, c.tables) << c.file;
  }
}

// A table shaded like a chessboard, read by the text layer
// (tests/fixtures/make_pdfloader.py chessboard): the plain cells on its rim
// are cells of the table; no word of the page is lost.
TEST_F(PipelineLoaderTest, ChessboardShadingKeepsTheRimCells) {
  PipelineOptions options;
  options.parse_method = "txt";
  options.lang = "en";
  const auto docs = *NorvanePDFLoader(std::string(NORVANE_FIXTURES_DIR) + "/pdfloader/chessboard.pdf", options).load();
  std::vector<std::string> tables;
  for (const auto& d : docs)
    if (d.metadata["data_type"] == "table") tables.push_back(d.metadata["doc_content"].get<std::string>());
  ASSERT_EQ(tables.size(), 1u) << all_text(docs);
  EXPECT_NE(tables[0].find("package,version,size,section\ncoreutils,9.1-1,\"2,880\",utils\n"
                           "bash,5.2.15-2,\"7,164\",shells\ngrep,3.8-5,\"1,200\",utils\nsed,4.9-1,872,admin"),
            std::string::npos)
      << tables[0];
  const std::string text = all_text(docs);
  for (const char* words : {"The packages below came with the base system.", "Sizes are in kilobytes."})
    EXPECT_NE(text.find(words), std::string::npos) << words << "\n" << text;
}

TEST_F(PipelineLoaderTest, AHugeMediaBoxKeepsItsText) {
  const auto docs = *NorvanePDFLoader(std::string(NORVANE_FIXTURES_DIR) + "/hostile/huge_media_box.pdf").load();
  EXPECT_NE(find(docs, "Page text survives"), nullptr) << all_text(docs);
}

// Pages that draw nothing are skipped, not analysed: the pages around them
// keep their text and their page numbers, whether the document is read by
// its text layer or by recognition.
TEST_F(PipelineLoaderTest, EmptyPagesKeepTheOthersInPlace) {
  pdf::Document d = pdf::Document::create();
  d.add_page(612, 792);
  d.draw_text(0, pdf::Point{72, 100}, "Opening words before the gap.", StandardFont::kHelvetica, 16);
  for (int i = 0; i < 3; ++i) d.add_page(612, 792);
  const int last = d.add_page(612, 792);
  d.draw_text(last, pdf::Point{72, 100}, "Closing words after the gap.", StandardFont::kHelvetica, 16);
  d.save(path("gap.pdf"));
  for (const char* mode : {"txt", "ocr"}) {
    PipelineOptions options;
    options.parse_method = mode;
    options.batch_pages = 2;  // a batch of a drawn page and an empty one, and one of empty pages only
    const auto docs = *NorvanePDFLoader(path("gap.pdf"), options).load();
    const Document* before = find(docs, "before the gap");
    const Document* after = find(docs, "after the gap");
    ASSERT_NE(before, nullptr) << mode << "\n" << all_text(docs);
    ASSERT_NE(after, nullptr) << mode << "\n" << all_text(docs);
    EXPECT_EQ(before->metadata["page_number"], 1) << mode;
    EXPECT_EQ(after->metadata["page_number"], 5) << mode;
  }
}

// The cited entries' text reaches the record of the paragraph that cites
// them; a range split over two links is one entry; a record without links
// has no links key.
TEST(PipelineLoaderRecords, CitationsReachTheCitingRecord) {
  NorvanePDFLoader loader(NORVANE_FIXTURES_DIR "/pipeline/citations.pdf");
  const auto docs = loader.load();
  ASSERT_TRUE(docs.has_value());
  const Document* citing = nullptr;
  for (const auto& d : *docs) {
    if (d.page_content.find("Earlier parsers") != std::string::npos) citing = &d;
    else EXPECT_FALSE(d.metadata.contains("links")) << d.page_content;
  }
  ASSERT_NE(citing, nullptr);
  const Json& links = citing->metadata["links"];
  ASSERT_TRUE(links.is_array()) << citing->metadata.dump();
  std::vector<std::string> cited;
  for (const Json& l : links) {
    if (!l["extended_exact_to_text"].is_array()) continue;
    std::string entries;
    for (const Json& e : l["extended_exact_to_text"]) entries += e.get<std::string>() + "|";
    cited.push_back(l["from_text"].get<std::string>() + "=" + entries);
  }
  EXPECT_EQ(cited, (std::vector<std::string>{"1=[1] Parsing methods, 2019.|",
                                             "2-3=[2] Layout models, 2021.|[3] Reading order, 2022.|",
                                             "4=[4] Table structure, 2023.|"}))
      << links.dump();
}

// Without a text layer, a block the layout left as text is a numbered
// heading only as a line of its own that ends no clause; the layout's titles
// are headings whatever their text, unless it opens in lower case before
// any section number (it goes on with the sentence above: a caption's last
// lines set bold).
TEST(PipelineLoaderRecords, ScannedProseIsNoHeading) {
  // Each line a row of its own, or with `row` all on one row (pieces of a line).
  auto block = [](const char* type, std::vector<const char*> lines, bool row = false) {
    Json b = {{"type", type}, {"bbox", {0, 0, 100, 10}}, {"lines", Json::array()}};
    double y = 0;
    for (const char* l : lines) {
      b["lines"].push_back({{"bbox", {0, y, 100, y + 10}}, {"spans", Json::array({{{"type", "text"}, {"content", l}}})}});
      if (!row) y += 12;
    }
    return b;
  };
  struct Case {
    Json block;
    bool heading;
  } cases[] = {
      {block("text", {"1. INTRODUCTION"}), true},
      {block("text", {"3.1. Tables"}), true},
      {block("title", {"Equation (1) is serving as the model,"}), true},
      {block("title", {"uses the dcolumn package to allow for columns", "to be aligned on decimal points."}), false},
      {block("title", {"II. Conclusion"}), true},
      {block("title", {"6.3.2 attach() and detach()"}), true},
      {block("title", {"> digits <- as.character(z)"}), false},
      {block("text", {"2. Improved collaboration commands,"}), false},
      {block("text", {"5. Splitting wide tables into two parts."}), false},
      {block("text", {"2 The kernel is", "the one of the operator"}), false},
      {block("text", {"3．数据结构，"}), false},
      {block("text", {"2 of 4"}), false},
      {block("text", {"4. DISPLAYING MATHEMATICS", "12"}, true), true},
      {block("text", {"第三章 数据结构"}), true},
  };
  for (const Case& c : cases) {
    Json pages = Json::array({{{"page_idx", 0},
                               {"para_blocks", Json::array({c.block, block("text", {"Body text under it."})})}}});
    const auto records = build_records(pages, "ocr");
    ASSERT_FALSE(records.empty());
    const Json& path = records.back()["path"];
    EXPECT_EQ(path.size(), c.heading ? 1u : 0u) << c.block.dump() << " " << path.dump();
  }
}

// A scanned map without a caption (relief shading, a coast, towns named in
// small print) is a picture record, not a text record of what OCR made of
// its shading and names; the paragraph above it stays text.
TEST(PipelineLoaderRecords, ScannedMapStaysAPicture) {
  NorvanePDFLoader loader(NORVANE_FIXTURES_DIR "/pipeline/scan_map_en.pdf");
  const auto docs = loader.load();
  ASSERT_TRUE(docs.has_value());
  int pictures = 0;
  std::string all;
  for (const auto& d : *docs) {
    all += d.metadata["data_type"].get<std::string>() + ": " + d.page_content + "\n";
    if (d.metadata["data_type"] == "image") ++pictures;
    else EXPECT_NE(d.page_content.find("boundaries"), std::string::npos) << d.page_content;
  }
  EXPECT_EQ(pictures, 1) << all;
}

// Each of `texts` stands in `text`, after the one before it.
void expect_in_order(const std::string& text, std::initializer_list<const char*> texts) {
  std::size_t last = 0;
  for (const char* t : texts) {
    const auto at = text.find(t, last);
    ASSERT_NE(at, std::string::npos) << t << "\n" << text;
    last = at;
  }
}

// A scanned code listing on a grey ground in a thin frame, set inside a
// paragraph, is text read in its place (between the lines above and under
// it), never a picture record after the paragraph; nor are its lines lost.
TEST(PipelineLoaderRecords, ScannedShadedListingIsReadInPlace) {
  NorvanePDFLoader loader(NORVANE_FIXTURES_DIR "/pipeline/scan_listing_zh.pdf");
  const auto docs = loader.load();
  ASSERT_TRUE(docs.has_value());
  std::string all;
  for (const auto& d : *docs) all += d.metadata["data_type"].get<std::string>() + ": " + d.page_content + "\n";
  for (const auto& d : *docs) EXPECT_EQ(d.metadata["data_type"], "text") << all;
  expect_in_order(all, {"以下这些参数", "q/pdflatex", "$fullname", "这里的", "以下参数", "q/xelatex", "-xelatex",
                        "程序依然是"});
  // The frame's left rule, between the line numbers and the code, is no
  // text ("2| $pdflatex").
  EXPECT_EQ(all.find('|'), std::string::npos) << all;
  EXPECT_EQ(all.find(']'), std::string::npos) << all;
}

// Notes set in the left margin beside an entry (an option's name and date)
// are read after the entry's paragraph, not before it: the paragraph is
// what the page sets first.
TEST(PipelineLoaderRecords, ScannedMarginNotesFollowTheirParagraph) {
  NorvanePDFLoader loader(NORVANE_FIXTURES_DIR "/pipeline/scan_margin_notes_zh.pdf");
  const auto docs = loader.load();
  ASSERT_TRUE(docs.has_value());
  std::string all;
  for (const auto& d : *docs) all += d.page_content + "\n";
  expect_in_order(all, {"选择文章", "scheme", "设置标点", "punct", "是否在生成", "space"});
}

// A scanned listing in a thin frame on a ground as light as paper, its lines
// numbered outside the frame, is one text record in its place, its short
// first line ("-e") read too: the engine parts the listing's lines into
// blocks, and a first line of short glyphs read with the paragraph above
// lost its text.
TEST(PipelineLoaderRecords, ScannedFramedListingIsOneRecord) {
  NorvanePDFLoader loader(NORVANE_FIXTURES_DIR "/pipeline/scan_framed_listing_zh.pdf");
  const auto docs = loader.load();
  ASSERT_TRUE(docs.has_value());
  std::string all;
  for (const auto& d : *docs) all += d.metadata["data_type"].get<std::string>() + ": " + d.page_content + "\n";
  const auto listing = std::find_if(docs->begin(), docs->end(),
                                    [](const auto& d) { return d.page_content.find("q/xelatex") != std::string::npos; });
  ASSERT_NE(listing, docs->end()) << all;
  expect_in_order(listing->page_content, {"-e", "q/xelatex", "-xelatex", "$fullname"});
  EXPECT_EQ(listing->page_content.find("参数"), std::string::npos) << all;
  EXPECT_LT(all.find("以下参数"), all.find("q/xelatex")) << all;
  EXPECT_LT(all.find("$fullname"), all.find("程序依然是")) << all;
  // The frame's top and bottom rules, each read as a line of its own ("一",
  // "ee"), are no text.
  EXPECT_EQ(listing->page_content.find("一"), std::string::npos) << all;
  EXPECT_EQ(listing->page_content.find("ee"), std::string::npos) << all;
}

// A row of dashes typed in a framed listing is text and stays where it
// stands; the frame's top rule, read as "一" above the first line, goes.
TEST(PipelineLoaderRecords, ScannedListingKeepsTypedDashes) {
  // The frame's bottom edge, given a region of its own, reads as junk
  // ("区.,.,, |", "CH汲.|"); it is no text, also when set close under the
  // last line.
  for (const char* name : {"scan_dashes_zh.pdf", "scan_dashes_tight_zh.pdf"}) {
    SCOPED_TRACE(name);
    NorvanePDFLoader loader(std::string(NORVANE_FIXTURES_DIR "/pipeline/") + name);
    const auto docs = loader.load();
    ASSERT_TRUE(docs.has_value());
    std::string all;
    for (const auto& d : *docs) all += d.page_content + "\n";
    const auto listing = std::find_if(docs->begin(), docs->end(), [](const auto& d) {
      return d.page_content.find("[options]") != std::string::npos;
    });
    ASSERT_NE(listing, docs->end()) << all;
    const std::string& text = listing->page_content;
    expect_in_order(text, {"[options]", "fast", "--------", "[paths]", "root"});
    EXPECT_EQ(text.find("一"), std::string::npos) << all;
    // Nothing after the last line ("root = /srv", its "s" read either case).
    EXPECT_EQ(text.size() - text.rfind("root"), std::string("root = /srv").size()) << all;
  }
}

// A frame's top edge carrying a label in a gap of its rule ("例 8") is no
// text either side of the label, and the label stands apart from the
// sentence above the frame.
TEST(PipelineLoaderRecords, ScannedLabelledFrameEdge) {
  NorvanePDFLoader loader(NORVANE_FIXTURES_DIR "/pipeline/scan_labelled_frame_zh.pdf");
  const auto docs = loader.load();
  ASSERT_TRUE(docs.has_value());
  std::string all;
  for (const auto& d : *docs) all += d.page_content + "\n";
  const auto sentence = std::find_if(docs->begin(), docs->end(),
                                     [](const auto& d) { return d.page_content.find("40 点") != std::string::npos; });
  ASSERT_NE(sentence, docs->end()) << all;
  EXPECT_EQ(sentence->page_content.find("一"), std::string::npos) << all;
  EXPECT_EQ(sentence->page_content.find("8"), std::string::npos) << all;
  const auto label = std::find_if(docs->begin(), docs->end(), [](const auto& d) {
    return d.page_content.find("8") != std::string::npos && d.page_content.find("40") == std::string::npos &&
           d.page_content.find("ctexset") == std::string::npos;
  });
  ASSERT_NE(label, docs->end()) << all;
  EXPECT_EQ(label->page_content.find("一"), std::string::npos) << all;
}

// The records of a scanned page under tests/fixtures/pipeline, and each
// record's path and text a line in `all`, for failure messages.
std::vector<Document> scanned_records(const std::string& name, std::string& all) {
  NorvanePDFLoader loader(std::string(NORVANE_FIXTURES_DIR) + "/pipeline/" + name);
  auto docs = loader.load();
  EXPECT_TRUE(docs.has_value()) << name;
  if (!docs) return {};
  for (const auto& d : *docs) all += d.metadata["path"].dump() + " " + d.page_content + "\n";
  return std::move(*docs);
}

// A scanned example's label set bold into a gap of its frame's top rule
// ("例 9"), and an option's name set in the margin, head no section: the
// paragraph under the frame keeps the path it had, the section heading set
// larger under it still heads what follows, and the label is read apart
// from the listing's first line.
TEST(PipelineLoaderRecords, ScannedLabelsAreNoHeadings) {
  std::string all;
  const std::vector<Document> docs = scanned_records("scan_labels_zh.pdf", all);
  ASSERT_FALSE(docs.empty()) << all;
  auto record = [&](const char* words) {
    return std::find_if(docs.begin(), docs.end(), [&](const auto& d) {
      return d.metadata["doc_content"].template get<std::string>().find(words) != std::string::npos;
    });
  };
  for (const auto& d : docs)
    for (const auto& head : d.metadata["path"]) {
      const std::string h = head.get<std::string>();
      EXPECT_EQ(h.find("例"), std::string::npos) << all;
      EXPECT_EQ(h.find("contentsname"), std::string::npos) << all;
    }
  const auto listing = record("today=big"), after = record("zhnumber"), entry = record("设置目录标题名");
  ASSERT_NE(listing, docs.end()) << all;
  ASSERT_NE(after, docs.end()) << all;
  ASSERT_NE(entry, docs.end()) << all;
  EXPECT_EQ(listing->page_content.find("例"), std::string::npos) << all;
  EXPECT_TRUE(std::any_of(docs.begin(), docs.end(), [](const auto& d) {
    const std::string text = platform::text::strip(d.metadata["doc_content"].template get<std::string>());
    return text.find("例") == 0 && text.size() <= std::string("例 9").size();
  })) << all;
  EXPECT_TRUE(after->metadata["path"].empty()) << all;
  ASSERT_EQ(entry->metadata["path"].size(), 1u) << all;
  const std::string section = entry->metadata["path"][0].get<std::string>();
  EXPECT_EQ(section.rfind("6.2", 0), 0u) << all;
  EXPECT_NE(section.find("标题汉化"), std::string::npos) << all;
}

// A scanned example's label standing in a gap of its frame's top rule close
// over the listing's first line ("例 12" over "\\ctexset {") is read apart:
// the frame's region starts under its rule, so the label opens neither the
// listing's text nor a section.
TEST(PipelineLoaderRecords, ScannedLabelOverListingStandsApart) {
  std::string all;
  const std::vector<Document> docs = scanned_records("scan_label_line_zh.pdf", all);
  ASSERT_FALSE(docs.empty()) << all;
  for (const auto& d : docs) EXPECT_TRUE(d.metadata["path"].empty()) << all;
  const auto listing = std::find_if(docs.begin(), docs.end(), [](const auto& d) {
    return d.metadata["doc_content"].template get<std::string>().find("pagestyle = empty") != std::string::npos;
  });
  ASSERT_NE(listing, docs.end()) << all;
  EXPECT_EQ(listing->page_content.find("例"), std::string::npos) << all;
  EXPECT_NE(listing->page_content.find("ctexset"), std::string::npos) << all;
  ASSERT_NE(listing, docs.begin()) << all;
  const std::string label = platform::text::strip(std::prev(listing)->page_content);
  EXPECT_EQ(label.find("例"), 0u) << all;
  EXPECT_NE(label.find("12"), std::string::npos) << all;
  EXPECT_LE(label.size(), std::string("例 12").size()) << all;
}

// A scanned manual shows a chapter heading's look under the sentence that
// announces it ("...章标题效果：" over "第三十四回 情中情因情感妹妹"), set
// large, bold and centred away from the body's left edge: it is a line of
// the text, and the paragraphs and option entries under it head no section.
TEST(PipelineLoaderRecords, ScannedHeadingShownAsExampleHeadsNothing) {
  std::string all;
  const std::vector<Document> docs = scanned_records("scan_shown_heading_zh.pdf", all);
  ASSERT_FALSE(docs.empty()) << all;
  for (const auto& d : docs) EXPECT_TRUE(d.metadata["path"].empty()) << all;
  // The display itself, not the listing's \chapter line that makes it.
  const auto shown = std::find_if(docs.begin(), docs.end(), [](const auto& d) {
    return d.page_content.find("情感妹妹") != std::string::npos && d.page_content.find("chapter") == std::string::npos;
  });
  ASSERT_NE(shown, docs.end()) << all;
  ASSERT_NE(std::next(shown), docs.end()) << all;
  EXPECT_NE(std::next(shown)->page_content.find("titleformat"), std::string::npos) << all;
}

// A scanned section heading with its first subsection's heading stacked
// under it ("第 4 节 编译方式、编码与中文字库" over "4.1 编译方式"), which the
// layout takes as one title of two lines, heads two levels: the paragraphs
// under them stand under both, each heading whole and alone.
TEST(PipelineLoaderRecords, ScannedStackedHeadingsHeadTwoLevels) {
  std::string all;
  const std::vector<Document> docs = scanned_records("scan_stacked_headings_zh.pdf", all);
  ASSERT_FALSE(docs.empty()) << all;
  const auto under = std::find_if(docs.begin(), docs.end(), [](const auto& d) {
    return d.metadata["doc_content"].template get<std::string>().find("中文支持方式") != std::string::npos;
  });
  ASSERT_NE(under, docs.end()) << all;
  const auto& path = under->metadata["path"];
  ASSERT_EQ(path.size(), 2u) << all;
  EXPECT_EQ(path[0].get<std::string>().find("第"), 0u) << all;
  EXPECT_NE(path[0].get<std::string>().find("节"), std::string::npos) << all;
  EXPECT_EQ(path[0].get<std::string>().find("4.1"), std::string::npos) << all;
  EXPECT_EQ(platform::text::strip(path[1].get<std::string>()).find("4.1"), 0u) << all;
}

// A scanned Chinese manual's heading set bold on a line of its own, at body
// size or a little larger, heads the paragraph under it, whichever block the
// layout ran it into: a paragraph's block, whose first line it was, or the
// table the layout guessed over two framed examples side by side, whose
// first or last row it was.
TEST(PipelineLoaderRecords, ScannedBoldHeadingsHeadTheirParagraphs) {
  std::string all;
  const std::vector<Document> docs = scanned_records("scan_bold_headings_zh.pdf", all);
  ASSERT_FALSE(docs.empty()) << all;
  struct Case {
    const char* heading;  // in the last heading of the paragraph's path
    const char* under;    // in the paragraph's own text
  } cases[] = {{"破折号", "三种长度"}, {"省略号", "ldots"}, {"波浪号", "2.3.3"}, {"2.3.6", "西欧语言"}};
  for (const Case& c : cases) {
    const auto paragraph = std::find_if(docs.begin(), docs.end(), [&](const auto& d) {
      return d.metadata["doc_content"].template get<std::string>().find(c.under) != std::string::npos;
    });
    ASSERT_NE(paragraph, docs.end()) << c.under << "\n" << all;
    const auto& path = paragraph->metadata["path"];
    ASSERT_FALSE(path.empty()) << c.heading << "\n" << all;
    EXPECT_NE(path.back().get<std::string>().find(c.heading), std::string::npos) << c.heading << "\n" << all;
    const std::string own = platform::text::strip(paragraph->metadata["doc_content"].template get<std::string>());
    EXPECT_NE(own.find(c.heading), 0u) << c.heading << "\n" << all;
  }
}

// A scanned manual's unnumbered headings set bold at the body's size
// ("引号", "连字号和破折号") under a numbered heading set larger ("2.3.5
// 标点符号") stand one level under it: their paragraphs' paths run through
// both, while the numbered heading's own paragraph stands under it alone.
TEST(PipelineLoaderRecords, ScannedUnnumberedHeadingsStandUnderTheNumberedOne) {
  std::string all;
  const std::vector<Document> docs = scanned_records("scan_unnumbered_heading_zh.pdf", all);
  ASSERT_FALSE(docs.empty()) << all;
  struct Case {
    const char* under;  // in the paragraph's own text
    const char* last;   // in the last heading of its path; nullptr: the path is the numbered heading alone
  } cases[] = {{"一般不需要", nullptr}, {"同一组符号", "引号"}, {"三种长度", "破折号"}};
  for (const Case& c : cases) {
    const auto paragraph = std::find_if(docs.begin(), docs.end(), [&](const auto& d) {
      return d.metadata["doc_content"].template get<std::string>().find(c.under) != std::string::npos;
    });
    ASSERT_NE(paragraph, docs.end()) << c.under << "\n" << all;
    const auto& path = paragraph->metadata["path"];
    ASSERT_EQ(path.size(), c.last ? 2u : 1u) << c.under << "\n" << all;
    EXPECT_EQ(platform::text::strip(path[0].get<std::string>()).find("2.3.5"), 0u) << c.under << "\n" << all;
    if (c.last) {
      EXPECT_NE(path[1].get<std::string>().find(c.last), std::string::npos) << c.under << "\n" << all;
    }
  }
}

// A scanned manual shows the title page a listing makes ("Test title", the
// authors' names, a date), set large and centred under the listing and
// over more of the display: its lines are text in their place and head
// nothing, neither the date and footnotes nor the caption under them.
TEST(PipelineLoaderRecords, ScannedTitlePageShownAsExampleHeadsNothing) {
  std::string all;
  const std::vector<Document> docs = scanned_records("scan_title_sample_zh.pdf", all);
  ASSERT_FALSE(docs.empty()) << all;
  for (const auto& d : docs) EXPECT_TRUE(d.metadata["path"].empty()) << all;
  const auto position = [&](const char* words) {
    return std::find_if(docs.begin(), docs.end(), [&](const auto& d) {
             return d.page_content.find(words) != std::string::npos && d.page_content.find('{') == std::string::npos;
           }) - docs.begin();
  };
  // The display's lines keep their order between the listing and the caption.
  const auto title = position("Test title"), date = position("2021"), caption = position("3.2");
  ASSERT_LT(caption, static_cast<std::ptrdiff_t>(docs.size())) << all;
  EXPECT_LT(title, date) << all;
  EXPECT_LT(date, caption) << all;
}

// A running head alone in its file, carrying its page number at its far end
// ("第 9 节 LuaLaTeX 下的中文支持方式  30"), set apart from the page's text by
// a gap a little under twice its height (its row's box runs past its glyphs
// by a lowered E), is left out; the text under it stays.
TEST(PipelineLoaderRecords, ScannedHeadAloneInItsFileIsLeftOut) {
  std::string all;
  const std::vector<Document> docs = scanned_records("scan_gap_head_zh.pdf", all);
  ASSERT_FALSE(docs.empty()) << all;
  EXPECT_EQ(all.find("支持方式"), std::string::npos) << all;
  EXPECT_NE(all.find("AlternateFont"), std::string::npos) << all;
}

// Without formula recognition a scanned line the layout took for a display
// equation (an algorithm's caption between two rules, tall by its raised
// index) is read as text in its place, never dropped.
TEST(PipelineLoaderRecords, ScannedEquationRegionIsReadAsText) {
  NorvanePDFLoader loader(NORVANE_FIXTURES_DIR "/pipeline/scan_algorithm_zh.pdf");
  const auto docs = loader.load();
  ASSERT_TRUE(docs.has_value());
  std::string all;
  for (const auto& d : *docs) all += d.page_content + "\n";
  const auto before = all.find("algorithm2e"), caption = all.find("Calculate"), after = all.find("Input");
  ASSERT_NE(caption, std::string::npos) << all;
  EXPECT_LT(before, caption) << all;
  EXPECT_LT(caption, after) << all;
}

// A scanned chapter's running heads (read a little differently on each
// page, the page number on their row) and its page numbers are neither text
// nor headings; its body stays: a numbered list, a table of bare figures, a
// number inside a sentence, a heading set on two pages.
TEST(PipelineLoaderRecords, ScannedRunningHeadsAreLeftOut) {
  NorvanePDFLoader loader(NORVANE_FIXTURES_DIR "/pipeline/scan_heads_en.pdf");
  const auto docs = loader.load();
  ASSERT_TRUE(docs.has_value());
  std::string all;
  for (const auto& d : *docs) all += d.page_content + "\n";
  EXPECT_EQ(all.find("Chapter 2"), std::string::npos) << all;
  for (const auto& d : *docs) {
    const std::string body = d.page_content.substr(d.page_content.rfind(':') + 1);
    EXPECT_FALSE(platform::text::isdecimal(platform::text::strip(body))) << all;
  }
  for (const char* kept : {"1. Set the instruments", "12 40 7", "Of the 27 runs", "Notes on the method:Where a site",
                           "Notes on the method:The survey closed"})
    EXPECT_NE(all.find(kept), std::string::npos) << kept << "\n" << all;
}

// A running head no other page repeats, set apart from the page's text by a
// wide gap or by a rule, is left out too, never run into the numbered
// subheading under it: the subheading heads its paragraph.
TEST(PipelineLoaderRecords, ScannedHeadSetApartIsLeftOut) {
  NorvanePDFLoader loader(NORVANE_FIXTURES_DIR "/pipeline/scan_running_head_zh.pdf");
  const auto docs = loader.load();
  ASSERT_TRUE(docs.has_value());
  std::string all;
  std::vector<std::string> paths;
  for (const auto& d : *docs) {
    all += d.page_content + "\n";
    for (const auto& head : d.metadata["path"]) paths.push_back(head.get<std::string>());
  }
  EXPECT_EQ(all.find("节"), std::string::npos) << all;
  for (const char* heading : {"2.3.1 安装 TeX 发行版", "3.1 模板选项"})
    EXPECT_NE(std::find(paths.begin(), paths.end(), heading), paths.end()) << heading << "\n" << all;
}

// A caption's line, a float's name and number, is no heading however the
// layout typed it (set bold, it looks like one); a heading that merely
// names tables or figures still is one.
TEST(PipelineLoaderRecords, CaptionLinesAreNoHeadings) {
  auto title = [](const char* text) {
    return Json{{"type", "title"},
                {"bbox", {0, 0, 100, 10}},
                {"lines", Json::array({{{"bbox", {0, 0, 100, 10}},
                                        {"spans", Json::array({{{"type", "text"}, {"content", text}}})}}})}};
  };
  struct Case {
    const char* text;
    bool heading;
  } cases[] = {
      {"Table 1. This is an example of a threeparttable which", false},
      {"TABLE IV", false},
      {"Fig. 3: Share of runs per site", false},
      {"Figure 2.4 The model", false},
      {"表 1.2: 引擎、格式及其对应的编译命令", false},
      {"Tables and Figures", true},
      {"Table lists", true},
      {"5.1. Tables", true},
  };
  for (const char* mode : {"ocr", "txt"}) {
    for (const Case& c : cases) {
      Json body = title("Body text under it.");
      body["type"] = "text";
      Json pages = Json::array({{{"page_idx", 0}, {"para_blocks", Json::array({title(c.text), body})}}});
      const auto records = build_records(pages, mode);
      ASSERT_FALSE(records.empty());
      EXPECT_EQ(records.back()["path"].size(), c.heading ? 1u : 0u) << mode << " " << c.text;
    }
  }
}

TEST(PipelineLoaderRecords, PictureTextJoinsOnlyWhatIsThere) {
  struct Case {
    const char* summary;
    const char* content;
    const char* text;
  } cases[] = {
      {"", "", ""},
      {"Figure 2: a map", "", "Figure 2: a map"},
      {"", "ocr words", "ocr words"},
      {"Figure 2", "ocr words", "Figure 2:\nocr words"},
  };
  for (const Case& c : cases) {
    Json record = {{"data_type", "image"}, {"summary", c.summary}, {"doc_content", c.content}};
    EXPECT_EQ(record_document(record, "a.pdf").page_content, c.text) << c.summary << "|" << c.content;
  }
}

TEST(PipelineLoaderClassify, TextLayerOrScan) {
  pdf::Document text_doc = pdf::Document::create();
  text_doc.add_page(300, 300);
  text_doc.draw_text(0, pdf::Point{20, 50}, std::string(80, 'x'), StandardFont::kTimes, 6);
  EXPECT_EQ(classify_pdf(text_doc), "txt");
  pdf::Document memo = pdf::Document::create();
  memo.add_page(300, 300);
  memo.draw_text(0, pdf::Point{20, 50}, "Short note", StandardFont::kTimes, 12);
  EXPECT_EQ(classify_pdf(memo), "txt");
  pdf::Document blank = pdf::Document::create();
  blank.add_page(300, 300);
  EXPECT_EQ(classify_pdf(blank), "ocr");
}

}  // namespace
}  // namespace community::document_loaders::pipeline_loader


namespace community::document_loaders::pipeline_loader {
namespace {
// OCR mode renders and analyses pages batch by batch: no batch's page
// images may exceed the budget or the page count, a page larger than the
// budget goes alone, and every page is in exactly one batch, in order.
TEST(PipelineLoaderBatches, ThePageBudgetBoundsThePagesInFlight) {
  pdf::Document d = pdf::Document::create();
  const std::vector<std::pair<double, double>> sizes = {{612, 792}, {612, 792}, {612, 792}, {1224, 1584},
                                                        {612, 792}, {306, 396}, {306, 396}, {612, 792}};
  for (const auto& [w, h] : sizes) d.add_page(w, h);
  const double dpi = 200;
  auto bytes_of = [&](int page) {
    const auto s = d.render_size(page, dpi / 72.0);
    return std::size_t{3} * static_cast<std::size_t>(s.width) * static_cast<std::size_t>(s.height);
  };
  const std::size_t letter = bytes_of(0);
  struct Case {
    std::size_t budget;
    int max_pages;
    std::vector<std::pair<int, int>> want;
  };
  const std::vector<Case> cases = {
      {2 * letter, 16, {{0, 1}, {2, 2}, {3, 3}, {4, 6}, {7, 7}}},  // the large page alone; small ones share
      {6 * letter, 2, {{0, 1}, {2, 3}, {4, 5}, {6, 7}}},  // the page count bounds as well
      {letter - 1, 16, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 6}, {7, 7}}},
      {SIZE_MAX, 16, {{0, 7}}},
  };
  for (const Case& c : cases) {
    const auto got = page_batches(d, dpi, c.max_pages, c.budget);
    EXPECT_EQ(got, c.want) << "budget " << c.budget << ", at most " << c.max_pages << " pages";
    int next = 0;
    for (const auto& [first, last] : got) {
      EXPECT_EQ(first, next);
      std::size_t held = 0;
      for (int p = first; p <= last; ++p) held += bytes_of(p);
      if (last > first) {
        EXPECT_LE(held, c.budget);
      }
      EXPECT_LE(last - first + 1, c.max_pages);
      next = last + 1;
    }
    EXPECT_EQ(next, d.page_count());
  }
}

}  // namespace
}  // namespace community::document_loaders::pipeline_loader
