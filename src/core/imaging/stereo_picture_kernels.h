// The anaglyph's pixel mix in integers, shared by the fast forms of
// stereo_picture.cpp and its vector form.
#pragma once
#include <cstddef>
#include <cstdint>

// Output byte o (0 B, 1 G, 2 R) of a pixel is
//   clamp((sum over i of k[o][i] x in[i] + 2^13) >> 14, 0, 255)
// where in[0..2] are the left pixel's B, G, R and in[3..5] the right one's.
struct StereoMix {
  int16_t k[3][6];
};

#if defined(__x86_64__) || defined(__i386__)
// Mixes the leading pixels of a row in groups of sixteen (AVX2) and returns
// how many it mixed; the rest are left to the caller.
size_t MixStereoRowAvx2(const uint8_t* left, const uint8_t* right, uint8_t* out, size_t n,
                        const StereoMix& mix);
#endif
