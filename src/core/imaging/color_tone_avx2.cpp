// The colour tone pipeline four pixels at a time with AVX2.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "imaging/color_tone_kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#pragma GCC target("avx2")

namespace {

template <int N>
struct Lanes {
  typedef double D __attribute__((vector_size(N * 8)));
  typedef float F __attribute__((vector_size(N * 4)));
  typedef int32_t I __attribute__((vector_size(N * 4)));
};

inline Lanes<4>::D Floor(Lanes<4>::D x) {
  return reinterpret_cast<Lanes<4>::D>(_mm256_floor_pd(reinterpret_cast<__m256d>(x)));
}

}  // namespace

#include "imaging/color_tone_lanes.inc"

size_t ToneRowAvx2(uint32_t* pixels, size_t n, const ColorTone& tone, const ToneLevelStep& step) {
  return ToneRowLanes<4>(pixels, n, tone, step);
}
#endif
