// The colour tone pipeline four pixels at a time in double-precision lanes.
// It performs the same IEEE operations in the same order as the plain form
// (branches become selects), so its pixels are identical; the tests compare
// the two over every 24-bit colour.
#include <immintrin.h>

#include <cmath>

#include "imaging/color_tone_kernels.h"

#define TS_AVX2 __attribute__((target("avx2"), always_inline)) inline

namespace {

// Rounds each lane to single precision and back, as storing a float does.
TS_AVX2 __m256d ToFloat(__m256d x) {
  return _mm256_cvtps_pd(_mm256_cvtpd_ps(x));
}

TS_AVX2 __m256d Select(__m256d mask, __m256d yes, __m256d no) {
  return _mm256_blendv_pd(no, yes, mask);
}

TS_AVX2 __m256d Lt(__m256d a, __m256d b) {
  return _mm256_cmp_pd(a, b, _CMP_LT_OQ);
}
TS_AVX2 __m256d Gt(__m256d a, __m256d b) {
  return _mm256_cmp_pd(a, b, _CMP_GT_OQ);
}
TS_AVX2 __m256d Eq(__m256d a, __m256d b) {
  return _mm256_cmp_pd(a, b, _CMP_EQ_OQ);
}

TS_AVX2 __m256d Level(__m128i px, int shift) {
  return _mm256_cvtepi32_pd(_mm_and_si128(_mm_srli_epi32(px, shift), _mm_set1_epi32(0xFF)));
}

// Saturation or brightness change of one percentage.
TS_AVX2 __m256d ScaleLevel(__m256d x, int32_t percent) {
  if (percent > 0) {
    const __m256d scaled = _mm256_mul_pd(
        _mm256_mul_pd(_mm256_sub_pd(_mm256_set1_pd(255.0), x), _mm256_set1_pd(double(percent))),
        _mm256_set1_pd(0.01));
    return ToFloat(_mm256_add_pd(scaled, x));
  }
  if (percent < 0) {
    const __m256d factor = _mm256_add_pd(
        _mm256_mul_pd(_mm256_set1_pd(double(percent)), _mm256_set1_pd(0.01)), _mm256_set1_pd(1.0));
    return ToFloat(_mm256_mul_pd(factor, x));
  }
  return x;
}

// Float store, truncation toward zero, low 8 bits.
TS_AVX2 __m128i Channel(__m256d x) {
  return _mm_and_si128(_mm_cvttps_epi32(_mm256_cvtpd_ps(x)), _mm_set1_epi32(0xFF));
}

}  // namespace

__attribute__((target("avx2"))) size_t ToneRowAvx2(uint32_t* pixels, size_t n,
                                                   const ColorTone& tone,
                                                   const uint8_t levels[256]) {
  alignas(32) int32_t table[256];
  bool identity = true;
  for (int i = 0; i < 256; ++i) {
    table[i] = levels[i];
    identity = identity && levels[i] == i;
  }
  const __m256d zero = _mm256_setzero_pd();
  const __m256d one = _mm256_set1_pd(1.0);
  const __m256d sixty = _mm256_set1_pd(60.0);
  const __m256d k360 = _mm256_set1_pd(360.0);
  const __m256d hue = _mm256_set1_pd(double(tone.hue));
  const __m256d c255 = _mm256_set1_pd(255.0);
  const __m256d one255th = _mm256_set1_pd(double(kOne255th));
  const __m256d one60th = _mm256_set1_pd(double(kOne60th));

  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + i));
    const __m256d r = Level(px, 16), g = Level(px, 8), b = Level(px, 0);
    const __m256d M = _mm256_max_pd(_mm256_max_pd(r, g), b);
    const __m256d m = _mm256_min_pd(_mm256_min_pd(r, g), b);
    const __m256d span = _mm256_sub_pd(M, m);

    // Hue: the sector tests of the plain form, in its order.
    const __m256d gMax = Eq(g, M), bMax = Eq(b, M);
    const __m256d rMin = Eq(r, m), bMin = Eq(b, m);
    const __m256d numG = Select(bMin, _mm256_sub_pd(M, r), _mm256_sub_pd(b, m));
    const __m256d numB = Select(rMin, _mm256_sub_pd(M, g), _mm256_sub_pd(r, m));
    const __m256d numR = Select(bMin, _mm256_sub_pd(g, m), _mm256_sub_pd(M, b));
    const __m256d num = Select(gMax, numG, Select(bMax, numB, numR));
    const __m256d baseB = Select(rMin, _mm256_set1_pd(180.0), _mm256_set1_pd(240.0));
    const __m256d baseR = Select(bMin, zero, _mm256_set1_pd(300.0));
    const __m256d base = Select(gMax, _mm256_set1_pd(120.0), Select(bMax, baseB, baseR));
    const __m256d flat = Eq(span, zero);
    const __m256d q = _mm256_div_pd(num, Select(flat, one, span));
    const __m256d plain = _mm256_add_pd(_mm256_mul_pd(q, sixty), base);
    const __m256d shifted = _mm256_mul_pd(_mm256_add_pd(q, one), sixty);
    __m256d h = ToFloat(Select(_mm256_and_pd(gMax, bMin), shifted, plain));
    h = Select(flat, zero, h);
    const __m256d black = Eq(M, zero);
    __m256d s = ToFloat(_mm256_mul_pd(_mm256_div_pd(span, Select(black, one, M)), c255));
    s = Select(black, zero, s);

    // Hue shift, saturation and brightness changes.
    h = ToFloat(_mm256_add_pd(h, hue));
    h = Select(Gt(h, k360), ToFloat(_mm256_sub_pd(h, k360)),
               Select(Lt(h, zero), ToFloat(_mm256_add_pd(h, k360)), h));
    s = ScaleLevel(s, tone.saturation);
    const __m256d v = ScaleLevel(M, tone.brightness);

    // Back to RGB.
    const __m256d p = ToFloat(_mm256_sub_pd(v, _mm256_mul_pd(_mm256_mul_pd(v, s), one255th)));
    const __m256d d = _mm256_sub_pd(v, p);
    const __m256d s0 = Lt(h, sixty), s1 = Lt(h, _mm256_set1_pd(120.0));
    const __m256d s2 = Lt(h, _mm256_set1_pd(180.0)), s3 = Lt(h, _mm256_set1_pd(240.0));
    const __m256d s4 = Lt(h, _mm256_set1_pd(300.0));
    const __m256d sectorBase =
        Select(s0, zero,
               Select(s1, sixty,
                      Select(s2, _mm256_set1_pd(120.0),
                             Select(s3, _mm256_set1_pd(180.0),
                                    Select(s4, _mm256_set1_pd(240.0), _mm256_set1_pd(300.0))))));
    const __m256d t = _mm256_mul_pd(_mm256_mul_pd(d, _mm256_sub_pd(h, sectorBase)), one60th);
    const __m256d up = _mm256_add_pd(p, t);
    const __m256d down = _mm256_sub_pd(v, t);
    // Sector:      0     1     2   3     4   5
    //   R          V     down  p   p     up  V
    //   G          up    V     V   down  p   p
    //   B          p     p     up  V     V   down
    const __m256d rr = Select(s0, v, Select(s1, down, Select(s3, p, Select(s4, up, v))));
    const __m256d gg = Select(s0, up, Select(s2, v, Select(s3, down, p)));
    const __m256d bb = Select(s1, p, Select(s2, up, Select(s4, v, down)));
    __m128i R = Channel(rr), G = Channel(gg), B = Channel(bb);
    if (!identity) {
      R = _mm_i32gather_epi32(table, R, 4);
      G = _mm_i32gather_epi32(table, G, 4);
      B = _mm_i32gather_epi32(table, B, 4);
    }
    const __m128i out = _mm_or_si128(_mm_or_si128(_mm_slli_epi32(R, 16), _mm_slli_epi32(G, 8)), B);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + i), out);
  }
  return i;
}
