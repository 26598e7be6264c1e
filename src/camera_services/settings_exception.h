// SPDX-License-Identifier: MIT
// The exception a camera-series set-up raises for a host value it refuses.
#pragma once

#include "errors/exception.h"

// Carries one plain-text entry, so its text is the refusal's message alone
// (no timestamp, file or line): the set-ups log it as it stands.
class SettingsException : public Vexlor::Exception {
public:
  SettingsException() = default;
  SettingsException(const SettingsException &other) = default;
};
