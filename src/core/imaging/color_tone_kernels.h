// Vector forms of the colour tone pipeline, chosen at run time by ToneRow.
#pragma once
#include <cstddef>
#include <cstdint>

#include "imaging/color_tone.h"

#if defined(__x86_64__) || defined(__i386__)
// Tones the leading pixels in groups of four with AVX2 and returns how many it
// toned; levels is ToneLevelTable of the same tone.
size_t ToneRowAvx2(uint32_t* pixels, size_t n, const ColorTone& tone, const uint8_t levels[256]);
#endif
