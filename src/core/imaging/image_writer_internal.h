// The plain form of the scale: drawn into a 32-bit surface pixel by pixel
// and converted to 24 bits, the yardstick for StretchToSize's row copies.
#pragma once
#include "core/imaging/packed_dib.h"

DibBuffer StretchToSizePlain(const uint8_t* dib, int width, int height);
