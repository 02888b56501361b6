// Reduces a 24-bit picture to at most 256 colours for formats with a colour
// table (the animated GIF): a palette of the picture's own, without dithering.
#pragma once
#include <cstdint>
#include <vector>

struct IndexedPicture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> palette;  // R, G, B per entry
  std::vector<uint8_t> indices;  // width x height, rows from the top
  int Colours() const { return int(palette.size() / 3); }
};

// The picture's exact colours when it has at most maxColours of them; else a
// median cut: colours grouped at 5 bits a channel, the box with the largest
// squared error split at its weighted median along its widest channel until
// there are maxColours boxes, each entry the mean of the colours in its box,
// and every pixel mapped to the entry nearest its group's mean. Empty for a
// packed DIB that is not 24-bit.
IndexedPicture QuantizePicture(const uint8_t* dib24, int maxColours = 256);
