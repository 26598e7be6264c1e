/* SPDX-License-Identifier: MIT */
/* The public header compiled as strict C99, with every record layout asserted. */
#include "record_layout.h"

int main(void) { return 0; }
