// Vector forms of the colour tone pipeline, chosen at run time by ToneRow.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/imaging/color_tone.h"

// The last steps of the pipeline: brightness offset and contrast factor.
struct ToneLevelStep {
  double off;
  float k;
};
ToneLevelStep ToneLevelStepOf(const ColorTone& tone);

// The single-precision form takes hue offsets below this in magnitude, and
// saturation and brightness changes of -100 to 100: there its sums are exact
// in double precision and its channels stay well inside the integer range.
inline constexpr int32_t kFloatHueLimit = 1 << 20;
inline bool ToneFloatFormTakes(const ColorTone& tone) {
  return tone.hue > -kFloatHueLimit && tone.hue < kFloatHueLimit && tone.saturation >= -100 &&
         tone.saturation <= 100 && tone.brightness >= -100 && tone.brightness <= 100;
}

#if defined(__x86_64__) || defined(__i386__)
// Tone the leading pixels in groups of four (AVX2) or eight (AVX-512) and
// return how many they toned; step is ToneLevelStepOf the same tone.
size_t ToneRowAvx2(uint32_t* pixels, size_t n, const ColorTone& tone, const ToneLevelStep& step);
size_t ToneRowAvx2Float(uint32_t* pixels, size_t n, const ColorTone& tone,
                        const uint32_t levels[256]);
size_t ToneRowAvx512(uint32_t* pixels, size_t n, const ColorTone& tone, const ToneLevelStep& step);
// Sixteen (eight with AVX2) pixels at a time, for the settings
// ToneFloatFormTakes (none otherwise); levels is ToneLevelTable of the same tone, one word per
// entry, or null when that table maps every level to itself.
size_t ToneRowAvx512Float(uint32_t* pixels, size_t n, const ColorTone& tone,
                          const uint32_t levels[256]);
#endif
