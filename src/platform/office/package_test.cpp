/*
 * Builds small zip archives on disk, opens them through Package and compares entries,
 * relationships, content types, XML queries and stream events with known values. The fixture
 * writes one archive from the shared markup constants before each of its tests, while the plain
 * tests write their own archives or pass XML text straight to the parser. Where a failure is
 * expected, many checks also look for fragments of the message, so the wording of those errors is
 * part of what is pinned here. The later tests cover shared use from several threads and the copy
 * that drops outside links, which is reopened and read back to prove its content.
 */
#include "platform/office/package.hpp"

#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/office/zip_testing.hpp"
#include "platform/os/os_testing.hpp"

namespace office = platform::office;
using office::testing::write_zip;
using office::testing::ZipEntry;

namespace {

// The same name gives the same path within a test, so a test that needs several files must choose
// distinct names, as the copy test does with linked.docx, copy.docx and again.docx.
std::string temp_path(const std::string& name) {
  // Each test runs in a process of its own, possibly beside the others.
  return (platform::os::testing::scratch_dir() / name)
      .string();
}

// Binary mode keeps the zip bytes free of newline translation. A file that cannot be opened gives
// an empty string, not an error.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The Default is spelt "PNG" while the part ends in ".png", so a match needs a case-insensitive
// extension. The document part fits both the xml Default and its Override, which shows which one
// wins. No entry covers "emf".
const char* kContentTypes =
    R"(<?xml version="1.0" encoding="UTF-8"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">
<Default Extension="PNG" ContentType="image/png"/>
<Default Extension="xml" ContentType="application/xml"/>
<Override PartName="/word/document.xml" ContentType="application/vnd.main+xml"/>
</Types>)";

// rId12 stands before rId1, so sorting the items or matching ids by prefix would show. Seen from
// word/document.xml, rId1 climbs out of word/ and back in, rId4 climbs one level past the root,
// and rId5 is absolute with an encoded space.
const char* kRels = R"(<?xml version="1.0" encoding="UTF-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId12" Type="http://x/image" Target="media/image12.png"/>
<Relationship Id="rId1" Type="http://x/image" Target="../word/media/image1.png"/>
<Relationship Id="rId3" Type="http://x/hyperlink" Target="https://example.org/" TargetMode="External"/>
<Relationship Id="rId4" Type="http://x/image" Target="../../escape.png"/>
<Relationship Id="rId5" Type="http://x/image" Target="/word/media/abs%20name.png"/>
</Relationships>)";

// r:embed is a namespaced attribute and plain="x" has no namespace, so both forms of attribute
// look-up have something to find. The first text has spaces at both ends and an entity, which must
// come back as " Hello & bye ".
const char* kDocument = R"(<?xml version="1.0" encoding="UTF-8"?>
<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"
  xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"
  xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main">
<w:body><w:p><w:r><w:t xml:space="preserve"> Hello &amp; bye </w:t></w:r>
<w:r><w:drawing><a:blip r:embed="rId12"/></w:drawing></w:r></w:p>
<w:p plain="x"><w:r><w:t>Two</w:t></w:r></w:p></w:body></w:document>)";

class PackageTest : public ::testing::Test {
 protected:
  // Runs before each fixture test. The two unsafe names are real entries of the archive, so the
  // tests can tell "refused" from "absent"; the directory entry "dir/" must show up neither in
  // entries() nor in refused_entries().
  void SetUp() override {
    path_ = temp_path("good.zip");
    write_zip(path_, {{"[Content_Types].xml", kContentTypes},
                      {"word/document.xml", kDocument},
                      {"word/_rels/document.xml.rels", kRels},
                      {"word/media/image12.png", "PNGDATA", true},
                      {"../evil.txt", "x"},
                      {"/abs.txt", "x"},
                      {"dir/", ""}});
  }
  // Tests open this path themselves, so no Package is shared between them.
  std::string path_;
};

TEST_F(PackageTest, ListsSafeEntriesAndReadsFromPathOrBytes) {
  // One set of checks serves both ways of opening, so a package read from memory must answer
  // exactly like one read from its file.
  const auto check = [](const office::Package& pkg) {
    const auto names = pkg.entries();
    EXPECT_EQ(names, (std::vector<std::string>{"[Content_Types].xml", "word/document.xml",
                                               "word/_rels/document.xml.rels",
                                               "word/media/image12.png"}));
    EXPECT_EQ(pkg.read("word/media/image12.png"), "PNGDATA");
    EXPECT_EQ(pkg.read("WORD/MEDIA/IMAGE12.PNG"), "PNGDATA");  // part names ignore case
    EXPECT_TRUE(pkg.has("word/document.xml"));
    // The entry is in the archive, yet has() denies it: callers see an unsafe name as absent and
    // learn of it through refused_entries().
    EXPECT_FALSE(pkg.has("../evil.txt"));
    EXPECT_EQ(pkg.refused_entries(), (std::vector<std::string>{"../evil.txt", "/abs.txt"}));
  };
  check(office::Package::open(path_));
  check(office::Package::open_bytes(slurp(path_), "upload.docx"));
}

TEST_F(PackageTest, RefusesUnsafeAndMissingEntries) {
  auto pkg = office::Package::open(path_);
  // The first two names exist in the archive, so their refusal comes from the name rule and not
  // from a failed look-up. The other four are not entries; a missing entry throws the same type,
  // so these lines alone do not tell the two causes apart.
  for (const char* name : {"../evil.txt", "/abs.txt", "word/../../evil.txt", "C:/x", "a\\b", ""}) {
    EXPECT_THROW(pkg.read(name), office::PackageError) << name;
  }
  // FAIL() leaves the test when read() returns normally, so a missing exception cannot pass
  // unnoticed. The message is searched for a fragment because the file name may follow a
  // directory.
  try {
    pkg.read("word/missing.xml");
    FAIL();
  } catch (const office::PackageError& e) {
    EXPECT_NE(std::string(e.what()).find("good.zip: entry 'word/missing.xml': no such entry"),
              std::string::npos)
        << e.what();
  }
}

TEST(Package, NotAZipIsAClearError) {
  const std::string path = temp_path("not.zip");
  // The temporary stream is closed at the end of this statement, so the text is on disk before
  // open() reads it.
  std::ofstream(path) << "this is plain text, not a zip";
  try {
    office::Package::open(path);
    FAIL();
  } catch (const office::PackageError& e) {
    EXPECT_NE(std::string(e.what()).find(path), std::string::npos);
    EXPECT_NE(std::string(e.what()).find("not a readable office package"), std::string::npos);
  }
  EXPECT_THROW(office::Package::open_bytes("garbage"), office::PackageError);
  EXPECT_THROW(office::Package::open(temp_path("absent.zip")), office::PackageError);
}

TEST(Package, RefusesEntriesThatInflatePastTheLimits) {
  const std::string path = temp_path("bomb.zip");
  write_zip(path, {{"zeros.bin", std::string(4 << 20, '\0')},
                   {"text.bin", std::string(2 << 20, 'a')},
                   {"small.bin", std::string(1000, '\0')}});
  {
    office::Limits lim;
    // 3 MiB lies between the two large entries: 4 MiB of zeros must fail and 2 MiB of text must
    // pass. Both stay under the default ratio floor of 16 MiB, so the size limit alone decides
    // here.
    lim.max_entry_bytes = 3 << 20;
    auto pkg = office::Package::open(path, lim);
    try {
      pkg.read("zeros.bin");
      FAIL();
    } catch (const office::PackageError& e) {
      EXPECT_NE(std::string(e.what()).find("zeros.bin"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("limit"), std::string::npos) << e.what();
    }
    EXPECT_EQ(pkg.read("text.bin").size(), 2u << 20);  // under the limit
  }
  {
    office::Limits lim;  // size fine, ratio not: zeros deflate about 1000:1
    lim.ratio_floor_bytes = 1 << 20;
    // At about 1000:1 the 4 MiB of zeros are stored in some 4 KiB, which allows roughly 400 KiB at
    // a ratio of 100. The entry is therefore already over the ratio when its output passes the 1
    // MiB floor.
    lim.max_ratio = 100;
    auto pkg = office::Package::open(path, lim);
    EXPECT_THROW(pkg.read("zeros.bin"), office::PackageError);
    EXPECT_EQ(pkg.read("small.bin").size(), 1000u);  // below the floor, whatever its ratio
  }
}

// An XML part past the part limit is refused before it is parsed, with an
// error that says the document is too large and names the part; other parts
// and plain reads are not limited by it.
TEST(Package, XmlPartsPastThePartLimitAreRefusedAsTooLarge) {
  const std::string path = temp_path("xml_limit.zip");
  // The loop adds 38,400 copies of an eight-byte element, which makes about 76,800 markup starts
  // in 300 KiB of text.
  std::string big = "<a>";
  while (big.size() < (300 << 10)) big += "<b>x</b>";
  big += "</a>";
  write_zip(path, {{"big.xml", big}, {"small.xml", "<a><b>x</b></a>"}});
  office::Limits lim;
  // Spread over those markup starts, 4 MiB leaves some 50 bytes each, less than one tree node
  // takes, so the estimate passes the limit although the text itself is far below it.
  lim.max_xml_tree_bytes = 4 << 20;
  const auto pkg = office::Package::open(path, lim);
  try {
    pkg.read_xml("big.xml");
    FAIL();
  } catch (const office::DocumentTooLargeError& e) {
    EXPECT_NE(std::string(e.what()).find("document too large: part 'big.xml'"), std::string::npos) << e.what();
  }
  EXPECT_EQ(pkg.read_xml("small.xml").root().name(), "a");
  EXPECT_EQ(pkg.read("big.xml").size(), big.size());
  // The default leaves room for any real main part.
  EXPECT_GE(office::Limits{}.max_xml_tree_bytes, 512u << 20);
}

// One text may hold kMaxXmlTextBytes. A longer one is refused naming the
// limit, never read as far as the parser got (the text after it would be
// lost without a word): by read_xml before parsing, and by the parser when
// it stops inside a text the raw bytes hide ('>' in it) or that comes to
// parse() directly.
TEST(Package, TextsPastTheTextLimitAreRefusedNotCut) {
  const std::size_t limit = office::kMaxXmlTextBytes;
  // The second element follows the long text, so a tree cut short at the limit would lack it.
  const auto part = [](std::string text) { return "<a><t>" + text + "</t><t>after</t></a>"; };
  // Letters repeating every 20,000: they stay under the packages' inflate
  // ratio limit, which one letter repeated would pass.
  std::string block;
  // The unsigned arithmetic wraps by definition and the seed is fixed, so every run gets the same
  // letters; the first is 1103527590 % 26 = 22, a 'w'. A deflate match reaching back 20,000 bytes
  // spends 13 extra distance bits on at most 258 bytes, which holds the ratio near 137 at best,
  // under the default 500.
  for (unsigned i = 0, x = 1; i < 20000; ++i) block += static_cast<char>('a' + (x = x * 1103515245u + 12345u) % 26);
  // Appends whole blocks until there are enough, then trims to exactly n, so limit and limit + 1
  // give texts that differ by one byte.
  const auto letters = [&](std::size_t n) {
    std::string out;
    while (out.size() < n) out += block;
    out.resize(n);
    return out;
  };
  // About 20,000,000 bytes, no run of them past the limit between '>'s; the
  // entities make the reader build the text in pieces, which is where it
  // stops at its limit.
  std::string hidden;
  // Each round adds 5,000,000 letters and "&amp;", with a '>' before all but the first. The
  // longest stretch between two '>' is thus about half the limit, while the decoded text is
  // 20,000,007 bytes, about twice the limit.
  for (int i = 0; i < 4; ++i) hidden += (i ? ">" : "") + letters(limit / 2) + "&amp;";
  const std::string path = temp_path("text_limit.zip");
  write_zip(path, {{"at.xml", part(letters(limit))},
                   {"past.xml", part(letters(limit + 1))},
                   {"past_with_gt.xml", part(hidden)}});
  const auto pkg = office::Package::open(path);
  const auto at = pkg.read_xml("at.xml");
  // Two children prove that the parser went on past a text of exactly the limit; the assertion is
  // fatal because the next lines index the list.
  ASSERT_EQ(at.root().children().size(), 2u);
  EXPECT_EQ(at.root().children()[0].content().size(), limit);
  EXPECT_EQ(at.root().children()[1].content(), "after");
  for (const char* name : {"past.xml", "past_with_gt.xml"}) {
    try {
      pkg.read_xml(name);
      // Unlike FAIL(), this does not leave the test, so the second name is still tried when the
      // first is wrongly read.
      ADD_FAILURE() << name << " was read";
    } catch (const office::DocumentTooLargeError& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find(name), std::string::npos) << what;
      EXPECT_NE(what.find("a text of more than 10000000 bytes"), std::string::npos) << what;
    }
  }
  EXPECT_THROW(office::XmlDocument::parse(part(hidden), "direct"), office::DocumentTooLargeError);
}

// Strict documents name their markup with other URIs; once parsed, their
// elements and attributes answer to the transitional ones, prefixes and
// XPath included. Unknown URIs are left alone.
TEST(Xml, StrictNamespacesReadAsTransitional) {
  const auto doc = office::XmlDocument::parse(
      "<w:document xmlns:w=\"http://purl.oclc.org/ooxml/wordprocessingml/main\""
      " xmlns:r=\"http://purl.oclc.org/ooxml/officeDocument/relationships\"><w:body>"
      "<w:p><w:r><w:t>strict</w:t></w:r><q:x xmlns:q=\"urn:other\"/></w:p>"
      "<a:blip xmlns:a=\"http://purl.oclc.org/ooxml/drawingml/main\" r:embed=\"rId7\"/>"
      "</w:body></w:document>",
      "strict.xml");
  const office::XmlNode root = doc.root();
  EXPECT_TRUE(root.is(office::ns::w, "document"));
  // The document binds w to the Strict URI, but the query uses the default prefix map with the
  // transitional one. It finds the text only if the parsed elements were given the new namespace.
  EXPECT_EQ(root.strings("//w:t"), (std::vector<std::string>{"strict"}));
  EXPECT_EQ(root.strings("//a:blip/@r:embed"), (std::vector<std::string>{"rId7"}));
  // The default map has no prefix q, so the element is sought by local name. at(0) throws on an
  // empty result instead of reading past its end.
  EXPECT_EQ(root.select("//*[local-name()='x']").at(0).ns_uri(), "urn:other");
  EXPECT_EQ(office::transitional_uri("http://purl.oclc.org/ooxml/presentationml/main"), office::ns::p);
  // This URI has no constant in ns, which shows that the mapping also covers URIs beyond the bound
  // prefixes.
  EXPECT_EQ(office::transitional_uri("http://purl.oclc.org/ooxml/drawingml/table"),
            "http://schemas.openxmlformats.org/drawingml/2006/table");
  EXPECT_EQ(office::transitional_uri(office::ns::w), office::ns::w);
}

TEST_F(PackageTest, RelationshipsMatchIdsExactlyAndResolveTargets) {
  auto pkg = office::Package::open(path_);
  const auto rels = pkg.relationships("word/document.xml");
  ASSERT_EQ(rels.items().size(), 5u);
  EXPECT_EQ(rels.items()[0].id, "rId12");  // file order kept
  ASSERT_NE(rels.find("rId1"), nullptr);
  EXPECT_EQ(rels.find("rId1")->target_part, "word/media/image1.png");
  EXPECT_EQ(rels.find("rId12")->target_part, "word/media/image12.png");
  // Three near misses: an id that is not in the file, a prefix of real ids, and rId1 in another
  // letter case.
  EXPECT_EQ(rels.find("rId2"), nullptr);
  EXPECT_EQ(rels.find("rId"), nullptr);
  EXPECT_EQ(rels.find("Rid1"), nullptr);
  // An external target resolves to no part, and so does one that climbs past the root. Callers
  // need the external flag to tell the two apart, since target_part is "" in both.
  EXPECT_TRUE(rels.find("rId3")->external);
  EXPECT_EQ(rels.find("rId3")->target_part, "");
  EXPECT_EQ(rels.find("rId4")->target_part, "");  // leads out of the package
  EXPECT_EQ(rels.find("rId5")->target_part, "word/media/abs name.png");
  EXPECT_TRUE(pkg.relationships("word/media/image12.png").empty());  // no .rels file
}

TEST(Package, ResolvePartNames) {
  // The source's last component is dropped before joining: "ppt/slides/slide1.xml" gives
  // ppt/slides, ".." leaves ppt, and "media/a.png" completes ppt/media/a.png. An empty source
  // means the package root. From word/ the second ".." passes the root, hence "". Single dots and
  // the "#frag" ending vanish from the result.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"word/document.xml", "media/a.png", "word/media/a.png"},
      {"ppt/slides/slide1.xml", "../media/a.png", "ppt/media/a.png"},
      {"ppt/slides/slide1.xml", "/ppt/x.xml", "ppt/x.xml"},
      {"", "word/document.xml", "word/document.xml"},
      {"word/document.xml", "../../x.png", ""},
      {"word/document.xml", "./media/./b.png#frag", "word/media/b.png"},
  };
  for (const auto& [source, target, want] : cases) {
    EXPECT_EQ(office::resolve_part_name(source, target), want) << source << " + " << target;
  }
}

TEST_F(PackageTest, ContentTypesFromOverridesThenDefaults) {
  auto pkg = office::Package::open(path_);
  EXPECT_EQ(pkg.content_type("word/document.xml"), "application/vnd.main+xml");
  EXPECT_EQ(pkg.content_type("word/media/image12.png"), "image/png");
  // word/styles.xml is not in the archive: the answer comes from the declared types alone, without
  // a check that the part exists.
  EXPECT_EQ(pkg.content_type("word/styles.xml"), "application/xml");
  EXPECT_EQ(pkg.content_type("word/media/x.emf"), std::nullopt);
}

TEST_F(PackageTest, XmlPartsQueryWithPrefixes) {
  auto pkg = office::Package::open(path_);
  const auto doc = pkg.read_xml("word/document.xml");
  const auto root = doc.root();
  EXPECT_TRUE(root.is(office::ns::w, "document"));
  const auto paras = root.select(".//w:p");
  ASSERT_EQ(paras.size(), 2u);
  EXPECT_EQ(paras[0].first_child(office::ns::w, "r").content(), " Hello & bye ");
  // The leading ".//" keeps the search below this paragraph. A plain "//" would start at the
  // document's root, and the empty result for the second paragraph would then not hold.
  EXPECT_EQ(paras[0].strings(".//a:blip/@r:embed"), std::vector<std::string>{"rId12"});
  EXPECT_EQ(paras[0].strings(".//@r:embed"), std::vector<std::string>{"rId12"});
  EXPECT_TRUE(paras[1].select(".//a:blip").empty());
  EXPECT_EQ(paras[1].attr("plain"), "x");
  EXPECT_EQ(paras[0].select(".//a:blip")[0].attr("embed", office::ns::r), "rId12");
  EXPECT_EQ(paras[0].select(".//a:blip")[0].attr("r:embed"), std::nullopt);  // prefixes are resolved
  EXPECT_EQ(paras[1].first_child(office::ns::w, "r").content(), "Two");
  EXPECT_EQ(paras[1].parent().name(), "body");
  const std::string xml = paras[0].xml();
  // The closing '>' directly after the name matters: namespace declarations stay on the root
  // element and must not be repeated here.
  EXPECT_NE(xml.find("<w:p>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("r:embed=\"rId12\""), std::string::npos) << xml;
  // An expression that yields a number comes back as one string, written "2" without decimals.
  EXPECT_EQ(root.strings("count(.//w:p)"), std::vector<std::string>{"2"});
  std::vector<std::string> visited;
  root.visit([&](const office::XmlNode& n) {
    visited.push_back(n.name());
    // Returning false ends the whole walk, not just the descent into this element: neither the
    // blip inside the drawing nor the second paragraph is in the expected list.
    return n.name() != "drawing";  // stops the walk
  });
  EXPECT_EQ(visited, (std::vector<std::string>{"document", "body", "p", "r", "t", "r", "drawing"}));
  EXPECT_EQ(paras[1].attribute_values(), std::vector<std::string>{"x"});
  EXPECT_TRUE(paras[1].any_attribute_value([](std::string_view v) { return v == "x"; }));
  EXPECT_FALSE(paras[0].any_attribute_value([](std::string_view v) { return v == "x"; }));
  try {
    root.select(".//zz:p");
    FAIL();
  } catch (const office::XmlError& e) {
    EXPECT_NE(std::string(e.what()).find("word/document.xml"), std::string::npos) << e.what();
  }
  EXPECT_THROW(root.select("[[["), office::XmlError);
}

TEST(Xml, RefusesDoctypeEntitiesAndBrokenXml) {
  // The part is refused for its DOCTYPE, so the nested entities are not expanded. The external
  // entity below falls under the same rule, before its file matters.
  const std::string laughs = R"(<?xml version="1.0"?>
<!DOCTYPE lolz [<!ENTITY lol "lol"><!ENTITY lol2 "&lol;&lol;&lol;&lol;">]>
<lolz>&lol2;</lolz>)";
  EXPECT_THROW(office::XmlDocument::parse(laughs, "laughs.xml"), office::XmlError);
  const std::string external = R"(<?xml version="1.0"?>
<!DOCTYPE x [<!ENTITY e SYSTEM "file:///etc/passwd">]><x>&e;</x>)";
  EXPECT_THROW(office::XmlDocument::parse(external, "ext.xml"), office::XmlError);
  try {
    office::XmlDocument::parse("<a><b></a>", "broken.xml");
    FAIL();
  } catch (const office::XmlError& e) {
    EXPECT_NE(std::string(e.what()).find("broken.xml: cannot parse XML"), std::string::npos);
  }
  // Empty input is an error and does not give a document without a root.
  EXPECT_THROW(office::XmlDocument::parse("", "empty.xml"), office::XmlError);
}

// Records the events as one text: "<x:a k=v>", "'text'", "</a>".
struct EventLog : office::XmlEventHandler {
  std::string log;
  // When set, the handler throws a std::logic_error at the first element named "b", so the test
  // can check that this type comes out of stream_xml unchanged.
  bool throw_on_b = false;
  void start_element(std::string_view local, std::string_view ns_uri,
                     const std::vector<office::XmlAttribute>& attributes) override {
    // Thrown before anything is logged, so the log ends with the last element accepted before "b".
    if (throw_on_b && local == "b") throw std::logic_error("handler stop");
    // Marks only the spreadsheet namespace; a start tag in another one is logged bare. End tags
    // are logged without the mark, because end_element ignores the URI.
    log += "<" + std::string(ns_uri == office::ns::x ? "x:" : "") + std::string(local);
    for (const auto& a : attributes) log += " " + std::string(a.local) + "=" + std::string(a.value);
    log += ">";
  }
  void end_element(std::string_view local, std::string_view) override {
    log += "</" + std::string(local) + ">";
  }
  // The quotes enclose one call's piece, which makes the splitting of a text visible in the log.
  void text(std::string_view piece) override { log += "'" + std::string(piece) + "'"; }
};

TEST(XmlStream, EventsInOrderWithTheParseRules) {
  EventLog events;
  office::stream_xml(std::string("<s xmlns=\"") + office::ns::x +
                         "\"><c r=\"A1\" t=\"s\"><v>1 &lt; 2 &#x4E2D;</v></c><![CDATA[x]]></s>",
                     "sheet.xml", events);
  // The cell text "1 < 2 中" arrives as four pieces, split around the entity and the character
  // reference, and the CDATA section arrives as ordinary text. The check pins these splits too, so
  // a parser that cuts the text elsewhere fails it even if the joined text is the same; real
  // handlers must join the pieces.
  EXPECT_EQ(events.log, "<x:s><x:c r=A1 t=s><x:v>'1 ''<'' 2 ''中'</v></c>'x'</s>");

  const std::string laughs = R"(<?xml version="1.0"?>
<!DOCTYPE lolz [<!ENTITY lol "lol">]><lolz>&lol;</lolz>)";
  EventLog refused;
  EXPECT_THROW(office::stream_xml(laughs, "laughs.xml", refused), office::XmlError);
  // The refusal comes before the first element is reported, so a handler has no partial state to
  // undo in this case.
  EXPECT_EQ(refused.log, "");
  try {
    EventLog broken;
    office::stream_xml("<a><b></a>", "broken.xml", broken);
    FAIL();
  } catch (const office::XmlError& e) {
    EXPECT_NE(std::string(e.what()).find("broken.xml: cannot parse XML"), std::string::npos);
  }
  EventLog empty;
  EXPECT_THROW(office::stream_xml("", "empty.xml", empty), office::XmlError);
  EventLog stopping;
  stopping.throw_on_b = true;
  EXPECT_THROW(office::stream_xml("<a><b/><c/></a>", "a.xml", stopping), std::logic_error);
  // After the handler throws, no further event arrives: neither "c" nor the end of "a" is logged.
  EXPECT_EQ(stopping.log, "<a>");
}

TEST_F(PackageTest, ConcurrentReadsAndQueries) {
  auto pkg = office::Package::open(path_);
  // One package and one document are shared by the threads on purpose, so reads and XPath queries
  // overlap on the same objects.
  const auto doc = pkg.read_xml("word/document.xml");
  std::vector<std::thread> threads;
  // Threads count their successes here and the check follows after they have ended; the count is
  // atomic because four of them raise it.
  std::atomic<int> good{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        if (pkg.read("word/media/image12.png") == "PNGDATA" &&
            doc.root().select(".//w:p").size() == 2) {
          ++good;
        }
      }
    });
  }
  // Joining must come before the count is read and before the package and document, captured by
  // reference, go out of scope. Four threads of 50 rounds give 200 when none fails.
  for (auto& t : threads) t.join();
  EXPECT_EQ(good.load(), 200);
}

}  // namespace

namespace {

// A copy without outside links: pictures, templates and objects linked from
// outside go, hyperlinks and inside targets stay, other entries are copied as
// they were (a bomb entry too, still compressed: never inflated on the way).
TEST(Package, CopyWithoutExternalLinks) {
  // One case of each kind: an inside target that stays, an outside picture and an outside object
  // that go, and an outside hyperlink that stays. The hyperlink holds an escaped ampersand and
  // quotes, so writing the part again must escape them properly.
  const char* rels = R"(<?xml version="1.0" encoding="UTF-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://x/image" Target="media/a.png"/>
<Relationship Id="rId2" Type="http://x/image" Target="http://127.0.0.1:9/pic.png" TargetMode="External"/>
<Relationship Id="rId3" Type="http://x/hyperlink" Target="https://example.org/?a=1&amp;b=&quot;2&quot;" TargetMode="External"/>
<Relationship Id="rId4" Type="http://x/oleObject" Target="file:///etc/passwd" TargetMode="External"/>
</Relationships>)";
  // The archive has no word/settings.xml, so the copy must find this link from the .rels entry
  // itself and not by way of its source part.
  const char* settings_rels = R"(<?xml version="1.0" encoding="UTF-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId9" Type="http://x/attachedTemplate" Target="file:///srv/t.dotm" TargetMode="External"/>
</Relationships>)";
  const std::string path = temp_path("linked.docx");
  const std::string bomb(8 << 20, '\0');
  write_zip(path, {{"[Content_Types].xml", kContentTypes},
                   {"word/document.xml", kDocument},
                   {"word/_rels/document.xml.rels", rels},
                   {"word/_rels/settings.xml.rels", settings_rels},
                   {"word/media/a.png", "png bytes", true},
                   {"zeros.bin", bomb}});
  office::Limits tight;
  // The zeros are 8 MiB against a limit of 1 MiB, so inflating them during the copy would throw.
  tight.max_entry_bytes = 1 << 20;  // the bomb may not be read, only copied
  const std::string copy = temp_path("copy.docx");
  const auto removed = office::Package::open(path, tight).write_without_external_links(copy);
  // Targets come in the order of the .rels entries and, within one, of its relationships. The
  // hyperlink is missing from the list because it was kept.
  EXPECT_EQ(removed, (std::vector<std::string>{"http://127.0.0.1:9/pic.png", "file:///etc/passwd", "file:///srv/t.dotm"}));

  // Opened with the default limits so that the zeros can now be read and compared: 8 MiB is below
  // the 16 MiB floor, so their high ratio does not count.
  const auto pkg = office::Package::open(copy);
  // The settings .rels entry must still be listed although its one relationship is gone: the copy
  // empties such a part and does not drop it.
  EXPECT_EQ(pkg.entries(), office::Package::open(path).entries());
  const auto links = pkg.relationships("word/document.xml");
  ASSERT_EQ(links.items().size(), 2u);
  EXPECT_EQ(links.items()[0].target_part, "word/media/a.png");
  EXPECT_EQ(links.items()[1].target, "https://example.org/?a=1&b=\"2\"");
  EXPECT_TRUE(links.items()[1].external);
  EXPECT_TRUE(pkg.relationships("word/settings.xml").empty());
  EXPECT_EQ(pkg.read("word/document.xml"), kDocument);
  EXPECT_EQ(pkg.read("word/media/a.png"), "png bytes");
  EXPECT_EQ(pkg.read("zeros.bin"), bomb);

  // Nothing to remove: an equal copy and an empty list.
  const std::string again = temp_path("again.docx");
  // The input still holds an external hyperlink, so an empty list shows that a kept link is not
  // reported as removed.
  EXPECT_TRUE(office::Package::open(copy).write_without_external_links(again).empty());
  EXPECT_EQ(office::Package::open(again).relationships("word/document.xml").items().size(), 2u);
  for (const auto& p : {path, copy, again}) std::filesystem::remove(p);
}

}  // namespace
