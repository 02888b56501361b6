// The scale bar: which length it shows, its label, where it stands in a view
// or a picture, and its pixels. The viewer paints the overlay RenderScaleBar
// gives over the view; every written picture (saved pictures, batch export,
// videos, GIFs, stereo pictures, thumbnails, stacks) has the bar drawn into
// its frame by DrawScaleBar. The rules of length, label, size and place live
// here, the glyphs in core/imaging/label_font, the µm/mm text in
// core/imaging/length_units.
//
// An "area" is what the bar is placed in: the view's client area (in screen
// pixels, at um per screen pixel) or a picture (in its pixels). Coordinates
// run from the area's top-left corner, y down.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/imaging/packed_dib.h"

// The bar's round lengths: 1, 2 or 5 x 10^exponent micrometres, the one
// nearest (by ratio) to about a fifth of the area's width.
constexpr double kScaleBarWidthShare = 0.2;
struct RoundLength {
  int mantissa = 1;  // 1, 2 or 5
  int exponent = 0;
  double um = 1;  // mantissa x 10^exponent
};
// The round length nearest targetUm by ratio: 1 up to sqrt(2), 2 up to
// sqrt(10), 5 up to sqrt(50), then 10 (an exact tie takes the longer one).
// targetUm must be finite and positive.
RoundLength NearestRoundLength(double targetUm);

enum class ScaleBarCorner { BottomRight, BottomLeft, TopRight, TopLeft };

struct ScaleBarOptions {
  ScaleBarCorner corner = ScaleBarCorner::BottomRight;
  // A length the user fixed, in micrometres (so that every panel of a figure
  // shares one bar); 0 takes the round length.
  double fixedUm = 0;
};

struct PixelRect {
  int left = 0, top = 0, width = 0, height = 0;
  int Right() const { return left + width; }
  int Bottom() const { return top + height; }
  bool operator==(const PixelRect&) const = default;
};

// The bar in an area: its length, label and rectangles. The label stands
// centred over the bar in every corner.
struct ScaleBarLayout {
  double um = 0;          // the length the bar stands for
  std::string label;      // FormatLength(um, Trimmed): "500 µm", "2 mm", "0.5 µm"
  PixelRect bar;          // the white bar; bar.width = ScaleBarPixels(um, ...)
  PixelRect text;         // the label's line: its advances wide, ascent + descent high
  double textHeight = 0;  // the digits' ink height, pixels
  double baseline = 0;    // the label's baseline, y
  int outline = 0;        // the dark edge around bar and label, pixels
  PixelRect extent;       // every pixel the bar, label and edge may touch
};

// The bar's length in area pixels for um micrometres: um / umPerPixel
// rounded to the nearest pixel, so within half a pixel of the truth.
int ScaleBarPixels(double um, double umPerPixel);

// The sizes, from the area's shorter side s: the digits' ink height
// max(10, s x 0.033) pixels, the bar's thickness a third of that (at least 3),
// the outline a twelfth (at least 1), the margin from the area's edges one
// text height, the gap between label and bar a third of it.
//
// No bar (nullopt) without a calibration (umPerPixel not finite and positive,
// or a fixed length that is not), or when the bar or its label does not fit
// in the area within the margins (a bar cut short would read as the wrong
// length), or when it would be shorter than 1 pixel.
std::optional<ScaleBarLayout> LayoutScaleBar(int areaWidth, int areaHeight, double umPerPixel,
                                             const ScaleBarOptions& options);

// The bar drawn over its extent: white (light) over a dark edge (dark), each
// a coverage 0..255, rows top-down. A pixel becomes
// c x (1 - dark) x (1 - light) + 255 x light.
struct ScaleBarOverlay {
  PixelRect rect;  // the layout's extent, in area pixels
  std::vector<uint8_t> light, dark;
};
ScaleBarOverlay RenderScaleBar(const ScaleBarLayout& layout);
// The overlay as premultiplied ARGB pixels (0xAARRGGBB), rows top-down, for a
// painter that lays it over the view.
std::vector<uint32_t> OverlayArgbPremultiplied(const ScaleBarOverlay& overlay);

// Lays the overlay over a packed 24-bit DIB (bottom-up or top-down) whose
// picture is the area; pixels outside the picture are left out. A job that
// writes many frames renders the overlay once and draws it into each; moving
// overlay.rect places it elsewhere (in one half of a stereo picture, say).
// False, with the picture untouched, for a DIB that is not 24-bit
// uncompressed.
bool DrawScaleBar(DibBuffer& dib, const ScaleBarOverlay& overlay);
// Lays out, renders and draws the bar into the picture at umPerPixel
// micrometres per picture pixel. False when there is no bar (see
// LayoutScaleBar) or the DIB is not 24-bit.
bool DrawScaleBar(DibBuffer& dib, double umPerPixel, const ScaleBarOptions& options);
