/*
 * Drives the Word loader through its whole path: the name check, the conversion to a PDF beside
 * the source, the hand-over to a PDF loader and the rewriting of bullets in the records that come
 * back. In most tests a shell script plays the converter and an injected factory plays the PDF
 * loader, so the tests can see which arguments each received and whether either was reached at
 * all. Two tests need a real soffice and skip themselves where it is absent. Environment variables
 * steer the script, and one test changes the working directory, so the tests rely on process-wide
 * state.
 */
#include "community/document_loaders/norvane_docx_loader.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "community/document_loaders/mixed_loaders/common_node/common_node_testing.hpp"
#include "host/logging.hpp"
#include "platform/office/zip_testing.hpp"
#include "platform/os/os.hpp"
#include "platform/text/text.hpp"

namespace community::document_loaders::norvane_docx_loader {
namespace {

namespace fs = std::filesystem;
using host::logging::Capture;
using host::logging::Level;

// A file that cannot be opened reads as an empty string, so a missing PDF shows up as a failed
// comparison and not as an exception.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The PDF loader stand-in: records each construction and returns one record.
struct Recorder {
  std::vector<std::pair<std::string, bool>> calls;
  PdfLoaderFactory factory() {
    // The lambda holds a pointer to this Recorder, which must therefore outlive every loader given
    // the factory.
    return [this](const std::string& pdf, bool ocr) -> std::unique_ptr<platform::framework::BaseLoader> {
      calls.emplace_back(pdf, ocr);
      struct One : platform::framework::BaseLoader {
        std::string pdf;
        std::optional<std::vector<Document>> load() override {
          return std::vector<Document>{Document{"from " + pdf, {{"source", pdf}}}};
        }
      };
      auto l = std::make_unique<One>();
      l->pdf = pdf;
      return l;
    };
  }
};

class DocxLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("docx_loader_test_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    // A converter stand-in: writes "<outdir>/<stem>.pdf" holding "fresh"
    // unless FAKE_NO_PDF is set, then exits with FAKE_STATUS.
    converter_.emplace(dir_,
                       "echo \"$@\" > \"$FAKE_ARGS\"\n"
                       "out=\"$5\"; in=\"$6\"; name=$(basename \"$in\"); stem=${name%.*}\n"
                       "[ -z \"$FAKE_NO_PDF\" ] && printf fresh > \"$out/$stem.pdf\"\n"
                       "echo converted; exit ${FAKE_STATUS:-0}\n",
                       std::vector<std::string>{"FAKE_STATUS", "FAKE_NO_PDF"});
  }
  void TearDown() override {
    converter_.reset();
    fs::remove_all(dir_);
  }
  // The content is no real Word document; that is enough because the script looks only at the
  // file's name.
  std::string source(const std::string& name) {
    std::ofstream(dir_ / name) << "word";
    return (dir_ / name).string();
  }
  fs::path dir_;
  std::optional<mixed_loaders::common_node::testing::FakeConverter> converter_;
};

TEST_F(DocxLoaderTest, ConvertsBesideTheSourceAndHandsThePdfOver) {
  // Each name tests one rule: the suffix test ignores case, it asks for no dot (so "mydoc" passes
  // and gives mydoc.pdf), and only the last extension is replaced (notes.v2.doc gives
  // notes.v2.pdf).
  for (const std::string name : {"Report.DOCX", "mydoc", "notes.v2.doc"}) {
    Recorder rec;
    NorvaneDocxLoader loader(source(name), rec.factory());
    Capture log;
    const auto docs = loader.load();
    const std::string pdf = (dir_ / (platform::os::splitext(name).first + ".pdf")).string();
    ASSERT_TRUE(docs) << name;
    EXPECT_EQ((*docs)[0].page_content, "from " + pdf);
    EXPECT_EQ(rec.calls, (std::vector<std::pair<std::string, bool>>{{pdf, false}}));
    // load() replaces the source path with the PDF's, which is why the second load below fails the
    // suffix test.
    EXPECT_EQ(loader.file_path(), pdf);
    EXPECT_EQ(slurp(pdf), "fresh");  // the PDF stays beside its source
    EXPECT_TRUE(log.contains("success convert file " + (dir_ / name).string() + " to pdf: " + pdf));
    // A second load tests the PDF's path.
    try {
      loader.load();
      ADD_FAILURE();
    } catch (const platform::text::ValueError& e) {
      EXPECT_EQ(std::string(e.what()), "Unsupported file type: " + pdf);
    }
  }
  // The script overwrites args.txt on each run, so this sees the last conversion only. The filter
  // name comes from the default argument of trans_docx_to_pdf.
  EXPECT_NE(slurp(dir_ / "args.txt").find("--convert-to pdf:writer_pdf_Export"), std::string::npos);
}

TEST_F(DocxLoaderTest, RefusalsComeBeforeAnyConversion) {
  Recorder rec;
  Capture log;
  // The files do exist, so only the ending of the name can cause the refusal; "docm" ends in
  // neither "doc" nor "docx".
  for (const std::string name : {"a.docm", "a.dotx", "a.odt", "a.rtf"}) {
    try {
      NorvaneDocxLoader(source(name), rec.factory()).load();
      ADD_FAILURE() << name;
    } catch (const platform::text::ValueError& e) {
      EXPECT_EQ(std::string(e.what()), "Unsupported file type: " + (dir_ / name).string());
    }
  }
  // This name passes the suffix test and fails at the existence test. That test stands before the
  // try block that logs conversion errors, which is why the log is expected to stay empty.
  const std::string missing = (dir_ / "gone.docx").string();
  try {
    NorvaneDocxLoader(missing, rec.factory()).load();
    FAIL();
  } catch (const platform::text::ValueError& e) {
    EXPECT_EQ(std::string(e.what()), "The file " + missing + " does not exist.");
  }
  EXPECT_TRUE(log.messages().empty());
  EXPECT_FALSE(fs::exists(dir_ / "args.txt"));
  EXPECT_TRUE(rec.calls.empty());
}

TEST_F(DocxLoaderTest, AFailedConversionNeverLoadsAStalePdf) {
  std::ofstream(dir_ / "report.pdf") << "stale";
  for (const char* how : {"status", "no pdf"}) {
    // In the first round the script still writes a PDF and then exits with 1, so the exit status
    // alone must stop the load. In the second it exits with 0 but writes nothing, so the check for
    // the produced file must. The comma keeps both calls inside the else branch.
    if (std::string(how) == "status") ::setenv("FAKE_STATUS", "1", 1);
    else ::unsetenv("FAKE_STATUS"), ::setenv("FAKE_NO_PDF", "1", 1);
    Recorder rec;
    Capture log;
    const std::string src = source("report.docx");
    NorvaneDocxLoader loader(src, rec.factory());
    EXPECT_THROW(loader.load(), ConversionError) << how;
    EXPECT_TRUE(rec.calls.empty());
    // The converter's output goes to a temporary directory and is moved here only after both
    // checks pass, so the older file is left untouched.
    EXPECT_EQ(slurp(dir_ / "report.pdf"), "stale");
    // file_path_ is assigned from the conversion's return value, so an exception leaves the source
    // path in place.
    EXPECT_EQ(loader.file_path(), src);
    ASSERT_FALSE(log.messages(Level::error).empty());
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test.
    EXPECT_EQ(log.messages(Level::error).back().rfind("Error while convert file " + src + ": ", 0), 0u);
  }
}

TEST_F(DocxLoaderTest, RelativePathsAndTheDefaultPdfLoader) {
  const fs::path before = fs::current_path();
  // The working directory belongs to the whole process; it is put back at the end so that TearDown
  // does not remove the directory the process is standing in.
  fs::current_path(dir_);
  source("rel.docx");
  NorvaneDocxLoader loader("rel.docx");  // the pipeline's loader is not built here
  EXPECT_THROW(loader.load(), PdfLoaderUnavailable);
  // The conversion had already succeeded when the PDF loader turned out to be unavailable, so the
  // path is the PDF's, made absolute against the working directory.
  EXPECT_EQ(loader.file_path(), (dir_ / "rel.pdf").string());
  // The converter is given the path as the caller wrote it; only the PDF's destination is made
  // absolute.
  EXPECT_NE(slurp(dir_ / "args.txt").find(" rel.docx"), std::string::npos);
  fs::current_path(before);
}

TEST_F(DocxLoaderTest, RealConverterWritesThePdf) {
  ::unsetenv("NORVANE_OFFICE_CONVERTER");
  if (platform::os::run({"sh", "-c", "command -v soffice"}).returncode != 0) GTEST_SKIP() << "soffice not installed";
  fs::copy_file(NORVANE_FIXTURES_DIR "/docx/headings.docx", dir_ / "headings.docx");
  Recorder rec;
  const auto docs = NorvaneDocxLoader((dir_ / "headings.docx").string(), rec.factory()).load();
  ASSERT_EQ(rec.calls.size(), 1u);
  // A PDF file begins with these five characters, so this tells real output from an empty or
  // foreign file.
  EXPECT_EQ(slurp(dir_ / "headings.pdf").substr(0, 5), "%PDF-");
}

// A PDF loader stand-in that returns one record holding `text`.
PdfLoaderFactory returning(std::string text) {
  // The text is captured by value, so the factory stays usable after returning() ends. A local
  // struct cannot capture, hence the copy into a member of the new loader.
  return [text](const std::string&, bool) -> std::unique_ptr<platform::framework::BaseLoader> {
    struct One : platform::framework::BaseLoader {
      std::string text;
      std::optional<std::vector<Document>> load() override { return std::vector<Document>{Document{text, {}}}; }
    };
    auto l = std::make_unique<One>();
    l->text = text;
    return l;
  };
}

// Bullets drawn from the Symbol and Wingdings fonts arrive as private-use
// characters; at the start of a line they read as "•", elsewhere (a symbol
// font's letters) they stay.
TEST_F(DocxLoaderTest, PrivateUseBulletsReadAsBullets) {
  // In the third line of the first case the two leading blanks are kept, the bullet is swapped and
  // the tab after it stays. "plain\n" checks that the empty piece after the final newline adds no
  // second newline.
  const struct {
    const char* pdf_text;
    const char* want;
  } cases[] = {
      {"\uF0B7 one\n\uF0A7 two\n  \uF076\tthree", "\u2022 one\n\u2022 two\n  \u2022\tthree"},
      {"\uF0D8 a\n\uF0FC b\n\uF06C c\n\uF06E d\n\uF0A8 e", "\u2022 a\n\u2022 b\n\u2022 c\n\u2022 d\n\u2022 e"},
      {"x = \uF06C + 1\n\n\uF0B7", "x = \uF06C + 1\n\n\u2022"},  // mid-line stays; a last line too
      {"plain\n", "plain\n"},
  };
  for (const auto& c : cases) {
    const auto docs = NorvaneDocxLoader(source("b.docx"), returning(c.pdf_text)).load();
    EXPECT_EQ((*docs)[0].page_content, c.want) << c.pdf_text;
  }
}

// A Chinese Word file with Symbol-font bullets through the real converter: the
// characters come back (a CJK font is installed) and the bullets read as "•".
TEST_F(DocxLoaderTest, RealConverterKeepsChineseTextAndBullets) {
  ::unsetenv("NORVANE_OFFICE_CONVERTER");
  if (platform::os::run({"sh", "-c", "command -v soffice"}).returncode != 0) GTEST_SKIP() << "soffice not installed";
  const std::string w = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";
  // A bulleted paragraph carries no bullet character itself; it refers to list 1, level 0, which
  // the numbering part defines.
  auto para = [](const std::string& text, bool bullet) {
    return std::string("<w:p><w:pPr>") + (bullet ? "<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr>" : "") +
           "</w:pPr><w:r><w:rPr><w:rFonts w:ascii=\"SimSun\" w:eastAsia=\"SimSun\" w:hAnsi=\"SimSun\"/></w:rPr><w:t>" +
           text + "</w:t></w:r></w:p>";
  };
  const std::string document = "<w:document " + w + "><w:body>" + para("知识库中的文档应当完整保留", false) +
                               para("第一项内容", true) + para("第二项内容", true) + "</w:body></w:document>";
  // numId 1 leads to abstract list 0, whose level 0 draws U+F0B7 in the Symbol font. That is the
  // character with_plain_bullets has to replace once it comes back from the PDF.
  const std::string numbering =
      "<w:numbering " + w + "><w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/>"
      "<w:numFmt w:val=\"bullet\"/><w:lvlText w:val=\"\uF0B7\"/><w:lvlJc w:val=\"left\"/><w:pPr><w:ind w:left=\"720\" "
      "w:hanging=\"360\"/></w:pPr><w:rPr><w:rFonts w:ascii=\"Symbol\" w:hAnsi=\"Symbol\" w:hint=\"default\"/></w:rPr>"
      "</w:lvl></w:abstractNum><w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num></w:numbering>";
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  // The parts form a chain: the root relationships lead to the document, and the document's own
  // relationships lead to the numbering part. Without that last link, numId 1 would point to
  // nothing and no bullet would be drawn.
  platform::office::testing::write_zip(
      (dir_ / "chinese.docx").string(),
      {{"[Content_Types].xml",
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"rels\" "
        "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Default Extension=\"xml\" "
        "ContentType=\"application/xml\"/><Override PartName=\"/word/document.xml\" ContentType=\"application/"
        "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/><Override PartName=\"/word/"
        "numbering.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml\"/>"
        "</Types>"},
       {"_rels/.rels", "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                       "<Relationship Id=\"rId1\" Type=\"" + rel + "officeDocument\" Target=\"word/document.xml\"/>"
                       "</Relationships>"},
       {"word/document.xml", document},
       {"word/_rels/document.xml.rels",
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
        "Id=\"rId1\" Type=\"" + rel + "numbering\" Target=\"numbering.xml\"/></Relationships>"},
       {"word/numbering.xml", numbering}});
  const auto docs = NorvaneDocxLoader((dir_ / "chinese.docx").string(), [](const std::string& pdf, bool) {
                      return std::make_unique<platform::framework::PyPDFLoader>(pdf);
                    }).load();
  std::string text;
  for (const auto& d : *docs) text += d.page_content;
  for (const char* want : {"知识库中的文档应当完整保留", "第一项内容", "第二项内容", "\u2022"}) {
    EXPECT_TRUE(platform::text::contains(text, want)) << want << " not in: " << text;
  }
  // Finding "•" above is not enough, since one bullet could be replaced and the other missed; no
  // private-use bullet may remain.
  EXPECT_FALSE(platform::text::contains(text, "\uF0B7")) << text;
}

}  // namespace
}  // namespace community::document_loaders::norvane_docx_loader
