// The plain per-pixel pipeline. Every step forms its sums and products in
// double precision and stores the named results as float; this file is built
// without fused multiply-add so the rounding is the same on every build.
#include "core/imaging/color_tone.h"

#include <cmath>
#include <cstdint>

#include "core/imaging/color_tone_kernels.h"
#include "core/imaging/simd_dispatch.h"

namespace {

// Truncation toward zero as the processor's conversion does it: values outside
// the 32-bit range (and NaN) give INT32_MIN rather than undefined behaviour.
int32_t TruncToInt(double x) {
  // NaN fails both comparisons and takes the early return; the exclusive bounds let through every
  // double that truncates into range.
  if (!(x > -2147483649.0 && x < 2147483648.0)) return INT32_MIN;
  return static_cast<int32_t>(x);
}

uint32_t Channel(double x) {
  return static_cast<uint32_t>(TruncToInt(static_cast<float>(x))) & 0xFFu;
}

float Max3(float a, float b, float c) {
  float m = a > b ? a : b;
  return m > c ? m : c;
}
float Min3(float a, float b, float c) {
  float m = a < b ? a : b;
  return m < c ? m : c;
}

// Level 200 with brightness 10 and contrast 100 has off 12 and k 1, giving floor(85) + 127 = 212;
// the clamp keeps every result inside a byte.
uint32_t ApplyLevelStep(uint32_t level, const ToneLevelStep& step) {
  const double x = std::floor((double(level) + step.off - 127.0) * double(step.k)) + 127.0;
  return static_cast<uint32_t>(x < 0.0 ? 0.0 : x > 255.0 ? 255.0 : x);
}

// At most one correction of 360 is made, and exactly 360 is kept: 350 shifted by 20 gives 370,
// then 10.
float ShiftHue(float h, int32_t hue) {
  h = static_cast<float>(double(h) + double(hue));
  if (h > 360.0f) {
    h = static_cast<float>(double(h) - 360.0);
  } else if (h < 0.0f) {
    h = static_cast<float>(double(h) + 360.0);
  }
  return h;
}

// Positive percent moves x toward 255 by that share of the gap, and negative percent scales it
// toward 0: x 100 with 50 gives 177.5, and with -25 gives 75.
float ScaleLevel(float x, int32_t percent) {
  if (percent > 0) return static_cast<float>((255.0 - double(x)) * double(percent) * 0.01 + x);
  if (percent < 0) return static_cast<float>((double(percent) * 0.01 + 1.0) * double(x));
  return x;
}

}  // namespace

ToneLevelStep ToneLevelStepOf(const ColorTone& tone) {
  ToneLevelStep step;
  // Brightness 100 gives off 127. Contrast 200 gives k 2, cubed to 8, while below 100 the factor
  // stays linear, so 50 gives 0.5.
  step.off = std::floor(double(tone.brightness) * 1.27);
  step.k = static_cast<float>(double(tone.contrast) * 0.01);
  if (tone.contrast >= 100) {
    step.k = static_cast<float>(double(step.k) * double(step.k) * double(step.k));
  }
  return step;
}

void RgbToHsv(uint32_t pixel, float& h, float& s, float& v) {
  const double r = static_cast<double>((pixel >> 16) & 0xFF);
  const double g = static_cast<double>((pixel >> 8) & 0xFF);
  const double b = static_cast<double>(pixel & 0xFF);
  const double M = Max3(float(r), float(g), float(b));
  const double m = Min3(float(r), float(g), float(b));
  const double span = M - m;
  // Ties are settled green first, then blue, then red, and the vector forms keep that order. For
  // 0x00FF8000 red is the maximum and blue the minimum, so h = 128 / 255 × 60 ≈ 30.12, s 255, v
  // 255.
  if (M == m) {
    h = 0.0f;
  } else if (g == M) {
    h = b == m ? static_cast<float>(((M - r) / span + 1.0) * 60.0)
               : static_cast<float>((b - m) / span * 60.0 + 120.0);
  } else if (b == M) {
    h = r == m ? static_cast<float>((M - g) / span * 60.0 + 180.0)
               : static_cast<float>((r - m) / span * 60.0 + 240.0);
  } else {
    h = b == m ? static_cast<float>((g - m) / span * 60.0)
               : static_cast<float>((M - b) / span * 60.0 + 300.0);
  }
  s = M != 0.0 ? static_cast<float>(span / M * 255.0) : 0.0f;
  v = static_cast<float>(M);
}

uint32_t HsvToRgb(float h, float s, float v) {
  const double V = v;
  const double H = h;
  // p is rounded to single precision, as Round32 does in the vector forms. With s 0, p equals V
  // and d is 0, so v 200 gives 200 in each channel.
  const double p = static_cast<float>(V - V * double(s) * double(kOne255th));
  const double d = V - p;
  const double f = kOne60th;
  double r, g, b;
  if (h < 60.0f) {
    r = V, g = p + d * H * f, b = p;
  } else if (h < 120.0f) {
    r = V - d * (H - 60.0) * f, g = V, b = p;
  } else if (h < 180.0f) {
    r = p, g = V, b = p + d * (H - 120.0) * f;
  } else if (h < 240.0f) {
    r = p, g = V - d * (H - 180.0) * f, b = V;
  } else if (h < 300.0f) {
    r = p + d * (H - 240.0) * f, g = p, b = V;
  } else {
    r = V, g = p, b = V - d * (H - 300.0) * f;
  }
  return Channel(r) << 16 | Channel(g) << 8 | Channel(b);
}

uint32_t TonePixel(uint32_t pixel, const ColorTone& tone) {
  float h, s, v;
  RgbToHsv(pixel, h, s, v);
  h = ShiftHue(h, tone.hue);
  s = ScaleLevel(s, tone.saturation);
  v = ScaleLevel(v, tone.brightness);
  const uint32_t rgb = HsvToRgb(h, s, v);
  // Brightness acts twice: it scales v above and it is the level offset here.
  const ToneLevelStep step = ToneLevelStepOf(tone);
  return ApplyLevelStep((rgb >> 16) & 0xFF, step) << 16 |
         ApplyLevelStep((rgb >> 8) & 0xFF, step) << 8 | ApplyLevelStep(rgb & 0xFF, step);
}

void ToneLevelTable(const ColorTone& tone, uint8_t table[256]) {
  const ToneLevelStep step = ToneLevelStepOf(tone);
  for (uint32_t level = 0; level < 256; ++level) {
    table[level] = static_cast<uint8_t>(ApplyLevelStep(level, step));
  }
}

void PrepareTone(const ColorTone& tone, PreparedTone& prepared) {
  prepared.tone = tone;
  ToneLevelTable(tone, prepared.levels);
  // Identity holds for brightness 0 and contrast 100 (off 0, k 1); the vector forms then skip
  // their table lookups.
  prepared.levelsIdentity = true;
  for (uint32_t i = 0; i < 256; ++i) {
    prepared.levelWords[i] = prepared.levels[i];
    prepared.levelsIdentity = prepared.levelsIdentity && prepared.levels[i] == i;
  }
}

void ToneRow(uint32_t* pixels, size_t n, const ColorTone& tone) {
  PreparedTone prepared;
  // The table is rebuilt on every call; calling PrepareTone once and then the other overload
  // serves many rows of one tone.
  PrepareTone(tone, prepared);
  ToneRow(pixels, n, prepared);
}

void ToneRow(uint32_t* pixels, size_t n, const PreparedTone& prepared) {
  const ColorTone& tone = prepared.tone;
  const uint8_t* levels = prepared.levels;
  size_t done = 0;
#if defined(__x86_64__) || defined(__i386__)
  // Each vector form tones a leading run and returns its length. The float form is taken only
  // where ToneFloatFormTakes holds; otherwise the double-precision form gets the level step.
  switch (ImagingSimdLevel()) {
    case SimdLevel::Avx512:
      if (ToneFloatFormTakes(tone)) {
        done = ToneRowAvx512Float(pixels, n, tone,
                                  prepared.levelsIdentity ? nullptr : prepared.levelWords);
      } else {
        done = ToneRowAvx512(pixels, n, tone, ToneLevelStepOf(tone));
      }
      break;
    case SimdLevel::Avx2:
      if (ToneFloatFormTakes(tone)) {
        done = ToneRowAvx2Float(pixels, n, tone,
                                prepared.levelsIdentity ? nullptr : prepared.levelWords);
      } else {
        done = ToneRowAvx2(pixels, n, tone, ToneLevelStepOf(tone));
      }
      break;
    case SimdLevel::None:
      break;
  }
#endif
  // Finishes what the vector forms left, or the whole row; the table gives the same bytes
  // ApplyLevelStep gives in TonePixel. With the AVX2 float form, n = 21 leaves pixels 16 to 20
  // here.
  for (size_t i = done; i < n; ++i) {
    float h, s, v;
    RgbToHsv(pixels[i], h, s, v);
    const uint32_t rgb = HsvToRgb(ShiftHue(h, tone.hue), ScaleLevel(s, tone.saturation),
                                  ScaleLevel(v, tone.brightness));
    pixels[i] = uint32_t{levels[(rgb >> 16) & 0xFF]} << 16 |
                uint32_t{levels[(rgb >> 8) & 0xFF]} << 8 | levels[rgb & 0xFF];
  }
}
