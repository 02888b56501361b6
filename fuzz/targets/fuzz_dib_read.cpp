// CDib reading a BMP file: a picture read must write out and read back as
// the same picture.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/imaging/dib.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz::kMaxInput) return 0;
  std::FILE* fp = fuzz::MemoryFile(data, size);
  if (!fp) std::abort();
  CDib dib;
  const uint64_t taken = dib.Read(fp);
  std::fclose(fp);
  if (taken == 0) {
    if (!dib.IsEmpty()) std::abort();
    return 0;
  }
  if (taken != size || dib.Width() <= 0 || dib.Height() == 0) std::abort();
  dib.MakePalette();
  const DibBuffer packed = dib.ToPacked24();
  if (!packed.empty()) {
    const BitmapInfoHeader& h = DibHeader(packed.data());
    if (h.width != dib.Width() ||
        packed.size() < 40 + Stride24(uint64_t(h.width)) *
                                 uint64_t(h.height < 0 ? -int64_t{h.height} : h.height))
      std::abort();
  }

  std::FILE* out = std::tmpfile();
  if (!out) std::abort();
  if (dib.Write(out) != 0) {
    std::rewind(out);
    CDib again;
    // Bytes after the declared rows are not written back, and the image
    // size field is written as the rows' size; the pixels stay the same.
    if (again.Read(out) == 0 || again.Width() != dib.Width() || again.Height() != dib.Height() ||
        again.BitsSize() > dib.BitsSize() ||
        (again.BitsSize() > 0 && std::memcmp(again.Bits(), dib.Bits(), again.BitsSize()) != 0))
      std::abort();
    const DibBuffer repacked = again.ToPacked24();
    if (repacked.size() != packed.size() ||
        (!packed.empty() &&
         std::memcmp(repacked.data() + 40, packed.data() + 40, packed.size() - 40) != 0))
      std::abort();
  }
  std::fclose(out);
  return 0;
}
