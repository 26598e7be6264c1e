// SPDX-License-Identifier: MIT
// Camera handles: the open that the library makes for itself.
#pragma once

#include "vexlor/vexlor.h"

class OpenBound;

// VX_get_handle_by_name with its open bounded by `bound` (see OpenBound): for
// discovery, whose open must end at its bound or its stop. An open ended so
// fails as one whose probe got no reply. Null `bound`: the export itself.
int get_handle_by_name(VX_CLIENT_HANDLE client, VX_CAMERA_HANDLE *result, const char *name,
                       OpenBound *bound);
