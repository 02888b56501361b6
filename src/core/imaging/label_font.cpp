#include "core/imaging/label_font.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

struct Point {
  double x, y;  // grid units, y up from the baseline
};
using Stroke = std::vector<Point>;

struct Glyph {
  char32_t code = 0;
  double advance = 0;  // grid units, side bearings included
  double left = 0;     // the ink's offset from the glyph's origin
  std::vector<Stroke> strokes;
};

// Half the strokes' width, grid units; the digits' ink is 10 + 2 x this high.
constexpr double kRadius = 0.75;
constexpr double kDigitTop = 10;
constexpr double kDescender = -3;

// Points on the ellipse (cx, cy, rx, ry) from angle a0 to a1 (degrees, counter-
// clockwise from +x; a1 < a0 goes clockwise), about one every 12 degrees.
Stroke Arc(double cx, double cy, double rx, double ry, double a0, double a1) {
  const int n = std::max(2, static_cast<int>(std::ceil(std::abs(a1 - a0) / 12)));
  Stroke s;
  for (int i = 0; i <= n; ++i) {
    const double a = (a0 + (a1 - a0) * i / n) * std::numbers::pi / 180;
    s.push_back({cx + rx * std::cos(a), cy + ry * std::sin(a)});
  }
  return s;
}

Stroke Join(Stroke a, const Stroke& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<Glyph> MakeGlyphs() {
  std::vector<Glyph> g;
  auto digit = [&](char c, std::vector<Stroke> strokes) {
    g.push_back({char32_t(c), 8.8, 1.4, strokes});
  };
  digit('0', {Arc(3, 5, 3, 5, 0, 360)});
  digit('1', {{{1.2, 7.8}, {3.4, 10}, {3.4, 0}}});
  digit('2', {Join(Arc(3, 7.1, 2.9, 2.9, 160, -35), {{0, 0}, {6, 0}})});
  digit('3', {Join(Arc(3, 7.5, 2.6, 2.5, 150, -90), Arc(3, 2.5, 3, 2.5, 90, -150))});
  digit('4', {{{4.6, 0}, {4.6, 10}, {0, 3.2}, {6, 3.2}}});
  digit('5', {Join({{5.7, 10}, {0.9, 10}}, Arc(3, 3.1, 3, 3.1, 140, -150))});
  const std::vector<Stroke> six = {Arc(6, 3, 6, 7, 100, 180), Arc(3, 3, 3, 3, 180, 540)};
  digit('6', six);
  digit('7', {{{0, 10}, {6, 10}, {2.2, 0}}});
  digit('8', {Arc(3, 7.6, 2.5, 2.4, 0, 360), Arc(3, 2.6, 3, 2.6, 0, 360)});
  std::vector<Stroke> nine = six;  // a six turned half round
  for (Stroke& s : nine)
    for (Point& p : s) p = {6 - p.x, kDigitTop - p.y};
  digit('9', nine);
  g.push_back({U'.', 3.4, 0.95, {{{0.75, 0.75}}}});
  g.push_back({U' ', 3.5, 0, {}});
  g.push_back({U'm',
               9.2,
               1.4,
               {{{0, 0}, {0, 7}},
                Join(Arc(1.6, 5.3, 1.6, 1.7, 180, 0), {{3.2, 0}}),
                Join(Arc(4.8, 5.3, 1.6, 1.7, 180, 0), {{6.4, 0}})}});
  g.push_back({U'\u00B5',
               7.8,
               1.4,
               {{{0, kDescender}, {0, 7}}, Arc(2.5, 2.5, 2.5, 2.5, 180, 360), {{5, 7}, {5, 0}}}});
  return g;
}

const std::vector<Glyph>& Glyphs() {
  static const std::vector<Glyph> glyphs = MakeGlyphs();
  return glyphs;
}

// The next character of UTF-8 text at i (i moves past it); U+FFFD for a byte
// that starts no well-formed sequence of the characters the font may hold.
char32_t NextChar(std::string_view s, size_t& i) {
  const auto b = static_cast<unsigned char>(s[i++]);
  if (b < 0x80) return b;
  if ((b & 0xE0) == 0xC0 && i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80)
    return char32_t((b & 0x1F) << 6 | (static_cast<unsigned char>(s[i++]) & 0x3F));
  return 0xFFFD;
}

const Glyph* Find(char32_t c) {
  for (const Glyph& g : Glyphs())
    if (g.code == c) return &g;
  return nullptr;
}

double Advance(char32_t c) {
  const Glyph* g = Find(c);
  return g ? g->advance : Find(U' ')->advance;
}

// Distance from p to the segment a-b.
double Distance(Point p, Point a, Point b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len2 = dx * dx + dy * dy;
  double t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

}  // namespace

LabelMetrics MetricsOf(double textHeight) {
  LabelMetrics m;
  m.scale = textHeight / (kDigitTop + 2 * kRadius);
  m.ascent = (kDigitTop + kRadius) * m.scale;
  m.descent = (kRadius - kDescender) * m.scale;
  return m;
}

bool LabelFontHas(std::string_view text) {
  for (size_t i = 0; i < text.size();)
    if (!Find(NextChar(text, i))) return false;
  return true;
}

double LabelWidth(std::string_view text, double textHeight) {
  double units = 0;
  for (size_t i = 0; i < text.size();) units += Advance(NextChar(text, i));
  return units * MetricsOf(textHeight).scale;
}

void StrokeLabel(Coverage& cover, std::string_view text, double textHeight, double x,
                 double baseline, double grow) {
  const double scale = MetricsOf(textHeight).scale;
  const double reach = kRadius * scale + grow + 0.5;  // pixels from a stroke's line
  for (size_t i = 0; i < text.size();) {
    const Glyph* g = Find(NextChar(text, i));
    if (!g) {
      x += Advance(U' ') * scale;
      continue;
    }
    // Coverage falls with the distance to the nearest segment, so each
    // segment's own box is enough: a pixel keeps the largest coverage.
    const double ox = x + g->left * scale;
    for (const Stroke& s : g->strokes)
      for (size_t k = 0; k < s.size(); ++k) {
        const Point a = s[k > 0 ? k - 1 : 0], b = s[k];
        const int px0 =
            std::max(0, static_cast<int>(std::floor(ox + std::min(a.x, b.x) * scale - reach)));
        const int px1 = std::min(
            cover.width - 1, static_cast<int>(std::ceil(ox + std::max(a.x, b.x) * scale + reach)));
        const int py0 = std::max(
            0, static_cast<int>(std::floor(baseline - std::max(a.y, b.y) * scale - reach)));
        const int py1 =
            std::min(cover.height - 1,
                     static_cast<int>(std::ceil(baseline - std::min(a.y, b.y) * scale + reach)));
        for (int py = py0; py <= py1; ++py)
          for (int px = px0; px <= px1; ++px) {
            const Point at{(px + 0.5 - ox) / scale, (baseline - (py + 0.5)) / scale};
            const double cover01 = std::clamp(reach - Distance(at, a, b) * scale, 0.0, 1.0);
            const auto v = static_cast<uint8_t>(std::lround(cover01 * 255));
            cover.At(px, py) = std::max(cover.At(px, py), v);
          }
      }
    x += g->advance * scale;
  }
}
