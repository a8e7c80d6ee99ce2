// The link passes over a real PDF made by tests/fixtures/make_pipeline_links.py:
// a page of citations linked to a reference list on the next page.
#include <gtest/gtest.h>

#include <string>

#include "community/document_loaders/pipeline_loader/process/link_resolver.hpp"
#include "host/logging.hpp"
#include "platform/text/text.hpp"

namespace community::document_loaders::pipeline_loader::process::link_resolver {
namespace {

namespace pdf = platform::pdf;

// Block records as page assembly would make them from the text layer: one
// block per text block, one span per line.
Json blocks_of(const pdf::Document& doc, int page) {
  pdf::PageText text = doc.text_page(page);
  Json blocks = Json::array();
  for (const pdf::TextBlock& b : text.blocks) {
    Json lines = Json::array();
    for (const pdf::Line& l : b.lines) {
      std::string s;
      for (const pdf::Char& c : l.chars) platform::text::append_utf8(s, c.c);
      lines.push_back({{"bbox", {l.bbox.x0, l.bbox.y0, l.bbox.x1, l.bbox.y1}},
                       {"spans", Json::array({{{"type", "text"}, {"content", s}}})}});
    }
    blocks.push_back({{"type", "text"}, {"bbox", {b.bbox.x0, b.bbox.y0, b.bbox.x1, b.bbox.y1}},
                      {"lines", lines}});
  }
  return blocks;
}

TEST(LinkResolverPdf, CitationsOfARealPaperResolveToTheirReferenceTexts) {
  pdf::Document doc = pdf::Document::open(NORVANE_FIXTURES_DIR "/pipeline/citations.pdf");
  Json info = Json::object();
  for (int p = 0; p < doc.page_count(); ++p)
    info["page_" + std::to_string(p)] = {{"page_idx", p}, {"preproc_blocks", blocks_of(doc, p)}};

  host::logging::Capture capture;
  extract_and_associate_links(doc, 0, info["page_0"]["preproc_blocks"]);
  process_link_target_texts(info);
  EXPECT_TRUE(capture.messages(host::logging::Level::error).empty());

  Json records = Json::array();
  for (const Json& block : info["page_0"]["preproc_blocks"])
    if (block.contains("links"))
      for (const Json& link : block["links"]) records.push_back(link);
  // [1], [2–, –3], [4], [9]; "Figure 1" and the web link give none.
  ASSERT_EQ(records.size(), 5u) << records.dump(1);

  auto entries = [](const Json& r) {
    return r.contains("extended_exact_to_text_list") ? r["extended_exact_to_text_list"]
                                                     : Json(nullptr);
  };
  EXPECT_EQ(records[0]["from_text"], "1");
  EXPECT_EQ(records[0]["to_page"], 2);
  EXPECT_EQ(entries(records[0]), Json::array({"[1] Parsing methods, 2019."}));

  for (int i : {1, 2}) {
    EXPECT_EQ(records[i]["from_text"], "2-3") << i;
    EXPECT_EQ(records[i]["start_num"], 2) << i;
    EXPECT_EQ(records[i]["end_num"], 3) << i;
    EXPECT_EQ(entries(records[i]),
              Json::array({"[2] Layout models, 2021.", "[3] Reading order, 2022."}))
        << i;
  }
  // A jump to the whole page still names the page.
  EXPECT_EQ(records[3]["from_text"], "4");
  EXPECT_EQ(records[3]["to_page"], 2);
  EXPECT_EQ(entries(records[3]), Json::array({"[4] Table structure, 2023."}));
  // A citation without an entry gets no list.
  EXPECT_EQ(records[4]["from_text"], "9");
  EXPECT_TRUE(entries(records[4]).is_null());

  for (const Json& r : records) {
    EXPECT_EQ(r["type"], "internal");
    EXPECT_EQ(r["from_page"], 1);
    EXPECT_EQ(r["id"].get<std::string>().size(), 36u);
  }
  EXPECT_EQ(clean_links(records)[0].dump(),
            R"({"from_text":"1","extended_exact_to_text":["[1] Parsing methods, 2019."]})");
}

}  // namespace
}  // namespace community::document_loaders::pipeline_loader::process::link_resolver
