// The scale bar: its round length and label over scales and zooms, its place
// in each corner, and its pixels drawn into pictures.
#include "core/imaging/scale_bar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/imaging/label_font.h"
#include "core/imaging/length_units.h"
#include "core/viewer/zoom_rules.h"

namespace {

const std::string kUm = std::string(" ") + kMicroSign + "m";

TEST(ScaleBar, NearestRoundLengthAtTheBoundaries) {
  struct Case {
    double target;
    double um;
  };
  const Case cases[] = {
      {1.41, 1},    {1.42, 2},   {3.16, 2},      {3.17, 5},       {7.07, 5},   {7.08, 10},
      {1000, 1000}, {999, 1000}, {0.001, 0.001}, {0.00999, 0.01}, {0.25, 0.2}, {4e6, 5e6},
  };
  for (const Case& c : cases) EXPECT_EQ(NearestRoundLength(c.target).um, c.um) << c.target;
}

// The bar in a view of a given width: um per picture pixel, zoom (screen
// pixels per picture pixel) -> the round length, its label and its pixels.
TEST(ScaleBar, RoundLengthLabelAndPixelsOverScalesAndZooms) {
  struct Case {
    int width;
    double umPerPicturePixel, zoom;
    double um;
    std::string label;
    int pixels;
  };
  const Case cases[] = {
      {640, 1.0, 1, 100, "100" + kUm, 100},       {640, 1.0, 2, 50, "50" + kUm, 100},
      {640, 1.0, 0.25, 500, "500" + kUm, 125},    {1600, 2.5, 1, 1000, "1 mm", 400},
      {1600, 2.5, 0.5, 2000, "2 mm", 400},        {1600, 2.5, 1.0 / 16, 10000, "10 mm", 250},
      {1000, 0.01, 4, 0.5, "0.5" + kUm, 200},     {1000, 0.01, 32, 0.05, "0.05" + kUm, 160},
      {800, 0.37, 1, 50, "50" + kUm, 135},         // 135.14 px
      {800, 0.37, 1.25, 50, "50" + kUm, 169},      // 168.92 px
      {1024, 3.3, 0.8, 1000, "1 mm", 242},         // 242.42 px
      {1920, 1.7, 1.5625, 500, "500" + kUm, 460},  // 459.56 px
  };
  for (const Case& c : cases) {
    const double umPerScreenPixel = UmPerScreenPixel(c.umPerPicturePixel, c.zoom);
    const auto layout = LayoutScaleBar(c.width, 600, umPerScreenPixel, {});
    ASSERT_TRUE(layout) << c.width << " " << c.umPerPicturePixel << " " << c.zoom;
    EXPECT_DOUBLE_EQ(layout->um, c.um);
    EXPECT_EQ(layout->label, c.label);
    EXPECT_EQ(layout->bar.width, c.pixels) << c.label;
  }
}

// At every zoom step and over scales of four decades the bar stays within
// half a pixel of its length and about a fifth of the view wide.
TEST(ScaleBar, LengthOnScreenHoldsAtEveryZoom) {
  std::vector<double> zooms = {kMinZoom};
  while (zooms.back() < kMaxZoom) zooms.push_back(StepZoom(zooms.back(), 1));
  zooms.push_back(0.437);  // a fit zoom
  for (double umPerPixel : {0.013, 0.37, 1.0, 2.9, 61.0})
    for (double zoom : zooms)
      for (int width : {640, 1017}) {
        const double perScreen = UmPerScreenPixel(umPerPixel, zoom);
        const auto layout = LayoutScaleBar(width, 700, perScreen, {});
        ASSERT_TRUE(layout);
        const double truth = layout->um / perScreen;
        EXPECT_LE(std::abs(layout->bar.width - truth), 0.5) << umPerPixel << " " << zoom;
        EXPECT_GT(truth, 0.12 * width);
        EXPECT_LT(truth, 0.32 * width);
      }
}

TEST(ScaleBar, LengthTexts) {
  struct Case {
    double um;
    LengthDigits digits;
    std::string text;
  };
  const Case cases[] = {
      {500, LengthDigits::Trimmed, "500" + kUm},
      {1000, LengthDigits::Trimmed, "1 mm"},
      {1500, LengthDigits::Trimmed, "1.5 mm"},
      {1e6, LengthDigits::Trimmed, "1000 mm"},
      {0.001, LengthDigits::Trimmed, "0.001" + kUm},
      {999.96, LengthDigits::Trimmed, "1 mm"},  // 1000 after rounding: millimetres
      {999.94, LengthDigits::Trimmed, "999.9" + kUm},
      {0, LengthDigits::Trimmed, "0" + kUm},
      {123.44, LengthDigits::Fixed, "123.4" + kUm},
      {9.99996, LengthDigits::Fixed, "10.00" + kUm},
      {0.099996, LengthDigits::Fixed, "0.1000" + kUm},
      {999.96, LengthDigits::Fixed, "1.000 mm"},
      {2500, LengthDigits::Fixed, "2.500 mm"},
      {-1, LengthDigits::Fixed, ""},
      {NAN, LengthDigits::Fixed, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatLength(c.um, c.digits), c.text) << c.um;
  EXPECT_EQ(FormatUmPerPixel(1.25), "1.25" + kUm + "/px");
  EXPECT_EQ(FormatUmPerPixel(2500), "2500" + kUm + "/px");  // no millimetres per pixel
  EXPECT_EQ(FormatUmPerPixel(0), "");
}

// Each corner holds the bar at the same distances from its two edges, with
// the label centred over the bar and everything inside the area.
TEST(ScaleBar, CornersAndLabelPlace) {
  const int w = 900, h = 500;
  const auto at = [&](ScaleBarCorner corner) { return *LayoutScaleBar(w, h, 1.0, {corner, 0}); };
  const ScaleBarLayout br = at(ScaleBarCorner::BottomRight), bl = at(ScaleBarCorner::BottomLeft),
                       tr = at(ScaleBarCorner::TopRight), tl = at(ScaleBarCorner::TopLeft);
  EXPECT_EQ(bl.bar.left, w - br.bar.Right());
  EXPECT_EQ(tr.bar.left, br.bar.left);
  EXPECT_EQ(tl.bar.left, bl.bar.left);
  EXPECT_EQ(tl.text.top, h - br.bar.Bottom());  // margins alike above and below
  for (const ScaleBarLayout& l : {br, bl, tr, tl}) {
    EXPECT_LE(l.text.Bottom(), l.bar.top);
    EXPECT_LE(std::abs((l.text.left + l.text.Right()) - (l.bar.left + l.bar.Right())), 1);
    EXPECT_GE(l.extent.left, 0);
    EXPECT_GE(l.extent.top, 0);
    EXPECT_LE(l.extent.Right(), w);
    EXPECT_LE(l.extent.Bottom(), h);
    EXPECT_LE(l.extent.left, std::min(l.bar.left, l.text.left) - l.outline);
    EXPECT_GE(l.extent.Right(), std::max(l.bar.Right(), l.text.Right()) + l.outline);
  }
  EXPECT_GT(br.bar.left, w / 2);
  EXPECT_GT(br.bar.top, h / 2);
  EXPECT_LT(tl.bar.Right(), w / 2);
  EXPECT_LT(tl.bar.Bottom(), h / 2);
}

TEST(ScaleBar, FixedLengthOverridesTheRoundOne) {
  const auto layout = LayoutScaleBar(640, 480, 0.8, {ScaleBarCorner::BottomRight, 250});
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->um, 250);
  EXPECT_EQ(layout->label, "250" + kUm);
  EXPECT_EQ(layout->bar.width, 313);  // 312.5 px
}

// No bar rather than a wrong one.
TEST(ScaleBar, NoBarWithoutCalibrationOrRoom) {
  struct Case {
    int w, h;
    double umPerPixel, fixedUm;
  };
  const Case cases[] = {
      {640, 480, 0, 0},        {640, 480, -1, 0},  {640, 480, NAN, 0},
      {640, 480, INFINITY, 0}, {640, 480, 1, 700},  // a fixed length wider than the picture
      {640, 480, 1, -5},       {640, 480, 1, NAN}, {640, 480, 1000, 0.1},  // under a pixel
      {40, 30, 1, 0},          {0, 480, 1, 0},
  };
  for (const Case& c : cases)
    EXPECT_FALSE(LayoutScaleBar(c.w, c.h, c.umPerPixel, {ScaleBarCorner::TopLeft, c.fixedUm}))
        << c.w << " " << c.umPerPixel << " " << c.fixedUm;
}

// Every glyph of the font draws ink of its own: no two differ in fewer than
// a dozen pixels.
TEST(ScaleBar, FontGlyphsAreDistinct) {
  const std::string chars[] = {"0", "1", "2", "3", "4", "5",       "6",
                               "7", "8", "9", ".", "m", kMicroSign};
  std::vector<Coverage> drawn;
  for (const std::string& c : chars) {
    EXPECT_TRUE(LabelFontHas(c)) << c;
    Coverage cover(40, 40);
    StrokeLabel(cover, c, 24, 4, 30, 0);
    int inked = 0;
    for (uint8_t a : cover.alpha) inked += a > 128;
    EXPECT_GT(inked, 5) << c;
    for (size_t k = 0; k < drawn.size(); ++k) {
      int differing = 0;
      for (size_t i = 0; i < cover.alpha.size(); ++i)
        differing += (cover.alpha[i] > 128) != (drawn[k].alpha[i] > 128);
      EXPECT_GE(differing, 12) << c << " and " << chars[k];
    }
    drawn.push_back(cover);
  }
  EXPECT_FALSE(LabelFontHas("500 nm"));
}

// A 24-bit picture, every byte value.
DibBuffer Filled(int w, int h, uint8_t value) {
  DibBuffer dib = MakeDib24(w, h);
  std::memset(dib.data() + 40, value, dib.size() - 40);
  return dib;
}

// Pixel (x, y) of a bottom-up 24-bit picture, y down from the top.
const uint8_t* PixelAt(const DibBuffer& dib, int x, int y) {
  const int h = DibHeader(dib.data()).height;
  const int w = DibHeader(dib.data()).width;
  return dib.data() + 40 + size_t(h - 1 - y) * Stride24(uint64_t(w)) + size_t(x) * 3;
}

bool IsWhite(const uint8_t* p) {
  return p[0] == 255 && p[1] == 255 && p[2] == 255;
}
bool IsDark(const uint8_t* p) {
  return p[0] <= 64 && p[1] <= 64 && p[2] <= 64;
}

struct BarRun {
  int y = -1, x = 0, length = 0;
};
// The longest row of pure white pixels with a dark pixel at each end: the
// bar, on a dark picture and on a light one (where its edge bounds it).
BarRun FindBar(const DibBuffer& dib) {
  const int w = DibHeader(dib.data()).width, h = DibHeader(dib.data()).height;
  BarRun best;
  for (int y = 0; y < h; ++y)
    for (int x = 1; x < w;) {
      if (!IsWhite(PixelAt(dib, x, y))) {
        ++x;
        continue;
      }
      int end = x;
      while (end < w && IsWhite(PixelAt(dib, end, y))) ++end;
      if (end < w && IsDark(PixelAt(dib, x - 1, y)) && IsDark(PixelAt(dib, end, y)) &&
          end - x > best.length)
        best = {y, x, end - x};
      x = end;
    }
  return best;
}

// The bar drawn into pictures of two sizes, on black and on white: its
// length within a pixel of the calibrated length, in its corner, with a
// label above it that stands out from the picture.
TEST(ScaleBar, DrawnBarLengthPlaceAndContrast) {
  struct Case {
    int w, h;
    double umPerPixel, fixedUm;
    ScaleBarCorner corner;
    uint8_t background;
    double um;
    int pixels;
  };
  const Case cases[] = {
      {640, 480, 0.37, 0, ScaleBarCorner::BottomRight, 0, 50, 135},
      {640, 480, 0.37, 0, ScaleBarCorner::BottomRight, 255, 50, 135},
      {1600, 1200, 2.5, 0, ScaleBarCorner::BottomLeft, 255, 1000, 400},
      {1600, 1200, 0.0031, 0, ScaleBarCorner::TopRight, 0, 1, 323},  // 322.58 px
      {640, 480, 1.0, 234.5, ScaleBarCorner::TopLeft, 255, 234.5, 235},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " " << c.umPerPixel << " bg " << int(c.background));
    const DibBuffer before = Filled(c.w, c.h, c.background);
    DibBuffer dib = before;
    ASSERT_TRUE(DrawScaleBar(dib, c.umPerPixel, {c.corner, c.fixedUm}));
    const BarRun bar = FindBar(dib);
    EXPECT_EQ(bar.length, c.pixels);
    EXPECT_LE(std::abs(bar.length - c.um / c.umPerPixel), 1.0);

    const bool right =
        c.corner == ScaleBarCorner::BottomRight || c.corner == ScaleBarCorner::TopRight;
    const bool bottom =
        c.corner == ScaleBarCorner::BottomRight || c.corner == ScaleBarCorner::BottomLeft;
    EXPECT_EQ(bar.x > c.w / 2, right);
    EXPECT_EQ(bar.y > c.h / 2, bottom);
    // Nothing changes outside the corner's quarter.
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x)
        if ((x > c.w / 2) != right || (y > c.h / 2) != bottom) {
          ASSERT_EQ(std::memcmp(PixelAt(dib, x, y), PixelAt(before, x, y), 3), 0) << x << "," << y;
        }
    // The label above the bar (past the bar's edge): white strokes on black,
    // a dark edge on white.
    int marked = 0;
    for (int y = std::max(0, bar.y - c.h / 8); y < bar.y - 4; ++y)
      for (int x = bar.x; x < bar.x + bar.length; ++x) {
        const uint8_t* p = PixelAt(dib, x, y);
        marked += c.background == 0 ? p[0] >= 200 : IsDark(p);
      }
    EXPECT_GT(marked, 40);
  }
}

// The viewer lays the overlay's premultiplied pixels over the view; they
// must give what DrawScaleBar writes into a picture.
TEST(ScaleBar, OverlayPixelsMatchTheDrawnPicture) {
  const auto layout = LayoutScaleBar(640, 480, 0.37, {});
  ASSERT_TRUE(layout);
  const ScaleBarOverlay overlay = RenderScaleBar(*layout);
  DibBuffer dib = Filled(640, 480, 128);
  ASSERT_TRUE(DrawScaleBar(dib, overlay));
  const std::vector<uint32_t> argb = OverlayArgbPremultiplied(overlay);
  const PixelRect& r = overlay.rect;
  int differing = 0;
  for (int y = 0; y < r.height; ++y)
    for (int x = 0; x < r.width; ++x) {
      const uint32_t p = argb[size_t(y) * size_t(r.width) + size_t(x)];
      const double a = (p >> 24) / 255.0, c = p & 0xFF;
      const double over = c + 128 * (1 - a);
      differing += std::abs(PixelAt(dib, r.left + x, r.top + y)[1] - over) > 1;
    }
  EXPECT_EQ(differing, 0);
}

TEST(ScaleBar, DrawingKeepsRowOrderAndRefusesOtherPictures) {
  // A top-down picture gets the bar where a bottom-up one does.
  DibBuffer up = Filled(320, 240, 40), down = up;
  reinterpret_cast<BitmapInfoHeader*>(down.data())->height = -240;
  ASSERT_TRUE(DrawScaleBar(up, 1.0, {}));
  ASSERT_TRUE(DrawScaleBar(down, 1.0, {}));
  const size_t stride = Stride24(320);
  for (int y = 0; y < 240; ++y)
    ASSERT_EQ(std::memcmp(up.data() + 40 + stride * size_t(y),
                          down.data() + 40 + stride * size_t(239 - y), stride),
              0);
  // An 8-bit picture is left alone.
  DibBuffer indexed(40 + 256 * 4 + 320 * 240, 7);
  BitmapInfoHeader h{40, 320, 240, 1, 8, 0, 320 * 240, 0, 0, 0, 0};
  std::memcpy(indexed.data(), &h, sizeof h);
  const DibBuffer before = indexed;
  EXPECT_FALSE(DrawScaleBar(indexed, 1.0, {}));
  EXPECT_EQ(indexed, before);
}

}  // namespace
