#include <gtest/gtest.h>

#include <cstring>

#include "core/imaging/frame_surface.h"
#include "frame_test_util.h"

namespace {

TEST(FrameSurface, NewSurfaceIsBlackWithItsSizeAndProductTable) {
  CFrameSurface s(4, 3);
  EXPECT_EQ(s.Width(), 4);
  EXPECT_EQ(s.Height(), 3);
  EXPECT_EQ(s.ShownWidth(), 4);
  EXPECT_EQ(s.ShownHeight(), 3);
  for (uint32_t p : SurfacePixels(s)) EXPECT_EQ(p, 0u);
  const uint8_t* t = s.ProductTable();
  EXPECT_EQ(t[255 * 256 + 255], 254);
  EXPECT_EQ(t[128 * 256 + 2], 1);
  EXPECT_EQ(t[2 * 256 + 128], 1);
  for (int b = 0; b < 256; ++b) EXPECT_EQ(t[b], 0);
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) ASSERT_EQ(t[a * 256 + b], a * b / 256) << a << " " << b;
  }
}

TEST(FrameSurface, LoadFramePlacesTopLeftAndKeepsTheRest) {
  CFrameSurface s(4, 3);
  std::fill(s.Pixels(), s.Pixels() + 12, 0xABCDEFu);
  const auto rows =
      MakeFrameRows(2, 2, [](int x, int y) { return Rgb(uint32_t(10 + x), uint32_t(20 + y), 30); });
  s.LoadFrame(rows.data(), 2, 2);
  EXPECT_EQ(s.ShownWidth(), 2);
  EXPECT_EQ(s.ShownHeight(), 2);
  const uint32_t* mem = s.Pixels();
  // Memory row 2 is the top of the picture.
  EXPECT_EQ(mem[2 * 4 + 0], Rgb(10, 20, 30));
  EXPECT_EQ(mem[2 * 4 + 1], Rgb(11, 20, 30));
  EXPECT_EQ(mem[1 * 4 + 0], Rgb(10, 21, 30));
  EXPECT_EQ(mem[1 * 4 + 1], Rgb(11, 21, 30));
  for (int i : {0, 1, 2, 3, 6, 7, 10, 11}) EXPECT_EQ(mem[i], 0xABCDEFu) << i;

  s.Clear();
  for (uint32_t p : SurfacePixels(s)) EXPECT_EQ(p, 0u);
  EXPECT_EQ(s.ShownWidth(), 2);  // Clear keeps the shown size
}

// The vector row copy writes what the plain loop writes, on rows shorter
// and longer than its groups, clipped or not; the source holds exactly the
// frame's bytes, so a read past them would show under the sanitizers.
TEST(FrameSurface, LoadFrameVectorFormMatchesThePlainLoop) {
  const struct {
    int fw, fh, sw, sh;
  } cases[] = {{1, 1, 1, 1},   {7, 3, 7, 3},   {8, 2, 8, 2},     {9, 2, 12, 2}, {10, 2, 10, 2},
               {17, 5, 17, 5}, {33, 4, 20, 6}, {160, 9, 160, 9}, {43, 7, 50, 3}};
  for (const auto& c : cases) {
    const auto rows = MakeFrameRows(c.fw, c.fh, Scrambled);
    std::vector<uint32_t> plain;
    for (bool simd : {false, true}) {
      SimdSwitch sw(simd);
      CFrameSurface s(c.sw, c.sh);
      std::fill(s.Pixels(), s.Pixels() + size_t(c.sw) * size_t(c.sh), 0xABCDEFu);
      s.LoadFrame(rows.data(), c.fw, c.fh);
      if (!simd)
        plain = SurfacePixels(s);
      else
        EXPECT_EQ(SurfacePixels(s), plain) << c.fw << "x" << c.fh << " on " << c.sw << "x" << c.sh;
    }
  }
}

TEST(FrameSurface, LoadFrameClipsALargerFrame) {
  CFrameSurface s(4, 3);
  const auto rows = MakeFrameRows(7, 5, Scrambled);
  s.LoadFrame(rows.data(), 7, 5);
  EXPECT_EQ(s.ShownWidth(), 7);
  EXPECT_EQ(s.ShownHeight(), 5);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 4; ++j) EXPECT_EQ(s.RowFromTop(i)[j], Scrambled(j, i)) << i << "," << j;
  }
}

TEST(FrameSurface, ApplyToneCoversTheWholeSurface) {
  CFrameSurface s(3, 2);
  std::fill(s.Pixels(), s.Pixels() + 6, Rgb(200, 100, 50));
  s.SetShownSize(1, 1);
  s.ApplyTone(ColorTone{});
  for (uint32_t p : SurfacePixels(s)) EXPECT_EQ(p, Rgb(200, 100, 49));
}

TEST(FrameSurface, PackedDibRowsAreBottomUpAndPadded) {
  CFrameSurface s(3, 2);
  s.RowFromTop(0)[0] = Rgb(1, 2, 3);
  s.RowFromTop(0)[2] = Rgb(4, 5, 6);
  s.RowFromTop(1)[1] = 0xFF000000u | Rgb(7, 8, 9);  // top byte is not written
  const DibBuffer dib = s.ToPackedDib(3, 2);
  ASSERT_EQ(dib.size(), 40u + 2 * 12);
  const BitmapInfoHeader& h = DibHeader(dib.data());
  EXPECT_EQ(h.width, 3);
  EXPECT_EQ(h.height, 2);
  EXPECT_EQ(h.bitCount, 24);
  const uint8_t expected[24] = {0, 0, 0, 9, 8, 7, 0, 0, 0, 0, 0, 0,   // bottom row
                                3, 2, 1, 0, 0, 0, 6, 5, 4, 0, 0, 0};  // top row
  EXPECT_EQ(std::memcmp(dib.data() + 40, expected, 24), 0);

  // A part of the surface: the top-left 2 x 1.
  std::vector<uint8_t> rows(Stride24(2), 0xEE);
  s.ToDibRows(rows.data(), 2, 1);
  const uint8_t part[8] = {3, 2, 1, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(rows.data(), part, 8), 0);

  // A surface loaded from a frame gives the frame back.
  const auto frame = MakeFrameRows(5, 3, Scrambled);
  CFrameSurface t(5, 3);
  t.LoadFrame(frame.data(), 5, 3);
  const DibBuffer back = t.ToPackedDib(5, 3);
  EXPECT_EQ(std::vector<uint8_t>(back.begin() + 40, back.end()), frame);
}

TEST(FrameSurface, NearestStretchMapsDestinationToSource) {
  CFrameSurface src(4, 2);
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 4; ++j) src.RowFromTop(i)[j] = Rgb(uint32_t(j), uint32_t(i), 0);
  }
  // Down: column j takes source column j x 4 / 2.
  CFrameSurface down(2, 1);
  down.StretchFrom(src, 4, 2, 0, 0, 2, 1);
  EXPECT_EQ(down.RowFromTop(0)[0], Rgb(0, 0, 0));
  EXPECT_EQ(down.RowFromTop(0)[1], Rgb(2, 0, 0));
  // Up by 3 x 2 with the rectangle partly off the surface: off-surface pixels
  // are dropped and the rest keep the mapping of the whole rectangle.
  CFrameSurface up(8, 3);
  up.StretchFrom(src, 4, 2, -2, 0, 12, 4);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 8; ++j) {
      EXPECT_EQ(up.RowFromTop(i)[j], Rgb(uint32_t((j + 2) * 4 / 12), uint32_t(i * 2 / 4), 0))
          << i << "," << j;
    }
  }
  // Only the top-left srcW x srcH of the source is used.
  CFrameSurface part(2, 2);
  part.StretchFrom(src, 1, 1, 0, 0, 2, 2);
  for (uint32_t p : SurfacePixels(part)) EXPECT_EQ(p, Rgb(0, 0, 0));
}

TEST(FrameSurface, NearestStretchFromPackedDib) {
  const int w = 5, h = 3;
  DibBuffer dib = MakeDib24(w, h);
  const auto rows = MakeFrameRows(w, h, Scrambled);
  std::memcpy(dib.data() + 40, rows.data(), rows.size());
  CFrameSurface s(11, 4);
  s.StretchFromDib(dib.data(), 1, 1, 10, 6);
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 11; ++j) {
      const uint32_t expected = (i < 1 || j < 1) ? 0 : Scrambled((j - 1) * w / 10, (i - 1) * h / 6);
      EXPECT_EQ(s.RowFromTop(i)[j], expected) << i << "," << j;
    }
  }
  // Same size: a plain copy, like LoadFrame.
  CFrameSurface a(w, h), b(w, h);
  a.StretchFromDib(dib.data(), 0, 0, w, h);
  b.LoadFrame(rows.data(), w, h);
  EXPECT_EQ(SurfacePixels(a), SurfacePixels(b));
}

}  // namespace
