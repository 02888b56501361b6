// Colour tone arithmetic: hue, saturation, brightness and contrast on one
// pixel 0x00RRGGBB, defined to the last bit (single-precision steps, truncation).
#pragma once
#include <cstddef>
#include <cstdint>

struct ColorTone {
  int32_t hue = 0;
  int32_t saturation = 0;
  int32_t brightness = 0;
  int32_t contrast = 100;
};

// One 255th and one 60th as the single-precision constants of the pipeline.
inline constexpr float kOne255th = 0.003921569f;
inline constexpr float kOne60th = 0.016666668f;

// The top byte of the pixel is ignored. H 0 to < 360 degrees, S and V 0 to 255.
void RgbToHsv(uint32_t pixel, float& h, float& s, float& v);
// Channels truncated toward zero and reduced to their low 8 bits.
uint32_t HsvToRgb(float h, float s, float v);
// The whole pipeline on one pixel; the result's top byte is 0. Neutral
// settings are not an identity (the one-255th constant is a little large).
uint32_t TonePixel(uint32_t pixel, const ColorTone& tone);
// A tone made ready for many rows: its level table (the last steps of the
// pipeline) is computed once.
struct PreparedTone {
  ColorTone tone;
  uint8_t levels[256];
  uint32_t levelWords[256];  // the same, one word per entry
  bool levelsIdentity;       // every level maps to itself
};
void PrepareTone(const ColorTone& tone, PreparedTone& prepared);

// Tones n pixels in place; the same pixels as TonePixel, in vector form where
// the processor allows.
void ToneRow(uint32_t* pixels, size_t n, const ColorTone& tone);
void ToneRow(uint32_t* pixels, size_t n, const PreparedTone& prepared);

// The brightness offset and contrast factor (the last steps of TonePixel) for
// every channel level 0 to 255.
void ToneLevelTable(const ColorTone& tone, uint8_t table[256]);
