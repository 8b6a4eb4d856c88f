// How the pages share a bounded total (native objects, image bytes, bytes of
// events on their way). Every page has a share of its own; a window the
// program opened keeps its page's whole share for itself, so the pages of
// pop-up windows together hold at most the total less those shares and can
// never crowd the program's own windows out.
#pragma once

#include <cstddef>
#include <set>
#include <string>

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

// The windows the program opened itself; every other window is a pop-up.
class ProgramWindows {
 public:
  static const ProgramWindows& none();

  void opened(const std::string& label, bool program);
  void closed(const std::string& label) { labels_.erase(label); }
  bool contains(const std::string& label) const { return labels_.contains(label); }

  // What the pages of pop-up windows may hold together under `bound`.
  std::size_t popup_room(const ShareBound& bound) const;
  // Which bound the page of window `label` would pass by taking `more`.
  Past would_pass(const ShareBound& bound, const std::string& label, const Held& held,
                  std::size_t more) const;

 private:
  std::set<std::string> labels_;
};

}  // namespace velmorrane::shell
