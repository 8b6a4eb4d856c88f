// What the engine is told about the machine once, at start-up: where the
// system's fixed paths are and how long an installation waits for the
// services it starts. The program runs with the defaults; the test tool
// builds one from its command line. Nothing in the engine changes it later.
#pragma once

#include <cstdint>

#include "self_hosted/health.hpp"
#include "self_hosted/platform.hpp"

namespace velmorrane::self_hosted {

struct ReadinessLimits {
  std::uint64_t postgres_seconds = POSTGRES_WAIT_SECONDS;
  std::uint64_t edge_seconds = EDGE_HEALTH_WAIT_SECONDS;
};

struct EngineEnvironment {
  SystemPaths paths;
  ReadinessLimits readiness;
};

}  // namespace velmorrane::self_hosted
