// ReadJpeg, and ReadJpegInto over the storage of an earlier picture, which
// must give the same bytes as a fresh read.
#include <cstdint>
#include <cstdlib>

#include "core/imaging/codecs.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz::kMaxInput || fuzz::DeclaresLargePicture(data, size)) return 0;
  std::FILE* fp = fuzz::MemoryFile(data, size);
  if (!fp) std::abort();
  const DibBuffer dib = ReadJpeg(fp);
  if (!dib.empty()) {
    const BitmapInfoHeader& h = DibHeader(dib.data());
    if (h.width <= 0 || h.height <= 0 || h.bitCount != 24 ||
        dib.size() != 40 + Stride24(uint64_t(h.width)) * uint64_t(h.height))
      std::abort();
  }
  // The buffer keeps whatever the last run decoded into it.
  static DibBuffer reused;
  std::rewind(fp);
  const bool ok = ReadJpegInto(fp, reused);
  std::fclose(fp);
  if (ok != !dib.empty() || (ok && reused != dib)) std::abort();
  return 0;
}
