// PNG writing under chosen compression settings, for the codec tests and the
// benchmarks that compare the fast encoder with zlib's; JPEG reading under
// chosen limits, for the tests of those limits.
#pragma once
#include <cstdint>
#include <cstdio>

#include "core/imaging/codecs.h"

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

// What the JPEG decoder may spend on one file: the bytes libjpeg may allocate
// and the scans a progressive file may have.
struct JpegLimits {
  uint64_t maxMemory;
  int maxScans;
};
// ReadJpegInto under the given limits instead of kMaxJpegMemory and
// kMaxJpegScans.
bool ReadJpegIntoWithin(std::FILE* fp, DibBuffer& dib, const JpegLimits& limits);
