// Frames and surfaces for the pixel tests.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "core/imaging/frame_surface.h"
#include "core/imaging/packed_dib.h"
#include "core/imaging/simd_dispatch.h"

// Pixel rows of a stored frame (24-bit, bottom-up, stride padded to 4);
// colour(x, y) gives 0x00RRGGBB of column x, row y from the top.
inline std::vector<uint8_t> MakeFrameRows(int w, int h,
                                          const std::function<uint32_t(int, int)>& colour) {
  const size_t stride = Stride24(uint64_t(w));
  std::vector<uint8_t> rows(stride * size_t(h), 0);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = rows.data() + size_t(h - 1 - y) * stride;
    for (int x = 0; x < w; ++x) {
      const uint32_t c = colour(x, y);
      row[3 * x] = uint8_t(c);
      row[3 * x + 1] = uint8_t(c >> 8);
      row[3 * x + 2] = uint8_t(c >> 16);
    }
  }
  return rows;
}

inline uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) {
  return r << 16 | g << 8 | b;
}

// A colour that differs from pixel to pixel and in every channel.
inline uint32_t Scrambled(int x, int y) {
  uint32_t v = uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u;
  v ^= v >> 13;
  v *= 0x5bd1e995u;
  return (v ^ (v >> 15)) & 0xFFFFFFu;
}

// Limits the vector forms for the lifetime of the object.
class SimdSwitch {
 public:
  explicit SimdSwitch(bool on) { SetImagingSimdEnabled(on); }
  explicit SimdSwitch(SimdLevel limit) { SetImagingSimdLimit(limit); }
  ~SimdSwitch() { SetImagingSimdEnabled(true); }
};

inline std::vector<uint32_t> SurfacePixels(const CFrameSurface& s) {
  return std::vector<uint32_t>(s.Pixels(), s.Pixels() + size_t(s.Width()) * size_t(s.Height()));
}
