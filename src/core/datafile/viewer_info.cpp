/*
 * Builds an image's temporary file name from its serial, tilt and angle, zero-padded.
 */
#include "core/datafile/viewer_info.h"

#include <cstdio>

std::string TempImageName(int serial, int tilt, int angle, const char* extension) {
  char name[64];
  // Wider numbers keep all their digits; snprintf cuts the whole name to 63 characters.
  std::snprintf(name, sizeof name, "%04d_%02d_%03d%s", serial, tilt, angle, extension);
  return name;
}
