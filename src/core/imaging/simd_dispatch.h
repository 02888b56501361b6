// Which vector forms the pixel routines may use on this processor. The vector
// forms give the same pixels as the plain ones; tests lower the limit to
// compare them.
#pragma once

enum class SimdLevel { None = 0, Avx2 = 1, Avx512 = 2 };

// The best level the processor offers.
SimdLevel ImagingSimdAvailable();
// The level in use: the available one, lowered by the limit.
SimdLevel ImagingSimdLevel();
void SetImagingSimdLimit(SimdLevel limit);

// Shorthands: any vector form in use; no limit (true) or none at all (false).
inline bool ImagingSimdEnabled() {
  return ImagingSimdLevel() != SimdLevel::None;
}
inline void SetImagingSimdEnabled(bool enabled) {
  SetImagingSimdLimit(enabled ? SimdLevel::Avx512 : SimdLevel::None);
}
