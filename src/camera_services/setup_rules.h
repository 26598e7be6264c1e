// SPDX-License-Identifier: MIT
// What the set-ups share: refusing a host value, and confirming each item from the
// camera's store statuses and the settings read back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include <json/value.h>

#include "camera_services/settings_exception.h"
#include "errors/logger.h"
#include "vexlor/vexlor.h"

// Register name to store status: 0 when the camera took the store, VX_FLAG_ERR
// when it answered anything else.
using StoreResults = std::map<std::string, uint32_t>;

// Store objects a set-up queued, in order, and their number.
struct StoreList {
  Json::Value stores{Json::arrayValue}; // one-member objects: register name and value

  Json::ArrayIndex count() const { return stores.size(); }
  void clear();
  // Queues {name: value}; the value goes out as a JSON unsigned integer.
  void queue(const char *name, uint32_t value);
};

// Sends one store request of `fields` to the camera and waits for its reply.
// Returns the status of each register the reply names; none when the
// exchange failed. Throws for a malformed reply. Service thread only.
StoreResults store_registers(const Json::Value &fields, const std::string &address);

// A record as its initialiser leaves it, for the read-back; Vexlor::LogicError
// "NAME() reports error" when the initialiser refuses.
template <typename Record> Record initialised(int (*init)(Record *, int), const char *name) {
  Record record;
  if (init(&record, static_cast<int>(sizeof record)) != 0) {
    Vexlor::LogicError error;
    error.add(__FILE__, __LINE__, "%s() reports error", name);
    throw error;
  }
  return record;
}

// Sets Err in `flags` and throws a SettingsException whose text is the message.
[[noreturn]] void refuse(uint32_t &flags, const char *format, ...) VX_PRINTF_FORMAT(2, 3);

// Logs a refused host value.
void log_refusal(const SettingsException &refusal);

// Runs one item's check: a refusal is logged and ends that item's check alone.
template <typename Check> void checked(Check &&check) {
  try {
    check();
  } catch (const SettingsException &refusal) {
    log_refusal(refusal);
  }
}

// Keeps only Set in each flag word of `items`: Err and Chg that a reused record
// still carries from an earlier result say nothing about this request.
template <typename Record, std::size_t N>
void keep_only_set(Record &record, uint32_t Record::*const (&items)[N]) {
  for (uint32_t Record::*flags : items)
    record.*flags &= VX_FLAG_SET;
}

// One item of a record as its confirmation reads it.
template <typename Record> struct ItemCheck {
  uint32_t Record::*flags;
  // The registers whose store statuses confirm a write of the item (unused
  // slots null); none for a read-only item, whose Set means nothing.
  const char *status[2];
  const char *missing;           // logged when one of those statuses is missing
  uint32_t Record::*compared[4]; // the value and its companions (unused slots null)
};

// Rebuilds one item's flag word: for an item asked for, Set with Err unless
// every status it needs says the camera took the store; Chg, with the values
// read back, when the value or a companion differs from the read-back. Returns
// the new flag word.
template <typename Record>
uint32_t confirm_item(Record &settings, const Record &read_back, const StoreResults &results,
                      const ItemCheck<Record> &item) {
  uint32_t flags = 0;
  if (item.status[0] != nullptr && (settings.*item.flags & VX_FLAG_SET) != 0) {
    flags = VX_FLAG_SET;
    bool missing = false;
    for (const char *name : item.status) {
      if (name == nullptr)
        continue;
      const auto found = results.find(name);
      if (found == results.end())
        missing = true;
      else
        flags |= found->second;
    }
    if (missing) {
      logger_print(__FILE__, __LINE__, "%s", item.missing);
      flags |= VX_FLAG_ERR;
    }
  }
  bool differs = false;
  for (uint32_t Record::*field : item.compared)
    differs = differs || (field != nullptr && settings.*field != read_back.*field);
  if (differs) {
    for (uint32_t Record::*field : item.compared)
      if (field != nullptr)
        settings.*field = read_back.*field;
    flags |= VX_FLAG_CHG;
  }
  settings.*item.flags = flags;
  return flags;
}

// Confirms every item of `items` in turn; returns the OR of their flag words.
template <typename Record, std::size_t N>
uint32_t confirm_items(Record &settings, const Record &read_back, const StoreResults &results,
                       const ItemCheck<Record> (&items)[N]) {
  uint32_t all = 0;
  for (const ItemCheck<Record> &item : items)
    all |= confirm_item(settings, read_back, results, item);
  return all;
}

// The overall word of a set-up's result: its Set as the request left it, Err
// and Chg when any of `items` carries them.
template <typename Record, std::size_t N>
void summarize_overall(Record &record, uint32_t Record::*const (&items)[N]) {
  record.overall_flags &= ~(VX_FLAG_ERR | VX_FLAG_CHG);
  for (uint32_t Record::*flags : items)
    record.overall_flags |= record.*flags & (VX_FLAG_ERR | VX_FLAG_CHG);
}
