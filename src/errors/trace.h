// SPDX-License-Identifier: MIT
// The trace word: which optional trace lines are written.
#pragma once

#include <atomic>

// A trace word's low two bits are a threshold; every other bit is a category.
// A trace site has a constant site word (its category bits | its level) and
// writes only when the word's threshold is at most the site's level and the
// word has one of the site's category bits.
enum TraceCategory : int {
  TRACE_TICKER = 0x8,           // the ticker's own lines (its private word)
  TRACE_CAMERA_SERVICES = 0x10, // camera service threads
  TRACE_CLIENT_CONTEXT = 0x20,  // client contexts
  TRACE_SETTINGS = 0x40,        // settings processing
  TRACE_JSON = 0x80,            // the register database's JSON and store requests
  TRACE_WEBSOCKET = 0x100,      // the WebSocket thread and connection set-up
  TRACE_GVCP = 0x200,           // the JSON control channel
  TRACE_GVCP_LISTENER = 0x400,  // the listener channel
  TRACE_CSHARP = 0x800,         // the C# twins
};

// Every global trace site has this level.
constexpr int TRACE_LEVEL_GLOBAL = 1;

// The start value of every trace word: threshold 1, bit 0x4 (tested by no site).
constexpr int TRACE_WORD_INITIAL = 5;

// The process-wide trace word of the global sites. Read at every site and
// written rarely, without a lock. Thread safe.
extern std::atomic<int> trace_mask;

// The trace test of a site with constant `site` against `word`. Thread safe.
constexpr bool trace_enabled(int word, int site) {
  return (word & 3) <= (site & 3) && (word & site & ~3) != 0;
}

// A trace word private to an object (the ticker, streaming sessions).
class Trace {
public:
  Trace() = default;
  virtual ~Trace();

  Trace(const Trace &) = delete;
  Trace &operator=(const Trace &) = delete;

  // Thread safe.
  void set_flags(int flags) { trace_flags_.store(flags, std::memory_order_relaxed); }
  // Thread safe.
  int get_flags() const { return trace_flags_.load(std::memory_order_relaxed); }

private:
  std::atomic<int> trace_flags_{TRACE_WORD_INITIAL};
};
