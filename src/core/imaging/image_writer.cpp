/*
 * Scales packed 24-bit DIBs to an output size by nearest neighbour, encodes them as BMP, JPEG or
 * PNG into a file or memory, and parses format and size words. GetSource validates a source and
 * NewOutputDib allocates the zeroed bottom-up output that both scalers fill. EncodeTo is the
 * single encoder switch behind WriteImageFile and EncodeImageBytes, and files go through
 * AtomicOutput, whose Commit is reached only after a whole write. Extensions and command-line
 * words pass through AsciiLower before they are matched.
 */
#include "core/imaging/image_writer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "core/imaging/codecs.h"
#include "core/imaging/frame_surface.h"
#include "core/imaging/image_writer_internal.h"
#include "core/platform/atomic_output.h"

namespace {

// Source rows of a 24-bit picture, or false when it is not one.
struct Source24 {
  // First pixel row, past the header and any colour table.
  const uint8_t* bits;
  int width;
  int height;
  bool topDown;
  // Bytes from one row to the next in memory, padding included.
  size_t stride;
  // Row k counted from the bottom.
  const uint8_t* Row(int k) const { return bits + size_t(topDown ? height - 1 - k : k) * stride; }
};

bool GetSource(const uint8_t* dib, Source24& src) {
  if (!dib) return false;
  const BitmapInfoHeader& h = DibHeader(dib);
  // INT32_MIN is refused because its negation below would overflow.
  if (h.size < 40 || h.bitCount != 24 || h.compression != 0 || h.width <= 0 || h.height == 0 ||
      h.height == INT32_MIN)
    return false;
  src.bits = dib + DibBitsOffset(dib);
  src.width = h.width;
  src.topDown = h.height < 0;
  src.height = src.topDown ? -h.height : h.height;
  src.stride = Stride24(uint64_t(src.width));
  return true;
}

// A black packed 24-bit DIB with the writer's header (image size 0).
DibBuffer NewOutputDib(int width, int height) {
  if (width <= 0 || height <= 0) return {};
  const uint64_t bytes = Stride24(uint64_t(width)) * uint64_t(height);
  // Checked in 64 bits before allocating, so a huge request fails here instead of in assign.
  if (bytes > kMaxPictureBytes) return {};
  DibBuffer dib;
  try {
    // Zero-filled: the picture starts black and every row's padding is already zero.
    dib.assign(40 + bytes, 0);
  } catch (const std::bad_alloc&) {
    return {};
  }
  SetDib24Header(dib.data(), width, height, 0);
  return dib;
}

}  // namespace

DibBuffer StretchToSize(const uint8_t* dib, int width, int height) {
  Source24 src;
  if (!GetSource(dib, src)) return {};
  DibBuffer out = NewOutputDib(width, height);
  if (out.empty()) return out;
  const size_t stride = Stride24(uint64_t(width));
  uint8_t* bits = out.data() + 40;
  const size_t rowBytes = size_t(width) * 3;
  std::vector<size_t> cols;
  if (width != src.width) {
    cols.resize(size_t(width));
    // Source byte offset of each output column; for a 4-pixel source and width 2, columns 0 and 1
    // take source pixels 0 and 2 (bytes 0 and 6).
    for (int j = 0; j < width; ++j) cols[size_t(j)] = size_t(int64_t{j} * src.width / width) * 3;
  }
  for (int k = 0; k < height; ++k) {
    // Output row k takes source row k x srcH / height, both counted from the bottom; srcH 3 and
    // height 6 give 0, 0, 1, 1, 2, 2.
    const uint8_t* in = src.Row(static_cast<int>(int64_t{k} * src.height / height));
    uint8_t* row = bits + size_t(k) * stride;
    if (cols.empty()) {
      std::memcpy(row, in, rowBytes);  // same width: the row as it is
    } else {
      for (size_t j = 0; j < cols.size(); ++j) std::memcpy(row + 3 * j, in + cols[j], 3);
    }
    // Padding stays zero from the allocation.
  }
  return out;
}

bool ToSizeInPlace(DibBuffer& dib, int width, int height) {
  if (dib.size() < 40) return false;
  const BitmapInfoHeader h = DibHeader(dib.data());
  // Only a 40-byte bottom-up header with no colour table already has the layout StretchToSize
  // writes, so anything else is left untouched.
  if (h.size != 40 || h.bitCount != 24 || h.compression != 0 || h.clrUsed != 0 ||
      h.width != width || h.height != height || width <= 0 || height <= 0)
    return false;
  const size_t stride = Stride24(uint64_t(width));
  // The buffer must hold every row before the header is rewritten.
  if (dib.size() < 40 + stride * size_t(height)) return false;
  // Rewriting the header zeroes the image size, resolutions and colour counts, as in
  // StretchToSize's output.
  SetDib24Header(dib.data(), width, height, 0);
  const size_t rowBytes = size_t(width) * 3;
  // Padding bytes may hold leftovers from the source; StretchToSize's output has them zero.
  if (stride > rowBytes)
    for (int k = 0; k < height; ++k)
      std::memset(dib.data() + 40 + size_t(k) * stride + rowBytes, 0, stride - rowBytes);
  return true;
}

DibBuffer StretchToSizePlain(const uint8_t* dib, int width, int height) {
  Source24 src;
  if (!GetSource(dib, src)) return {};
  DibBuffer out = NewOutputDib(width, height);
  if (out.empty()) return out;
  CFrameSurface surface(width, height);
  uint32_t* pixels = surface.Pixels();  // bottom row first
  for (int k = 0; k < height; ++k) {
    const int sy = static_cast<int>(int64_t{k} * src.height / height);
    for (int j = 0; j < width; ++j) {
      const int sx = static_cast<int>(int64_t{j} * src.width / width);
      const uint8_t* p = src.Row(sy) + 3 * sx;
      // Packs the source's blue, green, red bytes into one 32-bit surface pixel, red highest.
      pixels[size_t(k) * size_t(width) + size_t(j)] =
          uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
  }
  surface.ToDibRows(out.data() + 40, width, height);
  return out;
}

DibBuffer SurfaceToDib(const CFrameSurface& surface, int width, int height) {
  DibBuffer out = NewOutputDib(width, height);
  if (!out.empty()) surface.ToDibRows(out.data() + 40, width, height);
  return out;
}

namespace {

// The picture in the format onto an open stream; false when it could not be
// written whole. Any other format writes nothing.
bool EncodeTo(std::FILE* fp, const uint8_t* dib, int format) {
  switch (format) {
    case kFormatBmp:
      return WriteBmp(fp, dib);
    case kFormatJpeg:
      // Only a return of 1 from the JPEG encoder counts as success.
      return WriteJpeg(fp, dib, 100, false) == 1;
    case kFormatPng:
      return WritePng(fp, dib);
    default:
      return true;  // no such format: nothing is written
  }
}

}  // namespace

int WriteImageFile(const std::string& path, const uint8_t* dib, int format) {
  AtomicOutput out;
  if (!out.Open(path) || !out.Stream()) return kWriteCannotCreate;
  // Commit is skipped when encoding fails, so a partial picture is never committed.
  if (!EncodeTo(out.Stream(), dib, format) || !out.Commit()) return kWriteFailed;
  return kWriteOk;
}

bool EncodeImageBytes(const uint8_t* dib, int format, std::vector<uint8_t>& out) {
  out.clear();
  char* buf = nullptr;
  size_t size = 0;
  // open_memstream grows buf as the encoder writes; buf and size are valid only after fclose.
  std::FILE* fp = ::open_memstream(&buf, &size);
  if (!fp) return false;
  bool ok = EncodeTo(fp, dib, format);
  // The stream is closed before buf is read so the last bytes are flushed; a failed close also
  // fails the call.
  ok = std::fclose(fp) == 0 && ok;
  try {
    if (ok && buf) out.assign(buf, buf + size);
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  // buf is freed on every path after the stream was opened, success or not.
  std::free(buf);
  return ok;
}

int WriteBytesFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  AtomicOutput out;
  if (!out.Open(path) || !out.Stream()) return kWriteCannotCreate;
  if (std::fwrite(bytes.data(), 1, bytes.size(), out.Stream()) != bytes.size() || !out.Commit())
    return kWriteFailed;
  return kWriteOk;
}

int WriteSurfaceImage(const CFrameSurface& surface, int width, int height, const std::string& path,
                      int format) {
  const DibBuffer dib = SurfaceToDib(surface, width, height);
  // An empty DIB means a non-positive size or one over kMaxPictureBytes.
  if (dib.empty()) return kWriteFailed;
  return WriteImageFile(path, dib.data(), format);
}

// Command-line words and file extensions are taken in any letter case.
static std::string AsciiLower(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

// The extension of the file name in path, without its dot; empty when the
// name has none (a dot in a folder name or at the start of a hidden file's
// name is no extension).
static std::string ExtensionOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  // A dot before or right after the last slash is no extension: "/a.b/c" and "/x/.hidden" give "",
  // "/x/a.png" gives "png".
  if (dot == std::string::npos || (slash != std::string::npos && dot <= slash + 1)) return {};
  if (slash == std::string::npos && dot == 0) return {};
  return path.substr(dot + 1);
}

int ImageFormatForSave(const std::string& path, int filterFormat) {
  const std::string ext = ExtensionOf(path);
  return ext.empty() ? filterFormat : ParseImageFormat(ext);
}

std::string UnwrittenFormatName(const std::string& path) {
  const std::string ext = ExtensionOf(path);
  static const struct {
    const char* ext;
    const char* name;
  } kKnown[] = {{"tif", "TIFF"},      {"tiff", "TIFF"},   {"gif", "GIF"}, {"webp", "WebP"},
                {"heic", "HEIC"},     {"avif", "AVIF"},   {"svg", "SVG"}, {"pdf", "PDF"},
                {"jp2", "JPEG 2000"}, {"jxl", "JPEG XL"}, {"ico", "ICO"}, {"tga", "TGA"}};
  const std::string lower = AsciiLower(ext);
  for (const auto& known : kKnown)
    if (lower == known.ext) return known.name;
  // Unknown extensions are shown as typed, not lowercased.
  return "." + ext;
}

int ParseImageFormat(const std::string& mixedCase) {
  const std::string text = AsciiLower(mixedCase);
  if (text == "bmp") return kFormatBmp;
  if (text == "jpg" || text == "jpeg") return kFormatJpeg;
  if (text == "png") return kFormatPng;
  return -1;
}

bool ParseOutputSize(const std::string& mixedCase, int& choice, int& width, int& height) {
  const std::string text = AsciiLower(mixedCase);
  if (text == "no") {
    choice = kSizeNoResize;
    width = height = 0;
    return true;
  }
  unsigned w = 0, h = 0;
  char tail = 0;
  // Exactly two conversions means nothing follows the height, since a trailing character would
  // make it 3; the leading digit check refuses spaces or a sign, which %u would accept, and %5u
  // caps each side at five digits before the range check.
  if (std::sscanf(text.c_str(), "%5ux%5u%c", &w, &h, &tail) != 2 || text[0] < '0' ||
      text[0] > '9' || w < 1 || w > 65535 || h < 1 || h > 65535)
    return false;
  width = int(w);
  height = int(h);
  choice = kSizeTyped;
  // Rows 0 and 1 hold 0 x 0 and are skipped; "1024x768" becomes row 3, while "800x600" stays
  // choice 1.
  for (int row = kSizeTyped + 1; row < kOutputSizeCount; ++row)
    if (kOutputSizes[row].width == width && kOutputSizes[row].height == height) choice = row;
  return true;
}
