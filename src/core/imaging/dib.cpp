#include "core/imaging/dib.h"

#include <cstring>

#include "core/imaging/codec_limits.h"

namespace {

// Spare zero bytes kept after the header block, as the loaded form always had.
constexpr size_t kInfoSpare = 1024;
// Largest colour table whose byte size still fits the 16-bit PaletteSize.
constexpr uint32_t kMaxColors = 0xFFFF / 4;

uint64_t RowCount(const BitmapInfoHeader& h) {
  return static_cast<uint64_t>(h.height < 0 ? -int64_t{h.height} : h.height);
}

// What Read takes before the pixel block: the header block (with its spare
// bytes) and the bytes of pixels that follow it in the file, checked. False
// for anything malformed.
bool ReadHeaderBlock(std::FILE* fp, std::vector<uint8_t>& info, uint64_t& fileLength,
                     uint64_t& pixelBytes) {
  if (!fp) return false;
  // The BMP runs from the stream's position to the end of the file.
  const int64_t length = RemainingFileBytes(fp);
  BitmapFileHeader fh;
  if (length < 54 || std::fread(&fh, 1, sizeof fh, fp) != sizeof fh) return false;
  if (fh.type != 0x4D42) return false;  // "BM"
  fileLength = static_cast<uint64_t>(length);
  if (fh.offBits < 54 || fh.offBits > fileLength) return false;

  info.assign(fh.offBits - 14 + kInfoSpare, 0);
  if (std::fread(info.data(), 1, fh.offBits - 14, fp) != fh.offBits - 14) return false;
  BitmapInfoHeader h;
  std::memcpy(&h, info.data(), sizeof h);
  // The information header and its later, longer forms (with colour masks,
  // alpha mask, colour space, and colour profile).
  if (h.size != 40 && h.size != 52 && h.size != 56 && h.size != 108 && h.size != 124) return false;
  if (h.size > fh.offBits - 14) return false;
  if (h.width <= 0 || h.height == 0 || h.height == INT32_MIN) return false;
  const uint32_t bpp = h.bitCount;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return false;
  if (h.compression == kBitFields && bpp != 16 && bpp != 32) return false;
  if (!PictureSizeIsSane(static_cast<uint64_t>(h.width), RowCount(h), bpp)) return false;
  // The masks and the colour table must lie between the header and the pixels.
  const uint32_t colors = DibNumColors(h);
  if (colors > kMaxColors || DibTableOffset(h) + uint64_t{colors} * 4 > fh.offBits - 14)
    return false;

  // The pixel rows the header declares must be in the file.
  pixelBytes = fileLength - fh.offBits;
  if (h.compression == 1 || h.compression == 2) {
    if (h.sizeImage > pixelBytes || h.height < 0) return false;
  } else if (h.compression == 0 || h.compression == kBitFields) {
    const uint64_t stride = DibStride(static_cast<uint64_t>(h.width), bpp);
    if (RowCount(h) > pixelBytes / stride) return false;
  } else {
    return false;
  }
  return true;
}

}  // namespace

void CDib::Free() {
  m_palette.clear();
  m_bits.clear();
  m_bits.shrink_to_fit();
  m_info.clear();
  m_info.shrink_to_fit();
}

uint64_t CDib::Read(std::FILE* fp) {
  Free();
  std::vector<uint8_t> info;
  uint64_t fileLength = 0, pixelBytes = 0;
  if (!ReadHeaderBlock(fp, info, fileLength, pixelBytes) || !LoadPixels(fp, info, pixelBytes))
    return 0;
  return fileLength;
}

bool CDib::LoadPixels(std::FILE* fp, std::vector<uint8_t>& info, uint64_t pixelBytes) {
  std::vector<uint8_t> bits(pixelBytes);
  if (std::fread(bits.data(), 1, pixelBytes, fp) != pixelBytes) return false;
  m_info = std::move(info);
  m_bits = std::move(bits);
  if (!MakePalette()) {
    Free();
    return false;
  }
  return true;
}

uint64_t CDib::Write(std::FILE* fp) const {
  if (IsEmpty() || !fp) return 0;
  BitmapInfoHeader h;
  std::memcpy(&h, m_info.data(), sizeof h);
  const uint64_t rowBytes = DibStride(static_cast<uint64_t>(h.width), h.bitCount);
  const bool rle = h.compression == 1 || h.compression == 2;
  const uint64_t imageSize = rle ? h.sizeImage : rowBytes * RowCount(h);
  if (!rle) h.sizeImage = static_cast<uint32_t>(imageSize);
  if (imageSize > m_bits.size()) return 0;

  // The header goes out whole, with the masks that follow a short one.
  const size_t headerBytes = DibTableOffset(h);
  const size_t table = size_t{NumColors()} * 4;
  if (headerBytes + table > m_info.size()) return 0;
  BitmapFileHeader fh{};
  fh.type = 0x4D42;
  fh.offBits = static_cast<uint32_t>(14 + headerBytes + table);
  fh.size = static_cast<uint32_t>(fh.offBits + imageSize);
  if (std::fwrite(&fh, 1, sizeof fh, fp) != sizeof fh || std::fwrite(&h, 1, 40, fp) != 40 ||
      std::fwrite(m_info.data() + 40, 1, headerBytes - 40 + table, fp) !=
          headerBytes - 40 + table ||
      std::fwrite(m_bits.data(), 1, imageSize, fp) != imageSize)
    return 0;
  return 14 + headerBytes + table + imageSize;
}

bool CDib::MakePalette() {
  if (IsEmpty()) return false;
  const uint16_t n = NumColors();
  m_palette.clear();
  if (n == 0) return true;
  // The table stores blue, green, red, reserved.
  const uint8_t* table = m_info.data() + DibTableOffset(DibHeader(m_info.data()));
  m_palette.resize(n);
  for (uint16_t i = 0; i < n; ++i) {
    m_palette[i] = PaletteEntry{table[4 * i + 2], table[4 * i + 1], table[4 * i + 0], 0};
  }
  return true;
}

uint16_t CDib::NumColors() const {
  if (IsEmpty()) return 0;
  return static_cast<uint16_t>(DibNumColors(DibHeader(m_info.data())));
}

uint16_t CDib::PaletteSize() const {
  return static_cast<uint16_t>(NumColors() * 4);
}

int32_t CDib::Width() const {
  return IsEmpty() ? 0 : DibHeader(m_info.data()).width;
}

int32_t CDib::Height() const {
  return IsEmpty() ? 0 : DibHeader(m_info.data()).height;
}

DibBuffer CDib::ToPacked24() const {
  if (IsEmpty()) return {};
  DibBuffer dib = ToRgb24(m_info.data(), m_info.size(), m_bits.data(), m_bits.size());
  if (dib.empty()) return dib;
  SetPacked24Header(m_info.data(), dib);
  return dib;
}

void CDib::SetPacked24Header(const uint8_t* info, DibBuffer& dib) {
  // The frame keeps the first 40 bytes of this header; only what 24-bit
  // bottom-up rows without a table need is changed.
  BitmapInfoHeader h;
  std::memcpy(&h, info, sizeof h);
  const BitmapInfoHeader& made = DibHeader(dib.data());
  const bool sameRows = h.bitCount == 24 && h.compression == 0 && h.height > 0;
  h.size = 40;
  h.height = made.height;
  h.planes = 1;
  h.bitCount = 24;
  h.compression = 0;
  h.clrUsed = 0;
  if (!sameRows) h.sizeImage = made.sizeImage;
  std::memcpy(dib.data(), &h, sizeof h);
}

bool CDib::ReadPacked24(std::FILE* fp, DibBuffer& dib) {
  std::vector<uint8_t> info;
  uint64_t fileLength = 0, pixelBytes = 0;
  if (!ReadHeaderBlock(fp, info, fileLength, pixelBytes)) return false;
  BitmapInfoHeader h;
  std::memcpy(&h, info.data(), sizeof h);
  if (h.bitCount == 24 && h.compression == 0 && h.height > 0) {
    // Bottom-up 24-bit rows are the frame's rows already: read in place,
    // with zero padding as ToRgb24 makes it.
    const uint64_t w = static_cast<uint64_t>(h.width), rows = RowCount(h);
    const uint64_t stride = Stride24(w);
    dib.resize(40 + stride * rows);
    uint8_t* bits = dib.data() + 40;
    if (std::fread(bits, 1, stride * rows, fp) != stride * rows) return false;
    if (stride > 3 * w)
      for (uint64_t r = 0; r < rows; ++r) std::memset(bits + r * stride + 3 * w, 0, stride - 3 * w);
    std::memcpy(dib.data(), info.data(), 40);  // the same rows, so the same height
    SetPacked24Header(info.data(), dib);
    return true;
  }
  // Every other kind through the loaded form.
  CDib loaded;
  if (!loaded.LoadPixels(fp, info, pixelBytes)) return false;
  dib = loaded.ToPacked24();
  return !dib.empty();
}
