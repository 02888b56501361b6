/*
 * Writes pixels into a top-down client buffer: it stretches or copies a bottom-up surface, XORs
 * the centre cross and fills rectangles. Each routine clips to dst itself, and FillOutside relies
 * on FillRect's clipping.
 */
#include "core/viewer/view_paint.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace {
inline uint32_t* Row(const ClientBuffer& b, int y) {
  // Multiplying in ptrdiff_t keeps y * stride from overflowing int on large buffers.
  return b.pixels + static_cast<ptrdiff_t>(y) * b.stride;
}
}  // namespace

void StretchSurface(const uint32_t* src, int sw, int sh, const ClientBuffer& dst, int x, int y,
                    int w, int h) {
  if (!src || sw <= 0 || sh <= 0 || w <= 0 || h <= 0) return;
  const int x0 = std::max(x, 0), x1 = std::min(x + w, dst.width);
  const int y0 = std::max(y, 0), y1 = std::min(y + h, dst.height);
  if (x0 >= x1 || y0 >= y1) return;
  // Source column of every destination column, computed once.
  std::vector<int> columns(static_cast<size_t>(x1 - x0));
  for (int dx = x0; dx < x1; ++dx)
    columns[static_cast<size_t>(dx - x0)] = static_cast<int>(static_cast<int64_t>(dx - x) * sw / w);
  for (int dy = y0; dy < y1; ++dy) {
    const int sy = static_cast<int>(static_cast<int64_t>(dy - y) * sh / h);
    // Source rows run bottom-up, so the picture's row sy is stored at sh - 1 - sy.
    const uint32_t* srcRow = src + static_cast<ptrdiff_t>(sh - 1 - sy) * sw;
    uint32_t* out = Row(dst, dy) + x0;
    const int* col = columns.data();
    for (int i = 0, n = x1 - x0; i < n; ++i) out[i] = srcRow[col[i]] | kOpaque;
  }
}

void CopySurface(const uint32_t* src, int sw, int sh, int w, int h, const ClientBuffer& dst, int x,
                 int y) {
  if (!src) return;
  // Clamping to the source size keeps reads inside it. An empty clip range only makes the loops
  // run zero times.
  w = std::min(w, sw);
  h = std::min(h, sh);
  const int x0 = std::max(x, 0), x1 = std::min(x + w, dst.width);
  const int y0 = std::max(y, 0), y1 = std::min(y + h, dst.height);
  for (int dy = y0; dy < y1; ++dy) {
    const uint32_t* srcRow = src + static_cast<ptrdiff_t>(sh - 1 - (dy - y)) * sw + (x0 - x);
    uint32_t* out = Row(dst, dy) + x0;
    for (int i = 0, n = x1 - x0; i < n; ++i) out[i] = srcRow[i] | kOpaque;
  }
}

void XorCross(const ClientBuffer& dst, int cx, int cy, uint32_t colour) {
  // The top byte is masked off so the XOR never changes the destination's opaque byte.
  colour &= 0x00FFFFFFu;
  if (cy >= 0 && cy < dst.height) {
    uint32_t* row = Row(dst, cy);
    for (int x = std::max(cx - 45, 0); x < std::min(cx + 45, dst.width); ++x) row[x] ^= colour;
  }
  if (cx >= 0 && cx < dst.width) {
    for (int y = std::max(cy - 45, 0); y < std::min(cy + 45, dst.height); ++y)
      Row(dst, y)[cx] ^= colour;
  }
}

void FillRect(const ClientBuffer& dst, int x, int y, int w, int h, uint32_t colour) {
  const int x0 = std::max(x, 0), x1 = std::min(x + w, dst.width);
  const int y0 = std::max(y, 0), y1 = std::min(y + h, dst.height);
  if (x0 >= x1 || y0 >= y1) return;
  for (int dy = y0; dy < y1; ++dy) std::fill(Row(dst, dy) + x0, Row(dst, dy) + x1, colour);
}

void FillOutside(const ClientBuffer& dst, int x, int y, int w, int h, uint32_t colour) {
  if (w <= 0 || h <= 0) {
    FillRect(dst, 0, 0, dst.width, dst.height, colour);
    return;
  }
  FillRect(dst, 0, 0, dst.width, y, colour);                         // above
  // Parts that reach past dst give FillRect negative or empty ranges, which it drops; for x < 0
  // the left strip has width x and is skipped.
  FillRect(dst, 0, y + h, dst.width, dst.height - (y + h), colour);  // below
  FillRect(dst, 0, y, x, h, colour);                                 // left
  FillRect(dst, x + w, y, dst.width - (x + w), h, colour);           // right
}
