// A BMP file loaded into memory: header with colour table, pixel block, and a
// palette built from the colour table.
#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

#include "core/imaging/packed_dib.h"

struct PaletteEntry {
  uint8_t red, green, blue, flags;
};

class CDib {
 public:
  CDib() = default;
  ~CDib() { Free(); }
  CDib(const CDib&) = delete;
  CDib& operator=(const CDib&) = delete;

  void Free();
  // Loads the BMP file that starts at the stream's current position and runs to
  // its end. Returns the bytes taken (the file length) or 0, leaving the
  // object empty, for anything malformed.
  uint64_t Read(std::FILE* fp);
  // Writes the BMP file; bytes written or 0.
  uint64_t Write(std::FILE* fp) const;
  bool MakePalette();
  uint16_t NumColors() const;
  uint16_t PaletteSize() const;
  int32_t Width() const;
  int32_t Height() const;

  bool IsEmpty() const { return m_info.empty(); }
  // BITMAPINFOHEADER followed by the colour table; empty when nothing is loaded.
  const uint8_t* Info() const { return m_info.empty() ? nullptr : m_info.data(); }
  // Pixel data as stored in the file after the headers.
  const uint8_t* Bits() const { return m_bits.empty() ? nullptr : m_bits.data(); }
  size_t BitsSize() const { return m_bits.size(); }
  const std::vector<PaletteEntry>& Palette() const { return m_palette; }
  // The picture as a packed 24-bit DIB (indexed pictures expanded); empty on failure.
  DibBuffer ToPacked24() const;
  // The BMP file at the stream's position as Read and ToPacked24 give it,
  // into dib, whose memory is reused: bottom-up 24-bit rows are read
  // straight into it. False for anything Read refuses.
  static bool ReadPacked24(std::FILE* fp, DibBuffer& dib);

 private:
  // Reads the pixel block after a checked header block and takes both.
  bool LoadPixels(std::FILE* fp, std::vector<uint8_t>& info, uint64_t pixelBytes);
  // Gives a packed 24-bit DIB made from a picture with this header block
  // the frame's header (the first 40 bytes of info, adjusted).
  static void SetPacked24Header(const uint8_t* info, DibBuffer& dib);

  std::vector<PaletteEntry> m_palette;
  std::vector<uint8_t> m_bits;
  std::vector<uint8_t> m_info;
};
