// SPDX-License-Identifier: MIT
// Answers the JSON control channel's "load" and "store" requests from the register model.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <json/json.h>

#include "sim/register_model.h"
#include "sim/sim_types.h"
#include "sim/wire_message.h"

namespace VexlorSim {

// Not thread safe: the owner guards it together with the model.
class ControlResponder {
public:
  struct Outcome {
    std::vector<WireMessage> output;  // what goes back on the connection, in order
    std::vector<std::string> changed; // registers a store changed
    // Store elements the camera accepted and took, changed or not, in request order.
    std::vector<std::pair<std::string, std::uint32_t>> accepted;
  };

  // Runs after each element of a store request has been applied (taken or
  // not); adds what else it changed to `changed`.
  using StoreHook = std::function<void(const std::string &name, std::vector<std::string> &changed)>;

  explicit ControlResponder(RegisterModel &model) : model_(model) {}

  void after_each_store(StoreHook hook) { after_store_ = std::move(hook); }

  void set_faults(const ControlFaults &faults);
  // The "sn" of the next load reply or notice; it counts up by one each time
  // and is written as it stands (the library keeps it modulo 256).
  void set_next_sn(std::uint32_t sn) { next_sn_ = sn; }
  std::uint32_t take_sn() { return next_sn_++; }

  // One request as received on "vx-gvcp-protocol"; `request` is null when
  // it did not parse. Every request gets one reply unless a fault says otherwise.
  Outcome respond(const Json::Value &request);

  // A reply or notice in the load-reply form (without "sn") for the named
  // registers, in that order; registers the model lacks are left out.
  Json::Value load_reply(const Json::Value &names, bool numeric, const std::string &status) const;

  static std::string compact(const Json::Value &value);

private:
  Json::Value load(const Json::Value &request, bool shaped);
  Json::Value store(const Json::Value &request, Outcome &outcome);
  std::vector<WireMessage> shape(Json::Value reply, bool shaped) const;

  RegisterModel &model_;
  StoreHook after_store_;
  ControlFaults faults_;
  unsigned requests_since_faults_ = 0;
  std::uint32_t next_sn_ = 1;
};

} // namespace VexlorSim
