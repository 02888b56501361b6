// The small built-in font of the labels the core draws into pictures (the
// scale bar's "500 µm"): digits, '.', ' ', 'µ' and 'm'. Each glyph is a few
// strokes of round-ended lines on a grid where the digits stand 10 units
// high; a picture samples their distance from each pixel's centre, so the
// text is anti-aliased at any size and an outline is the same strokes made
// wider. The core has no font library; the glyphs and their rendering live
// here and nowhere else.
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

// Coverage of a w x h area, one byte a pixel (0 = none, 255 = full), rows
// top-down.
struct Coverage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> alpha;
  Coverage() = default;
  Coverage(int w, int h) : width(w), height(h), alpha(size_t(w) * size_t(h)) {}
  uint8_t& At(int x, int y) { return alpha[size_t(y) * size_t(width) + size_t(x)]; }
  uint8_t At(int x, int y) const { return alpha[size_t(y) * size_t(width) + size_t(x)]; }
};

// The vertical measures of text whose ink (digits, strokes included) is
// textHeight pixels high: the ink above the baseline and the descent of 'µ'
// below it. A line of text needs ascent + descent pixels.
struct LabelMetrics {
  double scale = 0;    // pixels per grid unit
  double ascent = 0;   // pixels from the baseline to the digits' top
  double descent = 0;  // pixels from the baseline to the bottom of 'µ'
};
LabelMetrics MetricsOf(double textHeight);

// True when the font has every character of the UTF-8 text.
bool LabelFontHas(std::string_view text);

// Width of the text in pixels: the glyphs' advances, their side bearings
// included. A character the font lacks advances like a space.
double LabelWidth(std::string_view text, double textHeight);

// Draws text into cover, taking for each pixel the larger of its coverage and
// the text's: its baseline starts at (x, baseline) in cover's pixels. grow
// widens every stroke by that many pixels on each side (an outline's extent).
void StrokeLabel(Coverage& cover, std::string_view text, double textHeight, double x,
                 double baseline, double grow);
