// Pixel work of the view's paint routine: the surface (32-bit, rows bottom-up)
// goes into a top-down 32-bit client buffer, stretched by dropping or
// repeating rows and columns, and the centre cross is XORed over it.
#pragma once
#include <cstdint>

// A top-down buffer of 32-bit words: width x height pixels, stride words a row.
struct ClientBuffer {
  uint32_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;
};

// Every written word has its top byte set (opaque for the GUI's 32-bit images).
constexpr uint32_t kOpaque = 0xFF000000u;

// Stretches the whole source (sw x sh, rows bottom-up) onto the rectangle
// (x, y, w, h) of dst, nearest neighbour; parts outside dst are dropped.
void StretchSurface(const uint32_t* src, int sw, int sh, const ClientBuffer& dst, int x, int y,
                    int w, int h);

// Copies the top-left w x h pixels of the source (sw x sh, rows bottom-up)
// unscaled to (x, y) of dst, clipped.
void CopySurface(const uint32_t* src, int sw, int sh, int w, int h, const ClientBuffer& dst, int x,
                 int y);

// XORs colour (0x00RRGGBB) along (cx - 45, cy)..(cx + 44, cy) and
// (cx, cy - 45)..(cx, cy + 44), each segment on its own, so the centre pixel
// is XORed twice; clipped to dst.
void XorCross(const ClientBuffer& dst, int cx, int cy, uint32_t colour);

// Fills the rectangle (x, y, w, h) of dst, clipped.
void FillRect(const ClientBuffer& dst, int x, int y, int w, int h, uint32_t colour);
// Fills everything of dst outside the rectangle (x, y, w, h).
void FillOutside(const ClientBuffer& dst, int x, int y, int w, int h, uint32_t colour);
