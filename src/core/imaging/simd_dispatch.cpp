/*
 * Finds once which vector level the processor offers and caps it by a process-wide limit, which
 * starts at Avx512, so nothing is capped until the limit is lowered.
 */
#include "core/imaging/simd_dispatch.h"

#include <algorithm>
#include <atomic>

namespace {
std::atomic<int> g_limit{int(SimdLevel::Avx512)};
}

SimdLevel ImagingSimdAvailable() {
#if defined(__x86_64__) || defined(__i386__)
  // Computed on the first call only. AVX-512 counts only when all four feature sets are present;
  // otherwise the result is AVX2 or none.
  static const SimdLevel level = [] {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512bw")) {
      return SimdLevel::Avx512;
    }
    return __builtin_cpu_supports("avx2") ? SimdLevel::Avx2 : SimdLevel::None;
  }();
  return level;
#else
  return SimdLevel::None;
#endif
}

SimdLevel ImagingSimdLevel() {
  return SimdLevel(std::min(int(ImagingSimdAvailable()), g_limit.load(std::memory_order_relaxed)));
}

void SetImagingSimdLimit(SimdLevel limit) {
  g_limit.store(int(limit), std::memory_order_relaxed);
}
