// SPDX-License-Identifier: MIT
// The simulated camera's registers: values as the camera reports them, and store behaviour.
#include "sim/register_model.h"

#include <cerrno>
#include <cstdlib>

namespace VexlorSim {

void RegisterModel::set(const std::string &name, std::uint32_t value) {
  values_[name] = std::to_string(value);
}

void RegisterModel::set_text(const std::string &name, std::string text) {
  values_[name] = std::move(text);
}

void RegisterModel::erase(const std::string &name) { values_.erase(name); }

bool RegisterModel::contains(const std::string &name) const { return values_.count(name) != 0; }

std::optional<std::string> RegisterModel::text(const std::string &name) const {
  auto found = values_.find(name);
  if (found == values_.end())
    return std::nullopt;
  return found->second;
}

std::optional<std::uint32_t> RegisterModel::value(const std::string &name) const {
  auto found = values_.find(name);
  if (found == values_.end() || found->second.empty())
    return std::nullopt;
  const char *begin = found->second.c_str();
  char *end = nullptr;
  errno = 0;
  unsigned long long parsed = std::strtoull(begin, &end, 0);
  if (errno != 0 || *end != '\0' || found->second[0] == '-' || parsed > 0xFFFFFFFFull)
    return std::nullopt;
  return static_cast<std::uint32_t>(parsed);
}

void RegisterModel::set_store_behaviour(const std::string &name, StoreBehaviour behaviour) {
  behaviours_[name] = behaviour;
}

void RegisterModel::queue_store_behaviours(const std::string &name,
                                           std::vector<StoreBehaviour> behaviours) {
  auto &queue = queued_[name];
  queue.insert(queue.end(), behaviours.begin(), behaviours.end());
}

StoreBehaviour RegisterModel::next_behaviour(const std::string &name) {
  auto queued = queued_.find(name);
  if (queued != queued_.end() && !queued->second.empty()) {
    const StoreBehaviour next = queued->second.front();
    queued->second.pop_front();
    return next;
  }
  auto standing = behaviours_.find(name);
  return standing == behaviours_.end() ? StoreBehaviour::Accept : standing->second;
}

void RegisterModel::link(const std::string &source, const std::string &target,
                         std::function<std::uint32_t(std::uint32_t)> derive) {
  links_.emplace(source, Link{target, std::move(derive)});
}

void RegisterModel::guard(const std::string &name, Guard guard) {
  guards_[name] = std::move(guard);
}

void RegisterModel::update(const std::string &name, std::uint32_t value,
                           std::vector<std::string> &changed) {
  if (this->value(name) == value)
    return;
  set(name, value);
  changed.push_back(name);
}

RegisterModel::StoreResult RegisterModel::store(const std::string &name, std::uint32_t value) {
  if (!contains(name))
    return {StoreStatus::Refused, {}};
  switch (next_behaviour(name)) {
  case StoreBehaviour::Refuse:
    return {StoreStatus::Refused, {}};
  case StoreBehaviour::Omit:
    return {StoreStatus::Omitted, {}};
  case StoreBehaviour::AcceptKeepOld:
    return {StoreStatus::Complete, {}};
  case StoreBehaviour::Accept:
    break;
  }
  auto guard = guards_.find(name);
  if (guard != guards_.end() && !guard->second(*this, value))
    return {StoreStatus::Refused, {}};
  StoreResult result{StoreStatus::Complete, {}};
  if (this->value(name) == value)
    return result;
  update(name, value, result.changed);
  auto range = links_.equal_range(name);
  for (auto link = range.first; link != range.second; ++link)
    update(link->second.target, link->second.derive(value), result.changed);
  return result;
}

} // namespace VexlorSim
