// Vector forms of the colour tone pipeline, chosen at run time by ToneRow.
#pragma once
#include <cstddef>
#include <cstdint>

#include "imaging/color_tone.h"

// The last steps of the pipeline: brightness offset and contrast factor.
struct ToneLevelStep {
  double off;
  float k;
};
ToneLevelStep ToneLevelStepOf(const ColorTone& tone);

#if defined(__x86_64__) || defined(__i386__)
// Tone the leading pixels in groups of four (AVX2) or eight (AVX-512) and
// return how many they toned; step is ToneLevelStepOf the same tone.
size_t ToneRowAvx2(uint32_t* pixels, size_t n, const ColorTone& tone, const ToneLevelStep& step);
size_t ToneRowAvx512(uint32_t* pixels, size_t n, const ColorTone& tone, const ToneLevelStep& step);
#endif
