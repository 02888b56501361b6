// The measuring tool's length, angle and status text.
#include "core/viewer/measure_rules.h"

#include <gtest/gtest.h>

#include <string>

#include "core/platform/messages.h"

namespace {

// The unit and degree suffixes are written as UTF-8 byte escapes, so the expected strings do not
// depend on how the source file is encoded.
const std::string kUm = " \xC2\xB5m";
const std::string kDeg = "\xC2\xB0";

TEST(Measure, LengthAngleAndText) {
  struct Case {
    MeasureLine line;
    std::optional<double> umPerPixel;
    std::string text;
  };
  // First row traced: dx = 300 and dy = -400 on screen give 500 px, times 0.2468 gives 123.4 um,
  // and atan2(400, 300) gives 53.1 degrees. In the 5000 px row, 2500 um is written as 2.500 mm. A
  // zero-length line still reads 0.0 degrees.
  const Case cases[] = {
      // Up and to the right on screen (y down): a positive angle.
      {{10, 500, 310, 100}, 0.2468, "123.4" + kUm + " (500 px), 53.1" + kDeg},
      {{10, 500, 310, 100}, std::nullopt, "500.0 px, 53.1" + kDeg},
      {{0, 0, 3, 4}, std::nullopt, "5.0 px, -53.1" + kDeg},  // down and to the right
      {{5, 5, 0, 5}, std::nullopt, "5.0 px, 180.0" + kDeg},
      {{0, 0, 0, 10}, std::nullopt, "10.0 px, -90.0" + kDeg},
      {{0, 0, 100.5, 0}, std::nullopt, "100.5 px, 0.0" + kDeg},
      // Angles that round to -180.0 or -0.0 read 180.0 and 0.0.
      {{0, 0, -100, 0.01}, std::nullopt, "100.0 px, 180.0" + kDeg},
      {{0, 0, 100, 0.01}, std::nullopt, "100.0 px, 0.0" + kDeg},
      {{0, 0, 5000, 0}, 0.5, "2.500 mm (5000 px), 0.0" + kDeg},
      {{7, 7, 7, 7}, 0.5, "0.000" + kUm + " (0 px), 0.0" + kDeg},
  };
  // Streaming the expected text names the failing row, because the loop gives no index.
  for (const Case& c : cases) EXPECT_EQ(MeasureText(c.line, c.umPerPixel), c.text) << c.text;
}

TEST(Measure, StatusTextNotesTheTilt) {
  const Language previous = CurrentLanguage();
  // The tilt note is a localized message, so English is fixed here and the earlier language is put
  // back at the end.
  SetLanguage(Language::English);
  const MeasureLine line{0, 0, 100, 0};
  EXPECT_EQ(MeasureStatusText(line, 1.0, 0), "100.0" + kUm + " (100 px), 0.0" + kDeg);
  EXPECT_EQ(MeasureStatusText(line, 1.0, 25), "100.0" + kUm + " (100 px), 0.0" + kDeg +
                                                  "  Tilt 25" + kDeg +
                                                  ": lengths are in the picture's plane.");
  // At tilt 0 the note is empty, which is why the first status text equals the plain measure text.
  EXPECT_EQ(PlaneLengthNote(0), "");
  SetLanguage(Language::Japanese);
  EXPECT_EQ(PlaneLengthNote(55), "傾斜 55" + kDeg + " の画像のため、長さは画像面内の値です。");
  SetLanguage(previous);
}

}  // namespace
