// The colour tone pipeline with AVX2: four pixels at a time in double
// precision throughout, or eight at a time with the hue and saturation found
// in single precision where that is proven to round alike.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "core/imaging/color_tone_kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#if !defined(__clang__)  // clang takes the instruction set from the build's flags
#pragma GCC target("avx2")
#endif

namespace {

// Vector types of N doubles, N floats and N 32-bit integers, used by the lane template included
// below.
template <int N>
struct Lanes {
  typedef double D __attribute__((vector_size(N * 8)));
  typedef float F __attribute__((vector_size(N * 4)));
  typedef int32_t I __attribute__((vector_size(N * 4)));
};

// Rounds each lane toward negative infinity, the floor that ApplyLevelStep takes.
inline Lanes<4>::D Floor(Lanes<4>::D x) {
  return reinterpret_cast<Lanes<4>::D>(_mm256_floor_pd(reinterpret_cast<__m256d>(x)));
}

}  // namespace

#include "core/imaging/color_tone_lanes.inc"

size_t ToneRowAvx2(uint32_t* pixels, size_t n, const ColorTone& tone, const ToneLevelStep& step) {
  return ToneRowLanes<4>(pixels, n, tone, step);
}

namespace {

// Widens the low or high four floats to doubles, so the steps the plain form does in double
// precision are done the same way here.
inline __m256d LowPd(__m256 x) {
  return _mm256_cvtps_pd(_mm256_castps256_ps128(x));
}
inline __m256d HighPd(__m256 x) {
  return _mm256_cvtps_pd(_mm256_extractf128_ps(x, 1));
}
// Narrows both halves back to eight floats, rounding each lane as the plain form's
// static_cast<float> does.
inline __m256 Join(__m256d lo, __m256d hi) {
  return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(lo)), _mm256_cvtpd_ps(hi), 1);
}
// Mirrors the cast of p to float in HsvToRgb.
inline __m256d Round32(__m256d x) {
  return _mm256_cvtps_pd(_mm256_cvtpd_ps(x));
}
// Lanes of a float mask as a double mask, low or high half.
inline __m256d LowMask(__m256 m) {
  // Sign-extending an all-ones or zero 32-bit lane keeps the pattern in 64 bits, so blendv_pd,
  // which reads the sign bit, selects on it.
  return _mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm256_castsi256_si128(_mm256_castps_si256(m))));
}
inline __m256d HighMask(__m256 m) {
  return _mm256_castsi256_pd(
      _mm256_cvtepi32_epi64(_mm256_extracti128_si256(_mm256_castps_si256(m), 1)));
}

// Same order of operations as ScaleLevel ((255 - x) × percent, then × 0.01, then + x), so each
// rounding matches.
inline __m256d ScaleUp(__m256d x, double percent) {
  const __m256d t =
      _mm256_mul_pd(_mm256_mul_pd(_mm256_sub_pd(_mm256_set1_pd(255.0), x), _mm256_set1_pd(percent)),
                    _mm256_set1_pd(0.01));
  return _mm256_add_pd(t, x);
}
inline __m256 ScaleLevel8(__m256 x, int32_t percent) {
  if (percent == 0) return x;
  const __m256d lo = LowPd(x), hi = HighPd(x);
  if (percent > 0) return Join(ScaleUp(lo, percent), ScaleUp(hi, percent));
  const __m256d f = _mm256_set1_pd(double(percent) * 0.01 + 1.0);
  return Join(_mm256_mul_pd(f, lo), _mm256_mul_pd(f, hi));
}

struct Rgb4 {
  __m128i r, g, b;
};
// Out-of-range lanes convert to 0x80000000, the INT32_MIN of TruncToInt, so both forms end with 0
// there.
inline __m128i Channel4(__m256d x) {
  return _mm_and_si128(_mm_cvttps_epi32(_mm256_cvtpd_ps(x)), _mm_set1_epi32(0xFF));
}
// Four pixels back from H, S, V; sN are the sector masks as doubles.
inline Rgb4 BackToRgb(__m256d v, __m256d s, __m256d diff, __m256d s0, __m256d s1, __m256d s2,
                      __m256d s3, __m256d s4) {
  const __m256d p = Round32(
      _mm256_sub_pd(v, _mm256_mul_pd(_mm256_mul_pd(v, s), _mm256_set1_pd(double(kOne255th)))));
  const __m256d d = _mm256_sub_pd(v, p);
  const __m256d t = _mm256_mul_pd(_mm256_mul_pd(d, diff), _mm256_set1_pd(double(kOne60th)));
  const __m256d up = _mm256_add_pd(p, t);
  const __m256d down = _mm256_sub_pd(v, t);
  // Sector:      0     1     2   3     4   5
  //   R          V     down  p   p     up  V
  //   G          up    V     V   down  p   p
  //   B          p     p     up  V     V   down
  __m256d r = _mm256_blendv_pd(v, up, s4);
  r = _mm256_blendv_pd(r, p, s3);
  r = _mm256_blendv_pd(r, down, s1);
  r = _mm256_blendv_pd(r, v, s0);
  __m256d g = _mm256_blendv_pd(p, down, s3);
  g = _mm256_blendv_pd(g, v, s2);
  g = _mm256_blendv_pd(g, up, s0);
  __m256d b = _mm256_blendv_pd(down, v, s4);
  b = _mm256_blendv_pd(b, up, s2);
  b = _mm256_blendv_pd(b, p, s1);
  return {Channel4(r), Channel4(g), Channel4(b)};
}

inline __m256i Join(__m128i lo, __m128i hi) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}
// Byte blending is enough because every compare mask is all ones or all zeros in each 32-bit lane.
inline __m256i Select(__m256i mask, __m256i a, __m256i b) {  // mask ? b : a
  return _mm256_blendv_epi8(a, b, mask);
}

}  // namespace

size_t ToneRowAvx2Float(uint32_t* pixels, size_t n, const ColorTone& tone,
                        const uint32_t levels[256]) {
  // Returning 0 leaves the whole row to the plain loop in ToneRow.
  if (!ToneFloatFormTakes(tone)) return 0;
  const __m256i byte = _mm256_set1_epi32(0xFF);
  const __m256 hue = _mm256_set1_ps(float(tone.hue));
  const __m256 full = _mm256_set1_ps(360.0f);
  const __m256 zero = _mm256_setzero_ps();
  size_t i = 0;
  // Works in groups of eight; the fewer than eight pixels that remain are left to the caller.
  for (; i + 8 <= n; i += 8) {
    const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + i));
    const __m256i r = _mm256_and_si256(_mm256_srli_epi32(px, 16), byte);
    const __m256i g = _mm256_and_si256(_mm256_srli_epi32(px, 8), byte);
    const __m256i b = _mm256_and_si256(px, byte);
    const __m256i M = _mm256_max_epi32(_mm256_max_epi32(r, g), b);
    const __m256i m = _mm256_min_epi32(_mm256_min_epi32(r, g), b);
    const __m256i span = _mm256_sub_epi32(M, m);

    // Hue as (60 x num + base x span) / span, as in the sixteen-lane form.
    const __m256i gMax = _mm256_cmpeq_epi32(g, M);
    const __m256i bMax = _mm256_cmpeq_epi32(b, M);
    const __m256i rMin = _mm256_cmpeq_epi32(r, m);
    const __m256i bMin = _mm256_cmpeq_epi32(b, m);
    // Selects run red, then blue, then green, so a lane with several maxima keeps the last, green
    // over blue over red, the tie order of RgbToHsv. For 0x00FF8000, red is the maximum and blue
    // the minimum, so num is 128, base is 0 and h = 7680 / 255.
    __m256i num = Select(bMin, _mm256_sub_epi32(M, b), _mm256_sub_epi32(g, m));
    __m256i base = Select(bMin, _mm256_set1_epi32(300), _mm256_setzero_si256());
    num = Select(bMax, num, Select(rMin, _mm256_sub_epi32(r, m), _mm256_sub_epi32(M, g)));
    base = Select(bMax, base, Select(rMin, _mm256_set1_epi32(240), _mm256_set1_epi32(180)));
    num = Select(gMax, num, Select(bMin, _mm256_sub_epi32(b, m), _mm256_sub_epi32(M, r)));
    base = Select(gMax, base, Select(bMin, _mm256_set1_epi32(120), _mm256_set1_epi32(60)));
    const __m256i flat = _mm256_cmpeq_epi32(span, _mm256_setzero_si256());
    // A flat pixel divides by 1 rather than 0 and then has its hue cleared to 0, as RgbToHsv sets
    // it.
    const __m256i spanOr1 = Select(flat, span, _mm256_set1_epi32(1));
    // top is at most 60 × 255 + 300 × 255 = 91800 and span × 255 at most 65025, both below 2^24,
    // so converting them to float is exact.
    const __m256i top = _mm256_add_epi32(_mm256_mullo_epi32(num, _mm256_set1_epi32(60)),
                                         _mm256_mullo_epi32(base, span));
    __m256 h = _mm256_div_ps(_mm256_cvtepi32_ps(top), _mm256_cvtepi32_ps(spanOr1));
    h = _mm256_andnot_ps(_mm256_castsi256_ps(flat), h);
    // M of 0 means span 0, so dividing by 1 gives s 0, matching the plain form's guard.
    const __m256i MOr1 = _mm256_max_epi32(M, _mm256_set1_epi32(1));
    __m256 s = _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_mullo_epi32(span, _mm256_set1_epi32(255))),
                             _mm256_cvtepi32_ps(MOr1));

    h = _mm256_add_ps(h, hue);
    // As in ShiftHue there is at most one correction of 360, and under excludes lanes already
    // over.
    const __m256 over = _mm256_cmp_ps(h, full, _CMP_GT_OQ);
    const __m256 under = _mm256_andnot_ps(over, _mm256_cmp_ps(h, zero, _CMP_LT_OQ));
    h = _mm256_blendv_ps(h, _mm256_sub_ps(h, full), over);
    h = _mm256_blendv_ps(h, _mm256_add_ps(h, full), under);
    s = ScaleLevel8(s, tone.saturation);
    const __m256 v = ScaleLevel8(_mm256_cvtepi32_ps(M), tone.brightness);

    const __m256 s0 = _mm256_cmp_ps(h, _mm256_set1_ps(60.0f), _CMP_LT_OQ);
    const __m256 s1 = _mm256_cmp_ps(h, _mm256_set1_ps(120.0f), _CMP_LT_OQ);
    const __m256 s2 = _mm256_cmp_ps(h, _mm256_set1_ps(180.0f), _CMP_LT_OQ);
    const __m256 s3 = _mm256_cmp_ps(h, _mm256_set1_ps(240.0f), _CMP_LT_OQ);
    const __m256 s4 = _mm256_cmp_ps(h, _mm256_set1_ps(300.0f), _CMP_LT_OQ);
    // start is the sector's first angle, picked by overriding from the widest mask to the
    // narrowest; sector 5 keeps 300.
    __m256 start = _mm256_set1_ps(300.0f);
    start = _mm256_blendv_ps(start, _mm256_set1_ps(240.0f), s4);
    start = _mm256_blendv_ps(start, _mm256_set1_ps(180.0f), s3);
    start = _mm256_blendv_ps(start, _mm256_set1_ps(120.0f), s2);
    start = _mm256_blendv_ps(start, _mm256_set1_ps(60.0f), s1);
    start = _mm256_blendv_ps(start, zero, s0);
    const __m256 diff = _mm256_sub_ps(h, start);

    const Rgb4 lo = BackToRgb(LowPd(v), LowPd(s), LowPd(diff), LowMask(s0), LowMask(s1),
                              LowMask(s2), LowMask(s3), LowMask(s4));
    const Rgb4 hi = BackToRgb(HighPd(v), HighPd(s), HighPd(diff), HighMask(s0), HighMask(s1),
                              HighMask(s2), HighMask(s3), HighMask(s4));
    __m256i R = Join(lo.r, hi.r), G = Join(lo.g, hi.g), B = Join(lo.b, hi.b);
    // Channel bytes are 0 to 255 after Channel4, so the gathers stay inside the 256 words; a null
    // table means every level maps to itself, and the lookup is skipped.
    if (levels) {
      const int* table = reinterpret_cast<const int*>(levels);
      R = _mm256_i32gather_epi32(table, R, 4);
      G = _mm256_i32gather_epi32(table, G, 4);
      B = _mm256_i32gather_epi32(table, B, 4);
    }
    // Every channel fits in a byte, so the top byte of each output pixel is 0.
    const __m256i out =
        _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(R, 16), _mm256_slli_epi32(G, 8)), B);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels + i), out);
  }
  return i;
}
#endif
