/*
 * Picks, places, rasterises and blends the scale bar. NearestRoundLength turns a fifth of the
 * area's width into a 1, 2 or 5 × 10^e length, and LayoutScaleBar sizes the label and bar from the
 * area's shorter side and stacks them in a corner. RenderScaleBar turns the layout into two
 * coverage masks over its extent. Those masks go either to OverlayArgbPremultiplied for the view
 * or, through Composite, into a 24-bit DIB. Because the overlay holds no picture data, one
 * rendering can be drawn into many frames.
 */
#include "core/imaging/scale_bar.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/imaging/label_font.h"
#include "core/imaging/length_units.h"

RoundLength NearestRoundLength(double targetUm) {
  // Example: targetUm 300 gives exponent 2 and m = 3, which is below sqrt(10) ≈ 3.162, so mantissa
  // 2 and 200 µm; 400 gives m = 4 and so 500 µm.
  int exponent = static_cast<int>(std::floor(std::log10(targetUm)));
  // log10 may land a hair off at powers of ten: put targetUm in [10^e, 10^(e+1)).
  if (std::pow(10.0, exponent) > targetUm) --exponent;
  if (std::pow(10.0, exponent + 1) <= targetUm) ++exponent;
  const double m = targetUm / std::pow(10.0, exponent);
  RoundLength r;
  r.exponent = exponent;
  // Each bound is the geometric mean of two neighbouring mantissas (sqrt(1·2), sqrt(2·5),
  // sqrt(5·10)), so the choice is the nearest by ratio.
  if (m < std::sqrt(2.0)) {
    r.mantissa = 1;
  } else if (m < std::sqrt(10.0)) {
    r.mantissa = 2;
  } else if (m < std::sqrt(50.0)) {
    r.mantissa = 5;
  } else {
    // m from sqrt(50) ≈ 7.07 up rounds to the next decade: 800 µm becomes 1 × 10^3.
    r.mantissa = 1;
    ++r.exponent;
  }
  // Dividing by an exact power of ten keeps 0.5 exactly the double 0.5 reads as.
  r.um = r.exponent >= 0 ? r.mantissa * std::pow(10.0, r.exponent)
                         : r.mantissa / std::pow(10.0, -r.exponent);
  return r;
}

int ScaleBarPixels(double um, double umPerPixel) {
  const double px = um / umPerPixel;
  // A non-finite or huge ratio yields 0 instead of an out-of-range int cast, and LayoutScaleBar
  // then reports no bar.
  if (!std::isfinite(px) || px > 1e9) return 0;
  return static_cast<int>(std::lround(px));
}

std::optional<ScaleBarLayout> LayoutScaleBar(int areaWidth, int areaHeight, double umPerPixel,
                                             const ScaleBarOptions& options) {
  if (!std::isfinite(umPerPixel) || umPerPixel <= 0 || areaWidth <= 0 || areaHeight <= 0)
    return std::nullopt;
  if (!std::isfinite(options.fixedUm) || options.fixedUm < 0) return std::nullopt;
  ScaleBarLayout l;
  l.um = options.fixedUm > 0 ? options.fixedUm
                             : NearestRoundLength(areaWidth * kScaleBarWidthShare * umPerPixel).um;
  l.label = FormatLength(l.um, LengthDigits::Trimmed);
  const int barLength = ScaleBarPixels(l.um, umPerPixel);
  if (barLength < 1) return std::nullopt;

  const int side = std::min(areaWidth, areaHeight);
  // Example: a shorter side of 600 gives text 20, thickness 7, gap 7, outline 2 and margin 20.
  const int textHeight = std::max(10, static_cast<int>(std::lround(side * 0.033)));
  const int thickness = std::max(3, static_cast<int>(std::lround(textHeight / 3.0)));
  const int margin = textHeight;
  const int gap = std::max(2, static_cast<int>(std::lround(textHeight / 3.0)));
  l.textHeight = textHeight;
  l.outline = std::max(1, static_cast<int>(std::lround(textHeight / 12.0)));
  const LabelMetrics metrics = MetricsOf(textHeight);
  const int textWidth = static_cast<int>(std::ceil(LabelWidth(l.label, textHeight)));
  const int textBox = static_cast<int>(std::ceil(metrics.ascent + metrics.descent));

  const int blockWidth = std::max(barLength, textWidth);
  const int blockHeight = textBox + gap + thickness;
  // The bar is refused rather than clipped, since a shortened bar would show the wrong length.
  if (blockWidth > areaWidth - 2 * margin || blockHeight > areaHeight - 2 * margin)
    return std::nullopt;
  const bool right =
      options.corner == ScaleBarCorner::BottomRight || options.corner == ScaleBarCorner::TopRight;
  const bool bottom =
      options.corner == ScaleBarCorner::BottomRight || options.corner == ScaleBarCorner::BottomLeft;
  const int left = right ? areaWidth - margin - blockWidth : margin;
  const int top = bottom ? areaHeight - margin - blockHeight : margin;

  l.text = {left + (blockWidth - textWidth) / 2, top, textWidth, textBox};
  l.baseline = top + metrics.ascent;
  l.bar = {left + (blockWidth - barLength) / 2, top + textBox + gap, barLength, thickness};
  // Padding the extent by outline + 1 keeps the dark edge, which fades out at outline + 0.5 pixels
  // from the bar, inside the masks.
  const int reach = l.outline + 1;
  const int x0 = std::min(l.text.left, l.bar.left) - reach;
  const int x1 = std::max(l.text.Right(), l.bar.Right()) + reach;
  l.extent = {x0, top - reach, x1 - x0, blockHeight + 2 * reach};
  return l;
}

ScaleBarOverlay RenderScaleBar(const ScaleBarLayout& layout) {
  const PixelRect& e = layout.extent;
  Coverage light(e.width, e.height), dark(e.width, e.height);
  // The bar: full white inside, its edge dark out to the outline's width.
  const PixelRect& b = layout.bar;
  for (int y = 0; y < e.height; ++y)
    for (int x = 0; x < e.width; ++x) {
      // Samples are taken at pixel centres; dx and dy are the distances outside the bar, and both
      // are 0 within it.
      const double cx = e.left + x + 0.5, cy = e.top + y + 0.5;
      const double dx = std::max({b.left - cx, 0.0, cx - b.Right()});
      const double dy = std::max({b.top - cy, 0.0, cy - b.Bottom()});
      if (dx == 0 && dy == 0) light.At(x, y) = 255;
      // Dark coverage is full up to outline − 0.5 from the bar and falls linearly to 0 at outline
      // + 0.5.
      const double a = std::clamp(layout.outline + 0.5 - std::hypot(dx, dy), 0.0, 1.0);
      dark.At(x, y) = static_cast<uint8_t>(std::lround(a * 255));
    }
  const double tx = layout.text.left - e.left, baseline = layout.baseline - e.top;
  StrokeLabel(light, layout.label, layout.textHeight, tx, baseline, 0);
  StrokeLabel(dark, layout.label, layout.textHeight, tx, baseline, layout.outline);
  return {e, std::move(light.alpha), std::move(dark.alpha)};
}

std::vector<uint32_t> OverlayArgbPremultiplied(const ScaleBarOverlay& overlay) {
  std::vector<uint32_t> argb(overlay.light.size());
  for (size_t i = 0; i < argb.size(); ++i) {
    const uint32_t l = overlay.light[i], d = overlay.dark[i];
    // Alpha is light over dark: l + d·(1 − l). The colour is l alone because the dark layer is
    // black; for example l = 0 and d = 255 give opaque black.
    const uint32_t a = l + (d * (255 - l) + 127) / 255;
    argb[i] = a << 24 | l << 16 | l << 8 | l;
  }
  return argb;
}

namespace {

// The overlay laid over a 24-bit picture whose rows start at bits, stride
// bytes apart, row 0 at the top or the bottom.
void Composite(const ScaleBarOverlay& o, uint8_t* bits, int width, int height, size_t stride,
               bool bottomUp) {
  for (int y = 0; y < o.rect.height; ++y) {
    const int py = o.rect.top + y;
    if (py < 0 || py >= height) continue;
    // In a bottom-up DIB, area row py is stored at row height − 1 − py.
    uint8_t* row = bits + stride * size_t(bottomUp ? height - 1 - py : py);
    for (int x = 0; x < o.rect.width; ++x) {
      const int px = o.rect.left + x;
      if (px < 0 || px >= width) continue;
      const size_t i = size_t(y) * size_t(o.rect.width) + size_t(x);
      const uint32_t l = o.light[i], d = o.dark[i];
      if (l == 0 && d == 0) continue;
      for (int c = 0; c < 3; ++c) {
        uint8_t& v = row[3 * size_t(px) + size_t(c)];
        // This is the same blend in 255² fixed point, rounded by adding half the divisor; d = 255
        // with l = 0 gives 0, and l = 255 gives 255.
        const uint32_t sum = v * (255 - d) * (255 - l) + 255 * 255 * l;
        v = static_cast<uint8_t>((sum + 255 * 255 / 2) / (255 * 255));
      }
    }
  }
}

}  // namespace

bool DrawScaleBar(DibBuffer& dib, const ScaleBarOverlay& overlay) {
  if (dib.size() < sizeof(BitmapInfoHeader)) return false;
  const BitmapInfoHeader& h = DibHeader(dib.data());
  // INT32_MIN is rejected because its height cannot be negated.
  if (h.size < 40 || h.bitCount != 24 || h.compression != 0 || h.width <= 0 || h.height == 0 ||
      h.height == INT32_MIN)
    return false;
  const int height = h.height > 0 ? h.height : -h.height;
  const size_t stride = Stride24(uint64_t(h.width));
  const size_t offset = DibBitsOffset(dib.data());
  // The row check divides instead of multiplying stride by height, so it cannot overflow.
  if (offset > dib.size() || (dib.size() - offset) / stride < size_t(height)) return false;
  Composite(overlay, dib.data() + offset, h.width, height, stride, h.height > 0);
  return true;
}

bool DrawScaleBar(DibBuffer& dib, double umPerPixel, const ScaleBarOptions& options) {
  if (dib.size() < sizeof(BitmapInfoHeader)) return false;
  const BitmapInfoHeader& h = DibHeader(dib.data());
  // Only the negation is guarded here; LayoutScaleBar rejects a width ≤ 0, and the overlay
  // overload checks the format.
  if (h.height == INT32_MIN) return false;
  const int height = h.height > 0 ? h.height : -h.height;
  const auto layout = LayoutScaleBar(h.width, height, umPerPixel, options);
  return layout && DrawScaleBar(dib, RenderScaleBar(*layout));
}
