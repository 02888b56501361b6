// The colour tone pipeline eight pixels at a time with AVX-512.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "imaging/color_tone_kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#pragma GCC target("avx512f,avx512dq,avx512vl,avx512bw")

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

#include "imaging/color_tone_lanes.inc"

size_t ToneRowAvx512(uint32_t* pixels, size_t n, const ColorTone& tone, const ToneLevelStep& step) {
  return ToneRowLanes<8>(pixels, n, tone, step);
}
#endif
