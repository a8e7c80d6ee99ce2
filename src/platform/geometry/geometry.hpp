// Plane geometry for page areas, on the GEOS reentrant C API: axis-parallel
// rectangles and points, the union of many, the difference of two, and the
// OGC predicates within / contains / intersects.
//
// Rectangles are made from (minx, miny, maxx, maxy); swapped corners are put
// in order. Zero-area rule: a rectangle with one side of length zero is the
// line segment it collapses to, and one with both sides zero is a point.
// Such a degenerate rectangle still lies within an area that holds it
// (interiors of a segment or a point meet the area's interior), contains
// nothing of positive area, cuts nothing out of an area (difference leaves the
// area as it was) and adds no area to a union. A point on an area's border is
// not contained in it.
//
// Ownership: each Geometry owns one GEOS geometry; copies are deep. Threads:
// every thread uses its own GEOS context, made on first use; a Geometry may
// move between threads and may be read by several at once. Errors:
// GeometryError with the operation and GEOS's reason (non-finite coordinates,
// operations GEOS refuses).
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/error/error.hpp"

struct GEOSGeom_t;
struct GEOSPrepGeom_t;

namespace platform::geometry {

class GeometryError : public platform::error::Error {
 public:
  using platform::error::Error::Error;
};

struct Bounds {
  double minx, miny, maxx, maxy;
  bool operator==(const Bounds&) const = default;
};

class Geometry {
 public:
  // The empty geometry (an empty collection).
  Geometry();
  ~Geometry();
  Geometry(const Geometry& other);
  Geometry& operator=(const Geometry& other);
  Geometry(Geometry&& other) noexcept;
  Geometry& operator=(Geometry&& other) noexcept;

  static Geometry empty() { return Geometry(); }
  static Geometry box(double minx, double miny, double maxx, double maxy);
  static Geometry point(double x, double y);

  bool is_empty() const;
  double area() const;
  // Throws GeometryError for an empty geometry, which has no bounds.
  Bounds bounds() const;
  // "Polygon", "MultiPolygon", "LineString", "Point", "GeometryCollection", ...
  std::string type() const;
  // Well-known text, trimmed ("POLYGON ((0 0, ...))"), for logs and tests.
  std::string wkt() const;

  Geometry difference(const Geometry& other) const;
  // No point of this lies outside `other`, and their interiors meet.
  bool within(const Geometry& other) const;
  // other.within(*this).
  bool contains(const Geometry& other) const;
  bool intersects(const Geometry& other) const;

 private:
  // Takes ownership; fills GEOS's lazily cached envelopes now, so that
  // later reads from several threads write nothing.
  explicit Geometry(GEOSGeom_t* g);
  friend Geometry unary_union(const std::vector<Geometry>& parts);
  friend class PreparedArea;
  GEOSGeom_t* g_;
};

// An area indexed once for many containment tests against it: contains()
// answers as Geometry::contains does, without rebuilding the area's edges for
// every test. Refers to `area`, which must outlive it; used on the thread
// that made it.
class PreparedArea {
 public:
  explicit PreparedArea(const Geometry& area);
  ~PreparedArea();
  PreparedArea(const PreparedArea&) = delete;
  PreparedArea& operator=(const PreparedArea&) = delete;

  bool contains(const Geometry& other) const;

 private:
  const GEOSPrepGeom_t* p_;
};

// The union of all parts (the empty geometry for none).
Geometry unary_union(const std::vector<Geometry>& parts);

}  // namespace platform::geometry
