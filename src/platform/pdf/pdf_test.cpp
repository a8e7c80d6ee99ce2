#include "platform/pdf/pdf.hpp"
#include "platform/text/text.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string_view>
#include <thread>
#include <type_traits>

namespace platform::pdf {
namespace {

std::string fixture(const std::string& name) {
  return std::string(NORVANE_FIXTURES_DIR) + "/pdf/" + name;
}

std::vector<unsigned char> read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

std::string utf8(const Line& line) {
  std::string out;
  for (const Char& c : line.chars) text::append_utf8(out, c.c);
  return out;
}

TEST(PdfOpen, PathsBytesAndBadInput) {
  Document d = Document::open(fixture("fonts.pdf"));
  EXPECT_TRUE(d.is_pdf());
  EXPECT_EQ(d.page_count(), 3);
  EXPECT_EQ(d.page_bounds(0), (Rect{0, 0, 595, 842}));
  EXPECT_EQ(d.page_bounds(1), (Rect{0, 0, 792, 612}));
  EXPECT_THROW(d.page_bounds(3), PdfError);

  Document b = Document::open_bytes(read_file(fixture("fonts.pdf")), "pdf", "fonts-in-memory");
  EXPECT_EQ(b.page_count(), 3);
  EXPECT_EQ(b.name(), "fonts-in-memory");

  try {
    Document::open(fixture("missing.pdf"));
    FAIL() << "no error";
  } catch (const PdfError& e) {
    EXPECT_NE(std::string(e.what()).find("missing.pdf"), std::string::npos) << e.what();
  }
  EXPECT_THROW(Document::open(fixture("not_a_pdf.pdf")), PdfError);
  EXPECT_THROW(Document::open_bytes({'h', 'e', 'l', 'l', 'o'}), PdfError);
  EXPECT_THROW(Document::open_bytes({}), PdfError);
}

TEST(PdfOpen, EncryptionFlags) {
  Document plain = Document::open(fixture("fonts.pdf"));
  EXPECT_FALSE(plain.is_encrypted());
  Document owner_only = Document::open(fixture("encrypted.pdf"));
  EXPECT_TRUE(owner_only.is_encrypted());
  EXPECT_FALSE(owner_only.needs_password());
  EXPECT_EQ(owner_only.page_count(), 1);
  Document locked = Document::open(fixture("encrypted_password.pdf"));
  EXPECT_TRUE(locked.is_encrypted());
  EXPECT_TRUE(locked.needs_password());
}

TEST(PdfOpen, DamagedFilesAreRepairedOrRefusedByName) {
  // Cut before its cross-reference table, the file is rebuilt from its objects.
  std::vector<unsigned char> bytes = read_file(fixture("fonts.pdf"));
  const std::string_view whole(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  ASSERT_NE(whole.find("xref"), std::string_view::npos);
  bytes.resize(whole.find("xref"));
  Document repaired = Document::open_bytes(bytes, "pdf", "no-xref");
  EXPECT_EQ(repaired.page_count(), 3);
  EXPECT_NE(repaired.text(0).find("Heading Text"), std::string::npos);

  // Cut inside a stream with rubbish after it, it cannot be rebuilt: refused
  // with the file's name, not a crash.
  try {
    Document::open(fixture("damaged.pdf"));
    FAIL() << "a file that cannot be repaired was opened";
  } catch (const PdfError& e) {
    EXPECT_NE(std::string(e.what()).find("damaged.pdf"), std::string::npos) << e.what();
  }
}

// Listings and addresses are found by their face: fixed-pitch families
// named in any of the usual ways count, proportional ones do not.
TEST(PdfFaces, TypewriterFacesByName) {
  const std::pair<const char*, bool> cases[] = {
      {"ABCDEF+CMTT10", true},          {"LMMono10-Regular", true},       {"NBTMHS+LetterGothic-Bol", true},
      {"Consolas-Bold", true},          {"DejaVuSansMono", true},         {"CourierNewPSMT", true},
      {"Menlo-Regular", true},          {"Inconsolata-Regular", true},    {"TeXGyreCursor-Regular", true},
      {"LCOQGZ+CMR10", false},          {"WABSRA+GaramondNo8-Regular", false}, {"TimesNewRomanPSMT", false},
      {"txr", false},                   {"LMRoman10-Bold", false},        {"", false},
  };
  for (const auto& [name, typewriter] : cases) EXPECT_EQ(platform::pdf::typewriter_face(name), typewriter) << name;
}

TEST(PdfText, CharactersFontsAndBoxes) {
  Document d = Document::open(fixture("fonts.pdf"));
  PageText t = d.text_page(0);
  ASSERT_FALSE(t.blocks.empty());
  const Line& heading = t.blocks[0].lines[0];
  EXPECT_EQ(utf8(heading), "Heading Text");
  EXPECT_EQ(t.fonts[heading.chars[0].font], "Helvetica-Bold");
  EXPECT_FLOAT_EQ(heading.chars[0].size, 16);
  EXPECT_NEAR(heading.chars[0].origin.y, 80, 0.01);
  EXPECT_NEAR(heading.bbox.x0, 72, 0.5);
  EXPECT_LT(heading.bbox.y0, 80);
  EXPECT_GT(heading.bbox.y1, 80);

  PageText cn = d.text_page(1);
  std::string all;
  for (const auto& b : cn.blocks)
    for (const auto& l : b.lines) all += utf8(l) + "\n";
  EXPECT_NE(all.find("中文页面示例"), std::string::npos) << all;
  EXPECT_TRUE(d.text_page(2).blocks.empty());

  EXPECT_NE(d.text(0).find("Body line two"), std::string::npos);
  std::string right = d.text(0, Rect{300, 160, 595, 200});
  EXPECT_NE(right.find("Right column"), std::string::npos) << right;
  EXPECT_EQ(right.find("Second paragraph"), std::string::npos) << right;
}

TEST(PdfContent, LinksPicturesAndLineArt) {
  Document d = Document::open(fixture("picture_links.pdf"));
  std::vector<Link> links = d.links(0);
  ASSERT_EQ(links.size(), 2u);
  const Link* ext = links[0].external ? &links[0] : &links[1];
  const Link* in = links[0].external ? &links[1] : &links[0];
  EXPECT_EQ(ext->uri, "https://example.com/docs");
  EXPECT_NEAR(ext->rect.x0, 98, 0.01);
  EXPECT_NEAR(ext->rect.y1, 303, 0.01);
  EXPECT_FALSE(in->external);
  ASSERT_TRUE(in->page.has_value());
  EXPECT_EQ(*in->page, 1);
  ASSERT_TRUE(in->point.has_value());
  EXPECT_NEAR(in->point->x, 72, 0.01);
  EXPECT_NEAR(in->point->y, 100, 0.01);

  std::vector<Image> images = d.images(0);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].format, "jpeg");
  ASSERT_TRUE(images[0].data);
  EXPECT_EQ(*images[0].data, read_file(fixture("picture.jpg")));
  EXPECT_NEAR(images[0].bbox.x0, 72, 0.01);
  EXPECT_NEAR(images[0].bbox.y1, 220, 0.01);
  EXPECT_EQ(images[0].width, 200);

  Document t = Document::open(fixture("tables.pdf"));
  LineArt art = t.line_art(0);
  int h = 0, v = 0;
  for (const auto& s : art.segments) (s.horizontal ? h : v)++;
  EXPECT_EQ(h, 19);  // 5 rules x 4 pieces, one left out for the merged cell
  EXPECT_EQ(v, 19);
  EXPECT_FALSE(art.truncated);
  LineArt capped = t.line_art(0, 5);
  EXPECT_EQ(capped.segments.size(), 5u);
  EXPECT_TRUE(capped.truncated);
  // Slanted lines are not collected; the frame's four edges are.
  LineArt loose = t.line_art(2);
  EXPECT_EQ(loose.segments.size(), 6u);

  // Filled rectangles of the page's height are backdrops and give no edges;
  // a filled bar as thin as a rule still does, and so do a table's rules.
  Document framed = Document::open(std::string(NORVANE_FIXTURES_DIR) + "/pdfloader/framed_column.pdf");
  EXPECT_TRUE(framed.line_art(0).segments.empty());
  LineArt page2 = framed.line_art(1);
  int tall = 0, table_rules = 0;
  for (const auto& s : page2.segments) {
    if (!s.horizontal && s.b.y - s.a.y > 700) ++tall;
    if (s.a.x >= 79 && s.b.x <= 441) ++table_rules;
  }
  EXPECT_EQ(tall, 2);  // the bar's two sides
  EXPECT_GT(table_rules, 0);
  EXPECT_EQ(page2.segments.size(), static_cast<std::size_t>(tall + table_rules + 2));  // + the bar's ends
}

TEST(PdfRender, SizesAndChannels) {
  Document d = Document::open(fixture("fonts.pdf"));
  Pixmap p = d.render(0, 1.0);
  EXPECT_EQ(p.width, 595);
  EXPECT_EQ(p.height, 842);
  EXPECT_EQ(p.channels, 3);
  EXPECT_EQ(p.samples.size(), 595u * 842u * 3u);
  EXPECT_EQ(p.samples[0], 255);  // white background
  Pixmap q = d.render(1, 100.0 / 72, true);
  EXPECT_EQ(q.width, 1100);
  EXPECT_EQ(q.channels, 4);
  Pixmap clip = d.render(0, 2.0, false, Rect{72, 60, 172, 90});
  EXPECT_EQ(clip.width, 200);
  EXPECT_EQ(clip.height, 60);
  std::vector<unsigned char> png = encode_png(clip);
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(png[1], 'P');
  EXPECT_THROW(d.render(0, 0), PdfError);
  EXPECT_THROW(encode_png(Pixmap{}), PdfError);
  // The size is known before rendering, and matches it.
  for (double zoom : {1.0, 200.0 / 72, 0.37}) {
    auto size = d.render_size(1, zoom);
    Pixmap r = d.render(1, zoom);
    EXPECT_EQ(size.width, r.width) << zoom;
    EXPECT_EQ(size.height, r.height) << zoom;
  }
  EXPECT_EQ(d.render_size(0, 1000).width, 595000);  // measured, never allocated
}

// The page is drawn straight into the returned samples: a clipped render
// must be exactly the same pixels as that part of the whole page, and an
// alpha render must agree with the opaque one wherever it is opaque.
TEST(PdfRender, ClipsAndAlphaAgreeWithTheWholePage) {
  Document d = Document::open(fixture("fonts.pdf"));
  const Pixmap whole = d.render(0, 2.0);
  const Rect area{72, 60, 172, 90};
  const Pixmap clip = d.render(0, 2.0, false, area);
  ASSERT_EQ(clip.width, 200);
  ASSERT_EQ(clip.height, 60);
  bool inked = false;
  for (int y = 0; y < clip.height; ++y) {
    const auto* from = &whole.samples[(static_cast<std::size_t>(120 + y) * whole.width + 144) * 3];
    const auto* got = &clip.samples[static_cast<std::size_t>(y) * clip.width * 3];
    ASSERT_TRUE(std::equal(got, got + clip.width * 3, from)) << "row " << y;
    inked = inked || std::any_of(got, got + clip.width * 3, [](unsigned char v) { return v < 128; });
  }
  EXPECT_TRUE(inked);  // the area holds text, so the comparison means something

  const Pixmap clear = d.render(0, 2.0, true);
  ASSERT_EQ(clear.samples.size(), static_cast<std::size_t>(whole.width) * whole.height * 4);
  std::size_t opaque = 0, transparent = 0;
  for (std::size_t i = 0, j = 0; i < clear.samples.size(); i += 4, j += 3) {
    if (clear.samples[i + 3] == 0) ++transparent;
    if (clear.samples[i + 3] != 255) continue;
    ++opaque;
    ASSERT_TRUE(std::equal(&clear.samples[i], &clear.samples[i + 3], &whole.samples[j])) << "pixel " << i / 4;
  }
  EXPECT_GT(opaque, 0u);
  EXPECT_EQ(clear.samples[3], 0);  // nothing drawn at the corner: see-through, not white
  EXPECT_GT(transparent, clear.samples.size() / 8);
}

TEST(PdfWrite, DrawCopySaveAndReadBack) {
  Document src = Document::open(fixture("fonts.pdf"));
  Document out = Document::create();
  out.copy_page(src, 0);
  out.draw_rect(0, Rect{70, 70, 200, 90}, Color{1, 0, 0}, std::nullopt, 1, 0.25);
  out.draw_text(0, Point{72, 400}, "Added (text)", StandardFont::kHelvetica, 12);
  int blank = out.add_page(300, 200);
  Pixmap red{2, 2, 4, {255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255}};
  out.draw_image(blank, Rect{0, 0, 300, 200}, red);
  std::vector<unsigned char> bytes = out.save_bytes();

  Document back = Document::open_bytes(bytes);
  ASSERT_EQ(back.page_count(), 2);
  std::string text = back.text(0);
  EXPECT_NE(text.find("Heading Text"), std::string::npos);
  EXPECT_NE(text.find("Added (text)"), std::string::npos);
  EXPECT_EQ(back.page_bounds(1), (Rect{0, 0, 300, 200}));
  Pixmap p = back.render(1, 0.1);
  EXPECT_EQ(p.samples[0], 255);
  EXPECT_LT(p.samples[1], 20);
  Pixmap tinted = back.render(0, 1, false, Rect{190, 72, 191, 73});
  EXPECT_EQ(tinted.samples[0], 255);
  EXPECT_GT(tinted.samples[1], 150);  // a quarter of red over white
  EXPECT_LT(tinted.samples[1], 220);

  Document opened = Document::open(fixture("fonts.pdf"));
  EXPECT_THROW(out.copy_page(opened, 7), PdfError);
}

TEST(PdfThreads, DocumentsOnSeveralThreads) {
  std::vector<std::thread> threads;
  std::vector<int> counts(4, -1);
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([i, &counts] {
      Document d = Document::open(fixture("structured.pdf"));
      int n = 0;
      for (int p = 0; p < d.page_count(); ++p) n += static_cast<int>(d.text_page(p).blocks.size());
      counts[i] = n;
    });
  }
  for (auto& t : threads) t.join();
  for (int c : counts) EXPECT_EQ(c, counts[0]);
  EXPECT_GT(counts[0], 5);
}

// Handles on one file's bytes serve a thread each and read what the first
// reads; a document that was never opened from bytes has no other handle.
TEST(PdfThreads, AnotherHandleReadsTheSameBytesOnItsOwnThread) {
  Document first = Document::open(fixture("structured.pdf"));
  std::vector<Document> others;
  for (int i = 0; i < 3; ++i) others.push_back(first.another_handle());
  std::vector<std::size_t> chars(others.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < others.size(); ++i)
    threads.emplace_back([&, i] { chars[i] = others[i].text_page(0).chars().size(); });
  for (auto& t : threads) t.join();
  for (std::size_t i = 0; i < others.size(); ++i) {
    EXPECT_EQ(chars[i], first.text_page(0).chars().size());
    EXPECT_EQ(others[i].name(), first.name());
  }
  // The handles outlive the one they came from.
  { Document gone = std::move(first); }
  EXPECT_EQ(others[0].page_count(), Document::open(fixture("structured.pdf")).page_count());
  EXPECT_THROW(Document::create().another_handle(), PdfError);
}

// Bytes given are held once, by all handles, and a file opened by its path
// not at all; letting go of the cache between readings (pictures and fonts
// are then loaded again) changes nothing that is read.
TEST(PdfOpen, BytesSharedByHandlesAndCacheReleasedBetweenReadings) {
  const Document given = Document::open_bytes(read_file(fixture("picture_links.pdf")));
  EXPECT_EQ(given.bytes(), read_file(fixture("picture_links.pdf")));
  Document other = given.another_handle();
  EXPECT_EQ(&other.bytes(), &given.bytes());
  EXPECT_TRUE(Document::create().bytes().empty());
  Document d = Document::open(fixture("picture_links.pdf"));
  EXPECT_TRUE(d.bytes().empty());

  const Pixmap page = d.render(0, 1.5);
  const std::vector<Image> pictures = d.images(0);
  const std::string text = d.text(0);
  ASSERT_EQ(pictures.size(), 1u);
  for (int round = 0; round < 2; ++round) {
    d.release_cache();
    EXPECT_EQ(d.render(0, 1.5).samples, page.samples) << round;
    d.release_cache();
    const std::vector<Image> again = d.images(0);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(*again[0].data, *pictures[0].data) << round;
    EXPECT_EQ(d.text(0), text) << round;
  }
}

// ---- hostile files (tests/fixtures/make_hostile_pdf.py) ------------------------

std::string hostile(const std::string& name) {
  return std::string(NORVANE_FIXTURES_DIR) + "/hostile/" + name;
}

std::string all_text(const PageText& text) {
  std::string out;
  for (const Char* c : text.chars()) text::append_utf8(out, c->c);
  return out;
}

bool mentions(const std::vector<std::string>& warnings, const std::string& part) {
  for (const auto& w : warnings)
    if (w.find(part) != std::string::npos) return true;
  return false;
}

const Document::ContentRequest kEverything{.decode_images = true};

// A picture declaring 30,000 x 30,000 pixels is left out before anything is
// decoded; the page's text stays. One declaring 100,000 pixels in width (more
// than MuPDF itself will hold) costs only itself too.
TEST(PdfLimits, PicturesOverThePixelLimitAreLeftOutUndecoded) {
  for (const char* name : {"huge_picture.pdf", "wide_picture.pdf"}) {
    Document d = Document::open(hostile(name));
    Document::Content c = d.content(0, kEverything);
    EXPECT_NE(all_text(c.text).find("Page text survives"), std::string::npos) << name;
    EXPECT_TRUE(c.images.empty()) << name;
  }
  Document::Content huge = Document::open(hostile("huge_picture.pdf")).content(0, kEverything);
  EXPECT_TRUE(mentions(huge.warnings, "page 1: 1 picture(s) over the limit of 178956970 pixels")) << huge.warnings.at(0);
  EXPECT_TRUE(mentions(huge.warnings, "30000 x 30000")) << huge.warnings.at(0);
  // MuPDF gives up on a page for a picture over 65,536 pixels wide: the page
  // is read again without its pictures.
  Document::Content wide = Document::open(hostile("wide_picture.pdf")).content(0, kEverything);
  EXPECT_TRUE(mentions(wide.warnings, "page 1: cannot be read whole (")) << ::testing::PrintToString(wide.warnings);
  EXPECT_TRUE(mentions(wide.warnings, "read again without its pictures"));

  // Under a raised limit the same picture is listed (its stored bytes only).
  Document::ContentRequest stored_only{.decode_images = false};
  stored_only.limits.max_picture_pixels = 1'000'000'000;
  Document::Content listed = Document::open(hostile("huge_picture.pdf")).content(0, stored_only);
  ASSERT_EQ(listed.images.size(), 1u);
  EXPECT_EQ(listed.images[0].width, 30000);
  EXPECT_TRUE(listed.warnings.empty());
}

// Eight nested forms each drawing the next ten times (10^8 glyphs): the page
// stops at the character limit with what it read before (bench/hostile/run.sh
// holds it to 10 s).
// Text filled and then stroked over itself, or drawn again 0.4 pt aside (a
// simulated bold; tests/fixtures/make_pdf_producers.py), reaches both PDF
// roads once; letters of one word repeated a whole advance on all stay, and
// of word spaces set once ahead of the line and again in it, the ones in it
// count.
TEST(PdfText, TextDrawnTwiceOverItselfIsReadOnce) {
  const std::string dir = std::string(NORVANE_FIXTURES_DIR) + "/pdf_producers/";
  for (const char* file : {"dummy_twice.pdf", "dummy_bold.pdf", "dummy_framed.pdf", "dummy_spaces.pdf"}) {
    Document d = Document::open(dir + file);
    EXPECT_EQ(all_text(d.content(0, {}).text), "Dummy PDF file") << file;
  }
  EXPECT_NE(all_text(Document::open(fixture("fonts.pdf")).content(0, {}).text).find("three"), std::string::npos);
}

// Optional content shows as the document's default configuration says, group
// by group, though two groups are alike in every entry: the step it shows
// comes, the step it hides does not.
TEST(PdfText, LayersAlikeKeepTheirOwnStates) {
  const std::string dir = std::string(NORVANE_FIXTURES_DIR) + "/pdf_producers/";
  EXPECT_EQ(all_text(Document::open(dir + "dummy_steps.pdf").content(0, {}).text), "Dummy PDF file");
  EXPECT_EQ(all_text(Document::open(dir + "dummy_layer.pdf").content(0, {}).text), "Dummy PDF file");
}

// Glyph names read where a font maps a glyph to no character.
TEST(PdfText, GlyphNamesStandForTheirCharacters) {
  struct Case {
    const char* name;
    char32_t c;
  };
  const Case cases[] = {
      // Unicode names in camel case, with a hyphen written as an underscore.
      {"ThaiCharacterKoKai", 0x0E01}, {"ThaiCharacterMaiHan_akat", 0x0E31}, {"ThaiDigitNine", 0x0E59},
      {"LatinSmallLetterA", 'a'}, {"CjkUnifiedIdeograph_4E00", 0x4E00},
      // A trailing word naming a positional form, a suffix after a period.
      {"ThaiCharacterSaraILeft", 0x0E34}, {"ThaiCharacterMaiHan_akatLeft", 0x0E31},
      {"ThaiCharacterThoThanDescless", 0x0E10}, {"ThaiCharacterKoKai.alt", 0x0E01}, {"uni0E01.sc", 0x0E01},
      // By code, and the standard list.
      {"uni0E01", 0x0E01}, {"u0E04", 0x0E04}, {"u1F600", 0x1F600}, {"kokaithai", 0x0E01}, {"A", 'A'},
      // Names of the list with a variant's number after them, or "final"
      // after the letter; a number the list's own name carries stays part of it.
      {"hiriq1", 0x05B4}, {"qamats3", 0x05B8}, {"hatafsegol2", 0x05B1}, {"memfinal", 0x05DD},
      {"pefinal", 0x05E3}, {"tsadifinal1", 0x05E5}, {"sheva15", 0x05B0}, {"Euro2", 0x20AC},
      // Hebrew names of the list without its script suffix, also as variants.
      {"sofpasuq", 0x05C3}, {"maqaf", 0x05BE}, {"qubuts1", 0x05BB},
      // Names outside the list for a character it names otherwise.
      {"circledash", 0x25CC}, {"qibuts", 0x05BB}, {"qibuts2", 0x05BB},
      // Nothing: a misspelt name with a word dropped names no character; no
      // two words dropped, lower-case hex digits, surrogates, several codes.
      {"ThaiCharacterPhoPla", 0}, {"ThaiCharacterTemp1", 0}, {"ThaiCharacterKoKaiLeftLow", 0},
      {"uni0e01", 0}, {"uniD800", 0}, {"uni0E010E02", 0}, {"joker", 0}, {"Ab", 0}, {"", 0}, {".notdef", 0},
      {"Thai Character Ko Kai", 0},
      // No variant: too short a name left, a ligature, nothing before
      // "final", digits inside, a name outside the list.
      {"a1", 0}, {"ff1", 0}, {"kaffinalsheva", 0}, {"final", 0}, {"final2", 0}, {"x1final", 0},
      {"endofword", 0}, {"glyph12", 0}, {"uni12", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(unicode_from_glyph_name(c.name), c.c) << c.name;
  EXPECT_EQ(unicode_from_glyph_name(std::string(300, 'A')), 0u);
}

// A glyph name made of names of Hebrew letters and points reads as their
// characters in order; names of other scripts' glyphs run together do not.
TEST(PdfText, CompoundHebrewGlyphNamesReadAsTheirParts) {
  struct Case {
    const char* name;
    std::u32string text;
  };
  const Case cases[] = {
      // Letters with their points, the final form named either way round,
      // a point on the dashed circle, a variant's number or suffix after it.
      {"shinshindotdagesh", U"\u05E9\u05C1\u05BC"}, {"kaffinalsheva", U"\u05DA\u05B0"},
      {"finalkafsheva", U"\u05DA\u05B0"}, {"circledashdagesh", U"\u25CC\u05BC"},
      {"lamedholam1", U"\u05DC\u05B9"}, {"betdageshhiriq.alt", U"\u05D1\u05BC\u05B4"},
      // A name of one character keeps reading as that one: the list's own
      // letter with a point, a name outside the list, a point with a word of
      // where it is set.
      {"shinshindot", U"\uFB2A"}, {"circledash", U"\u25CC"}, {"patahfurtivum", U"\u05B7"},
      {"sofpasuq", U"\u05C3"},
      // Nothing: Latin glyph names run together, a placement word alone or
      // first, a part outside the names, capitals, too long a name.
      {"fifi", U""}, {"furtivum", U""}, {"furtivumpatah", U""}, {"shinjoker", U""}, {"Shinsheva", U""},
      {"endofword", U""}, {"", U""},
  };
  for (const Case& c : cases) EXPECT_EQ(characters_from_glyph_name(c.name), c.text) << c.name;
  std::string many;
  for (int k = 0; k < 40; ++k) many += "shin";
  EXPECT_EQ(characters_from_glyph_name(many), U"");
  EXPECT_EQ(characters_from_glyph_name(std::string(128, 'a')), U"");
}

// Arabic glyph names from real fonts outside the standard list read as the
// letters they draw forms of: a letter's name run together with the form
// (TeX's Arabic fonts: "yehfinal", "alefwithhamzaabovefinal"), a ligature's
// ("lamwithalefisolated": lam, alef), a form suffix after a period (which
// makes "kaf" Arabic, not Hebrew), a presentation form by code, a sign by
// its whole name. Hebrew's own names keep reading as Hebrew.
TEST(PdfText, ArabicGlyphNamesReadAsTheirLetters) {
  struct Case {
    const char* name;
    std::u32string text;
  };
  const Case cases[] = {
      // Letters with the form they draw, as one word.
      {"yehfinal", U"\u064A"}, {"behinitial", U"\u0628"}, {"zahmedial", U"\u0638"}, {"alefisolated", U"\u0627"},
      {"alefwithhamzaabovefinal", U"\u0623"}, {"yehwithhamzaabovemedial", U"\u0626"},
      {"tehmarbutafinal", U"\u0629"}, {"alefmaksurafinal", U"\u0649"}, {"hamzaisolated", U"\u0621"},
      {"arabickaffinal", U"\u0643"},
      // Ligatures: their letters in reading order.
      {"lamwithalefisolated", U"\u0644\u0627"}, {"lamwithalefhamzabelowisolated", U"\u0644\u0625"},
      {"allahisolated", U"\u0627\u0644\u0644\u0647"},
      // A form suffix after a period; names of the list or by code that
      // stand for a presentation form.
      {"kaf.medi", U"\u0643"}, {"yeh.medi", U"\u064A"}, {"keheh.fina", U"\u06A9"}, {"farsiyeh.init", U"\u06CC"},
      {"uniFB8F", U"\u06A9"}, {"uni06CC.medi", U"\u06CC"}, {"afii57441.medi", U"\u0641"},
      // Letters, marks and signs without a form.
      {"dal", U"\u062F"}, {"tatweel", U"\u0640"}, {"sukun", U"\u0652"}, {"dammatan", U"\u064C"},
      {"arabiccomma", U"\u060C"}, {"arabicindicdigitone", U"\u0661"}, {"arabicpercentsign", U"\u066A"},
      // A mark's isolated form decomposes with a space: it stays itself.
      {"shaddaisolated", U"\uFE7C"},
      // Hebrew keeps its names, "kaf" and "kaffinal" among them.
      {"kaf", U"\u05DB"}, {"kaffinal", U"\u05DA"}, {"alef", U"\u05D0"},
      // Nothing: a sign without "arabic" (a Latin font's name), a misspelt
      // name, a form alone, capitals.
      {"questionmark", U""}, {"percentsign", U""}, {"lamwithalefhamzaaboveisolatedd", U""}, {"final", U""},
      {"isolated", U""}, {"Yehfinal", U""},
  };
  for (const Case& c : cases) EXPECT_EQ(characters_from_glyph_name(c.name), c.text) << c.name;
}

// A Type 1 font without a ToUnicode map naming Arabic glyphs as Arabic fonts
// do (tests/fixtures/make_pdf_glyph_names.py): each reads as its letters,
// none as U+FFFD.
TEST(PdfText, UnmappedArabicGlyphsReadByTheirNames) {
  Document d = Document::open(std::string(NORVANE_FIXTURES_DIR) + "/pdf_scripts/glyph_arabic.pdf");
  const std::string text = all_text(d.content(0, {}).text);
  // In the order the glyphs stand: the line is put in reading order later.
  EXPECT_NE(text.find("\u064A\u0628 \u0644\u0627\u0627 \u06A9\u064A\u0628 \u0661 \u0643"), std::string::npos)
      << text;
  EXPECT_EQ(text.find("\uFFFD"), std::string::npos) << text;
}

// A Type 3 font (a bitmap font of a TeX driver) whose encoding names its
// glyphs by their codes in hexadecimal (tests/fixtures/make_pdf_glyph_names.py):
// "xA9" reads as the copyright sign, "xE9" as e acute; a code that is a
// control in Latin-1 and a glyph named otherwise stay U+FFFD.
TEST(PdfText, Type3GlyphsNamedByCodeReadAsTheirCodes) {
  Document d = Document::open(std::string(NORVANE_FIXTURES_DIR) + "/pdf_scripts/glyph_type3.pdf");
  const std::string text = all_text(d.content(0, {}).text);
  EXPECT_NE(text.find("\u00A9\u00E9\uFFFD\uFFFD\u00A92009"), std::string::npos) << text;
}

// A Type 1 font without a ToUnicode map whose encoding names Thai and Hebrew
// glyphs outside the standard list (tests/fixtures/make_pdf_glyph_names.py): each
// reads as the character its name spells, or a Thai one whose name is
// misspelt as the character of its code, none as U+FFFD.
TEST(PdfText, UnmappedGlyphsReadByTheirNames) {
  Document d = Document::open(std::string(NORVANE_FIXTURES_DIR) + "/pdf_scripts/glyph_names.pdf");
  const std::string text = all_text(d.content(0, {}).text);
  EXPECT_NE(text.find("\u0E01\u0E31\u0E07 \u0E01\u0E34 \u0E02\u0E04\u0E01 \u0E51\u0E52 \u0E10"), std::string::npos) << text;
  // Hebrew final letters named "memfinal", "kaffinal" (in the order the
  // glyphs stand: the line is put in reading order later).
  EXPECT_NE(text.find("\u05DD\u05D5\u05DC\u05E9 \u05DA\u05DC\u05DE"), std::string::npos) << text;
  // Ko kai, then po pla and pho phung by their misspelt names' codes.
  EXPECT_NE(text.find("\u0E01\u0E1B\u0E1C"), std::string::npos) << text;
  EXPECT_EQ(text.find("\uFFFD"), std::string::npos) << text;
  EXPECT_NE(text.find("Glyphs named outside the glyph list:"), std::string::npos) << text;
}

// Hebrew set as Hebrew TeX fonts do (tests/fixtures/make_pdf_glyph_names.py):
// punctuation named without the list's script suffix reads as itself, and
// markers that draw nothing between words and letters are no text; the
// dashed circle named "circledash" is the dotted circle. (A glyph that draws
// ink under a name that says nothing stays U+FFFD: see the next test.)
TEST(PdfText, GlyphsThatDrawNothingAreNoText) {
  Document d = Document::open(std::string(NORVANE_FIXTURES_DIR) + "/pdf_scripts/glyph_marks.pdf");
  const std::string text = all_text(d.content(0, {}).text);
  // In the order the glyphs stand: the line is put in reading order later.
  EXPECT_NE(text.find("\u05C3\u05D1\u05BE\u05D0\u05DC \u05D1\u05D0"), std::string::npos) << text;
  EXPECT_NE(text.find("\u05D1\u05D0 \u25CC"), std::string::npos) << text;
  EXPECT_EQ(text.find("\uFFFD"), std::string::npos) << text;
}

// A font whose glyphs are named as Hebrew TeX fonts name a letter with its
// points, and whose map gives control characters for low codes
// (tests/fixtures/make_pdf_glyph_names.py): the compound names read as their
// parts, a glyph mapped to a control reads by its name ("ring"), as U+FFFD
// where its name says nothing and it draws ink, and not at all where it
// draws nothing; no control character reaches the text.
TEST(PdfText, CompoundNamesAndControlCharactersReadAsTheGlyphs) {
  Document d = Document::open(std::string(NORVANE_FIXTURES_DIR) + "/pdf_scripts/glyph_compounds.pdf");
  const std::string text = all_text(d.content(0, {}).text);
  EXPECT_NE(text.find("A\u02DAA \uFFFDAA"), std::string::npos) << text;
  // In the order the glyphs stand: the line is put in reading order later.
  EXPECT_NE(text.find("\u05E9\u05C1\u05BC\u05DA\u05B0 \u25CC\u05BC\u25CC\uFFFD \u05DC"), std::string::npos)
      << text;
  for (char ch : text) EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20 && ch != '\n' && ch != '\t') << text;
}

// A map that gives one code a letter with its marks
// (tests/fixtures/make_pdf_glyph_names.py) gives them after the letter, in
// the order the glyphs stand.
TEST(PdfText, MapsOfSeveralCharactersGiveMarksAfterTheirLetter) {
  const std::string dir = std::string(NORVANE_FIXTURES_DIR) + "/pdf_scripts/";
  const std::string clusters = all_text(Document::open(dir + "glyph_clusters.pdf").content(0, {}).text);
  EXPECT_NE(clusters.find("\u05DC\u05E9\u05C1\u05BC \u05D1\u05B0"), std::string::npos) << clusters;
}

// TeX's accents in fonts without accented letters, each a glyph of its own
// over or under its letter (tests/fixtures/make_accents.sh): read as the
// accented letter, in upright, italic and bold faces, over capitals (where
// TeX raises the accent) and over a dotless i; the same accents standing
// alone, and a circumflex, tilde or grave in a code listing, stay.
TEST(PdfText, AccentGlyphsGoOnTheirLetters) {
  const PageText page = Document::open(std::string(NORVANE_FIXTURES_DIR) + "/accents/accents.pdf").text_page(0);
  std::string text;
  for (const TextBlock& b : page.blocks)
    for (const Line& l : b.lines) text += utf8(l) + "\n";
  for (const char* word : {"François", "café", "naïve", "à", "île", "ñandu", "šala", "ğul", "ōb", "żona",
                           "ångström", "Erdős", "Élan", "Über", "straße", "École"})
    EXPECT_NE(text.find(word), std::string::npos) << word << " in\n" << text;
  EXPECT_EQ(text.find("Fran\u00B8"), std::string::npos) << text;
  for (const char* kept : {"´ and ¨ and ˆ stand", "˜ too", "x^2 + ~y", "a^b"})
    EXPECT_NE(text.find(kept), std::string::npos) << kept << " in\n" << text;
}

// Listings set on fixed columns in a proportional font, each word spread
// over its columns (tests/fixtures/make_listings.sh), read as written once
// the page's letter-spaced runs are joined; a letter-spaced heading, a line
// of monospace code, spaced digits and prose around a short command stay as
// they are set.
TEST(PdfText, ListingsOnColumnsReadAsWritten) {
  PageText page = Document::open(std::string(NORVANE_FIXTURES_DIR) + "/listings/columns.pdf").text_page(0);
  join_letter_spaced_runs(page);
  std::string text;
  for (const TextBlock& b : page.blocks)
    for (const Line& l : b.lines) text += utf8(l) + "\n";
  for (const char* line : {"latex gitfile-info.ins\n", "latexmk -pdf gitfile-info.dtx\n", "\\documentclass{article}\n",
                           "\\usepackage{varsfromjobname}\n", "\\begin{document}\n", "\\listfiles\n",
                           "\\end{document}\n", "Spaced heading is here\n", "\\usepackage{monospaced} % x = 1\n",
                           "1 2 3 4 5 6 and a sentence that uses \\begin{center} in its\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
}

// Marks a glyph of their own puts on a letter (tests/fixtures/make_accents.sh,
// marks.tex): a Vietnamese face's dieresis, whose code holds another of its
// letters in the face's own encoding; dots raised over every letter of a
// word, also where each dot and each letter start a line of their own; a
// logo's mirrored letter, read where it stands. Dots over Latin letters
// Unicode composes none with stay where they stand (a line over the word).
TEST(PdfText, MarksGoOnTheirLettersAndMirroredLettersStay) {
  const PageText page = Document::open(std::string(NORVANE_FIXTURES_DIR) + "/accents/marks.pdf").text_page(0);
  const std::string text = lay_out_text(page, page.chars());
  for (const char* word : {"Jörg Brühwiler và Björn", "The name is kluv and ḋȯṫ in", "A word ḃėḋ too.",
                           "XETEX runs on", "\u02D9\u02D9\u02D9 \u02D9\n"})
    EXPECT_NE(text.find(word), std::string::npos) << word << " in\n" << text;
}

// Plain text of the same three lines placed character by character in ten
// ways (tests/fixtures/make_pdf_producers.py), among them fonts that declare
// no widths (/Widths of zeros, a CID font with /DW 0): every page reads the
// lines whole, no letter lost and no space put inside a word.
TEST(PdfText, PlainTextOfCharactersPlacedOneByOne) {
  Document d = Document::open(std::string(NORVANE_FIXTURES_DIR) + "/pdf_producers/spaced_runs.pdf");
  ASSERT_EQ(d.page_count(), 10);
  for (int p = 0; p < d.page_count(); ++p)
    EXPECT_EQ(d.text(p), "Filed 12/15/2015 by Wyoming County\nTotal 1,204 of 25,310 (4.8%)\nCase 11-1711 of 1/11/2011")
        << "page " << p + 1;
}

TEST(PdfLimits, PageStopsAtTheCharacterAndOperationLimits) {
  Document d = Document::open(hostile("nested_forms.pdf"));
  Document::Content c = d.content(0, kEverything);
  // The forms draw their glyphs over one another: the page shows, and its
  // text holds, each once, while the meter counts every drawing.
  const std::size_t chars = c.text.chars().size();
  EXPECT_LT(chars, 100u);
  EXPECT_NE(all_text(c.text).find("Page text survives"), std::string::npos);
  EXPECT_TRUE(mentions(c.warnings, "page 1: more than 200000 characters; the rest of the page is left out"));

  struct Case {
    PageLimits limits;
    const char* warning;
  } cases[] = {
      {{.max_chars = 50}, "more than 50 characters"},
      {{.max_operations = 30}, "more than 30 drawing operations"},
  };
  for (const Case& k : cases) {
    Document::ContentRequest request;
    request.limits = k.limits;
    Document::Content small = d.content(0, request);
    EXPECT_TRUE(mentions(small.warnings, k.warning)) << k.warning;
    EXPECT_LE(small.text.chars().size(), 300u) << k.warning;
  }
  // Plain text and rendering are bounded by the same meter.
  EXPECT_LE(d.text(0).size(), 400'000u);
  EXPECT_THROW(d.render(0, 0.1), PdfError);
  // Pages within the limits say nothing.
  EXPECT_TRUE(Document::open(fixture("structured.pdf")).content(0, kEverything).warnings.empty());
}

// The page count is what the tree holds, whatever its /Count claims.
TEST(PdfLimits, PageCountComesFromThePageTree) {
  for (const char* name : {"claimed_count.pdf", "claimed_count_max.pdf"}) {
    Document d = Document::open(hostile(name));
    ASSERT_EQ(d.page_count(), 1) << name;
    EXPECT_NE(all_text(d.text_page(0)).find("Page text survives"), std::string::npos) << name;
    // map_pages reserves and loops over the real count only.
    auto sizes = map_pages(d, d.page_count(), 4, [](Document& doc, int p) { return doc.page_bounds(p); });
    EXPECT_EQ(sizes.size(), 1u) << name;
  }
  EXPECT_EQ(Document::open(hostile("blank_pages.pdf")).page_count(), 2);
  EXPECT_EQ(Document::open(fixture("fonts.pdf")).page_count(), 3);
}

// Content that once cost its page the text: each page keeps what it shows
// before the hostile part, and after it where the damage can be passed, and
// says what it cut.
TEST(PdfLimits, HostileContentKeepsThePageText) {
  struct Case {
    const char* name;
    bool text_after;      // "Text after the damage" is read too
    const char* warning;  // "" for none
  } cases[] = {
      // 10,000,000 unbalanced saves before the text: bounded, text kept.
      {"save_flood.pdf", false, "page 1: 9990000 graphics state saves nested deeper than 10000 ignored"},
      // A 60000 x 60000 inline mask of 100 bytes, and a form drawing one
      // 70,000 high: cut out before MuPDF would decode them.
      {"inline_mask.pdf", true,
       "page 1: 2 inline picture(s) over the limit of 178956970 pixels, or of a size that cannot be decoded, left"
       " out undecoded (the first declares 60000 x 60000)"},
      {"self_pattern.pdf", true, "page 1: 1 path(s) painted inside a pattern nested more than 8 deep left out"},
      {"self_type3.pdf", true, ""},
      // 500,000 nested arrays: MuPDF stops reading there.
      {"nested_arrays.pdf", false, "page 1: damaged ("},
      {"rotate_min.pdf", true, "page 1: rotation -2147483648 is no multiple of 90; read as 0"},
  };
  for (const Case& k : cases) {
    Document d = Document::open(hostile(k.name));
    Document::Content c = d.content(0, kEverything);
    const std::string text = all_text(c.text);
    EXPECT_NE(text.find("Page text survives"), std::string::npos) << k.name;
    if (k.text_after) {
      EXPECT_NE(text.find("Text after the damage"), std::string::npos) << k.name;
    }
    if (*k.warning) {
      EXPECT_TRUE(mentions(c.warnings, k.warning)) << k.name << ": " << ::testing::PrintToString(c.warnings);
    }
    // Rendering is bounded the same way.
    EXPECT_NO_THROW(d.render(0, 0.5)) << k.name;
  }
  // The mended rotation stands for every later read: the page is upright.
  Document rotated = Document::open(hostile("rotate_min.pdf"));
  EXPECT_EQ(rotated.page_bounds(0), (Rect{0, 0, 612, 792}));
}

// Inline pictures are weighed by what they declare: those within the limits
// are drawn as before (one whose data holds "EI " is read by its length),
// those over them are left out, on the page and in forms, and the stream
// after them is read; also where a picture runs from one part of the page's
// contents into the next. Every reading of the page agrees.
TEST(PdfLimits, InlinePicturesAreWeighedBeforeDecoding) {
  for (const char* name : {"inline_mask.pdf", "inline_split.pdf"}) {
    Document d = Document::open(hostile(name));
    for (int reading = 0; reading < 2; ++reading) {
      Document::Content c = d.content(0, kEverything);
      ASSERT_EQ(c.images.size(), 1u) << name << " " << reading;
      EXPECT_EQ(c.images[0].width, 8) << name;
      EXPECT_FALSE(mentions(c.warnings, "damaged")) << name << ::testing::PrintToString(c.warnings);
      EXPECT_NE(all_text(c.text).find("Text after the damage"), std::string::npos) << name << " " << reading;
    }
  }
  Document::Content split = Document::open(hostile("inline_split.pdf")).content(0, kEverything);
  EXPECT_TRUE(mentions(split.warnings, "1 inline picture(s) over the limit of 178956970 pixels"))
      << ::testing::PrintToString(split.warnings);
  // The request's pixel limit is the one applied.
  Document::ContentRequest lowered = kEverything;
  lowered.limits.max_picture_pixels = 63;
  Document::Content c = Document::open(hostile("inline_mask.pdf")).content(0, lowered);
  EXPECT_TRUE(c.images.empty());
  EXPECT_TRUE(mentions(c.warnings, "3 inline picture(s) over the limit of 63 pixels")) << ::testing::PrintToString(c.warnings);
  // Rendering first cuts them as well: the page draws its text.
  Document drawn = Document::open(hostile("inline_mask.pdf"));
  EXPECT_NO_THROW(drawn.render(0, 0.25));
  EXPECT_NE(drawn.text(0).find("Text after the damage"), std::string::npos);
}

// Pages come from one walk of the tree: 3,000 under one flat node in order
// (their widths), inherited media box, resources, rotation and crop box,
// also for pages whose /Parent is wrong or missing; a /Kids loop, a page
// listed twice and a branch deeper than the walk goes add no page.
TEST(PdfPages, PageTreeIsWalkedOnce) {
  Document d = Document::open(hostile("page_tree.pdf"));
  ASSERT_EQ(d.page_count(), 3002);
  auto widths = map_pages(d, d.page_count(), 3, [](Document& doc, int p) { return doc.page_bounds(p).width(); });
  for (int i = 0; i < 3000; ++i) ASSERT_EQ(widths[static_cast<std::size_t>(i)], i % 3 ? 100 + i : 612) << i;
  EXPECT_NE(all_text(d.text_page(2999)).find("Page text survives"), std::string::npos);
  for (int p : {3000, 3001}) EXPECT_EQ(d.page_bounds(p), (Rect{0, 0, 200, 300})) << p;
  EXPECT_NE(all_text(d.text_page(3000)).find("Page text survives"), std::string::npos);
  // Another handle walks the same tree; pages past the end are refused.
  Document other = d.another_handle();
  EXPECT_EQ(other.page_bounds(1501).width(), 1601);
  EXPECT_THROW(other.page_bounds(3002), PdfError);
  EXPECT_THROW(other.page_bounds(-1), PdfError);
}

// Tiling patterns whose cells would be stamped billions of times are left
// unpainted when the page is drawn; the rest of the page is drawn.
TEST(PdfLimits, TilesTooFineToStampAreLeftUnpainted) {
  for (const char* name : {"fine_tiles.pdf", "finest_tiles.pdf"}) {
    Document d = Document::open(hostile(name));
    const Pixmap p = d.render(0, 1);
    ASSERT_EQ(p.width, 612) << name;
    // The pattern would paint the whole page blue; a spot away from any text
    // stays white.
    const std::size_t at = (static_cast<std::size_t>(400) * 612 + 500) * 3;
    EXPECT_EQ(p.samples[at + 0], 255) << name;
    EXPECT_EQ(p.samples[at + 2], 255) << name;
  }
}

// The document's budget spans its pages, its handles and every reading of a
// page; once spent, every read of the document is refused by name.
TEST(PdfLimits, DocumentBudgetSpansHandlesAndReadings) {
  Document d = Document::open(hostile("nested_forms_6.pdf"));  // one page stopping at 200,000 characters
  d.set_limits({.max_chars = 500'000, .max_operations = 100'000'000});
  d.content(0, {});
  const auto first = d.work().chars;
  EXPECT_GE(first, 200'000u);
  Document other = d.another_handle();
  EXPECT_NO_THROW(other.text(0));
  EXPECT_EQ(d.work().chars, 2 * first);  // one budget for both handles
  for (int reading = 0; reading < 3; ++reading) {
    try {
      (reading == 2 ? other : d).content(0, {});
      ADD_FAILURE() << "reading " << reading << " passed the budget";
    } catch (const DocumentLimitError& e) {
      EXPECT_EQ(std::string(e.what()), hostile("nested_forms_6.pdf") +
                                           ": more than 500000 characters read in the document (every page and"
                                           " reading counted); the document is refused");
    }
  }
  EXPECT_THROW(d.render(0, 0.1), DocumentLimitError);

  Document drawn = Document::open(fixture("structured.pdf"));
  drawn.set_limits({.max_chars = 100'000'000, .max_operations = 3});
  try {
    drawn.content(0, {});
    ADD_FAILURE() << "no limit of drawing operations";
  } catch (const DocumentLimitError& e) {
    EXPECT_NE(std::string(e.what()).find("more than 3 drawing operations read in the document"), std::string::npos);
  }
  // Not a PdfError: callers that drop an unreadable page stop the document.
  EXPECT_FALSE((std::is_base_of_v<PdfError, DocumentLimitError>));
}

// A page that draws nothing says so, so callers can pass it by for free.
TEST(PdfLimits, EmptyPagesCountNoOperations) {
  const Document::ContentRequest nothing{.text = false, .images = false, .line_art = false, .links = false};
  EXPECT_EQ(Document::open(hostile("blank_pages.pdf")).content(1, nothing).operations, 0u);
  EXPECT_GT(Document::open(fixture("structured.pdf")).content(0, nothing).operations, 0u);
}

// Pages handed out to several workers in runs come back in page order, each
// read exactly once, and equal to a read on one thread; an error on one page
// reaches the caller.
TEST(PdfPages, MapPagesReadsEachPageOnceInOrder) {
  const std::string book = std::string(NORVANE_FIXTURES_DIR) + "/pdfloader/book.pdf";
  Document d = Document::open(book);
  const int pages = d.page_count();
  ASSERT_GE(pages, 24);  // several runs per worker below
  auto text_of = [](Document& doc, int p) { return std::make_pair(p, all_text(doc.text_page(p))); };
  const auto alone = map_pages(d, pages, 1, text_of);
  for (pool::WorkerCount workers : {2, 3, 8}) {
    std::vector<std::atomic<int>> calls(static_cast<std::size_t>(pages));
    auto shared = map_pages(d, pages, workers, [&](Document& doc, int p) {
      calls[static_cast<std::size_t>(p)].fetch_add(1);
      return text_of(doc, p);
    });
    EXPECT_EQ(shared, alone) << workers << " workers";
    for (int p = 0; p < pages; ++p) EXPECT_EQ(calls[static_cast<std::size_t>(p)].load(), 1) << "page " << p;
  }
  EXPECT_THROW(map_pages(d, pages, 3,
                         [&](Document& doc, int p) {
                           if (p == pages - 2) throw PdfError("page failed");
                           return doc.page_bounds(p);
                         }),
               PdfError);
}

// A picture drawn 200 times is held and decoded once: every draw shares the
// first one's stored bytes and PNG.
TEST(PdfLimits, PictureDrawnManyTimesIsDecodedOnce) {
  Document d = Document::open(hostile("repeated_picture.pdf"));
  Document::Content c = d.content(0, kEverything);
  ASSERT_EQ(c.images.size(), 200u);
  for (const Image& img : c.images) {
    EXPECT_EQ(img.data, c.images[0].data);
    EXPECT_EQ(img.png, c.images[0].png);
  }
  ASSERT_TRUE(c.images[0].png);
  EXPECT_EQ(c.images[0].width, 4000);
  EXPECT_NE(c.images[0].bbox, c.images[1].bbox);

  Document::ContentRequest few{.decode_images = false};
  few.limits.max_pictures = 10;
  Document::Content capped = d.content(0, few);
  EXPECT_EQ(capped.images.size(), 10u);
  EXPECT_TRUE(mentions(capped.warnings, "more than 10 pictures; 190 left out"));
}

TEST(PdfOpen, NonRegularFilesRefusedBeforeOpening) {
  char dir[] = "/tmp/pdf-test-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string fifo = std::string(dir) + "/x.pdf";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, std::string(dir)}) {
    try {
      Document::open(path);
      ADD_FAILURE() << path;
    } catch (const PdfError& e) {
      EXPECT_NE(std::string(e.what()).find(path + ": cannot open: is a"), std::string::npos) << e.what();
    }
  }
  ::unlink(fifo.c_str());
  ::rmdir(dir);
}

// A file of `pages` pages, each with a picture of noise (stored as it is,
// so the file is larger than one chunk of reading) and a line of text.
std::string write_noisy_file(const std::string& path, int pages) {
  Document out = Document::create();
  unsigned seed = 1;
  for (int p = 0; p < pages; ++p) {
    const int page = out.add_page(300, 300);
    Pixmap noise{.width = 200, .height = 200, .channels = 3, .samples = std::vector<unsigned char>(200 * 200 * 3)};
    for (unsigned char& v : noise.samples) v = static_cast<unsigned char>((seed = seed * 1103515245 + 12345) >> 16);
    out.draw_image(page, {20, 60, 280, 280}, noise);
    out.draw_text(page, {20, 40}, "Page " + std::to_string(p + 1) + " of the noisy file", StandardFont::kHelvetica, 12);
  }
  out.save(path);
  return path;
}

struct PageReading {
  std::string text;
  std::vector<unsigned char> pixels;
  std::vector<Bytes> pictures;
  bool operator==(const PageReading&) const = default;
};

PageReading read_page(const Document& d, int page) {
  PageReading r{d.text(page), d.render(page, 0.5).samples, {}};
  for (const Image& i : d.images(page)) r.pictures.push_back(*i.data);
  return r;
}

// A file opened by its path is read from disk as pages need it: every page,
// on every handle and after the cache is let go, reads as the same bytes
// opened from memory do, across the file's chunks of reading.
TEST(PdfOpen, FileOpenedByPathReadsAsItsBytes) {
  char dir[] = "/tmp/pdf-test-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string noisy = write_noisy_file(std::string(dir) + "/noisy.pdf", 4);
  ASSERT_GT(read_file(noisy).size(), 4u * 100'000);
  for (const std::string& path : {noisy, fixture("picture_links.pdf"), fixture("structured.pdf")}) {
    const Document memory = Document::open_bytes(read_file(path), "pdf", path);
    Document disk = Document::open(path);
    const Document handle = disk.another_handle();
    ASSERT_EQ(disk.page_count(), memory.page_count()) << path;
    EXPECT_EQ(disk.work().chars, 0u) << path;
    // Backwards, so that each page's objects lie behind the last ones read.
    for (int p = memory.page_count() - 1; p >= 0; --p) {
      const PageReading want = read_page(memory, p);
      EXPECT_TRUE(read_page(disk, p) == want) << path << " page " << p;
      EXPECT_TRUE(read_page(handle, p) == want) << path << " page " << p;
      disk.release_cache();
      EXPECT_TRUE(read_page(disk, p) == want) << path << " page " << p;
    }
  }
  ::unlink(noisy.c_str());
  ::rmdir(dir);
}

// A file cut short or overwritten while open is read as it then stands:
// what is damaged is refused with PdfError, never a crash, on the open
// handle and on another one made afterwards.
TEST(PdfOpen, FileChangedWhileOpenReadsOrFailsByName) {
  char dir[] = "/tmp/pdf-test-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/noisy.pdf";
  const struct Case {
    const char* name;
    std::function<void(const std::string&, std::size_t)> change;
  } cases[] = {
      {"cut to half", [](const std::string& f, std::size_t size) { ASSERT_EQ(::truncate(f.c_str(), size / 2), 0); }},
      {"cut to nothing", [](const std::string& f, std::size_t) { ASSERT_EQ(::truncate(f.c_str(), 0), 0); }},
      {"middle overwritten",
       [](const std::string& f, std::size_t size) {
         std::fstream out(f, std::ios::binary | std::ios::in | std::ios::out);
         out.seekp(static_cast<std::streamoff>(size / 4));
         out << std::string(size / 2, '#');
       }},
  };
  for (const Case& c : cases) {
    write_noisy_file(path, 4);
    const std::size_t size = read_file(path).size();
    Document d = Document::open(path);
    const int pages = d.page_count();
    c.change(path, size);
    d.release_cache();
    int failed = 0;
    std::optional<Document> other;
    try {
      other.emplace(d.another_handle());
    } catch (const PdfError&) {
      ++failed;
    }
    for (int p = 0; p < pages; ++p)
      for (const Document* h : {&d, other ? &*other : &d}) try {
          read_page(*h, p);
        } catch (const PdfError& e) {
          ++failed;
          EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << c.name << ": " << e.what();
        }
    // Half of every picture's bytes, at least, is gone or changed.
    EXPECT_GT(failed, 0) << c.name;
  }
  ::unlink(path.c_str());
  ::rmdir(dir);
}

}  // namespace
}  // namespace platform::pdf
