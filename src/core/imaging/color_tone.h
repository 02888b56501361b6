// Colour tone arithmetic: hue, saturation, brightness and contrast on one
// pixel 0x00RRGGBB, defined to the last bit (single-precision steps, truncation).
#pragma once
#include <cstdint>

struct ColorTone {
  int32_t hue = 0;
  int32_t saturation = 0;
  int32_t brightness = 0;
  int32_t contrast = 100;
};

void RgbToHsv(uint32_t pixel, float& h, float& s, float& v);
uint32_t HsvToRgb(float h, float s, float v);
uint32_t TonePixel(uint32_t pixel, const ColorTone& tone);
// Tones n pixels in place (the fast form, identical to TonePixel per pixel).
void ToneRow(uint32_t* pixels, size_t n, const ColorTone& tone);
