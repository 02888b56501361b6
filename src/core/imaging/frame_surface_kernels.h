// The interpolation step of the rotation on its own, so that its multiply
// form can be checked against the product table entry by entry.
#pragma once
#include <cstddef>
#include <cstdint>

// out[i] = the four neighbours (0x00RRGGBB) blended with weights fx[i] and
// fy[i] (0 to 255) exactly as the rotation does it; the vector form when it
// is enabled.
void InterpolatePixels(const uint32_t* p00, const uint32_t* p10, const uint32_t* p01,
                       const uint32_t* p11, const uint8_t* fx, const uint8_t* fy, uint32_t* out,
                       size_t n);
