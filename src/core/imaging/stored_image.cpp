/*
 * Decodes a stored image with the reader its format code picks. Anything other than an
 * uncompressed, bottom-up 24-bit DIB with a 40-byte header, no colour count and room for all its
 * rows is then converted.
 */
#include "core/imaging/stored_image.h"

#include "core/imaging/codecs.h"
#include "core/imaging/dib.h"

bool DecodeStoredImage(std::FILE* fp, unsigned format, DibBuffer& dib) {
  if (!fp) return false;
  bool ok = true;
  switch (format) {
    case 1:
      ok = ReadJpegInto(fp, dib);
      break;
    case 2:
      ok = ReadPngInto(fp, dib);
      break;
    case 0:
      ok = CDib::ReadPacked24(fp, dib);
      break;
    default:
      ok = false;
      break;
  }
  // A result shorter than a header is rejected before DibHeader reads it.
  if (!ok || dib.size() < sizeof(BitmapInfoHeader)) return false;
  const BitmapInfoHeader& h = DibHeader(dib.data());
  const bool plain24 = h.size == 40 && h.bitCount == 24 && h.compression == 0 && h.height > 0 &&
                       h.width > 0 && h.clrUsed == 0 &&
                       dib.size() >= 40 + Stride24(uint64_t(h.width)) * uint64_t(h.height);
  if (!plain24) dib = ToRgb24(dib);
  return !dib.empty();
}
