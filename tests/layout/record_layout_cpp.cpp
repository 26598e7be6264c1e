// SPDX-License-Identifier: MIT
// The public header compiled as C++, with every record layout asserted.
#include "record_layout.h"

int main() { return 0; }
