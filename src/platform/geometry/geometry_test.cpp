/*
 * Checks the geometry wrapper on the shapes page layout needs: boxes, areas with tables cut out,
 * and boxes flattened to segments or points. Most cases ask whether a part lies within an area,
 * with attention to borders, where containment and intersection part ways. The rest cover prepared
 * areas, error messages and reading one area from several threads.
 */
#include "platform/geometry/geometry.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace geo = platform::geometry;
using geo::Geometry;

TEST(Geometry, BoxesBoundsAndArea) {
  auto r = Geometry::box(100, 122, 200, 142);
  EXPECT_EQ(r.type(), "Polygon");
  EXPECT_EQ(r.bounds(), (geo::Bounds{100, 122, 200, 142}));
  // 100 wide by 20 high.
  EXPECT_DOUBLE_EQ(r.area(), 2000);
  EXPECT_FALSE(r.is_empty());
  // Corners given the wrong way round are put in order.
  EXPECT_EQ(Geometry::box(200, 142, 100, 122).bounds(), r.bounds());
  Geometry copy = r;
  EXPECT_EQ(copy.wkt(), r.wkt());
  Geometry moved = std::move(copy);
  EXPECT_DOUBLE_EQ(moved.area(), 2000);
}

TEST(Geometry, WithinIsContainmentNotOverlap) {
  auto area = Geometry::box(0, 0, 100, 100);
  // The two flags differ where a box meets the area without lying inside it. The box touching from
  // outside shares only the line x = 100, which is enough to intersect but not to be within; an
  // equal box counts as within.
  struct Case {
    const char* what;
    Geometry g;
    bool within;
    bool intersects;
  } cases[] = {
      {"inside", Geometry::box(10, 10, 20, 20), true, true},
      {"sharing an edge from inside", Geometry::box(0, 10, 20, 20), true, true},
      {"equal", Geometry::box(0, 0, 100, 100), true, true},
      {"overlapping", Geometry::box(90, 90, 110, 110), false, true},
      {"touching from outside", Geometry::box(100, 0, 120, 10), false, true},
      {"outside", Geometry::box(200, 200, 210, 210), false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.g.within(area), c.within) << c.what;
    // The same expected value as above, since contains is within with the operands exchanged.
    EXPECT_EQ(area.contains(c.g), c.within) << c.what;
    EXPECT_EQ(c.g.intersects(area), c.intersects) << c.what;
  }
  EXPECT_FALSE(Geometry::box(1, 1, 2, 2).within(Geometry::empty()));
}

TEST(Geometry, ValidAreaShrinksAsTablesAreCut) {
  // A page with two tables cut out: elements in what is left are within it,
  // elements in or across a table are not.
  auto page = Geometry::box(0, 0, 595, 842);
  // The tables cover 25000 and 37500 and share a 50 by 50 corner, so the union's area is 60000 and
  // the page keeps 500990 - 60000 = 440990.
  auto tables = geo::unary_union({Geometry::box(50, 100, 300, 200), Geometry::box(250, 150, 500, 300)});
  EXPECT_EQ(tables.type(), "Polygon");  // the two overlap, so one piece
  EXPECT_EQ(tables.bounds(), (geo::Bounds{50, 100, 500, 300}));
  auto valid = page.difference(tables);
  EXPECT_DOUBLE_EQ(valid.area(), 595.0 * 842 - tables.area());
  EXPECT_TRUE(Geometry::box(50, 400, 300, 420).within(valid));
  EXPECT_FALSE(Geometry::box(60, 110, 100, 120).within(valid));
  // Starts outside the first table and runs over its corner at (50, 100), so part of it lies in
  // the cut.
  EXPECT_FALSE(Geometry::box(40, 90, 100, 120).within(valid));
  // Cutting one table out of itself leaves nothing in which anything lies.
  auto t = Geometry::box(50, 100, 300, 200);
  // The second box lies clear of `t`, so it has nothing to cut; the first removes all of it.
  auto nothing = t.difference(geo::unary_union({t, Geometry::box(400, 400, 410, 410)}));
  EXPECT_TRUE(nothing.is_empty());
  EXPECT_FALSE(Geometry::box(60, 110, 70, 120).within(nothing));
  EXPECT_THROW(nothing.bounds(), geo::GeometryError);

  auto apart = geo::unary_union({Geometry::box(0, 0, 1, 1), Geometry::box(5, 5, 6, 6)});
  EXPECT_EQ(apart.type(), "MultiPolygon");
  EXPECT_DOUBLE_EQ(apart.area(), 2);
  EXPECT_TRUE(geo::unary_union({}).is_empty());
}

// A prepared area gives Geometry::contains's answer for every kind of part:
// a page with a table cut from its middle and a picture cut from its edge,
// and a page split in two by a full-width table.
TEST(Geometry, PreparedAreaAnswersAsContains) {
  auto page = Geometry::box(0, 0, 595, 842);
  // The first box lies wholly inside the page and leaves a hole; the second reaches the page's
  // edge and leaves a notch.
  auto holed = page.difference(
      geo::unary_union({Geometry::box(50, 100, 300, 200), Geometry::box(400, 0, 595, 150)}));
  // The cut spans the full width, leaving two bands, y from 0 to 400 and from 500 to 842.
  auto split = page.difference(Geometry::box(0, 400, 595, 500));
  ASSERT_EQ(split.type(), "MultiPolygon");
  struct Case {
    const char* what;
    Geometry g;
    // Some parts have every corner in the area and still do not belong: the box round the table
    // encloses the hole, and the one from y = 300 to 600 spans the gap between the bands. The
    // segment at y = 200 lies only on the hole's border, so `holed` does not contain it, while in
    // `split` it runs through the upper band's interior.
    bool in_holed, in_split;
  } cases[] = {
      {"clear of both cuts", Geometry::box(50, 600, 300, 620), true, true},
      {"against the table from outside", Geometry::box(50, 200, 300, 220), true, true},
      {"inside the table", Geometry::box(60, 110, 100, 120), false, true},
      {"across the table's edge", Geometry::box(40, 90, 100, 120), false, true},
      {"round the table", Geometry::box(40, 90, 310, 210), false, true},
      {"in the notch beside the picture", Geometry::box(300, 10, 400, 20), true, true},
      {"across the split", Geometry::box(10, 390, 20, 410), true, false},
      {"from one half to the other", Geometry::box(10, 300, 20, 600), true, false},
      {"the whole page", Geometry::box(0, 0, 595, 842), false, false},
      {"outside the page", Geometry::box(600, 10, 610, 20), false, false},
      {"a segment inside", Geometry::box(10, 600, 10, 700), true, true},
      {"a segment along the table's edge", Geometry::box(60, 200, 100, 200), false, true},
      {"a point inside", Geometry::box(10, 10, 10, 10), true, true},
      {"a point on the page's edge", Geometry::box(0, 10, 0, 10), false, false},
  };
  // Declared after the areas they refer to, so they are destroyed first.
  geo::PreparedArea prepared_holed(holed), prepared_split(split);
  for (const auto& c : cases) {
    EXPECT_EQ(holed.contains(c.g), c.in_holed) << c.what;
    EXPECT_EQ(prepared_holed.contains(c.g), c.in_holed) << c.what;
    EXPECT_EQ(split.contains(c.g), c.in_split) << c.what;
    EXPECT_EQ(prepared_split.contains(c.g), c.in_split) << c.what;
  }
}

TEST(Geometry, PointsOnTheBorderAreNotContained) {
  auto r = Geometry::box(10, 10, 20, 20);
  EXPECT_TRUE(r.contains(Geometry::point(15, 15)));
  EXPECT_FALSE(r.contains(Geometry::point(10, 15)));
  EXPECT_FALSE(r.contains(Geometry::point(25, 15)));
  // The point refused by contains above: a border point belongs to the area but not to its
  // interior.
  EXPECT_TRUE(r.intersects(Geometry::point(10, 15)));
}

TEST(Geometry, ZeroAreaRectanglesAreSegmentsOrPoints) {
  auto page = Geometry::box(0, 0, 100, 100);
  auto flat = Geometry::box(10, 50, 60, 50);
  auto thin = Geometry::box(30, 10, 30, 40);
  auto dot = Geometry::box(5, 5, 5, 5);
  EXPECT_EQ(flat.type(), "LineString");
  EXPECT_EQ(thin.type(), "LineString");
  EXPECT_EQ(dot.type(), "Point");
  // Each shape has no area yet is not empty, and cutting it out leaves the page's 100 by 100 =
  // 10000 unchanged.
  for (const auto* g : {&flat, &thin, &dot}) {
    EXPECT_DOUBLE_EQ(g->area(), 0);
    EXPECT_FALSE(g->is_empty());
    EXPECT_TRUE(g->within(page)) << g->wkt();
    EXPECT_DOUBLE_EQ(page.difference(*g).area(), 10000) << g->wkt();
    EXPECT_FALSE(g->contains(Geometry::box(1, 1, 2, 2)));
  }
  EXPECT_EQ(flat.bounds(), (geo::Bounds{10, 50, 60, 50}));
  EXPECT_FALSE(Geometry::box(100, 10, 100, 20).within(page));  // on the border only
  // One segment lies inside the page and the other far outside; neither adds to the 10000.
  EXPECT_DOUBLE_EQ(geo::unary_union({page, flat, Geometry::box(200, 200, 200, 300)}).area(), 10000);
}

TEST(Geometry, BadCoordinatesAreNamedErrors) {
  try {
    // The message must show all four arguments as given, so a log line tells which one was bad.
    // ADD_FAILURE is reached only if nothing is thrown.
    Geometry::box(0, 0, NAN, 10);
    ADD_FAILURE();
  } catch (const geo::GeometryError& e) {
    EXPECT_NE(std::string(e.what()).find("box(0, 0, nan, 10)"), std::string::npos) << e.what();
  }
  EXPECT_THROW(Geometry::point(INFINITY, 0), geo::GeometryError);
}

TEST(Geometry, UsableAcrossThreads) {
  // One area with a hole, read by all four threads at once without a lock.
  auto area = Geometry::box(0, 0, 100, 100).difference(Geometry::box(40, 40, 60, 60));
  std::vector<std::thread> threads;
  // Sized before the threads start and never resized, so each thread writes only its own element.
  // The counts are checked after the joins, in the main thread.
  std::vector<int> ok(4, 0);
  // `t` is captured by value because the loop goes on changing it; the rest is captured by
  // reference and outlives the threads, which are joined below.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        // x runs from 0 to at most 34 and y from 0 to 5, clear of the hole that starts at 40, so
        // each of the 200 rounds must count.
        auto g = Geometry::box(i % 30, 0, i % 30 + 5, 5);
        ok[t] += g.within(area);
      }
    });
  for (auto& t : threads) t.join();
  for (int n : ok) EXPECT_EQ(n, 200);
}
