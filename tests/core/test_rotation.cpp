/*
 * Checks how a frame is drawn turned onto a surface. It covers the fixed-point steps and canvas
 * sizes from ComputeRotationSteps, the exact pixels of simple turns, and that the plain pixel
 * walk, the fast walk and the fast walk with vector instructions leave identical surfaces over
 * many sizes and angles. Draw fills a fresh surface with a chosen value, runs one form and returns
 * its pixels with the shown size, and At reads those pixels by row from the top. Later tests hold
 * the packed row writers, whole, threaded or in bands, against the surface path, and check the
 * four-corner blend against the product table.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "core/imaging/frame_surface.h"
#include "core/imaging/frame_surface_kernels.h"
#include "frame_test_util.h"

namespace {

// The plain pixel walk, the fast form without and with vector instructions.
enum class Form { Plain, Fast, FastVector };
// Every test that compares forms loops over this list, so each check runs for the plain walk, the
// fast walk and the vector fast walk.
const Form kForms[] = {Form::Plain, Form::Fast, Form::FastVector};
// Gives the label appended to a failed expectation, so the message shows which form drew the
// surface.
const char* Name(Form f) {
  return f == Form::Plain ? "plain" : f == Form::Fast ? "fast" : "fast vector";
}

// What one drawing leaves: the whole surface as SurfacePixels returns it, and the shown size the
// surface reports afterwards, which with enlarging is the canvas size rather than the surface
// size.
struct Drawn {
  std::vector<uint32_t> pixels;
  int shownWidth, shownHeight;
};

// Draws the w by h source rows turned by angle onto a new sw by sh surface; the two sizes are
// independent, so the picture may be cut off or may leave part of the surface unused.
Drawn Draw(Form form, int sw, int sh, const std::vector<uint8_t>& rows, int w, int h, double angle,
           bool interpolate, bool enlarge, uint32_t fill = 0) {
  CFrameSurface s(sw, sh);
  // Every pixel starts as fill, so a pixel still holding it afterwards was not written; tests pass
  // a sentinel such as 0xABCDEF to tell untouched pixels from pixels written black.
  std::fill(s.Pixels(), s.Pixels() + size_t(sw) * size_t(sh), fill);
  // Vector instructions are asked for only in the FastVector form; the switch object stays alive
  // until Draw returns, across the drawing call.
  SimdSwitch simd(form == Form::FastVector);
  // Only the plain form calls DrawRotatedPlain; Fast and FastVector both call DrawRotated and
  // differ only in the switch above.
  if (form == Form::Plain) {
    s.DrawRotatedPlain(rows.data(), w, h, angle, interpolate, enlarge);
  } else {
    s.DrawRotated(rows.data(), w, h, angle, interpolate, enlarge);
  }
  return {SurfacePixels(s), s.ShownWidth(), s.ShownHeight()};
}

// Pixel at column j, row i from the top of a drawn surface of width sw, height sh.
uint32_t At(const Drawn& d, int sw, int sh, int j, int i) {
  // The pixel list holds rows bottom-up, so row i from the top is stored row sh - 1 - i: on a 5 by
  // 5 surface the top row, i = 0, starts at index 20.
  return d.pixels[size_t(sh - 1 - i) * size_t(sw) + size_t(j)];
}

// The steps are cosine and sine scaled by 1024 and cut toward zero, so -177.8 is kept as -177 and
// not rounded to -178. In every listed case rc is -sn and rs is cs, yet each of the four is
// checked separately. If the angle goes through radians in double, the sine of 360 degrees is a
// tiny negative number, so rounding down would give -1 where truncation gives the expected 0.
TEST(Rotation, StepsAreTruncatedAndTheRowStepsComputedOnTheirOwn) {
  struct {
    double angle;
    int cs, sn, rc, rs;
  } cases[] = {
      {0, 1024, 0, 0, 1024},     {90, 0, 1024, -1024, 0},
      {360, 1024, 0, 0, 1024},   {100, -177, 1008, -1008, -177},  // cos 100 x 1024 = -177.8
      {180, -1024, 0, 0, -1024},
  };
  for (const auto& c : cases) {
    const RotationSteps r = ComputeRotationSteps(5, 5, c.angle, false);
    EXPECT_EQ(r.cs, c.cs) << c.angle;
    EXPECT_EQ(r.sn, c.sn) << c.angle;
    EXPECT_EQ(r.rc, c.rc) << c.angle;
    EXPECT_EQ(r.rs, c.rs) << c.angle;
  }
}

// The expected sizes match the exact bounding box of the turned rectangle rounded to the nearest
// pixel. At 30 degrees, 640 cos 30 + 480 sin 30 = 794.3 gives 794 and 640 sin 30 + 480 cos 30 =
// 735.7 gives 736. At 45 degrees, 100 x 1.414 = 141.4 gives 141. Without enlarge, the canvas keeps
// the source size even at 90 degrees.
TEST(Rotation, EnlargedCanvasIsTheBoundingBox) {
  struct {
    int w, h;
    double angle;
    bool enlarge;
    int cw, ch;
  } cases[] = {
      {640, 480, 90, true, 480, 640}, {100, 100, 45, true, 141, 141},
      {640, 480, 0, true, 640, 480},  {640, 480, 90, false, 640, 480},
      {640, 480, 30, true, 794, 736},
  };
  for (const auto& c : cases) {
    const RotationSteps r = ComputeRotationSteps(c.w, c.h, c.angle, c.enlarge);
    EXPECT_EQ(r.width, c.cw) << c.w << "x" << c.h << " at " << c.angle;
    EXPECT_EQ(r.height, c.ch) << c.w << "x" << c.h << " at " << c.angle;
  }
  // The surface reports the canvas as its shown size.
  const auto rows = MakeFrameRows(100, 100, Scrambled);
  // The surface here is only 100 by 100, smaller than the 141 by 141 canvas, yet every form must
  // report the canvas and not the surface as its shown size.
  for (Form f : kForms) {
    const Drawn d = Draw(f, 100, 100, rows, 100, 100, 45, false, true);
    EXPECT_EQ(d.shownWidth, 141) << Name(f);
    EXPECT_EQ(d.shownHeight, 141) << Name(f);
  }
}

// Without interpolation, a turn of 0 or of a full 360 degrees must put each source pixel in the
// same place, except the rightmost column and the bottom row, which keep the fill value 0. A full
// turn therefore has to land exactly like no turn.
TEST(Rotation, NoTurnLeavesLastColumnAndRowBlack) {
  const int w = 9, h = 6;
  const auto rows = MakeFrameRows(w, h, Scrambled);
  for (Form f : kForms) {
    for (double angle : {0.0, 360.0}) {
      const Drawn d = Draw(f, w, h, rows, w, h, angle, false, false);
      for (int i = 0; i < h; ++i) {
        for (int j = 0; j < w; ++j) {
          const uint32_t expected = (i == h - 1 || j == w - 1) ? 0 : Scrambled(j, i);
          ASSERT_EQ(At(d, w, h, j, i), expected) << Name(f) << " " << angle << " " << i << "," << j;
        }
      }
    }
  }
}

TEST(Rotation, QuarterTurnOfFiveByFive) {
  const auto rows = MakeFrameRows(5, 5, Scrambled);
  for (Form f : kForms) {
    const Drawn d = Draw(f, 5, 5, rows, 5, 5, 90, false, false);
    // Destination column j, row i takes source column 4 - i, row j. For example, the pixel at
    // column 2 of row 1 comes from source column 3, row 2, while the top row and the right column
    // stay at the fill 0.
    for (int i = 0; i < 5; ++i) {
      for (int j = 0; j < 5; ++j) {
        // The source's right-hand column becomes the top: turned counter-clockwise.
        const uint32_t expected = (i == 0 || j == 4) ? 0 : Scrambled(4 - i, j);
        EXPECT_EQ(At(d, 5, 5, j, i), expected) << Name(f) << " " << i << "," << j;
      }
    }
  }
}

// A flat grey source shows how the blend rounds. Its weights add to 255 rather than 256, so a
// blended channel lands a little below the level: 200 ends between 196 and 198, and 255 between
// 251 and 253, at every angle tried.
TEST(Rotation, InterpolationWeightsAddUpTo255) {
  const int w = 40, h = 30;
  // Each tuple holds a grey level and the lowest and highest channel value allowed for it after
  // blending.
  for (const auto& [level, lo, hi] : {std::tuple{200u, 196u, 198u}, std::tuple{255u, 251u, 253u}}) {
    const unsigned grey = level;  // a structured binding cannot be captured everywhere
    const auto rows = MakeFrameRows(w, h, [&](int, int) { return Rgb(grey, grey, grey); });
    for (Form f : kForms) {
      for (double angle : {0.0, 17.5, 30.0, 211.0}) {
        const Drawn d = Draw(f, w, h, rows, w, h, angle, true, false);
        int written = 0;
        for (uint32_t p : d.pixels) {
          // Zero is the fill, so it counts as unwritten; for written pixels only the three low
          // bytes are checked, not the top byte.
          if (p == 0) continue;
          ++written;
          for (int shift : {0, 8, 16}) {
            const uint32_t c = (p >> shift) & 0xFF;
            ASSERT_TRUE(c >= lo && c <= hi) << Name(f) << " level " << level << " got " << c;
          }
        }
        // More than half of the surface must be written, so a form that drew almost nothing cannot
        // pass the range check above by writing too few pixels.
        EXPECT_GT(written, w * h / 2) << Name(f) << " " << angle;
      }
    }
  }
}

// Drawn enlarged at 10 degrees, the 64 by 48 source makes a canvas of about 71 by 58. All of it
// fits on the 100 by 100 surface, but only its top-left corner fits on the 40 by 30 surface, and
// that corner must match pixel for pixel.
TEST(Rotation, PixelsBeyondTheSurfaceAreDropped) {
  const int w = 64, h = 48;
  const auto rows = MakeFrameRows(w, h, Scrambled);
  for (Form f : kForms) {
    for (bool interpolate : {false, true}) {
      const Drawn big = Draw(f, 100, 100, rows, w, h, 10, interpolate, true);
      const Drawn small = Draw(f, 40, 30, rows, w, h, 10, interpolate, true);
      // The shown size is the canvas and not the surface, so it is the same on both surfaces.
      EXPECT_EQ(small.shownWidth, big.shownWidth);
      for (int i = 0; i < 30; ++i) {
        for (int j = 0; j < 40; ++j) {
          ASSERT_EQ(At(small, 40, 30, j, i), At(big, 100, 100, j, i)) << Name(f) << i << "," << j;
        }
      }
    }
  }
}

// The fast forms write exactly the pixels the plain walk writes, at any angle
// and size (a sentinel fill shows pixels written or skipped by mistake).
TEST(Rotation, FastFormsMatchThePlainWalk) {
  // Each source is paired with a surface that is equal, larger, narrower or wider, down to
  // pictures 1 or 2 pixels wide, so row ends, clipping and very short rows are all met.
  struct Size {
    int w, h, sw, sh;
  } sizes[] = {{64, 48, 64, 48}, {63, 47, 70, 70}, {101, 37, 50, 90}, {2, 2, 4, 4},
               {3, 7, 7, 7},     {1, 5, 5, 5},     {16, 16, 8, 30}};
  // The angles cover each quadrant, values just off a quarter or half turn such as 89.99 and
  // 179.5, negative and beyond-full-turn values such as -30 and 725, and the tiny 1e-9.
  const double angles[] = {0,   1,   7.25, 30,    45,  89.99, 90,  100, 135, 179.5, 180,
                           200, 251, 270,  271.5, 300, 333.3, 359, 360, -30, 725,   1e-9};
  for (const auto& sz : sizes) {
    const auto rows = MakeFrameRows(sz.w, sz.h, Scrambled);
    for (double angle : angles) {
      for (bool interpolate : {false, true}) {
        for (bool enlarge : {false, true}) {
          // The plain walk on a sentinel fill is the reference. A fast form that writes a pixel
          // the plain walk skips, or skips one it writes, leaves a different value there and fails
          // the whole-list comparison.
          const Drawn plain = Draw(Form::Plain, sz.sw, sz.sh, rows, sz.w, sz.h, angle, interpolate,
                                   enlarge, 0xABCDEF);
          for (Form f : {Form::Fast, Form::FastVector}) {
            const Drawn fast =
                Draw(f, sz.sw, sz.sh, rows, sz.w, sz.h, angle, interpolate, enlarge, 0xABCDEF);
            ASSERT_EQ(fast.pixels, plain.pixels)
                << Name(f) << " " << sz.w << "x" << sz.h << " on " << sz.sw << "x" << sz.sh
                << " angle " << angle << " interpolate " << interpolate << " enlarge " << enlarge;
            EXPECT_EQ(fast.shownWidth, plain.shownWidth);
            EXPECT_EQ(fast.shownHeight, plain.shownHeight);
          }
        }
      }
    }
  }
}

// Drawing on black writes every pixel of the surface: the result is a cleared
// surface drawn on by the plain walk, whatever the surface held before.
TEST(Rotation, DrawingOnBlackEqualsClearThenDraw) {
  // The sizes include surfaces smaller than the source and pictures one pixel thick, so there are
  // pixels outside the picture on every side.
  struct Size {
    int w, h, sw, sh;
  } sizes[] = {{64, 48, 64, 48}, {63, 47, 70, 70}, {101, 37, 50, 90},
               {1, 5, 5, 5},     {5, 1, 6, 4},     {40, 30, 20, 50}};
  const double angles[] = {0, 7.25, 45, 90, 100, 180, 271.5, 333.3, 360};
  for (const auto& sz : sizes) {
    const auto rows = MakeFrameRows(sz.w, sz.h, Scrambled);
    for (double angle : angles) {
      for (bool interpolate : {false, true}) {
        for (bool enlarge : {false, true}) {
          const Drawn expected =
              Draw(Form::Plain, sz.sw, sz.sh, rows, sz.w, sz.h, angle, interpolate, enlarge, 0);
          for (bool simd : {false, true}) {
            CFrameSurface s(sz.sw, sz.sh);
            // The surface starts as the sentinel, not black. DrawRotatedOnBlack must overwrite
            // every pixel, writing 0 wherever the plain walk on a black fill leaves 0.
            std::fill(s.Pixels(), s.Pixels() + size_t(sz.sw) * size_t(sz.sh), 0xABCDEFu);
            SimdSwitch sw(simd);
            s.DrawRotatedOnBlack(rows.data(), sz.w, sz.h, angle, interpolate, enlarge);
            ASSERT_EQ(SurfacePixels(s), expected.pixels)
                << sz.w << "x" << sz.h << " on " << sz.sw << "x" << sz.sh << " angle " << angle
                << " interpolate " << interpolate << " enlarge " << enlarge << " simd " << simd;
            EXPECT_EQ(s.ShownWidth(), expected.shownWidth);
            EXPECT_EQ(s.ShownHeight(), expected.shownHeight);
          }
        }
      }
    }
  }
}

// A 1600 by 1200 frame is both the source and the surface size here, and only the vector form is
// compared with the plain walk, with and without blending.
TEST(Rotation, FastFormsMatchThePlainWalkOnAFullSizeFrame) {
  const int w = 1600, h = 1200;
  const auto rows = MakeFrameRows(w, h, Scrambled);
  for (double angle : {23.0, 180.0, 317.0}) {
    for (bool interpolate : {false, true}) {
      const Drawn plain = Draw(Form::Plain, w, h, rows, w, h, angle, interpolate, false);
      EXPECT_EQ(Draw(Form::FastVector, w, h, rows, w, h, angle, interpolate, false).pixels,
                plain.pixels)
          << angle << " " << interpolate;
    }
  }
}

// The turned picture written straight as packed rows has exactly the bytes of
// a cleared surface drawn on and written out, padding included; the
// destination starts as garbage so that bytes left unwritten show.
TEST(Rotation, PackedRowsMatchTheSurfaceRoundTrip) {
  // Odd widths such as 63 and 101 give rows with padding, and both paths must write that padding
  // the same. Tall, thin and very small sizes come alongside.
  const struct {
    int w, h;
  } sizes[] = {{64, 48}, {63, 47}, {101, 37}, {37, 101}, {2, 2},    {3, 7},
               {1, 5},   {5, 1},   {13, 13},  {130, 9},  {258, 66}, {77, 129}};
  const double angles[] = {0,   1,   7.25, 30,  45,  89.99, 90,    100, 135, 179.5, 180,
                           200, 251, 270,  285, 300, 333.3, 355.5, 359, 360, -30,   1e-9};
  // The reference path clears a surface, draws on it with DrawRotated without enlarging, and
  // writes it out as rows into a buffer prefilled with 0x5A.
  auto viaSurface = [](const std::vector<uint8_t>& rows, int w, int h, double angle,
                       bool interpolate) {
    CFrameSurface s(w, h);
    s.Clear();
    s.DrawRotated(rows.data(), w, h, angle, interpolate, false);
    std::vector<uint8_t> out(Stride24(uint64_t(w)) * size_t(h), 0x5A);
    s.ToDibRows(out.data(), w, h);
    return out;
  };
  // The direct writer fills a buffer prefilled with 0xA5, a different value from the reference's
  // 0x5A, so any byte it leaves unwritten makes the buffers differ.
  auto direct = [](const std::vector<uint8_t>& rows, int w, int h, double angle, bool interpolate,
                   int threads) {
    std::vector<uint8_t> out(Stride24(uint64_t(w)) * size_t(h), 0xA5);
    DrawRotatedRows24(rows.data(), w, h, angle, interpolate, out.data(), threads);
    return out;
  };
  // Drawn in bands: the pieces must follow each other without gap or overlap.
  auto banded = [](const std::vector<uint8_t>& rows, int w, int h, double angle, bool interpolate,
                   int bandRows) {
    // Only one band of bandRows rows is held at a time. Each finished band is handed to the
    // callback, which appends it to out.
    std::vector<uint8_t> out, band(size_t(bandRows) * Stride24(uint64_t(w)), 0x3C);
    const bool ok =
        DrawRotatedRows24InBands(rows.data(), w, h, angle, interpolate, bandRows, band.data(),
                                 [&](const uint8_t* bytes, size_t offset, size_t len) {
                                   // Each piece must start where the previous one ended, so a gap
                                   // or an overlap between bands fails here as well as in the
                                   // final comparison. Returning true lets the writer go on.
                                   EXPECT_EQ(offset, out.size());
                                   out.insert(out.end(), bytes, bytes + len);
                                   return true;
                                 });
    EXPECT_TRUE(ok);
    return out;
  };
  for (const auto& sz : sizes) {
    const auto rows = MakeFrameRows(sz.w, sz.h, Scrambled);
    for (double angle : angles) {
      for (bool interpolate : {false, true}) {
        for (bool simd : {false, true}) {
          SimdSwitch sw(simd);
          const auto expected = viaSurface(rows, sz.w, sz.h, angle, interpolate);
          // The reference is made once per size, angle, blend and switch setting, and the direct
          // writer is then compared against it with one thread and with two.
          for (int threads : {1, 2}) {
            ASSERT_EQ(direct(rows, sz.w, sz.h, angle, interpolate, threads), expected)
                << sz.w << "x" << sz.h << " angle " << angle << " interpolate " << interpolate
                << " simd " << simd << " threads " << threads;
          }
          // Bands of 1, 3 and 64 rows are tried. Three rows leave a short last band on most
          // heights (47 rows make 15 bands of 3 and one of 2), and 64 exceeds many heights, so the
          // whole picture becomes one band.
          for (int bandRows : {1, 3, 64})
            ASSERT_EQ(banded(rows, sz.w, sz.h, angle, interpolate, bandRows), expected)
                << sz.w << "x" << sz.h << " angle " << angle << " interpolate " << interpolate
                << " simd " << simd << " bands of " << bandRows;
        }
      }
    }
  }
  // A full-size frame at angles the demo sets use, its rows shared by two threads.
  const auto big = MakeFrameRows(1600, 1200, Scrambled);
  for (double angle : {5.0, 95.0, 180.0, 290.0}) {
    EXPECT_EQ(direct(big, 1600, 1200, angle, true, 2), viaSurface(big, 1600, 1200, angle, true))
        << angle;
  }
}

// The multiply form of the blend against the product table, with every
// channel level meeting every weight in each of the table's roles.
TEST(Rotation, BlendMatchesTheProductTableForEveryEntry) {
  // T is read as a 256 by 256 table: T[x * 256 + y] pairs a level x with a weight y, and each
  // stage of the blend looks up weights y and 255 - y.
  const uint8_t* T = ProductTable256();
  const size_t n = 256 * 256;
  std::vector<uint32_t> p00(n), p10(n), p01(n), p11(n), out(n), expected(n);
  std::vector<uint8_t> fx(n), fy(n);
  // Each of the 65536 entries k = a * 256 + b pairs corner levels driven by a with the horizontal
  // weight b, so every level meets every weight. For a = 3, b = 5 that is entry 773, with fx 5 and
  // fy (5 * 31 + 3) & 255 = 158.
  for (uint32_t a = 0; a < 256; ++a) {
    for (uint32_t b = 0; b < 256; ++b) {
      const size_t k = a * 256 + b;
      p00[k] = Rgb(a, 255 - a, (a * 7) & 255);
      p10[k] = Rgb((a * 13) & 255, a, 255 - a);
      p01[k] = Rgb(255 - a, (a * 29) & 255, a);
      p11[k] = Rgb(a, a, a);
      fx[k] = uint8_t(b);
      fy[k] = uint8_t((b * 31 + a) & 255);
    }
  }
  auto tableForm = [&] {
    for (size_t k = 0; k < n; ++k) {
      uint32_t pixel = 0;
      for (int shift : {16, 8, 0}) {
        auto c = [&](uint32_t p) { return (p >> shift) & 0xFF; };
        // Each channel is first blended across two pairs, top and bottom, with weights 255 - fx
        // and fx. The two sums are then blended down with 255 - fy and fy, with each sum used as
        // the level index for that second lookup.
        const int top = T[c(p00[k]) * 256 + 255 - fx[k]] + T[c(p10[k]) * 256 + fx[k]];
        const int bottom = T[c(p01[k]) * 256 + 255 - fx[k]] + T[c(p11[k]) * 256 + fx[k]];
        pixel |= uint32_t(T[top * 256 + 255 - fy[k]] + T[bottom * 256 + fy[k]]) << shift;
      }
      expected[k] = pixel;
    }
  };
  // The vector form runs first and the plain form second, after the swaps; the table result is
  // rebuilt before each pass because the swapped inputs change it.
  for (bool simd : {true, false}) {
    SimdSwitch sw(simd);
    tableForm();
    InterpolatePixels(p00.data(), p10.data(), p01.data(), p11.data(), fx.data(), fy.data(),
                      out.data(), n);
    for (size_t k = 0; k < n; ++k) ASSERT_EQ(out[k], expected[k]) << "simd " << simd << " " << k;
    // The top and bottom sums then meet every weight too.
    std::swap(fx, fy);
    // Swapping p00 with p11 also moves each corner's levels into the opposite corner's role.
    std::swap(p00, p11);
  }
}

}  // namespace
