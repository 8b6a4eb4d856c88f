// Timing of one step over several runs, for the benchmark tools.
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

namespace velmorrane::bench {

// The seconds each of `runs` calls of `f` took, fastest first.
template <class F>
std::vector<double> timed(int runs, F&& f) {
  std::vector<double> seconds;
  for (int r = 0; r < runs; ++r) {
    const auto start = std::chrono::steady_clock::now();
    f();
    seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(seconds.begin(), seconds.end());
  return seconds;
}

}  // namespace velmorrane::bench
