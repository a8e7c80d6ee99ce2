// The geometry_geos backend module: hands the geometry layer the GEOS
// functions it calls (geos_ops.hpp).
#include "platform/geometry/geos_ops.hpp"

extern "C" __attribute__((visibility("default"))) const platform::geometry::detail::GeosOps*
norvane_geometry_geos_v1() {
  static const platform::geometry::detail::GeosOps table{
      .size = sizeof(platform::geometry::detail::GeosOps),
#define NORVANE_GEOS_FILL(name) .name = &::name,
      NORVANE_GEOS_FUNCTIONS(NORVANE_GEOS_FILL)
#undef NORVANE_GEOS_FILL
  };
  return &table;
}
