// The page that tells the user why the edge cannot be opened, carried whole
// in a data: address so nothing is written to disk.
#pragma once

#include <string>
#include <string_view>

namespace velmorrane::explorer {

// The page: fixed head, the message with "&", "<" and ">" as entities as the first paragraph, the
// advice to run the installer.
std::string error_page_html(std::string_view message);

// "data:text/html;charset=utf-8," followed by the page, every byte but ASCII
// letters, digits and "*-._" as %XX (upper case).
std::string error_page_url(std::string_view message);

}  // namespace velmorrane::explorer
