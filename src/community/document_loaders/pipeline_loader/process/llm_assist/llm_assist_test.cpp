/*
 * Checks the title table and the three hooks against a small document built in memory. The helpers
 * assemble title blocks and lines, and text_of supplies the text callback. One test reads the
 * table's entries field by field; the other compares the document before and after the hooks and
 * provokes the exceptions for bad settings and malformed pages.
 */
#include "community/document_loaders/pipeline_loader/process/llm_assist.hpp"

#include <gtest/gtest.h>

#include <string>

#include "community/document_loaders/pipeline_loader/process/llm_assist/llm_assist_title_table.hpp"
#include "platform/text/text.hpp"

namespace community::document_loaders::pipeline_loader::process::llm_assist {
namespace {

using Json = nlohmann::ordered_json;

std::string text_of(const Json& block) { return block.value("text", ""); }

// Without a box argument the block gets no `bbox` key at all, so a title with lines passes only if
// its height comes from those lines.
Json title(const std::string& text, Json lines, Json bbox = nullptr) {
  Json b = {{"type", "title"}, {"text", text}, {"lines", lines}};
  if (!bbox.is_null()) b["bbox"] = bbox;
  return b;
}

Json line(double y0, double y1) { return {{"bbox", {0, y0, 10, y1}}}; }

// The empty middle page separates the page number from a count of pages with titles: "Methods"
// must report 3, not 2. The text block has no `lines`, so it also shows that other types are
// skipped before that key is read.
Json document() {
  return {
      {"page_0", {{"para_blocks", Json::array({title("Intro", Json::array({line(0, 12.6)})),
                                               {{"type", "text"}}})}}},
      {"page_1", {{"para_blocks", Json::array()}}},
      {"page_2", {{"para_blocks", Json::array({title("Methods", Json::array({line(100.0, 112.6), line(113.0, 125.9)})),
                                               title("Boxed", Json::array(), {0, 50.0, 10, 71.8})})}}},
  };
}

TEST(TitleTable, TitlesInDocumentOrderWithTruncatedHeights) {
  Json doc = document();
  // The entries point into doc, so it has to be a named variable that outlives the table.
  auto table = build_title_table(doc, text_of);
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table[0].title_text, "Intro");
  EXPECT_EQ(table[0].page_number, 1);
  EXPECT_EQ(table[0].line_avg_height, 12.0);
  EXPECT_EQ(table[1].title_text, "Methods");
  EXPECT_EQ(table[1].line_avg_height, 12.0);  // 12 and 12, not 12.75
  EXPECT_EQ(table[1].page_number, 3);
  EXPECT_EQ(table[2].line_avg_height, 21.0);  // its own box, truncated
  // Compares addresses: an equal copy of the block would fail.
  EXPECT_EQ(table[2].block, &doc["page_2"]["para_blocks"][1]);
}

TEST(LlmHooks, WriteNothingAndCheckTheTitleSettings) {
  Json doc = document();
  const Json before = doc;
  llm_aided_formula(doc, Json());
  llm_aided_text(Json(), 5);
  llm_aided_title(doc, {{"api_key", "k"}, {"base_url", "http://localhost"}, {"enable", true}}, text_of);
  EXPECT_EQ(doc, before);

  // Settings are checked before any page is read, also without titles.
  EXPECT_THROW(llm_aided_title(Json::object(), {{"api_key", "k"}}, text_of), std::out_of_range);
  EXPECT_THROW(llm_aided_title(Json::object(), Json(), text_of), std::out_of_range);
  llm_aided_title(Json::object(), {{"api_key", "k"}, {"base_url", "u"}}, text_of);

  Json settings = {{"api_key", "k"}, {"base_url", "u"}};
  EXPECT_THROW(llm_aided_title({{"page_0", Json::object()}}, settings, text_of), nlohmann::json::out_of_range);
  // The line has a valid box, so the height step succeeds and "x" is what fails to parse as a
  // number.
  EXPECT_THROW(llm_aided_title({{"page_x", {{"para_blocks", {title("T", Json::array({line(0, 1)}))}}}}},
                               settings, text_of),
               platform::text::ValueError);
  EXPECT_THROW(llm_aided_title({{"page_0", {{"para_blocks", {title("T", Json::array({{{"bbox", {1, 2}}}}))}}}}},
                               settings, text_of),
               nlohmann::json::out_of_range);
  // A page key that is not read (no titles) is no error.
  llm_aided_title({{"whatever", {{"para_blocks", {{{"type", "text"}}}}}}}, settings, text_of);
}

}  // namespace
}  // namespace community::document_loaders::pipeline_loader::process::llm_assist
