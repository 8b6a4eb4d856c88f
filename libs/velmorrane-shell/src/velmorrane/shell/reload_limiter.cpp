/*
 * Decides which windows load again after a web process ends, and gives up those that ended or were
 * charged too often. ended() notes each end, and settle() then judges the whole batch at once from
 * the state each window was in. Program windows load first; pop-ups wait in waiting_ until no
 * program window is loading, which loading() and closed() check again. A window given up stays so
 * until bring_back() or until it is opened anew.
 */
#include "velmorrane/shell/reload_limiter.hpp"

#include <algorithm>
#include <set>
#include <utility>

namespace velmorrane::shell {
namespace {

std::string join(const std::vector<std::string>& parts, const std::string& between) {
  std::string out;
  for (const auto& part : parts) out += (out.empty() ? "" : between) + part;
  return out;
}

std::string more_than(std::size_t limit, const char* within = "a minute") {
  return "more than " + std::to_string(limit) + " times within " + within;
}

}  // namespace

void ReloadLimiter::opened(const std::string& label, const std::string& url) {
  Window window;
  window.page = url;
  // A pop-up marks its program window, which settle() then does not charge for its own page. The
  // pop-up's record must be in records_ before this call, or the mark is not made.
  if (const auto* record = records_.find(label); record != nullptr && !record->program)
    if (auto root = windows_.find(record->root); root != windows_.end()) root->second.popups_seen = true;
  // Opening a label again replaces its old state, counts included.
  windows_[label] = std::move(window);
}

std::vector<ReloadLimiter::Load> ReloadLimiter::closed(const std::string& label) {
  // The closed window may be the last program window still loading, so waiting pop-ups may become
  // ready here.
  windows_.erase(label);
  return ready_popups();
}

void ReloadLimiter::committed(const std::string& label, const std::string& url) {
  auto found = windows_.find(label);
  if (found == windows_.end()) return;
  Window& window = found->second;
  window.shown = true;
  // A given-up window shows its notice; the page it comes back with stays.
  if (!program(label) && !window.given_up) window.page = url;
  // Once the program's page is there, only pop-ups not given up keep it from being charged; with
  // none left it answers for its ends again. Its page stays the one it was opened with.
  if (program(label)) window.popups_seen = has_live_popup(label);
}

std::vector<ReloadLimiter::Load> ReloadLimiter::loading(const std::string& label, bool loading) {
  auto found = windows_.find(label);
  if (found == windows_.end()) return {};
  found->second.loading = loading;
  return loading ? std::vector<Load>{} : ready_popups();
}

bool ReloadLimiter::ended(const std::string& label, const std::string& why, bool stopped_by_person) {
  auto found = windows_.find(label);
  if (found == windows_.end()) return false;
  Window& window = found->second;
  bool first = ended_.empty();
  // loading and shown are copied before being cleared below, because settle() judges the window by
  // its state when the process ended.
  ended_.push_back({.label = label,
                    .why = why,
                    .given_up = window.given_up,
                    .stopped_by_person = stopped_by_person,
                    .loading = window.loading,
                    .shown = window.shown});
  window.loading = false;
  window.shown = false;
  // True for the first end since the last settle(), so a caller can arrange one settle() for the
  // batch.
  return first;
}

ReloadLimiter::Outcome ReloadLimiter::settle(Clock::time_point now) {
  // Times are kept oldest first, so dropping from the front is enough; this needs now never to go
  // back.
  auto record = [now](Times& times, Clock::duration period) {
    while (!times.empty() && now - times.front() > period) times.pop_front();
    times.push_back(now);
  };
  auto within = [now](const Times& times, Clock::duration period) {
    return std::size_t(
        std::count_if(times.begin(), times.end(), [&](Clock::time_point t) { return now - t <= period; }));
  };
  auto live = [this](const Ended& e) { return !e.given_up && windows_.contains(e.label); };
  auto loading_where = [&](bool popups) {
    return std::any_of(ended_.begin(), ended_.end(), [&](const Ended& e) {
      return live(e) && e.loading && (!popups || !program(e.label));
    });
  };
  const bool popup_loading = loading_where(true);
  const bool any_loading = loading_where(false);

  // Each window is charged once per end, whether for its own page or for a
  // pop-up it opened.
  std::set<std::string> charged;
  for (const auto& e : ended_) {
    if (!live(e) || e.stopped_by_person) continue;
    const auto* ended_window = records_.find(e.label);
    const bool outside = ended_window != nullptr && ended_window->outside;
    // A program window is charged only with no pop-up seen: if any window was loading, it must
    // have been loading itself, else it must have been shown. A pop-up is spared only when it was
    // idle while another pop-up was loading and it is not marked outside. So when idle P and
    // loading Q, both pop-ups, end together, Q is charged and P is not, unless P is among Q's
    // openers.
    const bool charge = program(e.label)
                            ? !windows_.at(e.label).popups_seen && (any_loading ? e.loading : e.shown)
                            : !popup_loading || e.loading || outside;
    if (!charge) continue;
    charged.insert(e.label);
    if (ended_window != nullptr)
      charged.insert(ended_window->popup_openers.begin(), ended_window->popup_openers.end());
  }

  std::map<std::string, std::string> reasons;  // by label: why it is given up now
  bool flooded = false;                        // a program window has seen too many ends
  for (const auto& e : ended_) {
    if (!live(e) || e.stopped_by_person) continue;
    Window& window = windows_.at(e.label);
    record(window.ends, PERIOD);
    if (charged.contains(e.label)) record(window.charged, LONG_PERIOD);
    // Too many ends give up a pop-up but not a program window; that one only sets flooded, and the
    // pop-ups of this batch are given up in its place.
    if (window.ends.size() > END_LIMIT) {
      if (program(e.label))
        flooded = true;
      else
        reasons[e.label] = more_than(END_LIMIT);
    }
    if (reasons.contains(e.label)) continue;
    // The limit itself is still allowed: were it 3, the fourth charge within PERIOD would give the
    // window up.
    if (within(window.charged, PERIOD) > CHARGE_LIMIT)
      reasons[e.label] = more_than(CHARGE_LIMIT);
    else if (window.charged.size() > LONG_CHARGE_LIMIT)
      reasons[e.label] =
          more_than(LONG_CHARGE_LIMIT, (std::to_string(LONG_PERIOD.count()) + " minutes").c_str());
  }
  if (flooded)
    for (const auto& e : ended_)
      if (live(e) && !program(e.label) && !reasons.contains(e.label)) reasons[e.label] = more_than(END_LIMIT);

  Outcome out;
  std::vector<std::string> named;  // every window told of, in order
  std::vector<std::string> reloaded;
  std::vector<std::string> stopped;
  for (const auto& e : ended_) {
    auto found = windows_.find(e.label);
    if (found == windows_.end()) continue;
    Window& window = found->second;
    if (e.given_up) {
      // It said why already, in the window and to the program.
      out.notices_again.push_back(e.label);
      continue;
    }
    named.push_back(e.label);
    auto reason = reasons.find(e.label);
    if (reason == reasons.end()) {
      reloaded.push_back(e.label);
      // The program's windows first; pop-ups once those have loaded, so a
      // pop-up whose page ends the process again finds them shown and idle.
      if (program(e.label)) {
        // Set before ready_popups() runs below, so that the pop-ups are held back until this page
        // has loaded.
        window.loading = true;
        out.loads.push_back({e.label, window.page});
      } else {
        if (std::find(waiting_.begin(), waiting_.end(), e.label) == waiting_.end())
          waiting_.push_back(e.label);
      }
      continue;
    }
    window.given_up = true;
    out.given_up.push_back({e.label, reason->second});
    stopped.push_back("not loading " + e.label + " again: its web process ended " + reason->second);
  }
  const std::string why = ended_.empty() ? std::string() : ended_.front().why;
  ended_.clear();
  for (auto& load : ready_popups()) out.loads.push_back(std::move(load));
  if (named.empty()) return out;
  out.message = "the web process of " + join(named, ", ") + " ended (" + why + ")";
  if (stopped.empty())
    out.message += reloaded.size() == 1 ? "; loading its page again" : "; loading their pages again";
  else if (!reloaded.empty())
    out.message += "; loading " + join(reloaded, ", ") + " again";
  if (!stopped.empty()) out.message += "; " + join(stopped, "; ");
  return out;
}

// Clears the counts too, or the next end could give the window up at once. A pop-up's root is
// marked as in opened(), since the pop-up is live again.
std::optional<std::string> ReloadLimiter::bring_back(const std::string& label) {
  auto found = windows_.find(label);
  if (found == windows_.end() || !found->second.given_up) return std::nullopt;
  Window& window = found->second;
  window.given_up = false;
  window.shown = false;
  window.charged.clear();
  window.ends.clear();
  if (const auto* record = records_.find(label); record != nullptr && !record->program)
    if (auto root = windows_.find(record->root); root != windows_.end()) root->second.popups_seen = true;
  return window.page;
}

bool ReloadLimiter::shown(const std::string& label) const {
  auto found = windows_.find(label);
  return found != windows_.end() && found->second.shown;
}

bool ReloadLimiter::given_up(const std::string& label) const {
  auto found = windows_.find(label);
  return found != windows_.end() && found->second.given_up;
}

std::optional<std::string> ReloadLimiter::page(const std::string& label) const {
  auto found = windows_.find(label);
  if (found == windows_.end()) return std::nullopt;
  return found->second.page;
}

bool ReloadLimiter::has_live_popup(const std::string& root) const {
  return std::any_of(windows_.begin(), windows_.end(), [&](const auto& entry) {
    const auto* record = records_.find(entry.first);
    return record != nullptr && !record->program && record->root == root && !entry.second.given_up;
  });
}

std::vector<ReloadLimiter::Load> ReloadLimiter::ready_popups() {
  if (waiting_.empty()) return {};
  // One loading program window holds back every waiting pop-up, whichever program window it
  // belongs to.
  for (const auto& [label, window] : windows_)
    if (program(label) && window.loading) return {};
  std::vector<Load> loads;
  // The list is emptied first; pop-ups closed or given up while waiting are dropped, not kept for
  // later.
  for (const auto& label : std::exchange(waiting_, {})) {
    auto found = windows_.find(label);
    if (found == windows_.end() || found->second.given_up) continue;
    found->second.loading = true;
    loads.push_back({label, found->second.page});
  }
  return loads;
}

}  // namespace velmorrane::shell
