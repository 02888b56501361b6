#include "core/viewer/dial_geometry.h"
#include "core/viewer/menu_image.h"
#include "core/viewer/panel_rules.h"
#include "core/viewer/play_rate.h"
#include "core/viewer/view_rules.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "core/datafile/viewer_info.h"

namespace {

// Frames of one slot at 0, step, 2 step ... (whole degrees), appended to info.
void AddSlot(ViewerInfo& info, int slot, int tilt, int step) {
  TiltSlot& ts = info.tiltSlots[slot];
  ts.first = static_cast<int>(info.frames.size());
  for (int a = 0; a < 360; a += step) {
    FrameEntry e;
    e.tilt = tilt;
    e.angle = a;
    info.frames.push_back(e);
  }
  ts.last = static_cast<int>(info.frames.size()) - 1;
  ts.current = ts.first;
  info.tiltMask = static_cast<uint8_t>(info.tiltMask | (1u << slot));
}

}  // namespace

TEST(PanelRules, SliderMappingAt36Frames) {
  const TiltSlot s{100, 135, 100};  // count 36, half 18
  struct Case {
    int frame, position;
  };
  for (const Case c : {Case{100, 18}, Case{118, 36}, Case{119, 1}, Case{135, 17}, Case{117, 35}}) {
    EXPECT_EQ(SliderPositionOfFrame(s, c.frame), c.position) << c.frame;
  }
  struct Back {
    int position, frame;
  };
  for (const Back c :
       {Back{18, 100}, Back{0, 118}, Back{36, 118}, Back{1, 119}, Back{17, 135}, Back{35, 117}}) {
    EXPECT_EQ(FrameOfSliderPosition(s, c.position), c.frame) << c.position;
  }
  // Every frame round-trips through its position.
  for (int f = s.first; f <= s.last; ++f)
    EXPECT_EQ(FrameOfSliderPosition(s, SliderPositionOfFrame(s, f)), f);
}

TEST(PanelRules, SliderMappingOddAndSingleCounts) {
  const TiltSlot one{7, 7, 7};
  for (int p : {0, 1, 5, 360}) EXPECT_EQ(FrameOfSliderPosition(one, p), 7) << p;
  EXPECT_EQ(SliderPositionOfFrame(one, 7), 0);

  const TiltSlot odd{0, 4, 0};  // count 5, half 2
  for (int f = 0; f <= 4; ++f)
    EXPECT_EQ(FrameOfSliderPosition(odd, SliderPositionOfFrame(odd, f)), f);
}

TEST(PanelRules, SliderRangeLongerThanTheSlotStaysInsideIt) {
  // The slider's range comes from a 72-frame reference slot; this slot has 36.
  const TiltSlot s{0, 35, 0};
  for (int p = 0; p <= 72; ++p) {
    const int f = FrameOfSliderPosition(s, p);
    EXPECT_GE(f, 0);
    EXPECT_LE(f, 35);
  }
  EXPECT_EQ(FrameOfSliderPosition(TiltSlot{5, 4, 5}, 3), -1);  // empty slot
}

TEST(PanelRules, ReferenceSlotAndSlotInUse) {
  ViewerInfo info;
  info.tiltMask = 0x01;  // only 0-degree frames
  EXPECT_EQ(ReferenceSlot(info), -1);
  EXPECT_EQ(SlotInUse(info, 0), -1);
  info.tiltMask = 0x01 | 0x04 | 0x10;  // 0, 35, 55 degrees
  EXPECT_EQ(ReferenceSlot(info), 2);
  EXPECT_EQ(SlotInUse(info, 0), 2);
  EXPECT_EQ(SlotInUse(info, 4), 4);
  EXPECT_EQ(SlotInUse(info, -1), -1);
  EXPECT_EQ(SlotInUse(info, 5), -1);
}

TEST(PanelRules, TypedAngleAtTenDegreeFrames) {
  ViewerInfo info;
  AddSlot(info, 1, 25, 10);
  AddSlot(info, 2, 35, 10);  // frames 36..71
  struct Case {
    const char* text;
    int frame;
  };
  for (const Case c : {Case{"90", 45}, Case{"95", 46}, Case{"90.75", 45}, Case{"", 36},
                       Case{".5", 36}, Case{"350", 71},
                       // Round the stage: past the last frame on to the first, and
                       // angles outside 0..359 taken modulo 360.
                       Case{"355", 36}, Case{"360", 36}, Case{"725", 37}, Case{"-20", 70},
                       Case{"-90", 63}, Case{"99999999999", 49}}) {  // saturates at 2^31-1
    EXPECT_EQ(TypedAngleFrame(info, 2, c.text), c.frame) << c.text;
  }
  EXPECT_EQ(TypedAngleFrame(info, -1, "10"), -1);
}

TEST(PanelRules, LeadingInteger) {
  struct Case {
    const char* text;
    int value;
  };
  for (const Case c : {Case{"123abc", 123}, Case{"-45", -45}, Case{"+7", 7}, Case{"abc", 0},
                       Case{"-", 0}, Case{"3-4", 3}, Case{"12.9", 12}}) {
    EXPECT_EQ(LeadingInteger(c.text), c.value) << c.text;
  }
}

TEST(PanelRules, DialAngleNormalisation) {
  struct Case {
    int in, out;
  };
  for (const Case c : {Case{0, 0}, Case{35999, 35999}, Case{36000, 0}, Case{-1, 35999},
                       Case{-36000, 0}, Case{72001, 1}, Case{-36001, 35999}}) {
    EXPECT_EQ(NormalizeDialAngle(c.in), c.out) << c.in;
  }
}

TEST(PanelRules, DialGeometryAndPointer) {
  const DialGeometry g = DialGeometryOf(120, 131);
  EXPECT_EQ(g.centreX, 60);
  EXPECT_EQ(g.centreY, 60);
  EXPECT_EQ(g.radius, 30);

  struct Case {
    int value;
    DialPoint tip;
  };
  // Truncation toward zero: sin and cos of nearly whole turns land a hair
  // below the centre line at 270 and 360 degrees.
  for (const Case c : {Case{0, {60, 90}}, Case{9000, {90, 60}}, Case{18000, {60, 30}},
                       Case{27000, {30, 59}}, Case{36000, {59, 90}}}) {
    const DialPointer p = DialPointerOf(g, c.value);
    EXPECT_EQ(p.points[0], c.tip) << c.value;
    EXPECT_EQ(p.points[1], c.tip) << c.value;
    EXPECT_EQ(p.points[3], p.points[4]);
    EXPECT_EQ(p.points[5], p.points[6]);
  }
  // The base spans -8..+8 degrees on the outer circle.
  const DialPointer down = DialPointerOf(g, 0);
  EXPECT_EQ(down.points[2], DialPointAt(g, 50, 8));
  EXPECT_EQ(down.points[7], DialPointAt(g, 50, -8));
  EXPECT_GT(down.points[2].x, 60);
  EXPECT_LT(down.points[7].x, 60);
}

TEST(PanelRules, DialClampAndText) {
  EXPECT_EQ(ClampDialValue(-5, 0, 35999), 0);
  EXPECT_EQ(ClampDialValue(36000, 0, 35999), 36000);
  EXPECT_EQ(ClampDialValue(40000, 0, 35999), 36000);
  EXPECT_EQ(DialText(0), "0.00");
  EXPECT_EQ(DialText(9000), "90.00");
  EXPECT_EQ(DialText(35999), "359.99");
  EXPECT_EQ(DialText(36000), "360.00");
}

TEST(PanelRules, InfoTextInLocalTime) {
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  setenv("TZ", "JST-9", 1);
  tzset();
  ViewerInfo info;
  info.captureTime = 1700000000;  // 2023-11-14 22:13:20 UTC
  info.width = 1600;
  info.height = 1200;
  info.magnification = "x200";
  info.comment = "試料A";
  EXPECT_EQ(PanelInfoText(info),
            "撮影日時: 2023/11/15 07:13\r\n画像サイズ: 1600 x 1200\r\n"
            "倍率　　　: x200\r\nコメント ： 試料A");
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST(PanelRules, MenuImageMeasure) {
  const MenuImageSize s = MeasureMenuImage(35, 15, 0, 3);
  EXPECT_EQ(s.width, 40);
  EXPECT_EQ(s.height, 17);
  const MenuImageSize t = MeasureMenuImage(35, 15, 20, 3);  // proposal 20 -> height 23
  EXPECT_EQ(t.height, 23);
  EXPECT_EQ(t.width, 53);  // 37 / 17 x 23 = 50.06 -> 50, + 3
}

TEST(PlayRate, FramesPerSecondOverTheLastTwoSeconds) {
  PlayRateMeter meter;
  EXPECT_EQ(meter.Rate(), 0);
  meter.Tick(5'000'000'000);
  EXPECT_EQ(meter.Rate(), 0);  // one frame is no rate yet
  // 20 frames 50 ms apart: 20 per second.
  for (int i = 1; i <= 20; ++i) meter.Tick(5'000'000'000 + i * 50'000'000ll);
  EXPECT_DOUBLE_EQ(meter.Rate(), 20.0);
  // Playback slows to 4 per second: after two seconds only the new pace counts.
  int64_t t = 6'000'000'000;
  for (int i = 0; i < 9; ++i) meter.Tick(t += 250'000'000);
  EXPECT_DOUBLE_EQ(meter.Rate(), 4.0);
  // A one-second interval still has a rate from its last two frames.
  meter.Tick(t += 3'000'000'000);
  EXPECT_DOUBLE_EQ(meter.Rate(), 1.0 / 3.0);
  meter.Reset();
  meter.Tick(t + 1);
  EXPECT_EQ(meter.Rate(), 0);
}
