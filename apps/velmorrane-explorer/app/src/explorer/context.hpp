// The explorer's application context: who it is, how the shell is set up for
// it, and which calls its pages may make. Built from constants only, once, on
// the start-up's context thread.
#pragma once

#include <string_view>

#include "velmorrane/base/result.hpp"
#include "velmorrane/shell/app.hpp"

namespace velmorrane::explorer {

inline constexpr std::string_view BUNDLE_IDENTIFIER = "app.velmorrane.explorer";
inline constexpr std::string_view VERSION_TEXT = "0.1.0";

// The record the shell runs with, and what the explorer tells about itself.
struct ApplicationContext {
  // With the package information and the bundle icons.
  shell::AppContext shell;
};

// Generated at build time: the placeholder page folder, Brotli-compressed, and
// the installer's 32 by 32 icon as RGBA pixels.
shell::EmbeddedFileTable embedded_page_files();
shell::RgbaImage default_window_icon();

// Takes the embedded page table and the default window icon, both fixed when
// the program is built.
Result<ApplicationContext> application_context_builder(shell::EmbeddedFileTable files,
                                                       shell::RgbaImage default_icon);

}  // namespace velmorrane::explorer
