// The packed DIB: a 40-byte BITMAPINFOHEADER, an optional colour table of
// B, G, R, 0 entries, then the pixel rows bottom-up, each padded to 4 bytes.
// It is the form every picture takes between codecs, the frame store and writers.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#pragma pack(push, 1)
struct BitmapInfoHeader {
  uint32_t size;
  int32_t width;
  int32_t height;
  uint16_t planes;
  uint16_t bitCount;
  uint32_t compression;
  uint32_t sizeImage;
  int32_t xPelsPerMeter;
  int32_t yPelsPerMeter;
  uint32_t clrUsed;
  uint32_t clrImportant;
};
struct BitmapFileHeader {
  uint16_t type;  // "BM"
  uint32_t size;
  uint16_t reserved1;
  uint16_t reserved2;
  uint32_t offBits;
};
#pragma pack(pop)
static_assert(sizeof(BitmapInfoHeader) == 40);
// biCompression of pictures whose 16 or 32-bit pixels are read through masks.
constexpr uint32_t kBitFields = 3;
static_assert(sizeof(BitmapFileHeader) == 14);

// A packed DIB in memory; empty means "no picture".
using DibBuffer = std::vector<uint8_t>;

// Row bytes of a picture: ((width x bits + 31) / 32) x 4.
constexpr uint64_t DibStride(uint64_t width, uint32_t bitsPerPixel) {
  return (width * bitsPerPixel + 31) / 32 * 4;
}
constexpr uint64_t Stride24(uint64_t width) {
  return (3 * width + 3) / 4 * 4;
}

// Writes the 40-byte header of a packed 24-bit picture at dib: size 40,
// planes 1, 24 bits, the given image size, the rest 0.
void SetDib24Header(uint8_t* dib, int width, int height, uint32_t sizeImage);
// A black 24-bit picture with the header the readers produce
// (size 40, planes 1, 24 bits, sizeImage = height x stride, the rest 0).
DibBuffer MakeDib24(int width, int height);

// Header fields of a packed DIB (the buffer must hold at least 40 bytes).
const BitmapInfoHeader& DibHeader(const uint8_t* dib);
// Number of colour table entries: clrUsed, or 2/16/256 for 1/4/8 bits, else 0.
uint32_t DibNumColors(const BitmapInfoHeader& h);
// Bytes from the start of a header block to its colour table: the header
// itself, and the three colour masks that follow a 40-byte header when its
// compression is BI_BITFIELDS (3). Larger headers hold their masks inside.
size_t DibTableOffset(const BitmapInfoHeader& h);
// Offset of the pixel rows from the start of the packed DIB.
size_t DibBitsOffset(const uint8_t* dib);

// Turns any packed DIB the readers produce (1, 2, 4, 8 bits with a colour
// table, 16 bits 5-5-5, 24 bits, 32 bits B, G, R, unused, or 16 and 32 bits
// with BI_BITFIELDS colour masks) into a packed 24-bit DIB. Empty when the
// input is not well formed or its rows do not fit in size bytes.
DibBuffer ToRgb24(const uint8_t* dib, size_t size);
// The same for a picture whose header with colour table (info) and pixel rows
// (bits) lie apart, as in a loaded BMP file.
DibBuffer ToRgb24(const uint8_t* info, size_t infoSize, const uint8_t* bits, size_t bitsSize);
inline DibBuffer ToRgb24(const DibBuffer& dib) {
  return ToRgb24(dib.data(), dib.size());
}
