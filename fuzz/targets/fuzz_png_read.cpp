// ReadPng: a picture read must be a whole packed DIB of 8 or 24 bits.
#include <cstdint>
#include <cstdlib>

#include "core/imaging/codecs.h"
#include "fuzz_support.h"

// A PNG decode must yield nothing or one whole packed DIB; any other result aborts the run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz::kMaxInput || fuzz::DeclaresLargePicture(data, size)) return 0;
  std::FILE* fp = fuzz::MemoryFile(data, size);
  if (!fp) std::abort();
  const DibBuffer dib = ReadPng(fp);
  std::fclose(fp);
  if (dib.empty()) return 0;
  const BitmapInfoHeader& h = DibHeader(dib.data());
  if (h.width <= 0 || h.height == 0) std::abort();
  // A negative height marks top-down rows; widening to 64 bits before negating keeps the most
  // negative height from overflowing.
  const uint64_t rows = uint64_t(h.height < 0 ? -int64_t{h.height} : h.height);
  // The buffer must be exactly header, palette and rows: e.g. width 3 at 24 bits gives a stride of
  // 12 bytes, and one byte more or less aborts.
  if (dib.size() != DibBitsOffset(dib.data()) + DibStride(uint64_t(h.width), h.bitCount) * rows)
    std::abort();
  return 0;
}
