/*
 * Tests the colour tone code, with TonePixel as the reference that the other results are checked
 * against. Worked pixels go through both TonePixel and a one-pixel ToneRow. The HSV conversion and
 * the 256-entry brightness/contrast table are checked on their own. Then ToneRow at each available
 * SIMD level is compared with TonePixel over all 24-bit colours, and over settings far outside the
 * dialog's ranges.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <vector>

#include "core/imaging/color_tone.h"
#include "frame_test_util.h"

namespace {

// One worked case: a label printed on failure, the tone settings, the input pixel and the pixel it
// must become.
struct ToneCase {
  const char* what;
  ColorTone tone;
  uint32_t in, out;
};

// Prints a pixel as eight uppercase hex digits, so a failure shows the top byte and each channel
// readably instead of a decimal number.
std::string Hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08X", v);
  return buf;
}

// The default tone is no identity: 200,100,50 becomes 200,100,49. A set top byte is cleared in the
// output. Contrast 0 gives grey 127 whatever the other settings are.
TEST(ColorTone, WorkedExamples) {
  const ColorTone neutral;
  const ToneCase cases[] = {
      {"neutral loses a level", neutral, Rgb(200, 100, 50), Rgb(200, 100, 49)},
      {"neutral loses two levels", neutral, Rgb(10, 20, 30), Rgb(9, 19, 30)},
      {"neutral grey", neutral, Rgb(128, 128, 128), Rgb(128, 128, 128)},
      {"neutral red", neutral, Rgb(255, 0, 0), Rgb(255, 0, 0)},
      {"neutral blue", neutral, Rgb(0, 0, 255), Rgb(0, 0, 255)},
      {"neutral black", neutral, 0, 0},
      {"neutral white", neutral, Rgb(255, 255, 255), Rgb(255, 255, 255)},
      {"top byte ignored", neutral, 0xFF000000u | Rgb(200, 100, 50), Rgb(200, 100, 49)},
      {"hue +120 red", {120, 0, 0, 100}, Rgb(255, 0, 0), Rgb(0, 255, 0)},
      {"hue +120 blue", {120, 0, 0, 100}, Rgb(0, 0, 255), Rgb(255, 0, 0)},
      {"hue -120 green", {-120, 0, 0, 100}, Rgb(0, 255, 0), Rgb(255, 0, 0)},
      {"saturation -100", {0, -100, 0, 100}, Rgb(200, 100, 50), Rgb(200, 200, 200)},
      {"contrast 0", {0, 0, 0, 0}, Rgb(200, 100, 50), Rgb(127, 127, 127)},
      {"contrast 0 whatever else", {77, -40, 60, 0}, Rgb(3, 250, 90), Rgb(127, 127, 127)},
      {"brightness 50", {0, 0, 50, 100}, Rgb(128, 128, 128), Rgb(254, 254, 254)},
      {"brightness -50", {0, 0, -50, 100}, Rgb(128, 128, 128), Rgb(0, 0, 0)},
      {"contrast 150", {0, 0, 0, 150}, Rgb(128, 128, 128), Rgb(130, 130, 130)},
      {"contrast 200 factor 8", {0, 0, 0, 200}, Rgb(130, 130, 130), Rgb(151, 151, 151)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Hex(TonePixel(c.in, c.tone)), Hex(c.out)) << c.what;
    // The same case through a one-element row, so both entry points must agree with the expected
    // pixel.
    uint32_t row[1] = {c.in};
    ToneRow(row, 1, c.tone);
    EXPECT_EQ(Hex(row[0]), Hex(c.out)) << c.what << " (row)";
  }
}

TEST(ColorTone, HsvOfAPixel) {
  float h, s, v;
  // Hue, saturation and value are on 0..360, 0..255 and 0..255. For 200,100,50: v = max = 200, s =
  // (200 - 50) / 200 x 255 = 191.25, and h = (100 - 50) / 150 x 60 = 20.
  RgbToHsv(Rgb(200, 100, 50), h, s, v);
  EXPECT_EQ(h, 20.0f);
  EXPECT_EQ(s, 191.25f);
  EXPECT_EQ(v, 200.0f);
  RgbToHsv(Rgb(10, 20, 30), h, s, v);
  EXPECT_EQ(h, 210.0f);
  EXPECT_EQ(s, 170.0f);
  RgbToHsv(Rgb(255, 0, 255), h, s, v);  // magenta: last sector
  EXPECT_EQ(h, 300.0f);
  RgbToHsv(Rgb(90, 90, 90), h, s, v);
  EXPECT_EQ(h, 0.0f);
  EXPECT_EQ(s, 0.0f);
  // H = 360 after a shift stays 360 and falls in the last sector.
  EXPECT_EQ(HsvToRgb(360.0f, 255.0f, 255.0f), Rgb(255, 0, 0));
}

// Brightness adds floor(brightness x 1.27) to a level, so -1 gives 100 - 2 = 98. Contrast scales
// the distance from 127, and the result is clamped to 0..255, so contrast 200 takes 250 to 255.
TEST(ColorTone, BrightnessOffsetRoundsDownAndContrastClamps) {
  uint8_t t[256];
  struct {
    ColorTone tone;
    int level, out;
  } cases[] = {
      {{0, 0, -1, 100}, 100, 98},   // floor(-1.27) = -2
      {{0, 0, 1, 100}, 100, 101},   // floor(1.27) = 1
      {{0, 0, 50, 100}, 100, 163},  // 63
      {{0, 0, -50, 100}, 100, 36},  // -64
      {{0, 0, 0, 100}, 37, 37},    {{0, 0, 0, 200}, 250, 255},
      {{0, 0, 0, 200}, 10, 0},     {{0, 0, 0, 50}, 27, 77},  // (27 - 127) x 0.5 + 127
  };
  for (const auto& c : cases) {
    ToneLevelTable(c.tone, t);
    EXPECT_EQ(t[c.level], c.out) << c.tone.brightness << " " << c.tone.contrast;
  }
}

// Every vector form against the plain pipeline over every 24-bit colour.
TEST(ColorTone, RowMatchesPixelOverEveryColour) {
  // The last three reach the ends of the single-precision form's ranges.
  const ColorTone tones[] = {{0, 0, 0, 100},       {-179, -35, 40, 150},
                             {37, -80, -65, 30},   {180, -100, 100, 200},
                             {-100, 100, -100, 0}, {(1 << 20) - 1, -1, 1, 101}};
  std::vector<SimdLevel> levels;
  // Collects every SIMD level from the highest available down to, but not including, None; the
  // plain form is already the reference.
  for (int level = int(ImagingSimdAvailable()); level > int(SimdLevel::None); --level) {
    levels.push_back(SimdLevel(level));
  }
  // 2^24 entries, one per colour with a zero top byte, so the index is the input colour.
  std::vector<uint32_t> expected(size_t{1} << 24), row(expected.size());
  for (const auto& tone : tones) {
    for (uint32_t c = 0; c < expected.size(); ++c) expected[c] = TonePixel(c, tone);
    for (SimdLevel level : levels) {
      SetImagingSimdLimit(level);
      for (uint32_t c = 0; c < row.size(); ++c) row[c] = c;
      ToneRow(row.data(), row.size(), tone);
      size_t mismatches = 0;
      for (uint32_t c = 0; c < row.size(); ++c) {
        // Every mismatch is counted, but only the first five per level are reported.
        if (row[c] != expected[c] && ++mismatches <= 5) {
          ADD_FAILURE() << "level " << int(level) << " tone " << tone.hue << "/" << tone.saturation
                        << "/" << tone.brightness << "/" << tone.contrast << " colour " << Hex(c)
                        << ": row " << Hex(row[c]) << " pixel " << Hex(expected[c]);
        }
      }
      EXPECT_EQ(mismatches, 0u) << "level " << int(level);
    }
    // Re-enables SIMD after the levels for one tone have been tried with lowered limits.
    SetImagingSimdEnabled(true);
  }
}

// Settings beyond the dialog's ranges still give the same pixels in both forms
// (channels that leave 0..255 wrap to their low 8 bits before the clamp).
TEST(ColorTone, RowMatchesPixelForOutOfRangeSettings) {
  // Settings beyond the dialog's ranges, including INT_MAX and INT_MIN in all four fields.
  const ColorTone tones[] = {{400, 150, 250, 1000},
                             {-500, 300, -300, -50},
                             {INT_MAX, INT_MAX, INT_MAX, INT_MAX},
                             {INT_MIN, INT_MIN, INT_MIN, INT_MIN},
                             {0, 1000000, 1000000000, 100}};
  // Starts at level 0, so the plain row form is compared as well.
  for (int level = 0; level <= int(ImagingSimdAvailable()); ++level) {
    SimdSwitch sw{SimdLevel(level)};
    for (const auto& tone : tones) {
      std::vector<uint32_t> px;
      // Every odd pixel gets bit 24 set, so inputs with a nonzero top byte are mixed in.
      for (uint32_t i = 0; i < 4099; ++i) px.push_back(Scrambled(int(i), 7) | (i & 1) << 24);
      std::vector<uint32_t> row = px;
      ToneRow(row.data(), row.size(), tone);
      for (size_t i = 0; i < px.size(); ++i) {
        ASSERT_EQ(Hex(row[i]), Hex(TonePixel(px[i], tone)))
            << "level " << level << " hue " << tone.hue << " colour " << Hex(px[i]);
      }
    }
  }
}

}  // namespace
