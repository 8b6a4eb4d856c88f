// Positions, sizes and monitors as the page operations answer them.
#pragma once

#include "velmorrane/base/json.hpp"
#include "velmorrane/shell/operations/native.hpp"

namespace velmorrane::shell {

inline Json point_json(const Point& p) { return {{"x", p.x}, {"y", p.y}}; }
inline Json extent_json(const Extent& e) { return {{"width", e.width}, {"height", e.height}}; }

// A monitor without a name keeps the member as null, so the reply has the same shape for each
// monitor. The bounds are spread over the top-level position and size, while the work area nests
// its own pair.
inline Json monitor_json(const MonitorInfo& m) {
  return {{"name", m.name ? Json(*m.name) : Json(nullptr)},
          {"position", point_json(m.bounds.position)},
          {"size", extent_json(m.bounds.size)},
          {"scale_factor", m.scale_factor},
          {"work_area",
           {{"position", point_json(m.work_area.position)}, {"size", extent_json(m.work_area.size)}}}};
}

}  // namespace velmorrane::shell
