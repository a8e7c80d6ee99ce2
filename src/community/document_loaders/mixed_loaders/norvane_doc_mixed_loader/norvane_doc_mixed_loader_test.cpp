#include "community/document_loaders/mixed_loaders/norvane_doc_mixed_loader.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>

#include <gtest/gtest.h>

#include "community/document_loaders/mixed_loaders/common_node/common_node_testing.hpp"
#include "host/logging.hpp"
#include "host/module_loader.hpp"
#include "community/document_loaders/mixed_loaders/norvane_doc_mixed_loader/norvane_doc_mixed_loader_prefetch.hpp"
#include "platform/office/zip_testing.hpp"
#include "platform/text/text.hpp"
#include "platform/tokenizer/tokenizer.hpp"
#include "platform/os/os_testing.hpp"

namespace ld = community::document_loaders::mixed_loaders::norvane_doc_mixed_loader;
namespace cn = community::document_loaders::mixed_loaders::common_node;
namespace docx = platform::office::docx;
namespace fs = std::filesystem;
using ld::NorvaneDocMixedLoader;

namespace {

std::string fixture(const std::string& name) { return std::string(NORVANE_FIXTURES_DIR) + "/docx/" + name; }

fs::path temp_dir(const std::string& name) {
  fs::path dir = platform::os::testing::scratch_dir() / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A minimal Word package whose body holds one paragraph per text.
void write_docx(const fs::path& path, const std::vector<std::string>& paragraphs) {
  std::string body;
  for (const auto& p : paragraphs) body += "<w:p><w:r><w:t xml:space=\"preserve\">" + p + "</w:t></w:r></w:p>";
  platform::office::testing::write_zip(
      path.string(),
      {{"word/document.xml",
        "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" + body +
            "</w:body></w:document>"}});
}

std::vector<std::string> keys(const platform::framework::Json& meta) {
  std::vector<std::string> out;
  for (const auto& [k, v] : meta.items()) out.push_back(k);
  return out;
}

TEST(NorvaneDocMixedLoader, StructureLoadsAsSectionsTablesAndCarriers) {
  NorvaneDocMixedLoader loader(fixture("structure.docx"));
  const auto chunks = loader.load().value();
  ASSERT_GE(chunks.size(), 8u);

  // Sections come whole, headed by their open headings.
  EXPECT_EQ(chunks[0].page_content, "\n文档说明：本文件测试标题、表格与图片。");
  EXPECT_EQ(chunks[0].metadata["path"], platform::framework::Json::array());
  EXPECT_EQ(keys(chunks[0].metadata),
            (std::vector<std::string>{"id", "data_type", "path", "doc_content_type", "summary", "page_number"}));
  // A picture the walk attached to a line has its tag after that line.
  EXPECT_EQ(chunks[1].page_content,
            "第一章 概述\n\n系统结构如图1所示\n<图片>图1 系统结构</图片>\n图1 系统结构\n结构说明文字。");
  EXPECT_EQ(chunks[1].metadata["path"], (std::vector<std::string>{"第一章 概述"}));
  // The picture of a section closed by a later heading is carried by it.
  EXPECT_EQ(chunks[1].metadata["doc_content_type"], "image");
  ASSERT_EQ(chunks[1].metadata["image"].size(), 1u);
  EXPECT_EQ(keys(chunks[1].metadata), (std::vector<std::string>{"id", "data_type", "path", "doc_content_type",
                                                                 "summary", "page_number", "image"}));
  EXPECT_EQ(chunks[2].metadata["path"], (std::vector<std::string>{"第一章 概述", "1.1 背景"}));
  EXPECT_EQ(chunks[2].page_content,
            "第一章 概述\n1.1 背景\n\n背景介绍 paragraph text.\n第一项\n第二项\n<图片>第二项</图片>");
  EXPECT_EQ(chunks[2].metadata["image"].size(), 1u);  // the floating picture
  EXPECT_EQ(chunks[3].metadata["path"], (std::vector<std::string>{"第一章 概述", "1.1 背景", "1.1.1 细节"}));

  // The long paragraph (over 1000 tokens) comes as overlapping pieces of at
  // most 1000 characters, all with the chunk's id and the last section's path.
  std::vector<platform::framework::Document> pieces;
  for (const auto& c : chunks) {
    if (platform::text::startswith(c.page_content, "Sentence") || platform::text::startswith(c.page_content, "long")) {
      pieces.push_back(c);
    }
  }
  ASSERT_GT(pieces.size(), 3u);
  for (const auto& p : pieces) {
    EXPECT_LE(platform::text::len(p.page_content), 1000u);
    EXPECT_EQ(p.metadata["id"], pieces[0].metadata["id"]);
    EXPECT_EQ(p.metadata["path"], (std::vector<std::string>{"第二章 图片"}));
  }

  // The table: caption from the line before it, HTML with spans and escaped text.
  const auto table = std::find_if(chunks.begin(), chunks.end(),
                                  [](const auto& c) { return c.metadata["doc_content_type"] == "table"; });
  ASSERT_NE(table, chunks.end());
  const std::string html =
      "<table><tr><td colspan='2'>A</td><td>C</td></tr><tr><td>x</td><td>&lt;b&gt;&amp;</td><td>v</td></tr>"
      "<tr><td>y</td><td>two\nlines</td><td>v</td></tr></table>";
  EXPECT_EQ(table->page_content, "表1 合并单元格:\n" + html);
  EXPECT_EQ(table->metadata["summary"], "表1 合并单元格");
  EXPECT_EQ(table->metadata["show_content"], html);
  EXPECT_EQ(keys(table->metadata), (std::vector<std::string>{"id", "data_type", "show_content", "path", "doc_content",
                                                              "doc_content_type", "summary", "page_number"}));

  // Page 2's carrier: the open heading, then tags after the line that refers
  // to the pictures.
  const auto& last = chunks.back();
  EXPECT_EQ(last.metadata["page_number"], 2);
  EXPECT_EQ(last.page_content,
            "第二章 图片\n第二页内容，如下图所示\n<图片>图1</图片>\n<图片>第二页内容，如下图所示</图片>\n结束。");
  EXPECT_EQ(last.metadata["image"].size(), 2u);
  EXPECT_EQ(last.metadata["path"], (std::vector<std::string>{"第二章 图片"}));

  // Every picture reaches exactly one chunk, and none stands alone here.
  std::size_t carried = 0;
  for (const auto& c : chunks) {
    if (c.metadata.contains("image") && c.metadata["doc_content_type"] != "image") ADD_FAILURE();
    if (c.metadata.contains("image") && !platform::text::startswith(c.page_content, "long")) {
      carried += c.metadata["image"].size();
    }
    EXPECT_FALSE(c.metadata.contains("source"));
  }
  EXPECT_EQ(carried, loader.images().size());
  EXPECT_EQ(loader.images().size(), 4u);

  // Ordered by page; a second load() makes the same chunks with new ids.
  for (std::size_t i = 1; i < chunks.size(); ++i) {
    EXPECT_LE(chunks[i - 1].metadata["page_number"], chunks[i].metadata["page_number"]);
  }
  const auto again = loader.load().value();
  ASSERT_EQ(again.size(), chunks.size());
  EXPECT_EQ(again[1].page_content, chunks[1].page_content);
  EXPECT_NE(again[1].metadata["id"], chunks[1].metadata["id"]);
}

TEST(NorvaneDocMixedLoader, PictureSearchesAndCaptions) {
  host::logging::Capture cap;
  NorvaneDocMixedLoader loader(fixture("pictures.docx"));
  ASSERT_EQ(loader.images().size(), 3u);
  EXPECT_TRUE(cap.contains("Found image using VML format with .//v:imagedata"));
  EXPECT_TRUE(cap.contains("Error extracting image from pic:pic: "));
  EXPECT_TRUE(cap.contains("Error processing embed rId404: "));
  EXPECT_TRUE(cap.contains("Found image using drawing format with .//a:blip/@r:embed"));
  EXPECT_TRUE(cap.contains("Found image using pic:pic format"));
  // Caption: the text before, then the paragraph's own text.
  EXPECT_EQ(loader.images()[0]->caption_text, "VML 图片如下");
  EXPECT_EQ(loader.images()[1]->caption_text, "第二个图片");
  EXPECT_EQ(loader.images()[2]->caption_text, "带文字的图片");
  EXPECT_EQ(loader.images()[0]->image.width(), 8);
  EXPECT_EQ(loader.images()[1]->image.width(), 7);
  EXPECT_EQ(loader.images()[0]->image.mode(), "RGB");
  EXPECT_EQ(loader.images()[0]->doc_position, 4);  // five body children, picture in the second
  const std::string jpeg = platform::text::base64_decode(loader.images()[0]->base64);
  EXPECT_EQ(jpeg.substr(0, 3), "\xFF\xD8\xFF");
  // The picture whose paragraph also has text comes before that text's node.
  EXPECT_TRUE(loader.images()[1]->embedded);
  EXPECT_EQ(loader.images()[1]->associated_text_node.lock()->text, "第二个图片");
}

// A Word package with `count` pictures of their own (each a different colour
// and width), each after a line of text; the third is shown once more at the
// end and the fifth's part holds bytes no decoder reads. Returns the PNGs.
std::vector<std::string> write_picture_docx(const fs::path& path, int count) {
  using platform::image::Image;
  const std::string ns =
      " xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\""
      " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""
      " xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\""
      " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
      " xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"";
  const auto picture = [](int i) {
    return "<w:p><w:r><w:drawing><wp:inline><a:graphic><a:graphicData><pic:pic><pic:blipFill><a:blip r:embed=\"rId" +
           std::to_string(i) + "\"/></pic:blipFill></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing>"
           "</w:r></w:p>";
  };
  std::vector<std::string> pngs;
  std::vector<platform::office::testing::ZipEntry> entries;
  std::string body, rels;
  for (int i = 1; i <= count; ++i) {
    pngs.push_back(i == 5 ? std::string("\x89PNG\r\n\x1a\n broken", 16)
                          : Image::create("RGB", 20 + i, 10, {i * 20, 255 - i * 15, i * 7}).encode_png());
    entries.push_back({"word/media/image" + std::to_string(i) + ".png", pngs.back()});
    rels += "<Relationship Id=\"rId" + std::to_string(i) +
            "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" "
            "Target=\"media/image" + std::to_string(i) + ".png\"/>";
    body += "<w:p><w:r><w:t>Line " + std::to_string(i) + "</w:t></w:r></w:p>" + picture(i);
  }
  body += picture(3);
  entries.push_back({"word/document.xml", "<w:document" + ns + "><w:body>" + body + "</w:body></w:document>"});
  entries.push_back({"word/_rels/document.xml.rels",
                     "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" + rels +
                         "</Relationships>"});
  platform::office::testing::write_zip(path.string(), entries);
  return pngs;
}

// Pictures are prepared on worker threads ahead of the walk: what comes out,
// and every log line in its order, must be what the walk alone would make.
TEST(NorvaneDocMixedLoader, PicturesPreparedAheadComeOutAsTheWalkAloneMakesThem) {
  using platform::image::Image;
  const fs::path path = temp_dir("ahead") / "many.docx";
  const std::vector<std::string> pngs = write_picture_docx(path, 12);
  std::vector<std::string> first_log;
  for (int round = 0; round < 3; ++round) {
    host::logging::Capture cap;
    NorvaneDocMixedLoader loader(path.string());
    loader.load().value();
    std::vector<std::string> log;
    for (const auto& r : cap.records()) log.push_back(std::to_string(static_cast<int>(r.level)) + r.message);
    if (round == 0) first_log = log;
    EXPECT_EQ(log, first_log) << "round " << round;
    EXPECT_TRUE(cap.contains("Picture skipped in " + path.string()));

    // Body order, the broken fifth left out, the third twice with one encoding.
    std::vector<int> shown = {1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 3};
    ASSERT_EQ(loader.images().size(), shown.size());
    for (std::size_t k = 0; k < shown.size(); ++k) {
      const std::string& png = pngs[static_cast<std::size_t>(shown[k] - 1)];
      EXPECT_EQ(loader.images()[k]->base64,
                platform::text::base64_encode(Image::open(png).convert("RGB").encode_jpeg(75)))
          << "picture " << shown[k];
      EXPECT_EQ(loader.images()[k]->image.width(), 20 + shown[k]);
      // The repeat follows a picture, so no text is left to caption it.
      EXPECT_EQ(loader.images()[k]->caption_text, k + 1 == shown.size() ? "图1" : "Line " + std::to_string(shown[k]));
    }
  }
}

// Taken in any order, with any number of workers, a prepared part equals the
// walk's own preparation; a part is handed out once, an unplanned one never.
TEST(PicturePrefetch, HandsOutWhatTheWalkWouldMakeOnce) {
  const fs::path path = temp_dir("prefetch") / "many.docx";
  write_picture_docx(path, 9);
  const docx::Document doc = docx::Document::open(path.string());
  for (platform::pool::WorkerCount workers : {1, 2, 4}) {
    ld::PicturePrefetch prefetch(doc, workers);
    for (int i = 9; i >= 1; --i) {
      const std::string id = "rId" + std::to_string(i);
      const std::string part = "word/media/image" + std::to_string(i) + ".png";
      const auto got = prefetch.take(part);
      if (workers == 1) {  // the walk alone: nothing prepared ahead
        EXPECT_FALSE(got);
        continue;
      }
      ASSERT_TRUE(got) << part;
      const ld::PreparedPicture want = ld::prepare_picture(doc, id, part);
      EXPECT_EQ(got->base64, want.base64) << part;
      EXPECT_EQ(got->error, want.error) << part;
      EXPECT_EQ(got->image.has_value(), i != 5);
      EXPECT_FALSE(prefetch.take(part));
    }
    EXPECT_FALSE(prefetch.take("word/media/none.png"));
  }
}

TEST(NorvaneDocMixedLoader, ImageTagsPlacedByReferenceWordsAndPosition) {
  NorvaneDocMixedLoader loader(fixture("placement.docx"));
  ASSERT_EQ(loader.images().size(), 3u);
  EXPECT_EQ(loader.images()[0]->caption_text, "图1");
  EXPECT_EQ(loader.images()[1]->caption_text, "图2");
  EXPECT_EQ(loader.images()[2]->caption_text, "图1 系统结构");
  const auto chunks = loader.load().value();
  ASSERT_EQ(chunks.size(), 2u);  // the pictures before any text are carried, not repeated alone
  // Free reference lines take the free pictures by position, the later picture first.
  EXPECT_EQ(chunks[0].page_content, "见图A说明\n<图片>图2</图片>\n见图B说明\n<图片>图1</图片>");
  EXPECT_EQ(chunks[0].metadata["image"],
            (std::vector<std::string>{loader.images()[1]->base64, loader.images()[0]->base64}));
  // "系统结构如图1所示" shares both caption words: the tag goes after it.
  EXPECT_EQ(chunks[1].page_content, "系统结构如图1所示\n<图片>图1 系统结构</图片>\n其他说明\n图1 系统结构");
  EXPECT_EQ(chunks[1].metadata["page_number"], 2);
  for (const auto& image : loader.images()) EXPECT_TRUE(image->embedded);
}

TEST(NorvaneDocMixedLoader, HeadingTakesOverThePictureCaption) {
  NorvaneDocMixedLoader loader(fixture("headings.docx"));
  ASSERT_EQ(loader.images().size(), 1u);
  EXPECT_EQ(loader.images()[0]->caption_text, "图2 流程");
  EXPECT_EQ(loader.images()[0]->caption_items.size(), 2u);  // as the next paragraph, then as the heading
  const auto chunks = loader.load().value();
  // The picture, left unattached by its empty section, is placed in the last
  // section's carrier and comes out there only.
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].page_content, "概述\n图2 流程\n流程说明。\n<图片>图2 流程</图片>");
  EXPECT_EQ(chunks[0].metadata["path"], (std::vector<std::string>{"概述", "图2 流程"}));
  EXPECT_EQ(chunks[0].metadata["image"].size(), 1u);
}

// A heading with nothing under it keeps its words: a record of the open
// headings' titles, once, in body order.
TEST(NorvaneDocMixedLoader, HeadingsWithNothingUnderThemKeepTheirWords) {
  NorvaneDocMixedLoader loader(fixture("empty_headings.docx"));
  const auto chunks = loader.load().value();
  std::vector<std::string> texts;
  for (const auto& c : chunks) texts.push_back(c.page_content);
  EXPECT_EQ(texts, (std::vector<std::string>{"第一章 空标题", "第二章 正文\n\n第二章的正文。",
                                             "第三章 概要\n3.1 空小节", "附录"}));
  ASSERT_EQ(chunks.size(), 4u);
  EXPECT_EQ(chunks[2].metadata["path"], (std::vector<std::string>{"第三章 概要", "3.1 空小节"}));
}

TEST(NorvaneDocMixedLoader, PictureWithoutTextStandsAlone) {
  NorvaneDocMixedLoader loader(fixture("picture_only.docx"));
  const auto chunks = loader.load().value();
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].page_content, "<图片>图1</图片>");
  EXPECT_EQ(keys(chunks[0].metadata), (std::vector<std::string>{"id", "data_type", "show_content", "path",
                                                                 "doc_content", "doc_content_type", "summary",
                                                                 "image", "page_number"}));
  EXPECT_EQ(chunks[0].metadata["summary"], "<图片>图1</图片>");
  EXPECT_EQ(chunks[0].metadata["doc_content"], "");
  EXPECT_EQ(chunks[0].metadata["image"], (std::vector<std::string>{loader.images()[0]->base64}));
}

TEST(NorvaneDocMixedLoader, TablesSpansCaptionsAndPages) {
  NorvaneDocMixedLoader loader(fixture("tables.docx"));
  ASSERT_EQ(loader.tables().size(), 4u);
  const auto& first = *loader.tables()[0];
  EXPECT_EQ(first.html_content,
            "<table><tr><td colspan='2'>A</td><td>B</td></tr><tr><td>A</td><td>B</td><td>A</td></tr>"
            "<tr><td colspan='3'></td></tr><tr><td>x</td></tr><tr><td>a&amp;b</td><td>&lt;i&gt;</td></tr></table>");
  EXPECT_EQ(first.csv_content, "A,A,B\nA,B,A\n,,\nx\na&b,<i>\n");
  EXPECT_EQ(first.page_number, 1);  // before any text
  EXPECT_EQ(first.caption_text, "");
  EXPECT_EQ(first.description, "");
  const auto& second = *loader.tables()[1];
  EXPECT_EQ(second.description, "普通说明行");
  EXPECT_EQ(second.csv_content, "1,2\n3,4\n");
  // After a run holding two page marks (counted once): page 2; two tables in
  // a row share the caption line.
  for (std::size_t i : {2u, 3u}) {
    EXPECT_EQ(loader.tables()[i]->page_number, 2);
    EXPECT_EQ(loader.tables()[i]->caption_text, "Table 9 after the break");
    EXPECT_EQ(loader.tables()[i]->caption_items.size(), 1u);
  }
  const auto chunks = loader.load().value();
  ASSERT_EQ(chunks.size(), 6u);  // two carriers, four tables
  EXPECT_EQ(chunks[0].metadata["doc_content_type"], "text");
  EXPECT_EQ(chunks[1].page_content, first.html_content);  // no summary, HTML alone
  EXPECT_EQ(chunks[2].page_content, "普通说明行:\n" + second.html_content);
}

TEST(NorvaneDocMixedLoader, EquationsReachTextAndTableRecords) {
  NorvaneDocMixedLoader loader(fixture("equations.docx"));
  const auto chunks = loader.load().value();
  std::string text, tables;
  for (const auto& chunk : chunks) {
    (chunk.metadata["doc_content_type"] == "table" ? tables : text) += chunk.page_content + "\n";
  }
  // Equations alone in their paragraphs were whole lines lost before.
  for (const char* equation : {"The energy $E=mc^{2}$ is conserved.", "$$x=\\frac{-b\\pm\\sqrt{b^{2}-4ac}}{2a}$$",
                               "$$a+b=c$$\n$$\\alpha\\neq\\beta$$", "$$\\sum_{k=1}^{n}k=\\frac{n(n+1)}{2}$$",
                               "Inside a control: $y=2x$"}) {
    EXPECT_NE(text.find(equation), std::string::npos) << equation << " not in\n" << text;
  }
  EXPECT_NE(tables.find("<td>area</td><td>$$A=\\pi r^{2}$$</td>"), std::string::npos) << tables;
  EXPECT_NE(tables.find("<td>Euler</td><td>$$e^{i\\pi}+1=0$$</td>"), std::string::npos) << tables;
}

TEST(NorvaneDocMixedLoader, HeadingStackAndPageWindow) {
  NorvaneDocMixedLoader loader(fixture("structure.docx"));
  std::vector<docx::Paragraph> paras;
  for (const auto& child : loader.doc()->body_children()) {
    if (docx::Document::is_paragraph(child)) paras.emplace_back(child, *loader.doc());
  }
  const auto& h1 = paras[1];     // 第一章 概述
  const auto& h2 = paras[6];     // 1.1 背景
  const auto& h1b = paras[14];   // 第二章 图片
  const auto& body = paras[7];
  NorvaneDocMixedLoader::WalkState walk;
  walk.to_page = 5;
  const auto& node_list = walk.node_list;
  const auto& titles = walk.title_stack;
  const auto& levels = walk.level_stack;
  std::string& answer = walk.last_answer;
  const auto& pending = walk.last_text_nodes;
  auto step = [&](const docx::Paragraph& p, long pn = 0) {
    walk.pn = pn;
    NorvaneDocMixedLoader::parser_paragraph(p, walk);
  };
  step(h1);
  EXPECT_EQ(titles, (std::vector<std::string>{"第一章 概述"}));
  EXPECT_TRUE(node_list.empty());  // nothing pending: no flush
  step(body);
  step(h2);
  EXPECT_EQ(titles, (std::vector<std::string>{"第一章 概述", "1.1 背景"}));
  ASSERT_EQ(node_list.size(), 1u);
  EXPECT_EQ(node_list[0]->path, (std::vector<std::string>{"第一章 概述"}));
  step(body);
  step(h2);
  EXPECT_EQ(titles, (std::vector<std::string>{"第一章 概述", "1.1 背景"}));
  EXPECT_EQ(levels, (std::vector<int>{1, 2}));
  step(body);
  step(h1b);
  EXPECT_EQ(titles, (std::vector<std::string>{"第二章 图片"}));
  EXPECT_EQ(node_list.size(), 3u);
  // The page window: on to_page itself a bare newline; past it, nothing.
  answer.clear();
  step(body, 5);
  EXPECT_EQ(answer, "\n");
  EXPECT_TRUE(pending.empty());
  step(h1, 6);
  EXPECT_EQ(answer, "\n");
  EXPECT_EQ(titles, (std::vector<std::string>{"第二章 图片"}));
}

TEST(NorvaneDocMixedLoader, PageWindowKeepsPicturesAndTables) {
  // Text of page 1 (index 0) is left out; its pictures and table stay.
  NorvaneDocMixedLoader loader(fixture("structure.docx"), std::nullopt, 1, 100000);
  EXPECT_EQ(loader.images().size(), 4u);
  EXPECT_EQ(loader.tables().size(), 1u);
  for (const auto& node : loader.text_res()) EXPECT_EQ(node->page_number, 2);
  ASSERT_EQ(loader.text_res().size(), 1u);
  EXPECT_EQ(loader.text_res()[0]->content_text,
            "第二页内容，如下图所示\n<图片>图1</图片>\n<图片>第二页内容，如下图所示</图片>\n结束。");
}

TEST(NorvaneDocMixedLoader, TokenLimitAndSpecialTokenText) {
  const auto dir = temp_dir("tokens");
  std::string exact = "hello";
  for (int i = 0; i < 999; ++i) exact += " hello";  // 1000 tokens, 6000 characters
  write_docx(dir / "exact.docx", {exact});
  write_docx(dir / "over.docx", {exact + " hello"});
  write_docx(dir / "special.docx", {"before &lt;|endoftext|&gt; after"});
  EXPECT_EQ(NorvaneDocMixedLoader((dir / "exact.docx").string()).load()->size(), 1u);
  const auto over = NorvaneDocMixedLoader((dir / "over.docx").string()).load().value();
  ASSERT_EQ(over.size(), 8u);
  for (const auto& piece : over) EXPECT_LE(piece.page_content.size(), 1000u);
  // Over 1000 tokens in under 1000 characters: one piece, the text itself.
  std::string emoji;
  for (int i = 0; i < 600; ++i) emoji += "😀";  // two tokens each
  ASSERT_GT(platform::tokenizer::cl100k_base().count(emoji), 1000u);
  write_docx(dir / "emoji.docx", {emoji});
  const auto emoji_chunks = NorvaneDocMixedLoader((dir / "emoji.docx").string()).load().value();
  ASSERT_EQ(emoji_chunks.size(), 1u);
  EXPECT_EQ(emoji_chunks[0].page_content, emoji);
  const auto special = NorvaneDocMixedLoader((dir / "special.docx").string()).load().value();
  ASSERT_EQ(special.size(), 1u);
  EXPECT_EQ(special[0].page_content, "before <|endoftext|> after");
}

TEST(NorvaneDocMixedLoader, BadInputs) {
  struct Case {
    std::string file;
    std::string error;    // load() raises with this text, or
    std::string warning;  // it loads and this warning is logged
    std::size_t pictures;
  };
  const std::vector<Case> cases = {
      {"bad/not_a_zip.docx", "not a readable office package", "", 0},
      {"bad/no_document.docx", "no main document part", "", 0},
      // 32 MiB of spaces: past the longest text a part may hold before the
      // inflate ratio is checked.
      {"bad/bomb_document.docx", "a text of more than 10000000 bytes", "", 0},
      {"bad/missing.docx", "No such file", "", 0},
      {"bad/broken_rel.docx", "", "Picture skipped", 0},
      {"bad/corrupt_picture.docx", "", "Picture skipped", 0},
      {"bad/bomb_picture.docx", "", "inflates more than", 0},
      {"bad/path_like.docx", "", "path-like names", 0},
      {"bad/rid_substring.docx", "", "", 0},
  };
  for (const auto& c : cases) {
    host::logging::Capture cap;
    NorvaneDocMixedLoader loader(fixture(c.file));
    if (!c.error.empty()) {
      EXPECT_TRUE(cap.contains("Document parsing failed: ")) << c.file;
      try {
        loader.load();
        ADD_FAILURE() << c.file << " loaded";
      } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << c.file << ": " << e.what();
      }
      continue;
    }
    const auto chunks = loader.load().value();
    EXPECT_FALSE(chunks.empty()) << c.file;
    EXPECT_EQ(loader.images().size(), c.pictures) << c.file;
    if (!c.warning.empty()) {
      bool found = false;
      for (const auto& r : cap.records()) {
        found = found || (r.level == host::logging::Level::warning && r.message.find(c.warning) != std::string::npos);
      }
      EXPECT_TRUE(found) << c.file << " did not warn " << c.warning;
    }
  }
}

// Converter stand-in: copies the file named by FAKE_RESULT into the output
// directory under the input's stem, unless FAKE_RESULT is empty.
class DocConversion : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = temp_dir("convert");
    converter_.emplace(dir_,
                       "for last; do :; done\n"
                       "out=\"$5\"\n"
                       "printf '%s\\n' \"$@\" > \"$FAKE_ARGS\"\n"
                       "name=$(basename \"$last\"); stem=${name%.*}\n"
                       "[ -n \"$FAKE_RESULT\" ] && cp \"$FAKE_RESULT\" \"$out/$stem.docx\"\n"
                       "exit 0\n",
                       std::vector<std::string>{"FAKE_RESULT"});
    ::setenv("FAKE_RESULT", fixture("tables.docx").c_str(), 1);
    source_ = dir_ / "Report.DOC";
    std::ofstream(source_) << "legacy bytes";
    std::ofstream(dir_ / "Report.docx") << "a file that was here before";
  }
  void TearDown() override { converter_.reset(); }
  fs::path dir_, source_;
  std::optional<cn::testing::FakeConverter> converter_;
};

TEST_F(DocConversion, ConvertsPrivatelyAndKeepsNeighbours) {
  NorvaneDocMixedLoader loader(source_.string());
  EXPECT_TRUE(loader.is_doc());
  EXPECT_TRUE(fs::path(loader.doc_file_path()).is_absolute());
  EXPECT_EQ(fs::path(loader.doc_file_path()).filename(), "Report.docx");
  EXPECT_NE(fs::path(loader.doc_file_path()).parent_path(), dir_);
  const std::string copy = loader.doc_file_path();
  EXPECT_TRUE(fs::exists(copy));
  const auto args = slurp(dir_ / "args.txt");
  EXPECT_EQ(args, "--headless\n--convert-to\ndocx:MS Word 2007 XML\n--outdir\n" +
                      fs::path(copy).parent_path().string() + "\n" + source_.string() + "\n");
  const auto chunks = loader.load().value();
  EXPECT_EQ(chunks.size(), 6u);
  EXPECT_FALSE(fs::exists(copy));  // the converted copy is removed
  EXPECT_EQ(loader.load().value().size(), 6u);  // and a second load() is fine
  EXPECT_EQ(slurp(dir_ / "Report.docx"), "a file that was here before");
  EXPECT_EQ(slurp(source_), "legacy bytes");
}

TEST_F(DocConversion, FailuresAreRaisedFromLoad) {
  {
    ::setenv("FAKE_RESULT", "", 1);  // the converter writes nothing
    NorvaneDocMixedLoader loader(source_.string());
    EXPECT_THROW(loader.load(), docx::DocxError);
  }
  {
    host::logging::Capture cap;
    NorvaneDocMixedLoader loader((dir_ / "absent.doc").string());
    EXPECT_TRUE(loader.is_doc());
    EXPECT_TRUE(loader.images().empty());
    try {
      loader.load();
      FAIL();
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), "The file " + (dir_ / "absent.doc").string() + " does not exist.");
    }
    EXPECT_TRUE(cap.contains("Document parsing failed: The file "));
  }
  {
    ::setenv("NORVANE_OFFICE_CONVERTER", (dir_ / "no-converter").c_str(), 1);
    host::logging::Capture cap;
    NorvaneDocMixedLoader loader(source_.string());
    const auto messages = cap.messages(host::logging::Level::error);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].rfind("Error while convert file " + source_.string() + ":  soffice command", 0), 0u);
    EXPECT_EQ(messages[1].rfind("Document parsing failed:  soffice command was not found.", 0), 0u);
    EXPECT_THROW(loader.load(), cn::FileNotFoundError);
    EXPECT_EQ(loader.doc_file_path(), source_.string());
  }
  EXPECT_EQ(slurp(source_), "legacy bytes");
}

TEST(NorvaneDocMixedLoader, BytesTakePrecedenceOverThePath) {
  const std::string bytes = slurp(fixture("tables.docx"));
  NorvaneDocMixedLoader loader("/nowhere/upload.docx", bytes);
  EXPECT_EQ(loader.load().value().size(), 6u);
  NorvaneDocMixedLoader empty_bytes(fixture("tables.docx"), std::string());
  EXPECT_EQ(empty_bytes.load().value().size(), 6u);
}

TEST(NorvaneDocMixedLoader, RegisteredForWordExtensions) {
  namespace ml = host::module_loader;
  const std::string module = "community.document_loaders.mixed_loaders.norvane_doc_mixed_loader";
  for (const char* ext : {".docx", ".doc"}) {
    const auto entry = ml::loader_for_extension(ext);
    ASSERT_TRUE(entry) << ext;
    EXPECT_EQ(entry->first, module);
    EXPECT_EQ(entry->second, "NorvaneDocMixedLoader");
  }
  auto loader = ml::find_loader(module, "NorvaneDocMixedLoader")(fixture("tables.docx"),
                                                                 ml::Json{{"from_page", 0}, {"extra", true}});
  EXPECT_EQ(loader->load()->size(), 6u);
  auto unbounded = ml::find_loader(module, "NorvaneDocMixedLoader")(
      fixture("tables.docx"), ml::Json{{"to_page", std::numeric_limits<std::uint64_t>::max()}});
  EXPECT_EQ(unbounded->load()->size(), 6u);
  EXPECT_THROW(ml::find_loader(module, "NorvaneDocMixedLoader")(fixture("tables.docx"), ml::Json{{"to_page", "x"}}),
               std::invalid_argument);
}

TEST(NorvaneDocMixedLoader, ConcatImg) {
  using platform::image::Image;
  const auto a = Image::create("RGB", 100, 50, {255, 255, 255});
  const auto b = Image::create("RGB", 80, 70, {255, 0, 0});
  const auto both = NorvaneDocMixedLoader::concat_img(a, b);
  ASSERT_TRUE(both);
  EXPECT_EQ(both->width(), 100);
  EXPECT_EQ(both->height(), 120);
  const auto strip = both->pixel(90, 60);  // beside the narrower picture
  EXPECT_EQ(strip, (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
  EXPECT_EQ(NorvaneDocMixedLoader::concat_img(a, std::nullopt)->width(), 100);
  EXPECT_FALSE(NorvaneDocMixedLoader::concat_img(std::nullopt, std::nullopt));
}

// A real .doc made by the office suite from a generated .docx, loaded back.
TEST(NorvaneDocMixedLoader, RealLegacyConversion) {
  if (std::system("command -v soffice >/dev/null 2>&1") != 0) GTEST_SKIP() << "soffice is not installed";
  const auto dir = temp_dir("real");
  fs::copy_file(fixture("structure.docx"), dir / "structure.docx");
  platform::os::RunOptions options;
  options.timeout = std::chrono::seconds(240);
  options.env_set = {{"HOME", dir.string()}};
  const auto made = platform::os::run({"soffice", "--headless", "--convert-to", "doc:MS Word 97", "--outdir",
                                       dir.string(), (dir / "structure.docx").string()},
                                      options);
  ASSERT_TRUE(fs::exists(dir / "structure.doc")) << made.out << made.err;
  fs::remove(dir / "structure.docx");
  NorvaneDocMixedLoader loader((dir / "structure.doc").string());
  const auto chunks = loader.load().value();
  bool heading = false, table = false;
  for (const auto& c : chunks) {
    heading = heading || c.metadata["path"] == std::vector<std::string>{"第一章 概述", "1.1 背景"};
    table = table || (c.metadata["doc_content_type"] == "table" &&
                      platform::text::contains(c.page_content, "<td colspan='2'>A</td>"));
  }
  EXPECT_TRUE(heading);
  EXPECT_TRUE(table);
  EXPECT_GE(loader.images().size(), 3u);
  EXPECT_TRUE(fs::exists(dir / "structure.doc"));
  EXPECT_FALSE(fs::exists(dir / "structure.docx"));
}

// The text of every chunk, joined, without picture tags: what a reader
// finds of the document's own text.
std::string all_text(const std::vector<platform::framework::Document>& chunks) {
  std::string out;
  for (const auto& c : chunks) out += c.page_content + "\n";
  for (std::size_t at = out.find("<图片>"); at != std::string::npos; at = out.find("<图片>", at)) {
    out.erase(at, out.find("</图片>", at) + std::string("</图片>").size() - at);
  }
  return out;
}

std::size_t occurrences(const std::string& text, const std::string& word) {
  std::size_t n = 0;
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + word.size())) ++n;
  return n;
}

TEST(NorvaneDocMixedLoader, ContentControlsAreReadWhereTheyStand) {
  NorvaneDocMixedLoader loader(fixture("content_controls.docx"));
  const auto chunks = loader.load().value();
  // The cover's title and picture inside one control: text and a picture.
  ASSERT_EQ(loader.images().size(), 1u);
  EXPECT_EQ(loader.images()[0]->caption_text, "封面标题");
  const std::string text = all_text(chunks);
  EXPECT_EQ(occurrences(text, "封面标题"), 1u) << text;
  // A control around runs keeps the paragraph one line.
  EXPECT_NE(text.find("开头 控件里的字 结尾"), std::string::npos) << text;
  // A whole table in a control, and rows and cells in controls, are tables.
  ASSERT_EQ(loader.tables().size(), 2u);
  EXPECT_EQ(loader.tables()[0]->caption_text, "表1 控件中的表格");
  EXPECT_EQ(loader.tables()[0]->csv_content, "名称,数量\n苹果,3\n");
  EXPECT_EQ(loader.tables()[1]->html_content,
            "<table><tr><td>行控件甲</td><td>行控件乙</td></tr><tr><td>格控件</td><td>格内段落</td></tr></table>");
  EXPECT_EQ(loader.tables()[1]->description, "第二个表格如下");
}

TEST(NorvaneDocMixedLoader, TextBoxesAreReadOnceWhereAnchored) {
  NorvaneDocMixedLoader loader(fixture("text_boxes.docx"));
  const auto chunks = loader.load().value();
  const std::string text = all_text(chunks);
  // A box drawn twice (drawing and VML fallback) is read once, between the
  // runs around its anchor.
  for (const std::string word : {"框前文字", "框内第一段", "框内第二段", "框后文字", "旧式文本框", "结束段落"}) {
    EXPECT_EQ(occurrences(text, word), 1u) << word << " in\n" << text;
  }
  EXPECT_NE(text.find("框前文字\n框内第一段\n框内第二段\n框后文字"), std::string::npos) << text;
  // A picture takes the caption written in the box beside it; a box's
  // picture and table are records of their own.
  ASSERT_EQ(loader.images().size(), 2u);
  EXPECT_EQ(loader.images()[0]->caption_text, "图1 系统结构");
  EXPECT_EQ(loader.images()[0]->image.width(), 6);
  EXPECT_EQ(loader.images()[1]->image.width(), 5);
  ASSERT_EQ(loader.tables().size(), 1u);
  EXPECT_EQ(loader.tables()[0]->csv_content, "框,表\n");
  EXPECT_EQ(loader.tables()[0]->caption_text, "表2 框内表格");
}

TEST(NorvaneDocMixedLoader, TableInsideACellReachesTheCell) {
  NorvaneDocMixedLoader loader(fixture("nested_tables.docx"));
  ASSERT_EQ(loader.tables().size(), 1u);
  const auto& table = *loader.tables()[0];
  EXPECT_EQ(table.html_content,
            "<table><tr><td>外层\n<table><tr><td>甲</td><td>乙</td></tr><tr><td>丙</td><td>丁</td></tr></table>"
            "</td><td>右格</td></tr></table>");
  EXPECT_EQ(table.csv_content, "外层 甲\t乙 丙\t丁,右格\n");
}

TEST(NorvaneDocMixedLoader, EveryPictureOfAGroupIsAPicture) {
  NorvaneDocMixedLoader loader(fixture("grouped_pictures.docx"));
  const auto chunks = loader.load().value();
  // Two pictures and a shape's picture fill; a group written as drawing and
  // VML counts once; a VML group's pictures, one named by o:relid.
  std::vector<std::pair<int, std::string>> got;
  for (const auto& image : loader.images()) got.emplace_back(image->image.width(), image->caption_text);
  const std::vector<std::pair<int, std::string>> want = {
      {5, "图1 三张图片"}, {6, "图1 三张图片"}, {7, "图1 三张图片"}, {8, "图2 两张图片"},
      {9, "图2 两张图片"}, {5, "图3 旧式组合"}, {6, "图3 旧式组合"}};
  EXPECT_EQ(got, want);
  std::size_t carried = 0;
  for (const auto& c : chunks) {
    if (c.metadata.contains("image")) carried += c.metadata["image"].size();
  }
  EXPECT_EQ(carried, want.size());
}

}  // namespace
