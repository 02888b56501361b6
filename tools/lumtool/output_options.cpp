#include "output_options.h"

#include "core/imaging/image_writer.h"

bool ParseOutputFormat(const std::string& text, int& format) {
  const int code = ParseImageFormat(text);
  if (code < 0) return false;
  format = code;
  return true;
}
