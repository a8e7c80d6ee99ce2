/*
 * Pins the colour draws to fixed numbers and checks the similarity limit, the palette choice and
 * the rectangle arithmetic. The fixed numbers guard the whole generator, from seeding to the final
 * scaling, so a change there shows up here first. The other tests compare results with each other
 * or with values worked out by hand.
 */
#include "community/document_loaders/norvane_pdf_loader/norvane_pdf_loader_colors.hpp"

#include <algorithm>
#include <limits>

#include <gtest/gtest.h>

namespace npl = community::document_loaders::norvane_pdf_loader;

TEST(PdfLoaderColors, SeededDrawsFollowTheReferenceGenerator) {
  // Reference values of MT19937 seeded by array with the seed's 32-bit words.
  EXPECT_DOUBLE_EQ(npl::map_to_random(3, 4), 0.32383276483316237);
  // Only the sum of the two arguments seeds the generator.
  EXPECT_DOUBLE_EQ(npl::map_to_random(4, 3), npl::map_to_random(7, 0));
  // This seed exceeds 32 bits and so covers a key of two words.
  EXPECT_DOUBLE_EQ(npl::map_to_random((1LL << 40) + 5, 0), 0.5043802970418443);
  EXPECT_DOUBLE_EQ(npl::map_to_random(-3, 0), 0.23796462709189137);
  EXPECT_EQ(npl::random_color(123), (npl::Color{26, 137, 44}));
  EXPECT_EQ(npl::random_color(0), (npl::Color{197, 215, 20}));
}

TEST(PdfLoaderColors, CellColourDependsOnTheIntegerPartOfTheCoordinateSum) {
  EXPECT_EQ(npl::random_color(npl::Rect{10, 20, 30, 63.2}), npl::random_color(123));
  // The sums 123.9 and 123.1 are both cut to 123.
  EXPECT_EQ(npl::random_color(npl::Rect{10, 20, 30, 63.9}), npl::random_color(npl::Rect{40, 40, 40, 3.1}));
  // A damaged box still gets a colour.
  EXPECT_EQ(npl::random_color(npl::Rect{0, 0, 0, std::numeric_limits<double>::quiet_NaN()}),
            npl::random_color(0));
}

TEST(PdfLoaderColors, Similarity) {
  // The distance is exactly 50 and the limit is strict; with 39 the squares add up to 2421, below
  // 2500.
  EXPECT_FALSE(npl::is_similar({0, 0, 0}, {30, 40, 0}));
  EXPECT_TRUE(npl::is_similar({0, 0, 0}, {30, 39, 0}));
  EXPECT_FALSE(npl::is_similar({5, 5, 5}, {5, 5, 5}, 0));
}

TEST(PdfLoaderColors, GetColorPicksPaletteColoursUnlikeTheLastOne) {
  const npl::Color palette[] = {{31, 119, 180}, {255, 127, 14}, {44, 160, 44},  {214, 39, 40},
                                {148, 103, 189}, {140, 86, 75}, {227, 119, 194}, {127, 127, 127},
                                {188, 189, 34},  {23, 190, 207}};
  // Every palette colour is more than 50 away from black, so no first draw is rejected.
  for (int value = 0; value < 40; ++value) {
    // From black the first draw is always taken.
    npl::Color first = npl::get_color(value, 0, {0, 0, 0});
    EXPECT_EQ(first, palette[static_cast<int>(10 * npl::map_to_random(value, 0))]);
    // Against that colour, the result is another palette colour.
    npl::Color next = npl::get_color(value, 0, first);
    // A colour is at distance 0 from itself, so the same palette entry is always drawn again.
    EXPECT_NE(next, first);
    EXPECT_NE(std::find(std::begin(palette), std::end(palette), next), std::end(palette));
  }
}

TEST(PdfLoaderColors, RectangleArithmetic) {
  EXPECT_EQ(npl::move_rect_up({10, 20, 30, 60}), (npl::Rect{10, 0, 30, 40}));
  EXPECT_EQ(npl::move_rect_up({0, 0, 5, 10}), (npl::Rect{0, -5, 5, 5}));
  // A rectangle without height has nothing to move by.
  EXPECT_EQ(npl::move_rect_up({1, 2, 3, 2}), (npl::Rect{1, 2, 3, 2}));
  npl::Rect s = npl::scale_rect({72, 0, 144, 36});
  EXPECT_DOUBLE_EQ(s[0], 100);
  EXPECT_DOUBLE_EQ(s[2], 200);
  EXPECT_DOUBLE_EQ(s[3], 50);
}
