// SPDX-License-Identifier: MIT
// A copy of a register cache's names and values, to compare the cache with after camera input.
#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

// A cache's names are the ones the library asks for: no camera input may add
// or drop one, and a failed one changes no value. The snapshot keeps its
// storage from one input to the next, so that taking it allocates nothing
// once it has grown.
template <typename Value> class Snapshot {
public:
  void take(const std::map<std::string, Value> &cache) {
    entries_.resize(cache.size());
    std::copy(cache.begin(), cache.end(), entries_.begin());
  }
  // Whether `cache` has the same names, and with `values` the same values too.
  bool matches(const std::map<std::string, Value> &cache, bool values) const {
    return std::equal(cache.begin(), cache.end(), entries_.begin(), entries_.end(),
                      [values](const auto &now, const auto &then) {
                        return now.first == then.first && (!values || now.second == then.second);
                      });
  }

private:
  std::vector<std::pair<std::string, Value>> entries_;
};
