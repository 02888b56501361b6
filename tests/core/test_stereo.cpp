// Stereo views: the pair of frames for the two eyes, the depth the pair gives
// on the demo scene, the anaglyph and side-by-side pictures, and lumtool
// stereo.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/datafile/demo_data.h"
#include "core/imaging/scale_bar.h"
#include "core/imaging/stereo_picture.h"
#include "core/imaging/stored_image.h"
#include "core/viewer/stereo_pair.h"
#include "core/viewer/view_rules.h"
#include "frame_test_util.h"
#include "lum_test_data.h"
#include "test_util.h"

namespace {

void AddTurn(std::vector<std::pair<int, int>>& table, int tilt, int from, int to, int step) {
  for (int a = from; step > 0 ? a <= to : a >= to; a += step) table.push_back({tilt, a});
}

// A 24-bit picture from its pixels' colours (0x00RRGGBB of column x, row y
// from the top).
DibBuffer Picture(int w, int h, const std::function<uint32_t(int, int)>& colour) {
  DibBuffer dib = MakeDib24(w, h);
  const std::vector<uint8_t> rows = MakeFrameRows(w, h, colour);
  std::copy(rows.begin(), rows.end(), dib.begin() + 40);
  return dib;
}

// R, G, B of pixel (x, y from the top).
std::vector<int> PixelAt(const DibBuffer& dib, int x, int y) {
  const BitmapInfoHeader& h = DibHeader(dib.data());
  const uint8_t* p =
      dib.data() + 40 + size_t(h.height - 1 - y) * Stride24(uint64_t(h.width)) + size_t(3 * x);
  return {p[2], p[1], p[0]};
}

}  // namespace

TEST(StereoPair, FollowsTheTurnAndItsStep) {
  // One top-down frame, then turns of 10, 15 and 45 degrees, and one frame at 55.
  std::vector<std::pair<int, int>> table = {{0, 0}};
  AddTurn(table, 25, 0, 350, 10);  // frames 1..36
  AddTurn(table, 35, 0, 345, 15);  // frames 37..60
  AddTurn(table, 45, 0, 315, 45);  // frames 61..68
  table.push_back({55, 0});        // frame 69
  const ViewerInfo info = FrameTable(table);
  struct Case {
    int slot, frame;
    double parallax;
    int left, right, steps;
  };
  const Case cases[] = {
      {1, 1, 6, 1, 2, 1},     // 10-degree steps: one step
      {1, 5, 14, 5, 6, 1},    // 1.4 steps rounds to one
      {1, 5, 15, 5, 7, 2},    // 1.5 steps rounds to two
      {1, 5, 20, 5, 7, 2},    //
      {2, 37, 6, 37, 38, 1},  // 15-degree steps: a parallax under one step is one step
      {2, 40, 20, 40, 41, 1}, {3, 61, 20, 61, 62, 1},  // 45-degree steps
      {1, 36, 6, 36, 1, 1},                            // the last frame wraps to the first
      {1, 35, 20, 35, 1, 2},  {3, 68, 6, 68, 61, 1},
      {1, 1, 0.5, 1, 2, 1},  // parallax outside 2..20 is taken to its bounds
      {1, 1, 90, 1, 3, 2},
  };
  for (const Case& c : cases) {
    const StereoPair pair = StereoPairAt(info, c.slot, c.frame, c.parallax);
    ASSERT_EQ(pair.status, StereoPairStatus::Ok) << c.slot << " " << c.frame;
    EXPECT_EQ(pair.left, c.left) << c.slot << " " << c.frame << " " << c.parallax;
    EXPECT_EQ(pair.right, c.right) << c.slot << " " << c.frame << " " << c.parallax;
    EXPECT_EQ(pair.steps, c.steps) << c.slot << " " << c.frame << " " << c.parallax;
  }
  EXPECT_EQ(StereoPairAt(info, 2, 37, 6).angleStep, 15);

  EXPECT_EQ(StereoPairAt(info, 0, 0, 6).status, StereoPairStatus::FlatTilt);
  EXPECT_EQ(StereoPairAt(info, 4, 69, 6).status, StereoPairStatus::NoTurn);
  EXPECT_EQ(StereoPairAt(info, 1, 37, 6).status, StereoPairStatus::NoSlot);  // not in the slot
  EXPECT_EQ(StereoPairAt(FrameTable({{25, 0}, {25, 90}}), 3, 0, 6).status,
            StereoPairStatus::NoSlot);
  EXPECT_EQ(StereoPairAt(FrameTable({{25, 30}, {25, 30}}), 1, 0, 6).status,
            StereoPairStatus::NoTurn);
}

TEST(StereoPair, EyesFollowTheStagesSenseOfTurning) {
  // Stage angles falling from frame to frame: the frame further on in the
  // table is the smaller angle, so it is the left eye's.
  std::vector<std::pair<int, int>> falling;
  AddTurn(falling, 35, 350, 0, -10);
  const StereoPair down = StereoPairAt(FrameTable(falling), 2, 0, 6);
  EXPECT_EQ(down.left, 1);
  EXPECT_EQ(down.right, 0);

  // Less than a full turn (0 to 90 degrees) does not wrap: its last frames
  // pair with earlier ones.
  std::vector<std::pair<int, int>> part;
  AddTurn(part, 45, 0, 90, 10);
  const ViewerInfo info = FrameTable(part);
  const StereoPair last = StereoPairAt(info, 3, 9, 20);
  EXPECT_EQ(last.left, 7);
  EXPECT_EQ(last.right, 9);
  EXPECT_EQ(StereoPairAt(info, 3, 8, 20).left, 6);
  EXPECT_EQ(StereoPairAt(info, 3, 7, 20).right, 9);
  // Three frames, a parallax of two steps from the middle: only the first is left.
  const StereoPair three = StereoPairAt(FrameTable({{45, 0}, {45, 10}, {45, 20}}), 3, 1, 20);
  EXPECT_EQ(three.left, 0);
  EXPECT_EQ(three.right, 1);
}

TEST(StereoPair, NearestFrameToAStageAngle) {
  std::vector<std::pair<int, int>> table = {{0, 0}};
  AddTurn(table, 25, 0, 350, 10);
  const ViewerInfo info = FrameTable(table);
  EXPECT_EQ(NearestFrameAt(info, 1, 14), 2);
  EXPECT_EQ(NearestFrameAt(info, 1, 15), 2);   // as near to 10 as to 20: the earlier
  EXPECT_EQ(NearestFrameAt(info, 1, 356), 1);  // round the circle to 0
  EXPECT_EQ(NearestFrameAt(info, 1, 360), 1);
  EXPECT_EQ(NearestFrameAt(info, 1, 344.9), 35);
  EXPECT_EQ(NearestFrameAt(info, 2, 0), -1);
}

namespace {

// Where a point of the demo scene, given in the stage's own frame (z up, the
// stage top at z = 0), lies in the upright picture at a tilt and stage
// angle: the demo's camera (an orthographic view aimed at height 0.45, 6.9
// units across the smaller of 3/4 of the width and the height).
struct Spot {
  double x, y;
};
Spot ProjectDemoPoint(double px, double py, double pz, int w, int h, int tilt, int angle) {
  const double pi = std::acos(-1.0);
  const double t = tilt * pi / 180.0, a = angle * pi / 180.0;
  const double scale = 6.9 / std::min(w * 0.75, double(h));
  // The stage turned clockwise (seen from above) by its angle.
  const double wx = px * std::cos(a) + py * std::sin(a);
  const double wy = -px * std::sin(a) + py * std::cos(a);
  const double ux = wx, uy = wy * std::cos(t) + (pz - 0.45) * std::sin(t);
  return {w / 2 + ux / scale, h / 2 - uy / scale};
}

// Centre of the pixels within radius of a spot that pass a colour test.
Spot Centroid(const DibBuffer& dib, Spot around, double radius,
              bool (*match)(int r, int g, int b)) {
  const BitmapInfoHeader& h = DibHeader(dib.data());
  double sx = 0, sy = 0, n = 0;
  for (int y = 0; y < h.height; ++y)
    for (int x = 0; x < h.width; ++x) {
      if (std::hypot(x - around.x, y - around.y) > radius) continue;
      const std::vector<int> p = PixelAt(dib, x, y);
      if (!match(p[0], p[1], p[2])) continue;
      sx += x;
      sy += y;
      n += 1;
    }
  EXPECT_GT(n, 20) << "the feature is missing";
  return {sx / std::max(n, 1.0), sy / std::max(n, 1.0)};
}

bool Golden(int r, int g, int b) {  // the ball on the box
  return r > g && g > b && r - b > 40 && g - b > 25;
}
bool LightTeal(int r, int g, int b) {  // the top of the peg
  return g > 180 && b > 180 && r < 170;
}

}  // namespace

TEST(StereoPair, NearPartsAppearInFrontOnTheDemoScene) {
  // The ball on top of the box is near the camera, the top of the peg at the
  // back of the stage far from it, and both show on about the same row. Between a left and a right
  // eye's picture near things lie further right in the left one, relative to far things.
  constexpr int kW = 400, kH = 300, kTilt = 45;
  DemoOptions options;
  options.tilts = {0, kTilt};
  std::vector<std::pair<int, int>> table;
  for (const DemoShot& shot : DemoShots(options)) table.push_back({shot.tilt, shot.angle});
  const ViewerInfo info = FrameTable(table);
  const int slot = TiltSlotOf(kTilt);
  for (int shownAngle : {0, 350}) {
    const StereoPair pair =
        StereoPairAt(info, slot, NearestFrameAt(info, slot, shownAngle), kMaxParallax);
    ASSERT_EQ(pair.status, StereoPairStatus::Ok);
    const int angles[2] = {info.frames[size_t(pair.left)].angle,
                           info.frames[size_t(pair.right)].angle};
    double shift[2][2];  // [ball, peg][x, y] from the left picture to the right
    Spot at[2][2];
    for (int eye = 0; eye < 2; ++eye) {
      const DibBuffer view = RenderDemoView(kW, kH, kTilt, angles[eye], false);
      at[eye][0] = Centroid(view, ProjectDemoPoint(0.45, 0.25, 1.42, kW, kH, kTilt, angles[eye]),
                            25, Golden);
      at[eye][1] = Centroid(view, ProjectDemoPoint(-1.75, 1.05, 0.8, kW, kH, kTilt, angles[eye]),
                            25, LightTeal);
    }
    for (int f = 0; f < 2; ++f) {
      shift[f][0] = at[1][f].x - at[0][f].x;
      shift[f][1] = at[1][f].y - at[0][f].y;
    }
    // The two lie on nearly the same row, so the sideways shifts compare.
    EXPECT_LT(std::fabs(at[0][0].y - at[0][1].y), 12);
    const double nearMinusFar = -shift[0][0] + shift[1][0];  // x left - x right
    EXPECT_GT(nearMinusFar, 8) << "stage angles " << angles[0] << " (left), " << angles[1]
                               << " (right): near parts appear behind";
  }
}

TEST(StereoPicture, MixesTheEyesIntoEachMode) {
  // One colour per frame; the picture's left and right columns.
  struct Case {
    StereoMode mode;
    uint32_t left, right;
    std::vector<int> first, last;  // R, G, B of column 0 and of the last column
  };
  const Case cases[] = {
      {StereoMode::Anaglyph,
       Rgb(255, 255, 255),
       Rgb(255, 255, 255),
       {255, 255, 255},
       {255, 255, 255}},
      {StereoMode::Anaglyph, 0, 0, {0, 0, 0}, {0, 0, 0}},
      // Left eye's blue: red 0.164 x 255, the rest below 0 clamped.
      {StereoMode::Anaglyph, Rgb(0, 0, 255), 0, {42, 0, 0}, {42, 0, 0}},
      // Right eye's blue: 1.234 x 255 clamped; its red and green below 0.
      {StereoMode::Anaglyph, 0, Rgb(0, 0, 255), {0, 2, 255}, {0, 2, 255}},
      {StereoMode::Anaglyph, Rgb(200, 0, 0), Rgb(0, 200, 0), {81, 140, 0}, {81, 140, 0}},
      {StereoMode::GreyAnaglyph, Rgb(255, 0, 0), Rgb(0, 0, 255), {76, 29, 29}, {76, 29, 29}},
      {StereoMode::GreyAnaglyph,
       Rgb(10, 200, 30),
       Rgb(255, 255, 255),
       {124, 255, 255},
       {124, 255, 255}},
      {StereoMode::Parallel, Rgb(1, 2, 3), Rgb(4, 5, 6), {1, 2, 3}, {4, 5, 6}},
      {StereoMode::CrossEyed, Rgb(1, 2, 3), Rgb(4, 5, 6), {4, 5, 6}, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    const DibBuffer l = Picture(3, 2, [&](int, int) { return c.left; });
    const DibBuffer r = Picture(3, 2, [&](int, int) { return c.right; });
    const DibBuffer out = ComposeStereo(c.mode, l, r);
    ASSERT_FALSE(out.empty());
    const int w = DibHeader(out.data()).width;
    EXPECT_EQ(w, c.mode == StereoMode::Parallel || c.mode == StereoMode::CrossEyed ? 6 : 3);
    EXPECT_EQ(PixelAt(out, 0, 1), c.first) << StereoModeName(c.mode) << " " << c.left;
    EXPECT_EQ(PixelAt(out, w - 1, 0), c.last) << StereoModeName(c.mode) << " " << c.left;
  }
  // Side by side keeps each frame whole, rows in place.
  const DibBuffer l = Picture(5, 3, Scrambled);
  const DibBuffer r = Picture(5, 3, [](int x, int y) { return Scrambled(x + 50, y); });
  const DibBuffer pair = ComposeStereo(StereoMode::Parallel, l, r);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      EXPECT_EQ(PixelAt(pair, x, y), PixelAt(l, x, y));
      EXPECT_EQ(PixelAt(pair, x + 5, y), PixelAt(r, x, y));
    }

  // Frames of different sizes, or not 24-bit, make no picture.
  EXPECT_TRUE(ComposeStereo(StereoMode::Anaglyph, l, Picture(5, 4, Scrambled)).empty());
  EXPECT_TRUE(ComposeStereo(StereoMode::Parallel, l, DibBuffer(40, 0)).empty());
}

TEST(StereoPicture, FastFormMatchesThePlainOneByteForByte) {
  // Widths around the vector form's 16 pixels, odd row paddings; every level
  // of vector form this processor has.
  std::vector<SimdLevel> levels = {SimdLevel::None};
  if (ImagingSimdAvailable() != SimdLevel::None) levels.push_back(SimdLevel::Avx2);
  for (SimdLevel level : levels) {
    SimdSwitch limit(level);
    for (int w : {1, 2, 3, 15, 16, 17, 31, 33, 47, 161}) {
      const int h = 3;
      // Scrambled colours, with runs of 0 and 255 that drive every clamp.
      const DibBuffer l = Picture(w, h, [](int x, int y) {
        return x % 7 == 3 ? 0xFFFFFFu : x % 5 == 1 ? 0u : Scrambled(x, y);
      });
      const DibBuffer r = Picture(w, h, [](int x, int y) {
        return x % 3 == 0 ? Rgb(0, 0, 255) : x % 4 == 1 ? 0xFFFFFFu : Scrambled(x + 999, y);
      });
      for (StereoMode mode : {StereoMode::Anaglyph, StereoMode::GreyAnaglyph, StereoMode::Parallel,
                              StereoMode::CrossEyed}) {
        const DibBuffer plain = ComposeStereoPlain(mode, l, r);
        ASSERT_FALSE(plain.empty());
        EXPECT_EQ(ComposeStereo(mode, l, r), plain)
            << StereoModeName(mode) << " width " << w << " simd " << int(level);
        // The rows alone: nothing written past the picture.
        int ow = 0, oh = 0;
        StereoPictureSize(mode, w, h, ow, oh);
        const size_t bytes = size_t(oh) * Stride24(uint64_t(ow));
        std::vector<uint8_t> rows(bytes + 64, 0xA5);
        ComposeStereoRows(mode, l.data() + 40, r.data() + 40, w, h, rows.data());
        EXPECT_TRUE(std::equal(rows.begin(), rows.begin() + long(bytes), plain.begin() + 40));
        EXPECT_EQ(std::count(rows.begin() + long(bytes), rows.end(), 0xA5), 64);
      }
    }
  }
}

namespace {

DibBuffer ReadPicture(const std::string& path, unsigned format) {
  DibBuffer dib;
  std::FILE* fp = std::fopen(path.c_str(), "rb");
  if (!fp) return dib;
  if (!DecodeStoredImage(fp, format, dib)) dib.clear();
  std::fclose(fp);
  return dib;
}

}  // namespace

TEST(LumtoolStereo, WritesThePictureOfTheEyesFrames) {
  TempDir dir;
  // Stored upright as PNG, so the frames are exactly the rendered views.
  const std::string data = MakeLumtoolDemo(dir, "--size 64x48 --step 30 --tilts 0,25,45 --upright");
  struct Case {
    const char* options;
    StereoMode mode;
    int tilt, leftAngle, rightAngle;
  };
  const Case cases[] = {
      // Defaults: anaglyph, the lowest tilt above 0, its first frame, 6 degrees (one step).
      {"", StereoMode::Anaglyph, 25, 0, 30},
      {"--tilt 45 --angle 65 --mode parallel --parallax 20", StereoMode::Parallel, 45, 60, 90},
      {"--tilt 45 --angle 340 --mode cross", StereoMode::CrossEyed, 45, 330, 0},
      {"--angle 100 --mode grey --parallax 2", StereoMode::GreyAnaglyph, 25, 90, 120},
  };
  for (const Case& c : cases) {
    const std::string out = dir.File("out.png");
    std::string text;
    ASSERT_EQ(
        RunCommand(LumtoolPath() + " stereo '" + data + "' '" + out + "' " + c.options, &text), 0)
        << c.options << "\n"
        << text;
    const DibBuffer expected =
        ComposeStereo(c.mode, RenderDemoView(64, 48, c.tilt, c.leftAngle, false),
                      RenderDemoView(64, 48, c.tilt, c.rightAngle, false));
    EXPECT_EQ(ReadPicture(out, 2), expected) << c.options;
  }
  // A JPEG of the pair, twice as wide.
  const std::string jpeg = dir.File("pair.jpg");
  ASSERT_EQ(RunCommand(LumtoolPath() + " stereo '" + data + "' '" + jpeg + "' --mode parallel"), 0);
  const DibBuffer picture = ReadPicture(jpeg, 1);
  ASSERT_FALSE(picture.empty());
  EXPECT_EQ(DibHeader(picture.data()).width, 128);
  EXPECT_EQ(DibHeader(picture.data()).height, 48);
  // With a scale bar: one bar of the core's over the whole pair.
  const std::string barred = dir.File("bar.png");
  ASSERT_EQ(RunCommand(LumtoolPath() + " stereo '" + data + "' '" + barred +
                       "' --mode parallel --um-per-pixel 2 --scale-bar --bar-corner top-left"),
            0);
  DibBuffer expected = ComposeStereo(StereoMode::Parallel, RenderDemoView(64, 48, 25, 0, false),
                                     RenderDemoView(64, 48, 25, 30, false));
  ASSERT_TRUE(DrawScaleBar(expected, 2, {ScaleBarCorner::TopLeft, 0}));
  EXPECT_EQ(ReadPicture(barred, 2), expected);
}

TEST(LumtoolStereo, RefusesWhatGivesNoStereoPicture) {
  TempDir dir;
  const std::string data = MakeLumtoolDemo(dir, "--size 32x24 --step 90 --tilts 0,25");
  const std::string flat = dir.File("flat.lum");
  ASSERT_EQ(RunCommand(LumtoolPath() + " demo '" + flat + "' --size 32x24 --tilts 0"), 0);
  struct Case {
    std::string args;
    int status;
    const char* says;
  };
  const std::string usage = "usage: lumtool stereo FILE.lum OUT.png|OUT.jpg";
  const std::string out = dir.File("out.png");
  const std::string inOut = "'" + data + "' '" + out + "'";
  const Case cases[] = {
      {inOut + " --mode sideways", 2, "--mode is anaglyph, grey, parallel or cross"},
      {inOut + " --parallax 1.9", 2, "--parallax is 2 to 20 degrees"},
      {inOut + " --parallax 21", 2, "--parallax is 2 to 20 degrees"},
      {inOut + " --parallax six", 2, "--parallax is 2 to 20 degrees"},
      {inOut + " --parallax ''", 2, "--parallax is 2 to 20 degrees"},
      {inOut + " --angle 400", 2, "--angle is a stage angle"},
      {inOut + " --tilt 30", 2, "--tilt is one of 0, 25, 35, 45, 55"},
      {inOut + " --sideways", 2, "unknown option '--sideways'"},
      {"'" + data + "' '" + dir.File("out.gif") + "'", 2, "OUT ends in .png or .jpg"},
      {"'" + data + "'", 2, usage.c_str()},
      {inOut + " --tilt 0", 1, "no depth at tilt 0: the turn is in the picture's plane"},
      {inOut + " --tilt 45", 1, "has no images at tilt 45"},
      {"'" + flat + "' '" + out + "'", 1, "has no tilted images (no depth at tilt 0"},
      {"'" + dir.File("missing.lum") + "' '" + out + "'", 1, "has no readable header"},
  };
  for (const Case& c : cases) {
    std::string text;
    EXPECT_EQ(RunCommand(LumtoolPath() + " stereo " + c.args, &text), c.status) << c.args;
    EXPECT_NE(text.find(c.says), std::string::npos) << c.args << "\n" << text;
    if (c.status == 2) {
      EXPECT_NE(text.find(usage), std::string::npos) << c.args << "\n" << text;
    }
    EXPECT_TRUE(Names(dir.Path().string()).count("out.png") == 0) << c.args;
  }
}
