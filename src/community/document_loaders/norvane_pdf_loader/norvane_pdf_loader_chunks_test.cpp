/*
 * Builds small section trees by hand and checks what the flattening and the page text assembly
 * make of them. The node helper produces tree nodes, the table helper produces the element record
 * a table node carries, and both feed one shared sample tree that several tests flatten again or
 * damage on purpose. The sample is arranged so that each reason for dropping a node occurs beside
 * a similar node that survives. Expected ids are listed in tree order, so a change of traversal
 * order fails as well as a change of filtering.
 */
#include "community/document_loaders/norvane_pdf_loader/norvane_pdf_loader_chunks.hpp"

#include <gtest/gtest.h>

namespace npl = community::document_loaders::norvane_pdf_loader;
using npl::Json;

namespace {

// The empty default type matches no entry of the record shape table, so such a node is read as
// text from its own fields and its metadata map is ignored. "tags" and "page_number" are extras
// that must not reach a chunk record.
Json node(std::string id, std::string content, Json path, bool is_title, std::string type = "",
          Json metadata = Json::object(), Json children = Json::array()) {
  Json n = Json::object();
  n["id"] = id;
  n["content"] = content;
  n["summary"] = "";
  n["tags"] = Json::array();
  n["children"] = children;
  n["path"] = path;
  n["is_title"] = is_title;
  n["metadata"] = metadata;
  n["type"] = type;
  n["page_number"] = 1;
  return n;
}

// The caption goes under "content" because the table shape takes its summary from there, while
// shown text and chunk content both come from "csv".
Json table_record(std::string caption, std::string csv) {
  return Json{{"id", "t"}, {"type", "table"}, {"content", caption}, {"csv", csv}, {"html", "<table></table>"}};
}

// Root "r.pdf" > heading "1 A" > {paragraph, table, picture, link}, heading "2 B"
// > {same paragraph text again, captionless table}.
Json sample_tree() {
  Json a_children = Json::array();
  // A braced single string becomes a one-element JSON array here, so the path is a list of
  // headings and not a plain text.
  a_children.push_back(node("p1", "Alpha text", {"1 A"}, false));
  a_children.push_back(node("t1", "Table 1 Sales", {"1 A"}, false, "table", table_record("Table 1 Sales", "a,b\n1,2\n")));
  a_children.push_back(node("i1", "recognised", {"1 A"}, false, "image",
                            Json{{"id", "md5"}, {"type", "image"}, {"image", "QUJD"}, {"content", "recognised"}, {"caption", "Figure 1 Cat"}}));
  // Dropped although it has a caption: the filter looks at the node's own "content", which is
  // empty.
  a_children.push_back(node("i2", "", {"1 A"}, false, "image",
                            Json{{"id", "md5b"}, {"type", "image"}, {"image", "QUJD"}, {"content", ""}, {"caption", "Figure 2"}}));
  // Same text as p1 but kept, because the repeat check pairs the content with its type, and "link"
  // differs from "text".
  a_children.push_back(node("l1", "Alpha text", {"1 A"}, false, "link",
                            Json{{"id", "l"}, {"type", "link"}, {"link_url", "https://x"}, {"content", "Alpha text"}}));
  Json b_children = Json::array();
  // The path plays no part in the repeat check, so this is dropped even though it lies under
  // another heading than p1.
  b_children.push_back(node("p2", "Alpha text", {"2 B"}, false));
  // The node's HTML only gets it past the empty-content filter; the chunk's text is the CSV of the
  // record, "x\n".
  b_children.push_back(node("t2", "<table><tr><td>x</td></tr></table>", {"2 B"}, false, "table_no_info",
                            table_record("<table><tr><td>x</td></tr></table>", "x\n")));
  // A different caption does not save this table: its CSV equals that of t1, and the summary is
  // not compared.
  b_children.push_back(node("t3", "Other caption", {"2 B"}, false, "table", table_record("Other caption", "a,b\n1,2\n")));
  Json root_children = Json::array();
  root_children.push_back(node("h1", "1 A", Json::array(), true, "", Json::object(), a_children));
  root_children.push_back(node("h2", "2 B", Json::array(), true, "", Json::object(), b_children));
  Json tree = Json::array();
  tree.push_back(node("root", "r.pdf", Json::array(), true, "", Json::object(), root_children));
  return tree;
}

}  // namespace

TEST(PdfLoaderChunks, FlattensDepthFirstDroppingTitlesEmptiesAndRepeats) {
  auto recs = npl::process_graph_structure(sample_tree());
  std::vector<std::string> ids;
  for (const auto& r : recs) ids.push_back(r["id"]);
  // p2 repeats p1's text, t3 repeats t1's CSV; i2 has no recognised text.
  EXPECT_EQ(ids, (std::vector<std::string>{"p1", "t1", "i1", "l1", "t2"}));

  // The third record is the picture i1, the one kind with an eighth key. The order check works
  // because the JSON type keeps insertion order.
  std::vector<std::string> keys;
  for (auto it = recs[2].begin(); it != recs[2].end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "data_type", "show_content", "path", "doc_content",
                                            "doc_content_type", "summary", "image"}));
  EXPECT_EQ(recs[0].size(), 7u);
  EXPECT_EQ(recs[1]["summary"], "Table 1 Sales");
  EXPECT_EQ(recs[1]["doc_content"], "a,b\n1,2\n");
  EXPECT_EQ(recs[2]["summary"], "<图片>Figure 1 Cat</图片>");
  EXPECT_EQ(recs[2]["show_content"], "Figure 1 Cat");
  EXPECT_EQ(recs[2]["image"], "QUJD");
  EXPECT_EQ(recs[3]["doc_content_type"], "link");
  // A table without caption is a table chunk with its CSV and no summary.
  EXPECT_EQ(recs[4]["doc_content_type"], "table");
  EXPECT_EQ(recs[4]["doc_content"], "x\n");
  EXPECT_EQ(recs[4]["show_content"], "x\n");
  EXPECT_EQ(recs[4]["summary"], "");
}

TEST(PdfLoaderChunks, PageContentByKind) {
  auto docs = npl::chunk_documents(sample_tree(), "dir/r.pdf");
  ASSERT_EQ(docs.size(), 5u);
  EXPECT_EQ(docs[0].page_content, "1 A:Alpha text");
  EXPECT_EQ(docs[1].page_content, "Table 1 Sales:\na,b\n1,2\n");
  EXPECT_EQ(docs[2].page_content, "<图片>Figure 1 Cat</图片>:\nrecognised");
  // The link has the path "1 A" too, but only texts get the heading path as a prefix.
  EXPECT_EQ(docs[3].page_content, "Alpha text");
  EXPECT_EQ(docs[4].page_content, "x\n");
  for (const auto& d : docs) {
    // "source" is written before the record's keys are copied, so it comes first in the ordered
    // metadata.
    EXPECT_EQ(d.metadata.begin().key(), "source");
    EXPECT_EQ(d.metadata["source"], "dir/r.pdf");
    EXPECT_FALSE(d.metadata.contains("page_number"));
  }

  // An empty summary must not leave a bare ":\n" in front of the CSV.
  Json empty_summary_table{{"doc_content", "a\n"}, {"doc_content_type", "table"}, {"summary", ""}, {"path", {"X"}}};
  EXPECT_EQ(npl::chunk_page_content(empty_summary_table), "a\n");
  Json pathless{{"doc_content", "B"}, {"doc_content_type", "text"}, {"summary", ""}, {"path", Json::array()}};
  EXPECT_EQ(npl::chunk_page_content(pathless), "B");
  // Without a caption the picture's summary is still the pair of marks, which is not empty, so the
  // prefix stays, unlike for a table without summary.
  Json no_caption_picture = Json{{"type", "image"}, {"content", "ocr"}};
  Json tree = Json::array();
  tree.push_back(node("i", "ocr", Json::array(), false, "image", no_caption_picture));
  EXPECT_EQ(npl::chunk_documents(tree, "x.pdf")[0].page_content, "<图片></图片>:\nocr");
}

TEST(PdfLoaderChunks, FlatteningLeavesTheTreeAndNoStateBehind) {
  // A second flattening of the same tree finds every record again (nothing
  // counts as a repeat of the first call's records), and the tree is unchanged.
  const Json tree = sample_tree();
  (void)npl::chunk_documents(tree, "a.pdf");
  EXPECT_EQ(tree, sample_tree());
  std::vector<std::string> ids;
  for (const auto& d : npl::chunk_documents(tree, "a.pdf")) ids.push_back(d.metadata["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"p1", "t1", "i1", "l1", "t2"}));
  Json only_root = Json::array();
  // A title without children would become a chunk further down the tree; as a root it is dropped.
  only_root.push_back(node("root", "r.pdf", Json::array(), true));
  EXPECT_TRUE(npl::chunk_documents(only_root, "a.pdf").empty());
}

TEST(PdfLoaderChunks, MalformedNodesAreErrors) {
  Json tree = sample_tree();
  // This is p1. The type is looked up before the node is filtered, so even a node that would be
  // dropped needs one.
  tree[0]["children"][0]["children"][0].erase("type");
  EXPECT_THROW(npl::process_graph_structure(tree), npl::ChunkError);
  Json t2 = sample_tree();
  // A null "metadata" on the table t1 counts as no map. The same change on a text node would pass,
  // since its metadata is not read.
  t2[0]["children"][0]["children"][1]["metadata"] = nullptr;
  EXPECT_THROW(npl::process_graph_structure(t2), npl::ChunkError);
}

// A heading with nothing under it keeps its text as a text chunk under its
// own path; headings with content below stay paths only, and so does the root.
TEST(PdfLoaderChunks, AHeadingWithNothingUnderItIsAChunk) {
  Json b_children = Json::array();
  // A title inside another heading: its path puts "3 B:" in front of its text, while h2 below has
  // an empty path and gets no prefix.
  b_children.push_back(node("h3", "3.1 Purpose and basis", {"3 B"}, true));
  Json root_children = Json::array();
  root_children.push_back(node("h1", "1 A", Json::array(), true, "", Json::object(),
                               Json::array({node("p1", "Alpha text", {"1 A"}, false)})));
  root_children.push_back(node("h2", "Version 2.4 of 2026", Json::array(), true));
  root_children.push_back(node("h4", "3 B", Json::array(), true, "", Json::object(), b_children));
  Json tree = Json::array();
  tree.push_back(node("root", "r.pdf", Json::array(), true, "", Json::object(), root_children));

  auto docs = npl::chunk_documents(tree, "r.pdf");
  std::vector<std::string> pages;
  for (const auto& d : docs) pages.push_back(d.page_content);
  EXPECT_EQ(pages, (std::vector<std::string>{"1 A:Alpha text", "Version 2.4 of 2026", "3 B:3.1 Purpose and basis"}));
  EXPECT_EQ(docs[1].metadata["doc_content_type"], "text");
}
