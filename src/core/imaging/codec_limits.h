// Size checks shared by the image readers: a header may declare any size, and
// nothing is allocated for it before it has passed these.
#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>

#include "core/imaging/codecs.h"
#include "core/imaging/packed_dib.h"

// True when a picture of this size fits the packed DIB's 32-bit fields and
// its pixel rows stay within kMaxPictureBytes, both as read (bitsPerPixel)
// and as the 24-bit frame every picture becomes: a 1-bit picture grows 24
// times when it is converted.
inline bool PictureSizeIsSane(uint64_t width, uint64_t height, uint32_t bitsPerPixel) {
  if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) return false;
  const uint64_t widest = bitsPerPixel > 24 ? DibStride(width, bitsPerPixel) : Stride24(width);
  return widest * height <= kMaxPictureBytes;
}

// Bytes from the stream's position to the end of a regular file; -1 when the
// stream is not a seekable regular file.
inline int64_t RemainingFileBytes(std::FILE* fp) {
  struct stat st;
  if (fstat(fileno(fp), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  const long pos = std::ftell(fp);
  if (pos < 0 || pos > st.st_size) return -1;
  return static_cast<int64_t>(st.st_size) - pos;
}
