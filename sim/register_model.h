// SPDX-License-Identifier: MIT
// The simulated camera's registers: values as the camera reports them, and store behaviour.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim/sim_types.h"

namespace VexlorSim {

// Every register holds the text a load reply carries for it: numbers are
// kept as text too, so that a test can make the camera answer "0x1F" or
// "017" where it would otherwise answer "31". Not thread safe: the owner
// guards it.
class RegisterModel {
public:
  enum class StoreStatus { Complete, Refused, Omitted };

  struct StoreResult {
    StoreStatus status;
    std::vector<std::string> changed; // registers whose value changed, the linked ones included
  };

  // Decides whether the camera takes a store of `value` in its present state.
  using Guard = std::function<bool(const RegisterModel &model, std::uint32_t value)>;

  // Adds or overwrites a register; `set` writes the value in decimal.
  void set(const std::string &name, std::uint32_t value);
  void set_text(const std::string &name, std::string text);
  void erase(const std::string &name);

  bool contains(const std::string &name) const;
  // Every register with its text, for comparing before and after a request.
  const std::map<std::string, std::string> &texts() const { return values_; }
  std::optional<std::string> text(const std::string &name) const;
  // The value parsed as the library parses it (base detection); nothing
  // when the register is missing or its text is not a number.
  std::optional<std::uint32_t> value(const std::string &name) const;

  // The standing behaviour of stores to `name`.
  void set_store_behaviour(const std::string &name, StoreBehaviour behaviour);
  // Behaviours for the next stores to `name`, one each, before the standing one again.
  void queue_store_behaviours(const std::string &name, std::vector<StoreBehaviour> behaviours);

  // After every accepted store to `source` that changes it, `target` is set
  // to derive(new value): registers that the camera computes from others.
  void link(const std::string &source, const std::string &target,
            std::function<std::uint32_t(std::uint32_t)> derive);

  // A store to `name` that would be accepted is refused when `guard` says so.
  void guard(const std::string &name, Guard guard);

  // Sets a register when its value differs and then adds it to `changed`.
  void update(const std::string &name, std::uint32_t value, std::vector<std::string> &changed);

  // Applies one store element. A register the model does not hold is refused.
  StoreResult store(const std::string &name, std::uint32_t value);

private:
  StoreBehaviour next_behaviour(const std::string &name);

  struct Link {
    std::string target;
    std::function<std::uint32_t(std::uint32_t)> derive;
  };

  std::map<std::string, std::string> values_;
  std::map<std::string, StoreBehaviour> behaviours_;
  std::map<std::string, std::deque<StoreBehaviour>> queued_;
  std::multimap<std::string, Link> links_;
  std::map<std::string, Guard> guards_;
};

} // namespace VexlorSim
