/*
 * Shifts slider positions to tone values. Hue position 0 would give -180 and is raised to
 * kHueRange's -179.
 */
#include "core/viewer/tone_settings.h"

ColorTone ToneFromSliderPositions(int hue, int saturation, int brightness, int contrast) {
  ColorTone tone;
  tone.hue = hue - 180;
  if (tone.hue < kHueRange.minimum) tone.hue = kHueRange.minimum;
  tone.saturation = saturation - 100;
  tone.brightness = brightness - 100;
  tone.contrast = contrast;
  return tone;
}
