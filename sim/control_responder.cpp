// SPDX-License-Identifier: MIT
// Answers the JSON control channel's "load" and "store" requests from the register model.
#include "sim/control_responder.h"

#include <algorithm>
#include <cstdio>

namespace VexlorSim {
namespace {

Json::Value error_reply() {
  Json::Value reply;
  reply["pkginfo"]["status_info"] = "Error";
  reply["fields"] = Json::Value(Json::arrayValue);
  return reply;
}

// A register name nobody asked for, for replies that carry extra elements.
std::string unasked_name(int index) {
  char name[8];
  std::snprintf(name, sizeof name, "0x%04X", 0xFFFC - 4 * (index & 0x3FFF));
  return name;
}

} // namespace

std::string ControlResponder::compact(const Json::Value &value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["commentStyle"] = "None";
  return Json::writeString(builder, value);
}

void ControlResponder::set_faults(const ControlFaults &faults) {
  faults_ = faults;
  requests_since_faults_ = 0;
}

ControlResponder::Outcome ControlResponder::respond(const Json::Value &request) {
  const unsigned serial = ++requests_since_faults_;
  Outcome outcome;
  if (faults_.close_on_request == serial) {
    outcome.output.push_back({WireMessage::Kind::Close, {}, {}});
    return outcome;
  }
  const bool shaped = faults_.count == 0 || serial <= faults_.count;

  Json::Value reply;
  const Json::Value action = request.isObject() ? request["action"] : Json::Value();
  if (action == "load")
    reply = load(request, shaped);
  else if (action == "store")
    reply = store(request, outcome);
  else
    reply = error_reply();
  if (shaped && !faults_.status_info.empty() && reply["pkginfo"]["status_info"] == "Complete")
    reply["pkginfo"]["status_info"] = faults_.status_info;

  if (!(shaped && faults_.never_reply))
    outcome.output = shape(reply, shaped);
  return outcome;
}

Json::Value ControlResponder::load_reply(const Json::Value &names, bool numeric,
                                         const std::string &status) const {
  Json::Value fields(Json::arrayValue);
  for (const Json::Value &name : names) {
    if (!name.isString())
      continue;
    auto text = model_.text(name.asString());
    if (!text)
      continue;
    Json::Value element;
    auto number = model_.value(name.asString());
    if (numeric && number)
      element[name.asString()] = Json::UInt(*number);
    else
      element[name.asString()] = *text;
    fields.append(element);
  }
  Json::Value reply;
  reply["pkginfo"]["status_info"] = status;
  reply["fields"] = fields;
  return reply;
}

Json::Value ControlResponder::load(const Json::Value &request, bool shaped) {
  const Json::Value &names = request["fields"];
  if (!names.isArray())
    return error_reply();
  Json::Value reply = load_reply(names, shaped && faults_.numeric_values, "Complete");
  if (shaped) {
    Json::Value &fields = reply["fields"];
    std::vector<Json::Value> elements(fields.begin(), fields.end());
    if (faults_.reverse_order)
      std::reverse(elements.begin(), elements.end());
    if (faults_.element_delta < 0) {
      auto drop = std::min<std::size_t>(elements.size(),
                                        static_cast<std::size_t>(-faults_.element_delta));
      elements.resize(elements.size() - drop);
    }
    for (int extra = 0; extra < faults_.element_delta; ++extra) {
      Json::Value element;
      element[unasked_name(extra)] = "0";
      elements.push_back(element);
    }
    fields = Json::Value(Json::arrayValue);
    for (auto &element : elements)
      fields.append(element);
  }
  if (!(shaped && faults_.omit_sn))
    reply["sn"] = Json::UInt(take_sn());
  return reply;
}

Json::Value ControlResponder::store(const Json::Value &request, Outcome &outcome) {
  const Json::Value &elements = request["fields"];
  if (!elements.isArray())
    return error_reply();
  Json::Value fields(Json::arrayValue);
  for (const Json::Value &element : elements) {
    if (!element.isObject() || element.size() != 1)
      continue;
    const std::string name = element.getMemberNames().front();
    const Json::Value &value = element[name];
    RegisterModel::StoreStatus status = RegisterModel::StoreStatus::Refused;
    if (value.isUInt()) {
      auto result = model_.store(name, value.asUInt());
      status = result.status;
      outcome.changed.insert(outcome.changed.end(), result.changed.begin(), result.changed.end());
      if (status == RegisterModel::StoreStatus::Complete &&
          model_.value(name) == value.asUInt())
        outcome.accepted.emplace_back(name, value.asUInt());
      if (after_store_)
        after_store_(name, outcome.changed);
    }
    if (status == RegisterModel::StoreStatus::Omitted)
      continue;
    Json::Value answer;
    answer[name] = status == RegisterModel::StoreStatus::Complete ? "Complete" : "Error";
    fields.append(answer);
  }
  Json::Value reply;
  reply["pkginfo"]["status_info"] = "Complete";
  reply["fields"] = fields;
  return reply;
}

std::vector<WireMessage> ControlResponder::shape(Json::Value reply, bool shaped) const {
  if (!shaped)
    return {WireMessage{WireMessage::Kind::Text, compact(reply), {}}};

  if (faults_.oversize_bytes > 0) {
    reply["padding"] = "";
    std::size_t base = compact(reply).size();
    if (base < faults_.oversize_bytes)
      reply["padding"] = std::string(faults_.oversize_bytes - base, 'x');
  }
  std::string text = compact(reply);
  if (faults_.invalid_json)
    text.resize(text.size() / 2);
  if (faults_.rewrite)
    text = faults_.rewrite(text);

  const auto due = std::chrono::steady_clock::now() + faults_.delay;
  const auto kind = faults_.binary ? WireMessage::Kind::Binary : WireMessage::Kind::Text;
  std::vector<WireMessage> output;
  if (faults_.split && text.size() >= 2) {
    std::size_t half = text.size() / 2;
    output.push_back({kind, text.substr(0, half), due, false, false});
    output.push_back({kind, text.substr(half), due, true, true});
  } else {
    output.push_back({kind, std::move(text), due});
  }
  if (!faults_.trailing_text.empty())
    output.push_back({WireMessage::Kind::Text, faults_.trailing_text, due});
  return output;
}

} // namespace VexlorSim
