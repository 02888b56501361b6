// The colour tone pipeline with AVX-512: eight pixels at a time in double
// precision throughout, or sixteen at a time with the hue and saturation
// found in single precision where that is proven to round alike.
// GCC 12 warns falsely about the undefined source operand inside many
// AVX-512 intrinsics.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "core/imaging/color_tone_kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#if !defined(__clang__)  // clang takes the instruction set from the build's flags
#pragma GCC target("avx512f,avx512dq,avx512vl,avx512bw")
#endif

namespace {

template <int N>
struct Lanes {
  typedef double D __attribute__((vector_size(N * 8)));
  typedef float F __attribute__((vector_size(N * 4)));
  typedef int32_t I __attribute__((vector_size(N * 4)));
};

inline Lanes<8>::D Floor(Lanes<8>::D x) {
  // The masked form: the plain one trips a false uninitialised warning in GCC 12.
  const __m512d v = reinterpret_cast<__m512d>(x);
  return reinterpret_cast<Lanes<8>::D>(
      _mm512_mask_roundscale_pd(v, 0xFF, v, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC));
}

}  // namespace

#include "core/imaging/color_tone_lanes.inc"

size_t ToneRowAvx512(uint32_t* pixels, size_t n, const ColorTone& tone, const ToneLevelStep& step) {
  return ToneRowLanes<8>(pixels, n, tone, step);
}

namespace {

// Two halves of 16 floats as doubles, and back.
inline __m512d LowPd(__m512 x) {
  return _mm512_cvtps_pd(_mm512_castps512_ps256(x));
}
inline __m512d HighPd(__m512 x) {
  return _mm512_cvtps_pd(_mm512_extractf32x8_ps(x, 1));
}
inline __m512 Join(__m512d lo, __m512d hi) {
  return _mm512_insertf32x8(_mm512_castps256_ps512(_mm512_cvtpd_ps(lo)), _mm512_cvtpd_ps(hi), 1);
}
// Stored as single precision and read back.
inline __m512d Round32(__m512d x) {
  return _mm512_cvtps_pd(_mm512_cvtpd_ps(x));
}

// The level scaling of saturation and brightness, in double precision as the
// plain form does it: percent > 0 with rise = percent, percent < 0 with
// factor = percent x 0.01 + 1.
inline __m512d ScaleUp(__m512d x, double percent) {
  const __m512d t =
      _mm512_mul_pd(_mm512_mul_pd(_mm512_sub_pd(_mm512_set1_pd(255.0), x), _mm512_set1_pd(percent)),
                    _mm512_set1_pd(0.01));
  return _mm512_add_pd(t, x);
}
inline __m512 ScaleLevel16(__m512 x, int32_t percent) {
  if (percent == 0) return x;
  const __m512d lo = LowPd(x), hi = HighPd(x);
  if (percent > 0) return Join(ScaleUp(lo, percent), ScaleUp(hi, percent));
  const __m512d f = _mm512_set1_pd(double(percent) * 0.01 + 1.0);
  return Join(_mm512_mul_pd(f, lo), _mm512_mul_pd(f, hi));
}

// One half (eight pixels) of the way back from H, S, V to the three channels,
// truncated as the plain form truncates (the values stay well inside the
// 32-bit range for the settings this form takes).
struct Rgb8 {
  __m256i r, g, b;
};
inline Rgb8 BackToRgb(__m512d v, __m512d s, __m512d diff, __mmask8 s0, __mmask8 s1, __mmask8 s2,
                      __mmask8 s3, __mmask8 s4) {
  const __m512d p = Round32(
      _mm512_sub_pd(v, _mm512_mul_pd(_mm512_mul_pd(v, s), _mm512_set1_pd(double(kOne255th)))));
  const __m512d d = _mm512_sub_pd(v, p);
  const __m512d t = _mm512_mul_pd(_mm512_mul_pd(d, diff), _mm512_set1_pd(double(kOne60th)));
  const __m512d up = _mm512_add_pd(p, t);
  const __m512d down = _mm512_sub_pd(v, t);
  // Sector:      0     1     2   3     4   5
  //   R          V     down  p   p     up  V
  //   G          up    V     V   down  p   p
  //   B          p     p     up  V     V   down
  __m512d r = _mm512_mask_blend_pd(s4, v, up);
  r = _mm512_mask_blend_pd(s3, r, p);
  r = _mm512_mask_blend_pd(s1, r, down);
  r = _mm512_mask_blend_pd(s0, r, v);
  __m512d g = _mm512_mask_blend_pd(s3, p, down);
  g = _mm512_mask_blend_pd(s2, g, v);
  g = _mm512_mask_blend_pd(s0, g, up);
  __m512d b = _mm512_mask_blend_pd(s4, down, v);
  b = _mm512_mask_blend_pd(s2, b, up);
  b = _mm512_mask_blend_pd(s1, b, p);
  const __m256i low = _mm256_set1_epi32(0xFF);
  Rgb8 out;
  out.r = _mm256_and_si256(_mm256_cvttps_epi32(_mm512_cvtpd_ps(r)), low);
  out.g = _mm256_and_si256(_mm256_cvttps_epi32(_mm512_cvtpd_ps(g)), low);
  out.b = _mm256_and_si256(_mm256_cvttps_epi32(_mm512_cvtpd_ps(b)), low);
  return out;
}

inline __m512i Join(__m256i lo, __m256i hi) {
  return _mm512_inserti64x4(_mm512_castsi256_si512(lo), hi, 1);
}

}  // namespace

size_t ToneRowAvx512Float(uint32_t* pixels, size_t n, const ColorTone& tone,
                          const uint32_t levels[256]) {
  if (!ToneFloatFormTakes(tone)) return 0;
  const bool identity = levels == nullptr;
  const __m512i byte = _mm512_set1_epi32(0xFF);
  const __m512 hue = _mm512_set1_ps(float(tone.hue));
  const __m512 full = _mm512_set1_ps(360.0f);
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m512i px = _mm512_loadu_si512(pixels + i);
    const __m512i r = _mm512_and_si512(_mm512_srli_epi32(px, 16), byte);
    const __m512i g = _mm512_and_si512(_mm512_srli_epi32(px, 8), byte);
    const __m512i b = _mm512_and_si512(px, byte);
    const __m512i M = _mm512_max_epi32(_mm512_max_epi32(r, g), b);
    const __m512i m = _mm512_min_epi32(_mm512_min_epi32(r, g), b);
    const __m512i span = _mm512_sub_epi32(M, m);

    // Hue as the quotient (60 x num + base x span) / span of small whole
    // numbers, each exact in single precision: one correctly rounded division
    // gives the very value the double-precision steps round to.
    const __mmask16 gMax = _mm512_cmpeq_epi32_mask(g, M);
    const __mmask16 bMax = _mm512_cmpeq_epi32_mask(b, M) & ~gMax;
    const __mmask16 rMin = _mm512_cmpeq_epi32_mask(r, m);
    const __mmask16 bMin = _mm512_cmpeq_epi32_mask(b, m);
    // Red maximum: bMin ? g - m : M - b, base 0 or 300.
    __m512i num = _mm512_mask_blend_epi32(bMin, _mm512_sub_epi32(M, b), _mm512_sub_epi32(g, m));
    __m512i base = _mm512_mask_blend_epi32(bMin, _mm512_set1_epi32(300), _mm512_setzero_si512());
    // Blue maximum: rMin ? M - g : r - m, base 180 or 240.
    num = _mm512_mask_mov_epi32(
        num, bMax, _mm512_mask_blend_epi32(rMin, _mm512_sub_epi32(r, m), _mm512_sub_epi32(M, g)));
    base = _mm512_mask_mov_epi32(
        base, bMax, _mm512_mask_blend_epi32(rMin, _mm512_set1_epi32(240), _mm512_set1_epi32(180)));
    // Green maximum: bMin ? M - r (the (q + 1) x 60 form, base 60) : b - m, base 120.
    num = _mm512_mask_mov_epi32(
        num, gMax, _mm512_mask_blend_epi32(bMin, _mm512_sub_epi32(b, m), _mm512_sub_epi32(M, r)));
    base = _mm512_mask_mov_epi32(
        base, gMax, _mm512_mask_blend_epi32(bMin, _mm512_set1_epi32(120), _mm512_set1_epi32(60)));
    const __mmask16 flat = _mm512_cmpeq_epi32_mask(span, _mm512_setzero_si512());
    const __m512i spanOr1 = _mm512_mask_mov_epi32(span, flat, _mm512_set1_epi32(1));
    const __m512i top = _mm512_add_epi32(_mm512_mullo_epi32(num, _mm512_set1_epi32(60)),
                                         _mm512_mullo_epi32(base, span));
    __m512 h = _mm512_maskz_div_ps(~flat, _mm512_cvtepi32_ps(top), _mm512_cvtepi32_ps(spanOr1));
    const __m512i MOr1 = _mm512_max_epi32(M, _mm512_set1_epi32(1));
    __m512 s = _mm512_div_ps(_mm512_cvtepi32_ps(_mm512_mullo_epi32(span, _mm512_set1_epi32(255))),
                             _mm512_cvtepi32_ps(MOr1));

    // Hue shift: the sum of a float and a whole number below 2^24 is exact
    // in double precision, so one single-precision addition rounds alike.
    h = _mm512_add_ps(h, hue);
    const __mmask16 over = _mm512_cmp_ps_mask(h, full, _CMP_GT_OQ);
    const __mmask16 under = _mm512_cmp_ps_mask(h, _mm512_setzero_ps(), _CMP_LT_OQ) & ~over;
    h = _mm512_mask_sub_ps(h, over, h, full);
    h = _mm512_mask_add_ps(h, under, h, full);
    s = ScaleLevel16(s, tone.saturation);
    const __m512 v = ScaleLevel16(_mm512_cvtepi32_ps(M), tone.brightness);

    // Sectors of 60 degrees; h minus the sector's start is exact in single
    // precision (h lies between the start and twice it).
    const __mmask16 s0 = _mm512_cmp_ps_mask(h, _mm512_set1_ps(60.0f), _CMP_LT_OQ);
    const __mmask16 s1 = _mm512_cmp_ps_mask(h, _mm512_set1_ps(120.0f), _CMP_LT_OQ);
    const __mmask16 s2 = _mm512_cmp_ps_mask(h, _mm512_set1_ps(180.0f), _CMP_LT_OQ);
    const __mmask16 s3 = _mm512_cmp_ps_mask(h, _mm512_set1_ps(240.0f), _CMP_LT_OQ);
    const __mmask16 s4 = _mm512_cmp_ps_mask(h, _mm512_set1_ps(300.0f), _CMP_LT_OQ);
    __m512 start = _mm512_set1_ps(300.0f);
    start = _mm512_mask_mov_ps(start, s4, _mm512_set1_ps(240.0f));
    start = _mm512_mask_mov_ps(start, s3, _mm512_set1_ps(180.0f));
    start = _mm512_mask_mov_ps(start, s2, _mm512_set1_ps(120.0f));
    start = _mm512_mask_mov_ps(start, s1, _mm512_set1_ps(60.0f));
    start = _mm512_mask_mov_ps(start, s0, _mm512_setzero_ps());
    const __m512 diff = _mm512_sub_ps(h, start);

    const Rgb8 lo = BackToRgb(LowPd(v), LowPd(s), LowPd(diff), __mmask8(s0), __mmask8(s1),
                              __mmask8(s2), __mmask8(s3), __mmask8(s4));
    const Rgb8 hi =
        BackToRgb(HighPd(v), HighPd(s), HighPd(diff), __mmask8(s0 >> 8), __mmask8(s1 >> 8),
                  __mmask8(s2 >> 8), __mmask8(s3 >> 8), __mmask8(s4 >> 8));
    __m512i R = Join(lo.r, hi.r), G = Join(lo.g, hi.g), B = Join(lo.b, hi.b);
    if (!identity) {
      R = _mm512_i32gather_epi32(R, levels, 4);
      G = _mm512_i32gather_epi32(G, levels, 4);
      B = _mm512_i32gather_epi32(B, levels, 4);
    }
    const __m512i out =
        _mm512_or_si512(_mm512_or_si512(_mm512_slli_epi32(R, 16), _mm512_slli_epi32(G, 8)), B);
    _mm512_storeu_si512(pixels + i, out);
  }
  return i;
}
#endif
