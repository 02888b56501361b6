#include "output_options.h"

#include <cstring>

#include "core/imaging/image_writer.h"
#include "core/platform/atomic_output.h"

bool ParseOutputFormat(const std::string& text, int& format) {
  const int code = ParseImageFormat(text);
  if (code < 0) return false;
  format = code;
  return true;
}

std::string WriteErrorText(int error) {
  if (IsDiskFullError(error)) return "no space left on the disk";
  return error != 0 ? std::strerror(error) : "a write failed";
}
