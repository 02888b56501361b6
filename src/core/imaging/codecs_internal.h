// PNG writing under chosen compression settings, for the codec tests and the
// benchmarks that compare the fast encoder with zlib's.
#pragma once
#include <cstdio>

#include "imaging/codecs.h"

// zlib level, strategy and memory level, and the PNG row filters
// (PNG_FILTER_* bits).
struct PngCompression {
  int level;
  int strategy;
  int filters;
  int memLevel = 8;
};
// WritePng with libpng filtering and zlib compressing under the given
// settings; null means libpng's own defaults.
bool WritePngWith(std::FILE* fp, const uint8_t* dib, const PngCompression* comp);
