// The explorer's windows: the main window on the local edge, the error page
// in its place, and a pop-up window for every page's request for one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "velmorrane/shell/app.hpp"

namespace velmorrane::explorer {

inline constexpr double MAIN_WINDOW_WIDTH = 1200;
inline constexpr double MAIN_WINDOW_HEIGHT = 800;

// A window titled "Velmorrane", 1200 by 800, on `url` unchanged, whose page's
// requests for new windows become pop-ups.
shell::WindowConfig explorer_webview_builder(std::string label, std::string url);

// The next pop-up: labelled from CONTENT_WINDOW_COUNTER, titled from the
// address, placed as its page asked within limits, with the same handling of
// further pop-ups.
Result<shell::WindowConfig> open_popup_window(const std::string& url);

// Opens the error page for `message` in the window "main".
Status open_error_window(shell::Application& app, std::string_view message);

// The start-up hook's two roads for what the profile yielded: the main
// window on the edge URL (the web inspector too when `devtools` holds a byte),
// or the error page for the message; either way the window "main" ends up
// focused. Fails with the one message the start-up reports.
Status open_start_window(shell::Application& app, const Result<std::string>& edge_url,
                         const std::optional<std::string>& devtools);

// The start-up hook: open_start_window for this process's installer profile.
// `devtools` is VELMORRANE_DEVTOOLS (absent when unset).
Status setup_explorer_windows(shell::Application& app, const std::optional<std::string>& devtools);

}  // namespace velmorrane::explorer
