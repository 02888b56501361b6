#include "output_options.h"

#include <cctype>
#include <cstdlib>

#include "export/image_writer.h"

namespace {
std::string Lower(const std::string& text) {
  std::string t;
  for (char c : text) t += char(std::tolower(static_cast<unsigned char>(c)));
  return t;
}

bool ParseDimension(const std::string& text, int& out) {
  if (text.empty() || text.size() > 5) return false;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  const long v = std::strtol(text.c_str(), nullptr, 10);
  if (v < 1 || v > 65535) return false;
  out = int(v);
  return true;
}
}  // namespace

bool ParseOutputFormat(const std::string& text, int& format) {
  const std::string t = Lower(text);
  if (t == "bmp")
    format = kFormatBmp;
  else if (t == "jpg" || t == "jpeg")
    format = kFormatJpeg;
  else if (t == "png")
    format = kFormatPng;
  else
    return false;
  return true;
}

bool ParseOutputSize(const std::string& text, int& sizeChoice, int& width, int& height) {
  const std::string t = Lower(text);
  if (t == "no") {
    sizeChoice = kSizeNoResize;
    width = height = 0;
    return true;
  }
  const auto x = t.find('x');
  int w = 0, h = 0;
  if (x == std::string::npos || !ParseDimension(t.substr(0, x), w) ||
      !ParseDimension(t.substr(x + 1), h))
    return false;
  sizeChoice = kSizeTyped;
  for (int row = kSizeTyped + 1; row < kOutputSizeCount; ++row)
    if (kOutputSizes[row].width == w && kOutputSizes[row].height == h) sizeChoice = row;
  width = w;
  height = h;
  return true;
}
