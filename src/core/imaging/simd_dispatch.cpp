#include "imaging/simd_dispatch.h"

#include <atomic>

namespace {
std::atomic<bool> g_enabled{true};
}

bool ImagingSimdAvailable() {
#if defined(__x86_64__) || defined(__i386__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
#else
  return false;
#endif
}

bool ImagingSimdEnabled() {
  return g_enabled.load(std::memory_order_relaxed) && ImagingSimdAvailable();
}

void SetImagingSimdEnabled(bool enabled) {
  g_enabled.store(enabled, std::memory_order_relaxed);
}
