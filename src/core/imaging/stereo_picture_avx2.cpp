// The anaglyph's pixel mix with AVX2, eight pixels at a time: one byte
// shuffle per pair of inputs widens them straight from B, G, R bytes into
// the 16-bit pairs vpmaddwd multiplies and adds, three of those give an
// output channel, and packing with saturation clamps the channels and one
// more shuffle lays them out as B, G, R bytes again.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "core/imaging/stereo_picture.h"
#include "core/imaging/stereo_picture_kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#if !defined(__clang__)  // clang takes the instruction set from the build's flags
#pragma GCC target("avx2")
#endif

namespace {

// Byte shuffles within 16 bytes that hold four pixels (12 bytes) at their
// start. The pairs: word 2q and 2q + 1 of pixel q are (left B, left G),
// (left R, right B) or (right G, right R), the latter made from a left and a
// right shuffle. 0x80 gives a zero byte.
struct Shuffles {
  alignas(16) uint8_t leftBG[16];
  alignas(16) uint8_t leftR[16];
  alignas(16) uint8_t rightB[16];
  alignas(16) uint8_t rightGR[16];
  // From B0-3, G0-3, R0-3 (bytes 0-11) to B, G, R of pixels 0-3.
  alignas(16) uint8_t join[16];
};

constexpr Shuffles MakeShuffles() {
  Shuffles s{};
  for (int i = 0; i < 16; ++i) {
    s.leftBG[i] = s.leftR[i] = s.rightB[i] = s.rightGR[i] = s.join[i] = 0x80;
  }
  for (int q = 0; q < 4; ++q) {
    s.leftBG[4 * q] = uint8_t(3 * q);
    s.leftBG[4 * q + 2] = uint8_t(3 * q + 1);
    s.leftR[4 * q] = uint8_t(3 * q + 2);
    s.rightB[4 * q + 2] = uint8_t(3 * q);
    s.rightGR[4 * q] = uint8_t(3 * q + 1);
    s.rightGR[4 * q + 2] = uint8_t(3 * q + 2);
    for (int c = 0; c < 3; ++c) s.join[3 * q + c] = uint8_t(4 * c + q);
  }
  return s;
}
constexpr Shuffles kShuffles = MakeShuffles();

inline __m256i Mask(const uint8_t (&m)[16]) {
  return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(m)));
}
// Pixels p to p + 3 in the low half, p + 4 to p + 7 in the high half.
inline __m256i LoadEight(const uint8_t* row) {
  return _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 12)), 1);
}
inline __m256i Pair(int16_t a, int16_t b) {
  return _mm256_set1_epi32(int32_t(uint32_t(uint16_t(a)) | uint32_t(uint16_t(b)) << 16));
}

}  // namespace

size_t MixStereoRowAvx2(const uint8_t* left, const uint8_t* right, uint8_t* out, size_t n,
                        const StereoMix& mix) {
  __m256i k[3][3];
  for (int o = 0; o < 3; ++o)
    for (int p = 0; p < 3; ++p) k[o][p] = Pair(mix.k[o][2 * p], mix.k[o][2 * p + 1]);
  const __m256i half = _mm256_set1_epi32(1 << (kStereoFractionBits - 1));
  const __m256i leftBG = Mask(kShuffles.leftBG), leftR = Mask(kShuffles.leftR);
  const __m256i rightB = Mask(kShuffles.rightB), rightGR = Mask(kShuffles.rightGR);
  const __m256i join = Mask(kShuffles.join);
  size_t i = 0;
  // Each step reads and writes 16 bytes at pixel i + 4, four past the eight
  // pixels it mixes; those are written again by the next step or the caller.
  for (; i + 10 <= n; i += 8) {
    const __m256i l = LoadEight(left + 3 * i);
    const __m256i r = LoadEight(right + 3 * i);
    const __m256i pairs[3] = {
        _mm256_shuffle_epi8(l, leftBG),
        _mm256_or_si256(_mm256_shuffle_epi8(l, leftR), _mm256_shuffle_epi8(r, rightB)),
        _mm256_shuffle_epi8(r, rightGR)};
    __m256i channel[3];  // B, G, R of the eight pixels
    for (int o = 0; o < 3; ++o) {
      __m256i sum = _mm256_add_epi32(half, _mm256_madd_epi16(pairs[0], k[o][0]));
      sum = _mm256_add_epi32(sum, _mm256_madd_epi16(pairs[1], k[o][1]));
      sum = _mm256_add_epi32(sum, _mm256_madd_epi16(pairs[2], k[o][2]));
      channel[o] = _mm256_srai_epi32(sum, kStereoFractionBits);
    }
    // Each half: B0-3, G0-3, R0-3, R0-3 as bytes clamped to 0..255.
    const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(channel[0], channel[1]),
                                              _mm256_packs_epi32(channel[2], channel[2]));
    const __m256i woven = _mm256_shuffle_epi8(bytes, join);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * i), _mm256_castsi256_si128(woven));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * i + 12),
                     _mm256_extracti128_si256(woven, 1));
  }
  return i;
}

#endif
