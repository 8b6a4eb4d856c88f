/*
 * Sets the state a fresh start has: no triangle yet, the default edge hostname, Bluesky as
 * provider and no custom URL.
 */
#include "app_state.hpp"

#include "self_hosted/local_hostname.hpp"

namespace velmorrane::installer {

AppState::AppState(self_hosted::EngineEnvironment engine_environment)
    : engine(std::move(engine_environment)),
      triangle(std::nullopt),
      edge_hostname(std::string(self_hosted::DEFAULT_EDGE_HOSTNAME)),
      pds_provider(self_hosted::PdsProvider::Bluesky),
      custom_pds_url(std::nullopt) {}

}  // namespace velmorrane::installer
