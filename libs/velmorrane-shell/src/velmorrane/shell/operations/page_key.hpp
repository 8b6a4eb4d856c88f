// Which page owns what a call creates. Today a page is its window's label and
// a number that changes on every committed main-frame navigation; this is the
// one place that knows how a call is mapped to its page. A key also carries
// the token of the document that made the call, as its web process named it:
// what is sent to the page goes to that document only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "velmorrane/shell/access.hpp"

namespace velmorrane::shell {

struct PageKey {
  std::string label;
  std::uint64_t generation = 0;
  // The calling document's token (CallSite::token); it names where a delivery
  // goes and takes no part in which page a key is.
  std::string document{};
  bool operator==(const PageKey& other) const {
    return label == other.label && generation == other.generation;
  }
};

class PageTracker {
 public:
  PageKey key_of(const CallSite& site) const {
    auto key = current(site.window_label);
    key.document = site.token;
    return key;
  }
  PageKey current(const std::string& label) const {
    auto found = generations_.find(label);
    return {.label = label, .generation = found == generations_.end() ? 0 : found->second, .document = {}};
  }
  bool is_current(const PageKey& page) const { return current(page.label) == page; }
  // The window shows a new document; what the old one owned is gone. Numbers
  // are never given twice, so a window opened later under a closed one's
  // label never reads as the old page.
  void committed(const std::string& label) { generations_[label] = ++last_; }
  void closed(const std::string& label) { generations_.erase(label); }
  std::size_t size() const { return generations_.size(); }

 private:
  std::map<std::string, std::uint64_t> generations_;
  std::uint64_t last_ = 0;
};

}  // namespace velmorrane::shell
