// The installer's application configuration: identity, window, embedded page
// and access rules, all fixed when the program is built.
#pragma once

#include "velmorrane/shell/app.hpp"

namespace velmorrane::installer {

inline constexpr const char* INSTALLER_PRODUCT_NAME = "Velmorrane Installer";
inline constexpr const char* INSTALLER_IDENTIFIER = "app.velmorrane.installer";
inline constexpr const char* INSTALLER_DEVELOPMENT_URL = "http://localhost:14200/";

// Sent with every embedded file: only our own origin, no plugins, no frames,
// no <base>.
inline constexpr const char* INSTALLER_CONTENT_SECURITY_POLICY =
    "default-src 'self'; object-src 'none'; frame-src 'none'; child-src 'none'; frame-ancestors 'none'; "
    "base-uri 'none'; form-action 'none'";

// The page folder, embedded at build time (generated source).
shell::EmbeddedFileTable installer_page_files();
// 32x32.png of the icon set as RGBA (generated source).
shell::RgbaImage installer_window_icon();

// The window "main" may call the 94 granted shell operations and every
// command of the program from the app-private origin; a development build
// also admits the development server's two loopback origins.
shell::AccessRules installer_access_rules(bool development);

}  // namespace velmorrane::installer
