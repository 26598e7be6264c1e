// SPDX-License-Identifier: MIT
// A registered client: its address is the client handle.
#pragma once

#include "vexlor/vexlor.h"

// Holds the callback given at registration. The callback's user data and the
// client's subscriptions live in the callback thread's registry instead.
class ClientContext {
public:
  explicit ClientContext(VX_CALLBACK callback);
  virtual ~ClientContext();

  ClientContext(const ClientContext &) = delete;
  ClientContext &operator=(const ClientContext &) = delete;

  bool has_callback() const { return callback_ != nullptr; }
  VX_CALLBACK callback() const { return callback_; }

private:
  const VX_CALLBACK callback_;
};
