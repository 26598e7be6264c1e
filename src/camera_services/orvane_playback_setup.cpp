// SPDX-License-Identifier: MIT
// The camera series' playback set-up: command and rate, cuts and the current frame.
#include "camera_services/orvane_operations.h"

namespace {

using P = VX_PLAYBACK_SETTINGS;

constexpr uint32_t SET = VX_FLAG_SET;
constexpr uint32_t ERR = VX_FLAG_ERR;

// The items a host may write; the trigger frame is read-only.
uint32_t P::*const writable_flags[] = {&P::command_flags, &P::cut_in_flags, &P::cut_out_flags,
                                       &P::rate_flags, &P::current_frame_flags};
const char *const control_missing =
    "Did not receive expected status for playback control (0xB800 or 0xB81C)";

// A store of the control word goes out with 0xB81C: both must be taken.
const ItemCheck<P> item_checks[] = {
    {&P::command_flags, {"0xB800", "0xB81C"}, control_missing, {&P::command, &P::command_supported}},
    {&P::rate_flags, {"0xB800", "0xB81C"}, control_missing, {&P::rate}},
    {&P::cut_in_flags,
     {"0xB814", nullptr},
     "Did not receive expected status for cut-in frame (0xB814)",
     {&P::cut_in, &P::cut_in_max}},
    {&P::cut_out_flags,
     {"0xB818", nullptr},
     "Did not receive expected status for cut-in frame (0xB818)",
     {&P::cut_out, &P::cut_out_max}},
    {&P::current_frame_flags,
     {"0xC0F8", nullptr},
     "Did not receive expected status for starting frame number (0xC0F8)",
     {&P::current_frame, &P::current_frame_max}},
    {&P::trigger_frame_flags, {nullptr, nullptr}, nullptr, {&P::trigger_frame}},
};

// Bits 0 and 1 of 0xB800 for a VX_PLAY_* value; false for a value of no command.
bool command_bits(uint32_t command, uint32_t &bits) {
  switch (command) {
  case VX_PLAY_RUN: bits = 1; return true;
  case VX_PLAY_RUN_ALT: bits = 3; return true;
  case VX_PLAY_PAUSE: bits = 0; return true;
  default: return false;
  }
}

} // namespace

void OrvaneOperations::setup_playback(VX_PLAYBACK_SETTINGS *settings, const std::string &address) {
  LoadChanges changes;
  P &s = *settings;
  P read_back = initialised(VX_playback_settings_init, "VX_playback_settings_init");
  keep_only_set(s, writable_flags);
  s.trigger_frame_flags = 0;
  load_registers(playback_registers_, address, &playback_sn_);
  {
    Vexlor::MutexLock lock(database_lock_);
    reread(changes, Group::playback, false);
  }
  const RegisterMap &regs = playback_registers_;
  plain_stores_.clear();

  // A refused value abandons the whole request: nothing of it is sent.
  bool double_store = false;
  try {
    if ((s.command_flags | s.rate_flags) & SET) {
      uint32_t bits = 0;
      if (!command_bits(s.command, bits))
        refuse(s.command_flags, "Command is not one of VX_PLAY_*");
      plain_stores_.queue("0xB81C", s.current_frame);
      plain_stores_.queue("0xB800", ((s.rate << 16) & 0x0FFF0000u) | bits);
    }
    if (s.cut_in_flags & SET)
      plain_stores_.queue("0xB814", s.cut_in);
    if (s.cut_out_flags & SET)
      plain_stores_.queue("0xB818", s.cut_out);
    if (s.current_frame_flags & SET) {
      const bool paused = (s.command_flags & SET) != 0 ? s.command == VX_PLAY_PAUSE
                                                       : (value(regs, "0xB800") & 1) == 0;
      if (!paused)
        refuse(s.current_frame_flags, "Cannot set current frame unless paused");
      // A store of the number the camera already holds need not count as a
      // change of it: store a neighbour first, then the number.
      double_store = s.current_frame == value(regs, "0xC0F8");
      if (double_store)
        plain_stores_.queue("0xC0F8", s.current_frame == 0 ? 1 : s.current_frame - 1);
      else
        plain_stores_.queue("0xC0F8", s.current_frame);
    }
  } catch (const SettingsException &refusal) {
    log_refusal(refusal);
    for (uint32_t P::*flags : writable_flags)
      if (s.*flags & SET)
        s.*flags |= ERR;
    plain_stores_.clear();
  }

  if (plain_stores_.count() > 0) {
    StoreResults results = store_registers(plain_stores_.stores, address);
    if (double_store) {
      plain_stores_.clear();
      plain_stores_.queue("0xC0F8", s.current_frame);
      // The current frame stands as the second, final store left it.
      const StoreResults final_results = store_registers(plain_stores_.stores, address);
      results.erase("0xC0F8");
      const auto current = final_results.find("0xC0F8");
      if (current != final_results.end())
        results.insert(*current);
    }
    read_playback(changes, &read_back, address, true);
    check_playback_status(s, read_back, results);
  }
  summarize_overall(s, writable_flags);
}

void OrvaneOperations::check_playback_status(VX_PLAYBACK_SETTINGS &settings,
                                             const VX_PLAYBACK_SETTINGS &read_back,
                                             const StoreResults &results) {
  settings.overall_flags = confirm_items(settings, read_back, results, item_checks);
}
