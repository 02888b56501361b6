/*
 * Builds the --version line from the product name and the build's TS_VERSION macro.
 */
#include "core/platform/version.h"

std::string VersionLine() {
  return std::string("Turnsight ") + TS_VERSION;
}
