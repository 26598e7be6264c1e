// SPDX-License-Identifier: MIT
// The process-wide trace word and the Trace base.
#include "errors/trace.h"

std::atomic<int> trace_mask{TRACE_WORD_INITIAL};

Trace::~Trace() = default;
