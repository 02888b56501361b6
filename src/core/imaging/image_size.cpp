/*
 * Reads the width and height a BMP, JPEG or PNG file declares from its header and marker bytes,
 * without decoding pixels. ReadImageSize picks a reader by format code, ReadImageFileSize opens a
 * path around it, and the DeclaresOtherSize pair compares the result with an expected size. Each
 * reader starts at the stream's current position and leaves it moved.
 */
#include "core/imaging/image_size.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {
using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// Most significant byte first: {0x01, 0x02} gives 0x0102 = 258.
uint32_t BigEndian(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
  return v;
}

// The 26 bytes are the 14-byte file header, the info header's size field, then width at offset 18
// and height at 22; the height keeps its sign.
bool BmpSize(std::FILE* fp, int& width, int& height) {
  uint8_t h[26];
  if (std::fread(h, 1, sizeof h, fp) != sizeof h || h[0] != 'B' || h[1] != 'M') return false;
  int32_t w = 0, ht = 0;
  std::memcpy(&w, h + 18, 4);
  std::memcpy(&ht, h + 22, 4);
  width = w;
  height = ht;
  return true;
}

// The 24 bytes are the signature, the first chunk's length and type, which must be IHDR, then the
// big-endian width at 16 and height at 20.
bool PngSize(std::FILE* fp, int& width, int& height) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  uint8_t h[24];
  if (std::fread(h, 1, sizeof h, fp) != sizeof h || std::memcmp(h, kSignature, 8) != 0 ||
      std::memcmp(h + 12, "IHDR", 4) != 0)
    return false;
  const uint32_t w = BigEndian(h + 16, 4), ht = BigEndian(h + 20, 4);
  // A side above INT32_MAX cannot be held in an int, so it is refused rather than wrapped.
  if (w > INT32_MAX || ht > INT32_MAX) return false;
  width = int(w);
  height = int(ht);
  return true;
}

// Walks the markers up to the first start-of-frame (SOF0 to SOF15 but the
// table markers DHT, JPG and DAC) and reads its size.
bool JpegSize(std::FILE* fp, int& width, int& height) {
  uint8_t soi[2];
  if (std::fread(soi, 1, 2, fp) != 2 || soi[0] != 0xFF || soi[1] != 0xD8) return false;
  for (;;) {
    int c = std::fgetc(fp);
    // Every marker must begin with 0xFF; anything else means the stream is not at a marker.
    if (c != 0xFF) return false;
    while (c == 0xFF) c = std::fgetc(fp);  // fill bytes
    if (c == EOF) return false;
    const int marker = c;
    // TEM and the restart markers carry no length field, so nothing follows them to skip.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
    uint8_t len[2];
    if (std::fread(len, 1, 2, fp) != 2) return false;
    const uint32_t length = BigEndian(len, 2);
    // The length counts its own two bytes, so it is at least 2; the skip below subtracts them.
    if (length < 2) return false;
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      uint8_t sof[5];
      // The frame header is precision (1 byte), height (2) and width (2); length 7 or more makes
      // those 5 bytes part of this segment.
      if (length < 7 || std::fread(sof, 1, 5, fp) != 5) return false;
      height = int(BigEndian(sof + 1, 2));
      width = int(BigEndian(sof + 3, 2));
      return true;
    }
    if (marker == 0xDA || marker == 0xD9) return false;  // image data before any frame
    if (std::fseek(fp, long(length) - 2, SEEK_CUR) != 0) return false;
  }
}
}  // namespace

bool ReadImageSize(std::FILE* fp, unsigned format, int& width, int& height) {
  switch (format) {
    case 0:
      return BmpSize(fp, width, height);
    case 1:
      return JpegSize(fp, width, height);
    case 2:
      return PngSize(fp, width, height);
    default:
      return false;
  }
}

bool ReadImageFileSize(const std::string& path, unsigned format, int& width, int& height) {
  // The unique_ptr closes the file on every return; a failed fopen gives false.
  File fp(std::fopen(path.c_str(), "rb"), &std::fclose);
  return fp && ReadImageSize(fp.get(), format, width, height);
}

namespace {
bool OtherSize(int w, int h, unsigned width, unsigned height) {
  // Compares in 64 bits so an unsigned size above INT_MAX cannot wrap, and so negating INT32_MIN
  // stays in range; 640 x -480 against 640 x 480 counts as the same size.
  return int64_t{w} != int64_t{width} || (h < 0 ? -int64_t{h} : int64_t{h}) != int64_t{height};
}
}  // namespace

bool DeclaresOtherSize(const std::string& path, unsigned format, unsigned width, unsigned height) {
  int w = 0, h = 0;
  return ReadImageFileSize(path, format, w, h) && OtherSize(w, h, width, height);
}

bool DeclaresOtherSize(std::FILE* fp, unsigned format, unsigned width, unsigned height) {
  int w = 0, h = 0;
  return ReadImageSize(fp, format, w, h) && OtherSize(w, h, width, height);
}
