// SPDX-License-Identifier: MIT
// Settings messages: one public record carried to a camera's service thread and back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>

#include "errors/exception.h"
#include "vexlor/vexlor.h"

class CameraServices;

// The payload of every settings message. A host thread builds the message on its
// stack, sends it to the camera's service thread, which calls process(), and reads
// the record back once the message has returned.
//
// process() lets no failure of the camera-series code escape: every exception is
// logged and the record carries the outcome. Processing that ends early (a lost
// connection, a malformed reply, a load that fails) marks the record as failed
// (mark_incomplete), so that it never reads as a success.
class _Settings {
public:
  explicit _Settings(CameraServices *services);
  virtual ~_Settings() = default;

  _Settings(const _Settings &) = delete;
  _Settings &operator=(const _Settings &) = delete;

  // Service thread only: a write when the record holds a Set bit, else a read.
  virtual void process();
  virtual bool is_set() const = 0;
  virtual void set() = 0;
  virtual void get() = 0;

  // Marks a request that did not complete: Err in the overall flag word and on
  // every item the host asked to write (none of them was confirmed), with its
  // group word. Service thread only, or by whoever holds the message.
  virtual void mark_incomplete() = 0;

  // Which texts a failed camera-series call is logged with.
  struct FailureTexts {
    const char *vexlor;   // format with one %s: the exception's text
    const char *standard; // format with one %s: the exception's description
  };

protected:
  static void log_failure(const char *format, const std::string &text);

  // The forwarders pass the service thread's own camera address string on.
  CameraServices *services_; // not owned
};

// Whether any of the flag words `items` of `record` asks for a write.
template <typename Record, std::size_t N>
bool any_set(const Record &record, uint32_t Record::*const (&items)[N]) {
  for (uint32_t Record::*flags : items)
    if (record.*flags & VX_FLAG_SET)
      return true;
  return false;
}

// Marks a request that did not complete on a record without groups: Err on each
// flag word of `items` that asks for a write, and on the overall word.
template <typename Record, std::size_t N>
void mark_unconfirmed(Record &record, uint32_t Record::*const (&items)[N]) {
  for (uint32_t Record::*flags : items)
    if (record.*flags & VX_FLAG_SET)
      record.*flags |= VX_FLAG_ERR;
  record.overall_flags |= VX_FLAG_ERR;
}

// A settings payload over one record type: the message's own copy of the record.
template <typename Record> class Settings : public _Settings {
public:
  // Copies the host's record and checks its version header.
  // Throws Vexlor::RuntimeError "Wrong API version" unless it is 1.0.
  Settings(const Record *record, CameraServices *services) : _Settings(services) {
    std::memcpy(&copy_, record, sizeof copy_);
    if (copy_.major != 1 || copy_.minor != 0) {
      Vexlor::RuntimeError error;
      error.add(__FILE__, __LINE__, "Wrong API version");
      throw error;
    }
  }

  // Host thread, after the reply: marks what changed relative to `request` and
  // copies the record to `out` (nothing is copied when `out` is null).
  virtual void copy_result(const Record *request, Record *out) {
    (void)request;
    if (out != nullptr)
      std::memcpy(out, &copy_, sizeof copy_);
  }

  // The record as it stands (for the host thread once the message has returned).
  const Record &record() const { return copy_; }

protected:
  // Runs `call` (a forwarder of the service thread on the copy). A failure is logged
  // with `texts` and marks the request incomplete; returns whether the call completed.
  template <typename Call> bool run(const FailureTexts &texts, Call &&call) {
    try {
      call();
      return true;
    } catch (const Vexlor::Exception &e) {
      log_failure(texts.vexlor, e.str());
    } catch (const std::exception &e) {
      log_failure(texts.standard, e.what());
    }
    mark_incomplete();
    return false;
  }

  Record copy_;
};
