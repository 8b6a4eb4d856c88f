// Device triangle commands: identities, storage settings, this Mac's manifest.
#include <exception>

#include "commands/command_bodies.hpp"
#include "triangle/android_setup.hpp"
#include "triangle/export_bundles.hpp"

namespace velmorrane::installer::commands {

Reply generate_identities(AppState& state, const std::vector<Device>& devices) {
  // Keys and secrets are made before the lock is taken; it is held only for
  // the swap.
  TriangleSetup setup = installer::generate_identities(devices);
  Json reply = Json::array();
  for (const auto& id : setup.identities) reply.push_back(device_identity_to_json(id));
  state.triangle.set(std::move(setup));
  return reply;
}

Reply get_storage_step_context(AppState& state) {
  return state.triangle.with([](const std::optional<TriangleSetup>& setup) -> Reply {
    if (!setup) return fail(std::string(NO_SETUP_MESSAGE));
    return storage_step_context_to_json(storage_step_context(*setup, local_hostname()));
  });
}

Reply set_triangle_node_storage(AppState& state, const std::vector<NodeStorageEntry>& entries) {
  // The lock is held for the whole walk so the identities an entry is checked
  // against cannot change under it.
  return state.triangle.with([&](std::optional<TriangleSetup>& setup) -> Reply {
    if (!setup) return fail(std::string(NO_SETUP_MESSAGE));
    if (auto stored = apply_node_storage(*setup, entries); !stored) return stored.take_error();
    return Json(nullptr);
  });
}

Reply get_triangle_manifest(AppState& state) {
  auto materials = local_install_materials(state.triangle.get());
  if (!materials) return materials.take_error();
  try {
    return Json(triangle::to_pretty_text(materials->manifest));
  } catch (const std::exception& e) {
    return fail(std::string("Failed to serialize manifest: ") + e.what());
  }
}

Reply export_bundles(AppState& state) {
  std::optional<TriangleSetup> setup = state.triangle.get();
  if (!setup) return fail(std::string(NO_SETUP_MESSAGE));
  if (auto written = export_bundles_to(std::string(EXPORT_ARCHIVE_NAME), *setup); !written)
    return written.take_error();
  return Json(std::string(EXPORT_DONE_MESSAGE));
}

Reply build_android_apk(AppState& state) {
  std::optional<TriangleSetup> setup = state.triangle.get();
  if (!setup) return fail(std::string(NO_SETUP_MESSAGE));
  auto built = installer::build_android_apk(*setup);
  if (!built) return built.take_error();
  return Json(std::move(*built));
}

}  // namespace velmorrane::installer::commands
