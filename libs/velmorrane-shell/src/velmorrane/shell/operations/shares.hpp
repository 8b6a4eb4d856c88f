// How the pages share a bounded total (native objects, image bytes, bytes of
// events on their way). Every page has a share of its own; a window the
// program opened keeps its page's whole share for itself, so the pages of
// pop-up windows together hold at most the total less those shares and can
// never crowd the program's own windows out.
#pragma once

#include <cstddef>
#include <string>

#include "velmorrane/shell/window_records.hpp"

namespace velmorrane::shell {

struct ShareBound {
  std::size_t per_page = 0;
  std::size_t total = 0;  // over every page
};

// What is held now, before a page takes more.
struct Held {
  std::size_t page = 0;    // by the page that takes more
  std::size_t popups = 0;  // by the pages of every pop-up window
  std::size_t all = 0;     // by every page
};

// The bound a page would pass by taking more, if any.
enum class Past { Nothing, Page, All, Popups };

// What the pages of pop-up windows may hold together under `bound`: the total
// less the share of each window the program opened.
std::size_t popup_room(const ShareBound& bound, const WindowRecords& windows);
// Which bound the page of window `label` would pass by taking `more`.
Past would_pass(const ShareBound& bound, const WindowRecords& windows, const std::string& label,
                const Held& held, std::size_t more);

}  // namespace velmorrane::shell
