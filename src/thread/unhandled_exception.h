// SPDX-License-Identifier: MIT
// The log entry for an exception that reached the root of a thread function.
#pragma once

namespace Vexlor {

// Logs the exception being handled as one that reached the root of `root`
// ("Thread", "Ticker") unhandled. Call only inside a catch block.
void log_unhandled_exception(const char *root);

} // namespace Vexlor
