/*
 * Wraps GEOS geometries in owning C++ values and turns GEOS's error returns into GeometryError.
 * Each call goes through the function table from geos() and the calling thread's context from
 * ctx(). Results come back through checked() for pointers and predicate() for yes/no answers, and
 * both end in fail(), which adds the message the context's error handler stored. New geometries
 * enter through the constructor that takes a raw pointer, which fills their cached envelopes
 * before anyone else can see them.
 */
#include "platform/geometry/geometry.hpp"

#include <cmath>
#include <cstdio>
#include <utility>

#include "platform/backend/backend.hpp"
#include "platform/geometry/geos_ops.hpp"

namespace platform::geometry {

namespace {

const detail::GeosOps& geos() {
  return platform::backend::layer_table<detail::GeosOps, GeometryError>("geometry_geos", "norvane_geometry_geos_v1",
                                                                        "cannot work on page areas");
}

// One GEOS context per thread; its error handler keeps the last message so
// that a failed call can say why.
struct Context {
  // The error handler is given this object's address, so a Context must stay where it was built;
  // the thread_local in context() sees to that.
  GEOSContextHandle_t handle;
  std::string last_error;
  Context() : handle(geos().GEOS_init_r()) {
    geos().GEOSContext_setErrorMessageHandler_r(
        handle, [](const char* message, void* self) { static_cast<Context*>(self)->last_error = message; },
        this);
    // Notices are swallowed; only errors are kept.
    geos().GEOSContext_setNoticeMessageHandler_r(handle, [](const char*, void*) {}, nullptr);
  }
  ~Context() { geos().GEOS_finish_r(handle); }
};

Context& context() {
  thread_local Context ctx;
  return ctx;
}

GEOSContextHandle_t ctx() { return context().handle; }

[[noreturn]] void fail(const std::string& what) {
  // Takes the message and clears it, so a later failure that brings no message of its own does not
  // repeat this one. Without a reason the text ends at "failed".
  std::string reason = std::exchange(context().last_error, {});
  throw GeometryError("geometry " + what + " failed" + (reason.empty() ? "" : ": " + reason));
}

GEOSGeometry* checked(GEOSGeometry* g, const char* what) {
  if (!g) fail(what);
  return g;
}

// GEOS predicates answer 0 for false, 1 for true and 2 for an exception, so the result must not be
// used as a bool directly: 2 would read as true.
bool predicate(char result, const char* what) {
  if (result == 2) fail(what);
  return result == 1;
}

// Six significant digits at most, so 100 prints as "100" and NaN as "nan"; the longest result fits
// the buffer easily.
std::string number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

// GEOS computes a geometry's envelope, and each part's, on first use and
// caches it inside the geometry; done here, before anyone shares it, so
// concurrent reads stay reads.
void settle(GEOSContextHandle_t c, const GEOSGeometry* g) {
  // The value is thrown away; the call is made for the envelope it leaves cached. Rings and parts
  // below are borrowed from their parent, so nothing is destroyed here. A multipolygon is walked
  // part by part, and each part through its shell and holes.
  double ignored;
  geos().GEOSGeom_getXMin_r(c, g, &ignored);  // empty geometries have none; that is fine
  int type = geos().GEOSGeomTypeId_r(c, g);
  if (type == GEOS_POLYGON) {
    if (const GEOSGeometry* shell = geos().GEOSGetExteriorRing_r(c, g)) settle(c, shell);
    int holes = geos().GEOSGetNumInteriorRings_r(c, g);
    for (int i = 0; i < holes; ++i)
      if (const GEOSGeometry* ring = geos().GEOSGetInteriorRingN_r(c, g, i)) settle(c, ring);
  } else if (type == GEOS_MULTIPOINT || type == GEOS_MULTILINESTRING || type == GEOS_MULTIPOLYGON ||
             type == GEOS_GEOMETRYCOLLECTION) {
    int parts = geos().GEOSGetNumGeometries_r(c, g);
    for (int i = 0; i < parts; ++i)
      if (const GEOSGeometry* part = geos().GEOSGetGeometryN_r(c, g, i)) settle(c, part);
  }
}

}  // namespace

Geometry::Geometry(GEOSGeometry* g) : g_(g) { settle(ctx(), g_); }

Geometry::Geometry() : Geometry(checked(geos().GEOSGeom_createEmptyCollection_r(ctx(), GEOS_GEOMETRYCOLLECTION), "empty")) {}

Geometry::~Geometry() {
  // Null after a move. The context is that of the destroying thread, which need not be the one
  // that made the geometry.
  if (g_) geos().GEOSGeom_destroy_r(ctx(), g_);
}

Geometry::Geometry(const Geometry& other) : Geometry(checked(geos().GEOSGeom_clone_r(ctx(), other.g_), "copy")) {}

Geometry& Geometry::operator=(const Geometry& other) {
  if (this != &other) {
    // The clone is made before anything changes, so if it throws this object keeps its value.
    // After the swap the old geometry dies with `copy`.
    Geometry copy(other);
    std::swap(g_, copy.g_);
  }
  return *this;
}

// Leaves null in the source. The destructor and assignment to it allow for that; the other methods
// hand g_ straight to GEOS, so a moved-from object must be given a new value before it is used.
Geometry::Geometry(Geometry&& other) noexcept : g_(std::exchange(other.g_, nullptr)) {}

Geometry& Geometry::operator=(Geometry&& other) noexcept {
  if (this != &other) {
    if (g_) geos().GEOSGeom_destroy_r(ctx(), g_);
    g_ = std::exchange(other.g_, nullptr);
  }
  return *this;
}

Geometry Geometry::box(double minx, double miny, double maxx, double maxy) {
  // Must come before the ordering: NaN fails every comparison, so it would slip past the swaps and
  // both shape tests below and end up as a line string.
  if (!std::isfinite(minx) || !std::isfinite(miny) || !std::isfinite(maxx) || !std::isfinite(maxy))
    throw GeometryError("geometry box(" + number(minx) + ", " + number(miny) + ", " + number(maxx) +
                        ", " + number(maxy) + ") failed: a coordinate is not a finite number");
  if (minx > maxx) std::swap(minx, maxx);
  if (miny > maxy) std::swap(miny, maxy);
  auto c = ctx();
  // Both sides positive gives a rectangle, both zero a point, and one zero falls through to a
  // segment: (10, 50, 60, 50) becomes the line from (10, 50) to (60, 50).
  if (minx < maxx && miny < maxy)
    return Geometry(checked(geos().GEOSGeom_createRectangle_r(c, minx, miny, maxx, maxy), "box"));
  if (minx == maxx && miny == maxy)
    return Geometry(checked(geos().GEOSGeom_createPointFromXY_r(c, minx, miny), "box"));
  GEOSCoordSequence* seq = geos().GEOSCoordSeq_create_r(c, 2, 2);
  if (!seq) fail("box");
  geos().GEOSCoordSeq_setXY_r(c, seq, 0, minx, miny);
  geos().GEOSCoordSeq_setXY_r(c, seq, 1, maxx, maxy);
  return Geometry(checked(geos().GEOSGeom_createLineString_r(c, seq), "box"));  // takes the sequence
}

Geometry Geometry::point(double x, double y) {
  if (!std::isfinite(x) || !std::isfinite(y))
    throw GeometryError("geometry point(" + number(x) + ", " + number(y) +
                        ") failed: a coordinate is not a finite number");
  return Geometry(checked(geos().GEOSGeom_createPointFromXY_r(ctx(), x, y), "point"));
}

bool Geometry::is_empty() const { return predicate(geos().GEOSisEmpty_r(ctx(), g_), "is_empty"); }

double Geometry::area() const {
  double a = 0;
  // The return value is only a success flag, 0 for failure; the area arrives in `a`, so a
  // segment's area of 0 is not mistaken for an error.
  if (!geos().GEOSArea_r(ctx(), g_, &a)) fail("area");
  return a;
}

Bounds Geometry::bounds() const {
  if (is_empty()) throw GeometryError("geometry bounds failed: the geometry is empty");
  Bounds b{};
  auto c = ctx();
  if (!geos().GEOSGeom_getXMin_r(c, g_, &b.minx) || !geos().GEOSGeom_getYMin_r(c, g_, &b.miny) ||
      !geos().GEOSGeom_getXMax_r(c, g_, &b.maxx) || !geos().GEOSGeom_getYMax_r(c, g_, &b.maxy))
    fail("bounds");
  return b;
}

std::string Geometry::type() const {
  char* t = geos().GEOSGeomType_r(ctx(), g_);
  if (!t) fail("type");
  // GEOS allocated the string, so it is copied and then given back through GEOSFree_r rather than
  // free or delete.
  std::string out(t);
  geos().GEOSFree_r(ctx(), t);
  return out;
}

std::string Geometry::wkt() const {
  auto c = ctx();
  GEOSWKTWriter* w = geos().GEOSWKTWriter_create_r(c);
  if (!w) fail("wkt");
  geos().GEOSWKTWriter_setTrim_r(c, w, 1);
  char* text = geos().GEOSWKTWriter_write_r(c, w, g_);
  // The writer goes before the result is tested, so a failed write does not leak it.
  geos().GEOSWKTWriter_destroy_r(c, w);
  if (!text) fail("wkt");
  std::string out(text);
  geos().GEOSFree_r(c, text);
  return out;
}

Geometry Geometry::difference(const Geometry& other) const {
  return Geometry(checked(geos().GEOSDifference_r(ctx(), g_, other.g_), "difference"));
}

bool Geometry::within(const Geometry& other) const {
  return predicate(geos().GEOSWithin_r(ctx(), g_, other.g_), "within");
}

bool Geometry::contains(const Geometry& other) const {
  return predicate(geos().GEOSContains_r(ctx(), g_, other.g_), "contains");
}

PreparedArea::PreparedArea(const Geometry& area) : p_(geos().GEOSPrepare_r(ctx(), area.g_)) {
  // Throwing here means the destructor never runs, so it can count on p_ being set.
  if (!p_) fail("prepare");
}

PreparedArea::~PreparedArea() { geos().GEOSPreparedGeom_destroy_r(ctx(), p_); }

bool PreparedArea::contains(const Geometry& other) const {
  return predicate(geos().GEOSPreparedContains_r(ctx(), p_, other.g_), "contains");
}

bool Geometry::intersects(const Geometry& other) const {
  return predicate(geos().GEOSIntersects_r(ctx(), g_, other.g_), "intersects");
}

// Works on clones because a GEOS collection takes ownership of its members, while the caller's
// parts must stay intact.
Geometry unary_union(const std::vector<Geometry>& parts) {
  if (parts.empty()) return Geometry();
  auto c = ctx();
  std::vector<GEOSGeometry*> clones;
  // Room is reserved up front so that push_back cannot throw and lose a clone just made.
  clones.reserve(parts.size());
  for (const auto& p : parts) {
    GEOSGeometry* g = geos().GEOSGeom_clone_r(c, p.g_);
    if (!g) {
      for (auto* done : clones) geos().GEOSGeom_destroy_r(c, done);
      fail("union");
    }
    clones.push_back(g);
  }
  // The collection takes the clones; destroying it frees them all.
  GEOSGeometry* all = geos().GEOSGeom_createCollection_r(c, GEOS_GEOMETRYCOLLECTION, clones.data(),
                                                  static_cast<unsigned>(clones.size()));
  if (!all) {
    for (auto* g : clones) geos().GEOSGeom_destroy_r(c, g);
    fail("union");
  }
  GEOSGeometry* u = geos().GEOSUnaryUnion_r(c, all);
  // Destroyed before the result is checked, so a failed union leaks neither the collection nor its
  // clones.
  geos().GEOSGeom_destroy_r(c, all);
  return Geometry(checked(u, "union"));
}

}  // namespace platform::geometry
