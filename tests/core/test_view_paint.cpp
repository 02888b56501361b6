#include "core/viewer/view_paint.h"

#include <gtest/gtest.h>

#include <vector>

#include "frame_test_util.h"

namespace {

// A top-down client buffer with a guard band of sentinel words around it, so
// a write outside the buffer shows up.
struct Guarded {
  Guarded(int w, int h) : width(w), height(h), words(size_t((w + 4) * (h + 4)), kSentinel) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) At(x, y) = 0;
  }
  ClientBuffer Buffer() {
    return ClientBuffer{&words[size_t(2 * (width + 4) + 2)], width, height, width + 4};
  }
  uint32_t& At(int x, int y) { return words[size_t((y + 2) * (width + 4) + x + 2)]; }
  bool GuardIntact() const {
    int intact = 0;
    for (uint32_t w : words) intact += w == kSentinel;
    return intact == int(words.size()) - width * height;
  }
  static constexpr uint32_t kSentinel = 0xDEADBEEF;
  int width, height;
  std::vector<uint32_t> words;
};

}  // namespace

TEST(ViewPaint, StretchDropsOrRepeatsRowsAndColumnsBottomUpSource) {
  // 2 x 2 source, bottom row first: bottom (1, 2), top (3, 4).
  const uint32_t src[] = {1, 2, 3, 4};
  Guarded g(4, 4);
  StretchSurface(src, 2, 2, g.Buffer(), 0, 0, 4, 4);
  EXPECT_EQ(g.At(0, 0), kOpaque | 3);
  EXPECT_EQ(g.At(1, 1), kOpaque | 3);
  EXPECT_EQ(g.At(3, 0), kOpaque | 4);
  EXPECT_EQ(g.At(0, 3), kOpaque | 1);
  EXPECT_EQ(g.At(3, 3), kOpaque | 2);
  // Shrinking 2 x 2 onto one pixel takes the top-left source pixel.
  Guarded one(1, 1);
  StretchSurface(src, 2, 2, one.Buffer(), 0, 0, 1, 1);
  EXPECT_EQ(one.At(0, 0), kOpaque | 3);
}

TEST(ViewPaint, EverythingIsClippedToTheBuffer) {
  const uint32_t src[] = {1, 2, 3, 4};
  struct Rect {
    int x, y, w, h;
  } const rects[] = {{-3, -3, 8, 8}, {2, 2, 8, 8}, {-10, 1, 5, 2}, {1, -10, 2, 5},
                     {5, 5, 3, 3},   {0, 0, 0, 0}, {-2, -2, 20, 1}};
  for (const Rect& r : rects) {
    SCOPED_TRACE(testing::Message() << r.x << "," << r.y << " " << r.w << "x" << r.h);
    Guarded g(4, 3);
    StretchSurface(src, 2, 2, g.Buffer(), r.x, r.y, r.w, r.h);
    CopySurface(src, 2, 2, 2, 2, g.Buffer(), r.x, r.y);
    FillRect(g.Buffer(), r.x, r.y, r.w, r.h, 7);
    FillOutside(g.Buffer(), r.x, r.y, r.w, r.h, 9);
    XorCross(g.Buffer(), r.x, r.y, 0x008000);
    EXPECT_TRUE(g.GuardIntact());
  }
}

TEST(ViewPaint, FillOutsideLeavesOnlyThePictureRectangle) {
  Guarded g(6, 5);
  FillOutside(g.Buffer(), 1, 2, 3, 2, 9);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) {
      const bool inside = x >= 1 && x < 4 && y >= 2 && y < 4;
      EXPECT_EQ(g.At(x, y), inside ? 0u : 9u) << x << "," << y;
    }
}

TEST(ViewPaint, CrossXorsEachSegmentSoTheCentreIsRestored) {
  Guarded g(100, 100);
  XorCross(g.Buffer(), 50, 50, 0x008000);
  EXPECT_EQ(g.At(50, 50), 0u);
  EXPECT_EQ(g.At(5, 50), 0x008000u);
  EXPECT_EQ(g.At(94, 50), 0x008000u);
  EXPECT_EQ(g.At(95, 50), 0u);
  EXPECT_EQ(g.At(4, 50), 0u);
  EXPECT_EQ(g.At(50, 5), 0x008000u);
  EXPECT_EQ(g.At(50, 95), 0u);
}

// The fitted picture of a turned or upright frame drawn straight from the
// frame matches the surface drawn (on black, or cleared and loaded) and then
// stretched, over sizes (odd widths pad
// their rows; surfaces larger and smaller than the frame), angles, and
// rectangles that shrink, enlarge or leave the buffer; nothing outside the
// rectangle's part of the buffer is written.
TEST(ViewPaint, PaintStraightFromTheFrameEqualsSurfaceDrawnThenStretched) {
  struct Case {
    int fw, fh, sw, sh;
    int bw, bh, x, y, w, h;
  };
  const Case cases[] = {
      {160, 120, 160, 120, 128, 96, 0, 0, 128, 96},  // fitted smaller
      {33, 20, 33, 20, 70, 50, 3, 4, 66, 41},        // enlarged, odd width
      {7, 5, 7, 5, 9, 9, 0, 0, 9, 9},                // tiny
      {40, 30, 50, 36, 45, 40, -7, -3, 60, 50},      // larger surface, past every edge
      {64, 48, 40, 30, 64, 48, 10, 8, 30, 20},       // smaller surface
      {31, 17, 31, 17, 31, 17, 40, 0, 20, 10},       // rectangle outside the buffer
  };
  const double angles[] = {0, 1, 30, 45, 90, 137.5, 180, 271, 359.9};
  for (bool simd : {true, false}) {
    SimdSwitch sw(simd);
    for (const Case& c : cases) {
      const std::vector<uint8_t> rows = MakeFrameRows(c.fw, c.fh, Scrambled);
      for (double angle : angles) {
        CFrameSurface surface(c.sw, c.sh);
        surface.DrawRotatedOnBlack(rows.data(), c.fw, c.fh, angle, false, false);
        Guarded expected(c.bw, c.bh), fused(c.bw, c.bh);
        for (uint32_t& w : expected.words) w = w == Guarded::kSentinel ? w : 0x12345678u;
        fused.words = expected.words;
        StretchSurface(surface.Pixels(), c.sw, c.sh, expected.Buffer(), c.x, c.y, c.w, c.h);
        const ClientBuffer b = fused.Buffer();
        ASSERT_TRUE(StretchRotatedNearest(
            rows.data(), c.fw, c.fh, angle, c.sw, c.sh,
            StretchTarget{b.pixels, b.width, b.height, b.stride, c.x, c.y, c.w, c.h, kOpaque}));
        EXPECT_EQ(fused.words, expected.words)
            << c.fw << "x" << c.fh << " on " << c.sw << "x" << c.sh << " at " << angle
            << (simd ? " simd" : " plain");
      }
    }
  }
  // Upright frames: the surface cleared and loaded, then stretched. A frame
  // whose width is a multiple of four has no padding after its last pixel.
  const Case upright[] = {
      {160, 120, 160, 120, 128, 96, 0, 0, 128, 96},
      {32, 20, 32, 20, 70, 50, 3, 4, 66, 41},
      {1, 5, 4, 4, 9, 9, 0, 0, 9, 9},
      {40, 30, 50, 36, 45, 40, -7, -3, 60, 50},
      {64, 48, 40, 30, 64, 48, 10, 8, 30, 20},
      {33, 17, 31, 17, 31, 17, 40, 0, 20, 10},
  };
  for (bool simd : {true, false}) {
    SimdSwitch sw(simd);
    for (const Case& c : upright) {
      const std::vector<uint8_t> rows = MakeFrameRows(c.fw, c.fh, Scrambled);
      CFrameSurface surface(c.sw, c.sh);
      surface.Clear();
      surface.LoadFrame(rows.data(), c.fw, c.fh);
      Guarded expected(c.bw, c.bh), fused(c.bw, c.bh);
      StretchSurface(surface.Pixels(), c.sw, c.sh, expected.Buffer(), c.x, c.y, c.w, c.h);
      const ClientBuffer b = fused.Buffer();
      ASSERT_TRUE(StretchUprightNearest(
          rows.data(), c.fw, c.fh, c.sw, c.sh,
          StretchTarget{b.pixels, b.width, b.height, b.stride, c.x, c.y, c.w, c.h, kOpaque}));
      EXPECT_EQ(fused.words, expected.words) << c.fw << "x" << c.fh << " upright on " << c.sw << "x"
                                             << c.sh << (simd ? " simd" : " plain");
    }
  }
  // Frames the surface draws by its plain form only are left to it.
  const std::vector<uint8_t> one = MakeFrameRows(1, 5, Scrambled);
  Guarded g(4, 4);
  const ClientBuffer b = g.Buffer();
  EXPECT_FALSE(StretchRotatedNearest(one.data(), 1, 5, 10, 4, 4,
                                     StretchTarget{b.pixels, 4, 4, b.stride, 0, 0, 4, 4, kOpaque}));
  EXPECT_FALSE(StretchRotatedNearest(nullptr, 8, 8, 10, 4, 4,
                                     StretchTarget{b.pixels, 4, 4, b.stride, 0, 0, 4, 4, kOpaque}));
  EXPECT_FALSE(StretchUprightNearest(nullptr, 8, 8, 4, 4,
                                     StretchTarget{b.pixels, 4, 4, b.stride, 0, 0, 4, 4, kOpaque}));
  EXPECT_TRUE(g.GuardIntact());
}
