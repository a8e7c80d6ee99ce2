/*
 * Exercises the picture-block helpers with hand-built JSON and a small PDF drawn in memory, so no
 * models or files on disk are needed. The grouping test injects a fake pairing function, the
 * sorting and extraction tests compare returned pointers with the addresses of the input blocks,
 * and the cutting tests render real page regions. Two contracts run through the cases: results
 * refer to the caller's own blocks rather than to copies, and cutting edits the span list in
 * place.
 */
#include "community/document_loaders/pipeline_loader/process/picture_blocks.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/logging.hpp"
#include "platform/text/text.hpp"

namespace community::document_loaders::pipeline_loader::process::picture_blocks {
namespace {

using Json = nlohmann::ordered_json;
namespace pdf = platform::pdf;

// Builds a sub-block in the nested form the extractor walks: a block holds lines, a line holds
// spans, and a span holds the content or Base64 text.
Json sub(const std::string& type, const std::vector<Json>& lines) {
  return {{"type", type}, {"lines", Json(lines)}};
}
Json line(const std::vector<Json>& spans) { return {{"spans", Json(spans)}}; }

// Pairing runs once for captions and once for footnotes, and the two answers must be joined on
// sub_idx. The second answer lists just the subject with sub_idx 4, at position 0, so joining by
// position would wrongly give note4 to the first picture.
TEST(ImgsV2, GroupsBodiesWithTheirOwnFootnotes) {
  std::vector<std::vector<int>> calls;
  PairingFn tie_up = [&](const Json&, int page, int subject, int object) {
    calls.push_back({page, subject, object});
    // The first call plays the caption pass and returns two subjects; the later call falls through
    // to the footnote answer.
    if (calls.size() == 1)
      return Json::array({{{"sub_bbox", {{"bbox", {1, 1, 2, 2}}}}, {"obj_bboxes", {"cap"}}, {"sub_idx", 3}},
                          {{"sub_bbox", {{"bbox", {5, 5, 6, 6}}}}, {"obj_bboxes", Json::array()}, {"sub_idx", 4}}});
    return Json::array({{{"sub_bbox", 0}, {"obj_bboxes", {"note4"}}, {"sub_idx", 4}}});
  };
  Json groups = get_imgs_v2(Json::array(), 2, tie_up);
  ASSERT_EQ(groups.size(), 2u);
  // Comparing the dumped text also fixes the key order, and shows that a subject missing from the
  // footnote answer gets an empty list rather than no key.
  EXPECT_EQ(groups[0].dump(), R"({"image_body":{"bbox":[1,1,2,2]},"image_caption_list":["cap"],"image_footnote_list":[]})");
  EXPECT_EQ(groups[1]["image_footnote_list"], Json::array({"note4"}));
  ASSERT_EQ(calls.size(), 2u);
  // Both passes must ask for the same subject category, otherwise their sub_idx values would
  // number different things; only the object category differs.
  EXPECT_EQ(calls[0][1], calls[1][1]);
  EXPECT_NE(calls[0][2], calls[1][2]);
}

TEST(QaNeedList, SortsBlocksByTypeAndKeepsTheBlocksThemselves) {
  Json blocks = Json::array({{{"type", "table"}}, {{"type", "text"}}, {{"type", "image"}},
                             {{"type", "interline_equation"}}, {{"type", "title"}}});
  QaNeedLists lists = get_qa_need_list_v2(blocks);
  ASSERT_EQ(lists.images.size(), 1u);
  ASSERT_EQ(lists.tables.size(), 1u);
  ASSERT_EQ(lists.interline_equations.size(), 1u);
  // Pointer equality proves that the lists point into the input array, so the array must outlive
  // them and must not be resized while they are in use.
  EXPECT_EQ(lists.images[0], &blocks[2]);
  EXPECT_EQ(lists.tables[0], &blocks[0]);
  EXPECT_EQ(lists.interline_equations[0], &blocks[3]);

  Json none = Json::array();
  EXPECT_TRUE(get_qa_need_list_v2(none).images.empty());
  // The faulty block comes second, after a valid image, so the missing type has to be noticed
  // while walking the list and not just on its first entry.
  Json untyped = Json::array({{{"type", "image"}}, {{"bbox", {0, 0, 1, 1}}}});
  EXPECT_THROW(get_qa_need_list_v2(untyped), std::out_of_range);
  Json not_a_list = 3;
  // Input that is not a list is reported with a different exception type than a block lacking its
  // type, so callers can tell the two apart.
  EXPECT_THROW(get_qa_need_list_v2(not_a_list), std::invalid_argument);
}

// Covers how repeated sub-blocks combine: spans within one body are concatenated ("A" then "B"
// gives "AB"), spans without content add nothing, and a later sub-block of the same type replaces
// the earlier text.
TEST(ImageExtract, BodyTextBase64CaptionAndFootnote) {
  Json subs = Json::array({
      sub("image_body", {line({{{"content", "A"}, {"image_base64", "b64-1"}}, {{"content", "B"}}}),
                         line({{{"score", 0.5}}}),
                         line({{{"image_base64", "b64-2"}}})}),
      sub("image_caption", {line({{{"content", "Figure 1"}}})}),
      sub("image_footnote", {line({{{"content", "note"}}})}),
  });
  ImageExtract e = image_extract(subs);
  EXPECT_EQ(e.image_content, "AB");
  EXPECT_EQ(e.image_base64_str, "b64-2");  // the last body span carrying the key
  EXPECT_EQ(e.image_caption, "Figure 1");
  EXPECT_EQ(e.image_footnote, "note");
  EXPECT_EQ(e.image_caption_block, &subs[1]);
  EXPECT_EQ(e.image_footnote_block, &subs[2]);

  // A later body without lines empties the text and keeps the Base64 text.
  subs.push_back({{"type", "image_body"}});
  subs.push_back(sub("image_caption", {line({{{"content", "Figure 2"}}})}));
  // The result has to be computed again before its pointers are compared, because push_back may
  // move the array's elements and leave the earlier block pointers dangling.
  e = image_extract(subs);
  EXPECT_EQ(e.image_content, "");
  EXPECT_EQ(e.image_base64_str, "b64-2");
  EXPECT_EQ(e.image_caption, "Figure 2");
  // Index 3 is the body without lines, so the second caption sits at index 4 and has replaced the
  // block at index 1.
  EXPECT_EQ(e.image_caption_block, &subs[4]);

  ImageExtract empty = image_extract(Json::array());
  EXPECT_EQ(empty.image_base64_str, "");
  // A null block pointer is how the result says that there was no caption, so callers must check
  // it before dereferencing.
  EXPECT_EQ(empty.image_caption_block, nullptr);
  // A default-constructed Json is null, not an empty array, and is refused instead of being
  // treated as an empty list.
  EXPECT_THROW(image_extract(Json()), std::invalid_argument);
}

// A one-page PDF (200 x 300 pt) with a black square at (20, 20)-(60, 60).
pdf::Document page_with_square() {
  pdf::Document doc = pdf::Document::create();
  doc.add_page(200, 300);
  doc.draw_rect(0, {20, 20, 60, 60}, pdf::Color{0, 0, 0});
  // Saving and reopening makes the tests read a parsed PDF rather than the document object that
  // was just drawn on.
  return pdf::Document::open_bytes(doc.save_bytes(), "pdf", "square.pdf");
}

// Runs the three span types that are cut beside a text span and two pictures that cannot be cut,
// so one call shows which spans change and by how much.
TEST(RegionCutting, CutsPictureTableAndEquationSpansInMemory) {
  pdf::Document doc = page_with_square();
  Json spans = Json::array({
      {{"type", "image"}, {"bbox", {20, 20, 60, 60}}, {"score", 0.37}},
      {{"type", "table"}, {"bbox", {0, 0, 100, 50}}},
      {{"type", "interline_equation"}, {"bbox", {10, 100, 30, 110}}},
      {{"type", "text"}, {"bbox", {0, 0, 10, 10}}},
      {{"type", "image"}, {"bbox", {50, 50, 50, 80}}},     // zero width: not usable
      {{"type", "image"}, {"bbox", {500, 500, 600, 600}}},  // off the page: nothing to cut
  });
  // Must exist before the call under test, since the last check relies on the messages logged
  // during it.
  host::logging::Capture capture;
  Json& out = ocr_cut_image_and_table(spans, doc, 0);
  EXPECT_EQ(&out, &spans);
  for (int i : {0, 1, 2}) {
    const Json& s = spans[i];
    EXPECT_EQ(s["score"], 1) << i;
    // The JSON comparison above would also accept 1.0, so this pins the integer type; span 0 shows
    // that an existing 0.37 is overwritten.
    EXPECT_TRUE(s["score"].is_number_integer()) << i;
    EXPECT_EQ(s["image_path"], "") << i;
    ASSERT_TRUE(s.contains("np_img")) << i;
    std::string jpeg = platform::text::base64_decode(s["image_base64"].get<std::string>());
    ASSERT_GT(jpeg.size(), 2u);
    // A JPEG stream starts with the bytes FF D8. The cast is needed because char may be signed, in
    // which case 0xFF would compare as -1.
    EXPECT_EQ(static_cast<unsigned char>(jpeg[0]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(jpeg[1]), 0xD8);
  }
  std::vector<std::string> keys;
  for (auto it = spans[0].begin(); it != spans[0].end(); ++it) keys.push_back(it.key());
  // ordered_json keeps insertion order, so the overwritten score stays in third place and the new
  // keys follow it.
  EXPECT_EQ(keys, (std::vector<std::string>{"type", "bbox", "score", "np_img", "image_path",
                                            "image_base64"}));
  // The crop is the square at 3x: 120 x 120 pixels, black inside.
  platform::image::Image crop = np_img_to_image(spans[0]["np_img"]);
  EXPECT_EQ(crop.width(), 120);
  EXPECT_EQ(crop.height(), 120);
  // Samples are three bytes per pixel, row by row, so this reads the first channel at row 60,
  // column 60, the middle of the crop. The limit of 20 leaves room for rendering differences.
  EXPECT_LT(crop.samples().data[3 * (60 * 120 + 60)], 20);
  platform::image::Image decoded = platform::image::Image::open(
      platform::text::base64_decode(spans[0]["image_base64"].get<std::string>()));
  EXPECT_EQ(decoded.width(), 120);

  EXPECT_EQ(spans[3].dump(), R"({"type":"text","bbox":[0,0,10,10]})");
  for (int i : {4, 5}) {
    EXPECT_EQ(spans[i].size(), 3u) << i;  // only image_path added
    EXPECT_EQ(spans[i]["image_path"], "") << i;
  }
  // Spans that cannot be cut are an expected case and must not be logged as errors.
  EXPECT_TRUE(capture.messages(host::logging::Level::error).empty());
}

TEST(RegionCutting, EmptyListAndMissingKeys) {
  pdf::Document doc = page_with_square();
  Json none = Json::array();
  EXPECT_TRUE(ocr_cut_image_and_table(none, doc, 0).empty());
  Json untyped = Json::array({{{"bbox", {0, 0, 1, 1}}}});
  EXPECT_THROW(ocr_cut_image_and_table(untyped, doc, 0), nlohmann::json::out_of_range);
  Json boxless = Json::array({{{"type", "image"}, {"bbox", {20, 20, 60, 60}}}, {{"type", "table"}}});
  // The second span lacks its bbox, so the call throws after the first one has been handled. There
  // is no rollback, and a caller that catches the error holds a partly updated list.
  EXPECT_THROW(ocr_cut_image_and_table(boxless, doc, 0), nlohmann::json::out_of_range);
  EXPECT_TRUE(boxless[0].contains("image_base64"));  // the span before keeps its crop
  // A page that does not exist: no image, a warning, no error.
  Json spans = Json::array({{{"type", "image"}, {"bbox", {20, 20, 60, 60}}}});
  host::logging::Capture capture;
  // The document has one page, so index 7 does not exist; the span still receives its empty
  // image_path, and one warning is logged for the call.
  ocr_cut_image_and_table(spans, doc, 7);
  EXPECT_EQ(spans[0].dump(), R"({"type":"image","bbox":[20,20,60,60],"image_path":""})");
  EXPECT_EQ(capture.messages(host::logging::Level::warning).size(), 1u);
}

}  // namespace
}  // namespace community::document_loaders::pipeline_loader::process::picture_blocks
