// BMP files as the system writes them: the 14-byte file header followed by
// the packed 24-bit DIB.
#include <cstring>

#include "core/imaging/codecs.h"

bool WriteBmp(std::FILE* fp, const uint8_t* dib) {
  if (!fp || !dib) return false;
  BitmapInfoHeader h;
  std::memcpy(&h, dib, sizeof h);
  if (h.size != 40 || h.bitCount != 24 || h.compression != 0 || h.width <= 0 || h.height == 0 ||
      h.height == INT32_MIN)
    return false;
  const uint64_t rows = static_cast<uint64_t>(h.height < 0 ? -int64_t{h.height} : h.height);
  const uint64_t bytes = Stride24(static_cast<uint64_t>(h.width)) * rows;
  // Type "BM", the file's true size (other programs refuse a file whose size
  // field is 0 or wrong), both reserved words 0, pixel data at 54. A file
  // longer than the 32-bit field can say is not written.
  if (54 + bytes > UINT32_MAX) return false;
  BitmapFileHeader fileHeader{0x4D42, static_cast<uint32_t>(54 + bytes), 0, 0, 54};
  const uint8_t* bits = dib + 40 + uint64_t{h.clrUsed} * 4;
  // No colour table follows in the file.
  h.clrUsed = 0;
  h.clrImportant = 0;
  return std::fwrite(&fileHeader, 1, 14, fp) == 14 && std::fwrite(&h, 1, 40, fp) == 40 &&
         std::fwrite(bits, 1, bytes, fp) == bytes;
}
