// SPDX-License-Identifier: MIT
// Load and unload hooks of the shared library.
