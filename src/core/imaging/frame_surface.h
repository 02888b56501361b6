// An off-screen 32-bit picture: pixels 0x00RRGGBB, rows bottom-up, with the
// 256 x 256 product table used by the interpolating rotation.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/imaging/color_tone.h"
#include "core/imaging/packed_dib.h"

class CFrameSurface {
 public:
  CFrameSurface(int width, int height);  // black
  CFrameSurface(const CFrameSurface&) = delete;
  CFrameSurface& operator=(const CFrameSurface&) = delete;

  int Width() const { return m_nWidth; }
  int Height() const { return m_nHeight; }
  int ShownWidth() const { return m_nShownWidth; }
  int ShownHeight() const { return m_nShownHeight; }
  void SetShownSize(int w, int h) {
    m_nShownWidth = w;
    m_nShownHeight = h;
  }

  // Pixel memory: Height() rows of Width() words, the first row the bottom.
  uint32_t* Pixels() { return m_pixels.data(); }
  const uint32_t* Pixels() const { return m_pixels.data(); }
  // Row i counted from the top.
  uint32_t* RowFromTop(int i) {
    return m_pixels.data() + size_t(m_nHeight - 1 - i) * size_t(m_nWidth);
  }
  const uint32_t* RowFromTop(int i) const {
    return m_pixels.data() + size_t(m_nHeight - 1 - i) * size_t(m_nWidth);
  }
  // Entry [a][b] = (a x b) / 256.
  const uint8_t* ProductTable() const { return m_product; }

  void Clear();
  // Copies a stored frame (24-bit rows bottom-up, stride padded to 4) unturned
  // to the top-left corner, clipped to the surface; shown size = (fw, fh).
  void LoadFrame(const uint8_t* rows, int fw, int fh);
  // Draws the frame turned by angle degrees about its centre (10-bit fixed
  // point stepping; nearest or table-driven interpolation; optional enlarged
  // canvas). Returns the pixel array.
  // Destination pixels whose source position is outside the usable source
  // (the last column and row are never sampled) are left as they are.
  uint32_t* DrawRotated(const uint8_t* rows, int w, int h, double angle, bool interpolate,
                        bool enlarge);
  // Clear followed by DrawRotated, with each pixel written once: black only
  // where no source position lands.
  uint32_t* DrawRotatedOnBlack(const uint8_t* rows, int w, int h, double angle, bool interpolate,
                               bool enlarge);
  // The same drawing walked pixel by pixel with table look-ups, as the plain
  // description of the rotation reads; the yardstick for the fast form above.
  uint32_t* DrawRotatedPlain(const uint8_t* rows, int w, int h, double angle, bool interpolate,
                             bool enlarge);
  // Replaces every pixel (the full surface) by its toned value.
  void ApplyTone(const ColorTone& tone);

  // Writes the top-left w x h pixels as 24-bit rows bottom-up (B, G, R; rows
  // padded to 4 with zeros) to dst, which holds h x Stride24(w) bytes.
  void ToDibRows(uint8_t* dst, int w, int h) const;
  // The top-left w x h pixels as a packed 24-bit DIB.
  DibBuffer ToPackedDib(int w, int h) const;

  // Nearest-neighbour stretch (colour-on-colour) of a whole source onto the
  // rectangle (x, y, w, h) of this surface, y counted from the top; pixels
  // outside the surface are dropped. Destination column j of the rectangle
  // takes source column j x srcW / w (integer division), row i likewise.
  // StretchFrom uses the top-left srcW x srcH pixels of src; StretchFromDib a
  // whole packed 24-bit DIB (other depths are ignored).
  void StretchFrom(const CFrameSurface& src, int srcW, int srcH, int x, int y, int w, int h);
  void StretchFromDib(const uint8_t* packed24, int x, int y, int w, int h);

  // A 24-bit copy of the pixels kept by the colour update (null until made).
  std::vector<uint8_t>& Copy24() { return m_copy24; }

 private:
  int m_nWidth;
  int m_nHeight;
  int m_nShownWidth;
  int m_nShownHeight;
  std::vector<uint32_t> m_pixels;
  std::vector<uint8_t> m_copy24;
  static const uint8_t* const m_product;

  uint32_t* DrawRotatedFast(const uint8_t* rows, int w, int h, double angle, bool interpolate,
                            bool enlarge, bool onBlack);
};

// The canvas of a rotation and its fixed-point steps (1024 per pixel): the
// source position moves by (cs, sn) per destination column and by (rc, rs)
// per row, starting at (x0, y0).
struct RotationSteps {
  int width, height;
  int cs, sn, rc, rs;
  int64_t x0, y0;
};
RotationSteps ComputeRotationSteps(int w, int h, double angle, bool enlarge);

// Draws the frame turned by angle about its centre onto a w x h canvas and
// writes it as 24-bit rows bottom-up to dst (h x Stride24(w) bytes, apart
// from rows): byte for byte what Clear, DrawRotated (enlarge off) and
// ToDibRows on a w x h surface give, without the 32-bit surface. With threads
// 2 a large picture's rows are shared with a second thread.
void DrawRotatedRows24(const uint8_t* rows, int w, int h, double angle, bool interpolate,
                       uint8_t* dst, int threads = 1);

// Receives one band of rows: bytes, their offset in the whole picture's rows
// and their length. False stops the drawing.
using BandSink = std::function<bool(const uint8_t* bytes, size_t offset, size_t len)>;
// The bytes of DrawRotatedRows24 on one thread, drawn bandRows rows at a time
// into band (bandRows x Stride24(w) bytes) and handed to sink with ascending
// offsets, so a frame can be written out while its rows are still in the
// cache. False when the sink refused a band (the rest is not drawn).
bool DrawRotatedRows24InBands(const uint8_t* rows, int w, int h, double angle, bool interpolate,
                              int bandRows, uint8_t* band, const BandSink& sink);

// A rectangle (x, y, w, h) of a top-down buffer of 32-bit words, width x
// height pixels and stride words a row, to be filled with pixels ORed with
// orBits.
struct StretchTarget {
  uint32_t* pixels;
  int width, height, stride;
  int x, y, w, h;
  uint32_t orBits;
};
// What DrawRotatedOnBlack (nearest, not enlarged) of the w x h frame rows at
// angle on a sw x sh surface, then that whole surface stretched onto the
// target rectangle by nearest neighbour (target column dx takes surface
// column (dx - x) x sw / w, rows alike) gives there, pixel for pixel, without
// drawing the surface: the rows and columns the stretch drops are never
// turned. Parts of the rectangle outside the buffer are left out. False
// (nothing drawn) for frames the surface draws by its plain form only (no
// rows, sides below 2 or of 2^20 and more, 2 GiB of rows and more).
bool StretchRotatedNearest(const uint8_t* rows, int w, int h, double angle, int sw, int sh,
                           const StretchTarget& target);
// The same for an upright frame: what Clear and LoadFrame of the w x h frame
// rows on a sw x sh surface, then the stretch, give there. False (nothing
// drawn) without rows or for frames past the 32-bit limits above.
bool StretchUprightNearest(const uint8_t* rows, int w, int h, int sw, int sh,
                           const StretchTarget& target);

// The product table shared by all surfaces: [a][b] = (a x b) / 256.
const uint8_t* ProductTable256();
