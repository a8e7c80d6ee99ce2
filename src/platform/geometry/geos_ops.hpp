// Private to the geometry layer: the GEOS functions it calls, as the table
// the backend module geometry_geos returns. GEOS and the C++ runtime it
// brings are mapped only when the first geometry is made, not at start.
#pragma once

#define GEOS_USE_ONLY_R_API
#include <geos_c.h>

#include <cstddef>

// Each GEOS function the layer calls, once, so the table and its filling
// cannot drift apart.
#define NORVANE_GEOS_FUNCTIONS(X)                                                                \
  X(GEOS_init_r) X(GEOS_finish_r) X(GEOSContext_setErrorMessageHandler_r)                       \
  X(GEOSContext_setNoticeMessageHandler_r) X(GEOSFree_r) X(GEOSGeom_destroy_r)                   \
  X(GEOSGeom_clone_r) X(GEOSGeom_createEmptyCollection_r) X(GEOSGeom_createRectangle_r)          \
  X(GEOSGeom_createPointFromXY_r) X(GEOSGeom_createLineString_r) X(GEOSGeom_createCollection_r) \
  X(GEOSCoordSeq_create_r) X(GEOSCoordSeq_setXY_r) X(GEOSGeomTypeId_r) X(GEOSGeomType_r)         \
  X(GEOSGetExteriorRing_r) X(GEOSGetNumInteriorRings_r) X(GEOSGetInteriorRingN_r)                \
  X(GEOSGetNumGeometries_r) X(GEOSGetGeometryN_r) X(GEOSGeom_getXMin_r) X(GEOSGeom_getYMin_r)    \
  X(GEOSGeom_getXMax_r) X(GEOSGeom_getYMax_r) X(GEOSisEmpty_r) X(GEOSArea_r)                     \
  X(GEOSWKTWriter_create_r) X(GEOSWKTWriter_setTrim_r) X(GEOSWKTWriter_write_r)                  \
  X(GEOSWKTWriter_destroy_r) X(GEOSDifference_r) X(GEOSWithin_r) X(GEOSContains_r)              \
  X(GEOSIntersects_r) X(GEOSUnaryUnion_r) X(GEOSPrepare_r) X(GEOSPreparedGeom_destroy_r)           \
  X(GEOSPreparedContains_r)

namespace platform::geometry::detail {

struct GeosOps {
  // sizeof(GeosOps) of the build that made the module.
  std::size_t size = sizeof(GeosOps);
#define NORVANE_GEOS_MEMBER(name) decltype(&::name) name;
  NORVANE_GEOS_FUNCTIONS(NORVANE_GEOS_MEMBER)
#undef NORVANE_GEOS_MEMBER
};

}  // namespace platform::geometry::detail

// The module's entry point: its table, valid for the process's life.
extern "C" const platform::geometry::detail::GeosOps* norvane_geometry_geos_v1();
