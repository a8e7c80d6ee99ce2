// The seal finder on pages drawn here: stamps of each kind over print, and
// pages whose red or blue ink is no stamp.
#include <gtest/gtest.h>

#include "platform/image/image.hpp"
#include "platform/image/image_testing.hpp"

namespace img = platform::image;
using img::testing::PageDrawing;
using img::testing::SealDrawing;

namespace {

// Draws pages whose stamps are known and checks what find_seals reports for them. A PageDrawing
// describes the page, seal_page renders it and hands back the drawn seals with the image, and the
// finder's boxes are compared with those. The tests cover stamps that must be found, coloured ink
// that must not be, the order of the scores, and input too small, colourless or malformed.
SealDrawing seal(std::string shape, int cx, int cy, int w, int h, double angle, img::Colour rgb) {
  SealDrawing s;
  s.shape = std::move(shape);
  s.cx = cx;
  s.cy = cy;
  s.width = w;
  s.height = h;
  s.angle = angle;
  s.rgb = rgb;
  return s;
}

// Both lie inside the finder's hue ranges on OpenCV's halved scale: this red is at about 178, in
// the upper red range 160 to 179, and this blue at about 115, within 95 to 140.
constexpr img::Colour kRed{210, 30, 40}, kBlue{30, 60, 200};

}  // namespace

TEST(FindSeals, FindsEachKindOfStampWithItsColourAndShape) {
  struct Case {
    const char* name;
    SealDrawing seal;
    double noise;
    const char* colour;
    const char* shape;
  };
  // With no lettering or star the finder's content term can fall to its floor of 0.75, which
  // lowers the score but must not rule the ring out.
  SealDrawing bare = seal("round", 600, 500, 240, 240, 0, kRed);
  bare.lettering = bare.star = false;
  SealDrawing worn = seal("round", 500, 900, 300, 300, 10, {190, 50, 60});
  worn.wear = 0.2;
  const std::vector<Case> cases = {
      {"red ring with lettering and a star over print", seal("round", 800, 1200, 280, 280, 0, kRed), 0, "red", "round"},
      {"blue oval, turned", seal("oval", 600, 700, 320, 220, 25, kBlue), 0, "blue", "oval"},
      {"red square, turned", seal("square", 400, 400, 170, 170, 15, kRed), 0, "red", "square"},
      {"bare red ring", bare, 0, "red", "round"},
      {"worn stamp on a noisy scan", worn, 12, "red", "round"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageDrawing page;
    page.seals = {c.seal};
    page.noise = c.noise;
    const img::testing::DrawnPage drawn = img::testing::seal_page(page);
    const std::vector<img::Seal> found = img::find_seals(drawn.image.to_array());
    // An assertion rather than an expectation, because found[0] is read next and an empty result
    // must stop the case first.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_GE(img::testing::overlap(drawn.seals[0], found[0]), 0.8);
    EXPECT_EQ(found[0].colour, c.colour);
    EXPECT_EQ(found[0].shape, c.shape);
    EXPECT_GE(found[0].score, img::kSealMinScore);
    EXPECT_LE(found[0].score, 1.0);
  }
}

TEST(FindSeals, RedAndBlueInkThatIsNoStampIsLeftAlone) {
  struct Case {
    const char* name;
    PageDrawing page;
  };
  // The flags follow the order headings, table, photo, links, so a case that sets a single one
  // shows which kind of ink it tries.
  auto page = [](std::vector<std::string> headings, bool table, bool photo, bool links, double noise) {
    PageDrawing p;
    p.red_headings = std::move(headings);
    p.red_table = table;
    p.photo = photo;
    p.blue_links = links;
    p.noise = noise;
    return p;
  };
  const std::vector<Case> cases = {
      {"red headings", page({"OFFICIAL DOCUMENT", "No. 2024-07"}, false, false, false, 0)},
      {"short red heading", page({"OK"}, false, false, false, 0)},
      {"red-ruled tables, one of them square", page({}, true, false, false, 0)},
      {"photograph with a red disk and a red ring", page({}, false, true, false, 0)},
      {"blue links", page({}, false, false, true, 0)},
      {"all of it on a noisy scan", page({"NOTICE"}, true, true, true, 14)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<img::Seal> found = img::find_seals(img::testing::seal_page(c.page).image.to_array());
    // Each false find is reported with its place and score, so a failure shows what on the page
    // was taken for a stamp.
    for (const img::Seal& s : found) ADD_FAILURE() << s.shape << " " << s.colour << " seal at " << s.x0 << "," << s.y0 << " score " << s.score;
  }
}

TEST(FindSeals, ScoreIsAConfidenceNotAConstant) {
  // The same stamp, clean and then badly worn on a noisy page: both found,
  // the worn one with less confidence; two seals come best first.
  PageDrawing page;
  SealDrawing clean = seal("round", 350, 400, 280, 280, 0, kRed);
  SealDrawing worn = seal("round", 800, 1200, 280, 280, 0, {200, 80, 90});
  worn.wear = 0.3;
  // The worn stamp is listed first on purpose for the check: drawn.seals[0] is the worn one, yet
  // found[0] must match drawn.seals[1], so the order has to come from the scores.
  page.seals = {worn, clean};
  const img::testing::DrawnPage drawn = img::testing::seal_page(page);
  const std::vector<img::Seal> found = img::find_seals(drawn.image.to_array());
  ASSERT_EQ(found.size(), 2u);
  EXPECT_GE(img::testing::overlap(drawn.seals[1], found[0]), 0.8);
  EXPECT_GE(img::testing::overlap(drawn.seals[0], found[1]), 0.8);
  EXPECT_GT(found[0].score, found[1].score + 0.02);
}

TEST(FindSeals, PicturesWithoutColourOrRoom) {
  // An empty array, a grey one with no hue to read, and one below the finder's 16-pixel minimum
  // each give an empty list, not an error.
  EXPECT_TRUE(img::find_seals(img::PixelArray()).empty());
  EXPECT_TRUE(img::find_seals(img::PixelArray(400, 400, 1, 255)).empty());
  EXPECT_TRUE(img::find_seals(img::PixelArray(8, 8, 3, 255)).empty());
  img::PixelArray bad(4, 4, 3);
  // Five bytes cannot hold 4 x 4 x 3 = 48, so the shape check has to throw before pixels are read.
  bad.data.resize(5);
  EXPECT_THROW(img::find_seals(bad), img::ImageError);
  // A picture that is the stamp alone, with alpha, is one seal filling it.
  PageDrawing only;
  only.width = only.height = 300;
  only.body_text = false;
  only.seals = {seal("round", 150, 150, 260, 260, 0, kRed)};
  // The alpha channel sends the picture through the finder's four-channel branch.
  const img::Image rgba = img::testing::seal_page(only).image.convert("RGBA");
  EXPECT_EQ(img::find_seals(rgba.to_array()).size(), 1u);
}
