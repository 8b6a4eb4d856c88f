/*
 * Derives an installation's paths from its root by joining names alone: nothing is looked up or
 * created, and a relative root gives relative paths. The Caddyfile's path builds on edge, which is
 * set first.
 */
#include "velmorrane/base/install_layout.hpp"

namespace velmorrane {

InstallLayout install_layout(const std::filesystem::path& install_root) {
  InstallLayout l;
  l.root = install_root;
  l.data_blocks = install_root / "data" / "blocks";
  l.logs = install_root / "logs";
  l.edge = install_root / "edge";
  l.caddyfile = l.edge / "Caddyfile";
  l.web = install_root / "web";
  l.bin = install_root / "bin";
  l.postgres = install_root / "postgres";
  l.triangle_manifest = install_root / TRIANGLE_MANIFEST_FILE_NAME;
  l.gateway_manifest = install_root / GATEWAY_MANIFEST_FILE_NAME;
  l.profile = install_root / PROFILE_FILE_NAME;
  return l;
}

}  // namespace velmorrane
