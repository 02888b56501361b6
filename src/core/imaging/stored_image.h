// Decoding an image file as stored in a data file, by the data's format code.
#pragma once
#include <cstdio>

#include "core/imaging/packed_dib.h"

// Decodes the image file at the stream's position (0 BMP, 1 JPEG, 2 PNG) into
// dib, reusing its storage, as a plain packed 24-bit DIB with bottom-up rows
// (indexed, grey and top-down pictures are converted). The stream must be a
// regular file, since the readers check the file's length. False, with dib's
// content undefined, for any other format or a file that does not decode.
bool DecodeStoredImage(std::FILE* fp, unsigned format, DibBuffer& dib);
