// The colour tone dialog's sliders: their ranges, initial positions and how
// their positions become a ColorTone. The dialog widget only binds sliders to
// these.
#pragma once
#include "core/imaging/color_tone.h"

struct ToneSlider {
  int minimum;  // range
  int maximum;
  int initial;  // position at opening and after "Reset"
};

// Hue, saturation, brightness, contrast, in that order.
inline constexpr ToneSlider kToneSliders[4] = {
    {0, 360, 180},  // hue: position - 180, never below -179
    {0, 100, 100},  // saturation: position - 100, so it can only be lowered
    {0, 200, 100},  // brightness: position - 100
    {0, 200, 100},  // contrast: the position itself
};

// The tone for the four slider positions (hue, saturation, brightness,
// contrast).
ColorTone ToneFromSliderPositions(int hue, int saturation, int brightness, int contrast);

// The ranges of the values the sliders give: hue -179..180, saturation
// -100..0, brightness -100..100, contrast 0..200.
struct ToneRange {
  int minimum;
  int maximum;
};
inline constexpr ToneRange kHueRange{-179, 180};
inline constexpr ToneRange kSaturationRange{-100, 0};
inline constexpr ToneRange kBrightnessRange{-100, 100};
inline constexpr ToneRange kContrastRange{0, 200};

// The thumbnail the dialog previews the tone on.
inline constexpr int kToneThumbnailWidth = 320;
inline constexpr int kToneThumbnailHeight = 240;
