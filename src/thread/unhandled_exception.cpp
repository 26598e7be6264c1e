// SPDX-License-Identifier: MIT
// Log texts of exceptions that no handler caught, by kind.
#include "thread/unhandled_exception.h"

#include <exception>
#include <string>

#include "errors/exception.h"
#include "errors/logger.h"

namespace Vexlor {

void log_unhandled_exception(const char *root) {
  try {
    throw;
  } catch (Exception &exception) {
    exception.append(std::string("\n  Unhandled Vexlor exception reached root of ") + root);
    logger_print(__FILE__, __LINE__, "\n  %s", exception.str().c_str());
  } catch (const std::exception &exception) {
    logger_print(__FILE__, __LINE__, "%s", exception.what());
    logger_print(__FILE__, __LINE__, "  Unhandled C++ exception reached root of %s", root);
  } catch (...) {
    logger_print(__FILE__, __LINE__, "Unhandled exception of unknown type reached root of %s", root);
  }
}

} // namespace Vexlor
