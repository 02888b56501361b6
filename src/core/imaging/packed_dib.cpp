/*
 * Builds and reads packed DIB headers (an info header of 40 bytes or more, optional bit masks and
 * colour table, then pixel rows) and converts uncompressed 1- to 32-bit and bit-field 16- and
 * 32-bit pictures into bottom-up 24-bit DIBs. DibTableOffset and DibNumColors locate the table and
 * rows. The single-buffer ToRgb24 finds where the rows start and hands the header block and the
 * rows to the two-buffer ToRgb24, which bounds-checks both before converting row by row.
 */
#include "core/imaging/packed_dib.h"

#include <cstring>

#include "core/imaging/codec_limits.h"

void SetDib24Header(uint8_t* dib, int width, int height, uint32_t sizeImage) {
  // Value-initialised, so compression, resolutions and colour counts are zero; memcpy writes to a
  // dib of any alignment.
  BitmapInfoHeader h{};
  h.size = 40;
  h.width = width;
  h.height = height;
  h.planes = 1;
  h.bitCount = 24;
  h.sizeImage = sizeImage;
  std::memcpy(dib, &h, sizeof h);
}

DibBuffer MakeDib24(int width, int height) {
  if (width <= 0 || height <= 0) return {};
  const uint64_t stride = Stride24(static_cast<uint64_t>(width));
  const uint64_t bits = stride * static_cast<uint64_t>(height);
  DibBuffer dib(40 + bits, 0);
  // Unlike the writer's header, this one records the pixel bytes as the image size.
  SetDib24Header(dib.data(), width, height, static_cast<uint32_t>(bits));
  return dib;
}

const BitmapInfoHeader& DibHeader(const uint8_t* dib) {
  return *reinterpret_cast<const BitmapInfoHeader*>(dib);
}

uint32_t DibNumColors(const BitmapInfoHeader& h) {
  // A nonzero clrUsed wins; otherwise 1-, 4- and 8-bit pictures have full tables and the rest
  // none.
  if (h.clrUsed != 0) return h.clrUsed;
  switch (h.bitCount) {
    case 1:
      return 2;
    case 4:
      return 16;
    case 8:
      return 256;
    default:
      return 0;
  }
}

size_t DibTableOffset(const BitmapInfoHeader& h) {
  // A 40-byte header with bit-field compression is followed by 12 bytes of red, green and blue
  // masks before any table.
  return h.size + (h.size == 40 && h.compression == kBitFields ? 12 : 0);
}

size_t DibBitsOffset(const uint8_t* dib) {
  const auto& h = DibHeader(dib);
  return DibTableOffset(h) + size_t{DibNumColors(h)} * 4;
}

namespace {

// One colour channel of a masked pixel, scaled to 8 bits.
struct MaskChannel {
  uint32_t mask = 0;
  int shift = 0;
  int bits = 0;

  explicit MaskChannel(uint32_t m) : mask(m) {
    if (m == 0) return;
    // The shift and bit count describe the mask as one run of bits: 0x03E0 gives shift 5 and 5
    // bits.
    shift = __builtin_ctz(m);
    bits = __builtin_popcount(m);
  }
  uint8_t Take(uint32_t pixel) const {
    if (bits == 0) return 0;
    const uint32_t v = (pixel & mask) >> shift;
    // Wide channels keep their top 8 bits; narrower ones scale with rounding, so 5-bit 31 gives
    // (31 x 255 + 15) / 31 = 255 and 16 gives 132.
    if (bits >= 8) return static_cast<uint8_t>(v >> (bits - 8));
    const uint32_t max = (1u << bits) - 1;
    return static_cast<uint8_t>((v * 255 + max / 2) / max);
  }
};

}  // namespace

DibBuffer ToRgb24(const uint8_t* info, size_t infoSize, const uint8_t* bits, size_t bitsSize) {
  if (!info || infoSize < 40 || !bits) return {};
  BitmapInfoHeader h;
  std::memcpy(&h, info, sizeof h);
  if (h.size < 40 || h.width <= 0 || h.height == 0) return {};
  const uint32_t bpp = h.bitCount;
  const bool masked = h.compression == kBitFields;
  if (h.compression != 0 && !masked) return {};
  if (masked ? bpp != 16 && bpp != 32
             : bpp != 1 && bpp != 2 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
    return {};
  const uint64_t w = static_cast<uint64_t>(h.width);
  const bool topDown = h.height < 0;
  const uint64_t rows = topDown ? uint64_t(-int64_t{h.height}) : uint64_t(h.height);
  // For 8 bits or fewer, a zero clrUsed means the full 1 << bpp entries.
  const uint64_t colors = bpp > 8 ? 0 : (h.clrUsed ? h.clrUsed : (1u << bpp));
  // The masks and the colour table must lie inside the header block.
  const size_t tableOffset = DibTableOffset(h);
  if (tableOffset > infoSize || colors > (infoSize - tableOffset) / 4) return {};
  // Unmasked 16-bit pixels use the 5-5-5 layout; bit-field pictures read their three masks from
  // just after the 40-byte header.
  uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};  // 16 bits without masks: 5-5-5
  if (masked) std::memcpy(masks, info + 40, sizeof masks);
  const MaskChannel red(masks[0]), green(masks[1]), blue(masks[2]);
  const uint64_t srcStride = DibStride(w, bpp);
  // Compared by division so all rows must be present without a multiplication that could overflow.
  if (rows > bitsSize / srcStride) return {};
  if (!PictureSizeIsSane(w, rows, bpp)) return {};
  DibBuffer out = MakeDib24(static_cast<int>(w), static_cast<int>(rows));
  if (out.empty()) return {};
  const uint64_t dstStride = Stride24(w);
  uint8_t* dst = out.data() + 40;
  const uint8_t* table = info + tableOffset;
  for (uint64_t r = 0; r < rows; ++r) {
    // Output rows are bottom-up; a top-down source is flipped.
    const uint8_t* s = bits + (topDown ? rows - 1 - r : r) * srcStride;
    uint8_t* d = dst + r * dstStride;
    if (bpp == 24) {
      std::memcpy(d, s, w * 3);
      continue;
    }
    if (bpp == 16 || (bpp == 32 && masked)) {
      for (uint64_t x = 0; x < w; ++x) {
        uint32_t pixel = 0;
        std::memcpy(&pixel, s + x * (bpp / 8), bpp / 8);
        d[3 * x + 0] = blue.Take(pixel);
        d[3 * x + 1] = green.Take(pixel);
        d[3 * x + 2] = red.Take(pixel);
      }
      continue;
    }
    // Unmasked 32-bit pixels keep blue, green and red and drop the fourth byte.
    if (bpp == 32) {
      for (uint64_t x = 0; x < w; ++x) {
        d[3 * x + 0] = s[4 * x + 0];
        d[3 * x + 1] = s[4 * x + 1];
        d[3 * x + 2] = s[4 * x + 2];
      }
      continue;
    }
    const uint32_t perByte = 8 / bpp;
    const uint32_t mask = (1u << bpp) - 1;
    for (uint64_t x = 0; x < w; ++x) {
      uint32_t byte = s[x / perByte];
      // The leftmost pixel sits in the high bits: for 4 bits, pixel 0 shifts by 4 and pixel 1 by
      // 0.
      uint32_t shift = 8 - bpp * (static_cast<uint32_t>(x % perByte) + 1);
      uint32_t index = (byte >> shift) & mask;
      // An index past the table stays black.
      if (index < colors) {
        d[3 * x + 0] = table[4 * index + 0];
        d[3 * x + 1] = table[4 * index + 1];
        d[3 * x + 2] = table[4 * index + 2];
      }
    }
  }
  return out;
}

DibBuffer ToRgb24(const uint8_t* dib, size_t size) {
  if (!dib || size < 40) return {};
  BitmapInfoHeader h;
  std::memcpy(&h, dib, sizeof h);
  if (h.size < 40 || h.size > size) return {};
  // The pixel rows follow the colour table (24-bit pictures may carry one too).
  const uint32_t bpp = h.bitCount;
  // Above 8 bits a table is present only when clrUsed says so; masking bpp with 31 keeps the shift
  // in range for any bit count.
  const uint64_t colors = bpp > 8 ? h.clrUsed : (h.clrUsed ? h.clrUsed : (1ull << (bpp & 31)));
  const uint64_t bitsOff = DibTableOffset(h) + colors * 4;
  if (bitsOff > size) return {};
  // The header block handed on ends where the rows begin, so the table checks in the other
  // overload cover it.
  return ToRgb24(dib, static_cast<size_t>(bitsOff), dib + bitsOff,
                 size - static_cast<size_t>(bitsOff));
}
