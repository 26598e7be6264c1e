// SPDX-License-Identifier: MIT
// The exception family; it lives with the note it derives from.
#pragma once

#include "errors/note.h"
