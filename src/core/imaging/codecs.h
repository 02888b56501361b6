// Image file codecs over libjpeg and libpng, plus the BMP file layout.
// Readers return a packed DIB (empty on failure); the caller opens and closes
// the streams.
#pragma once
#include <cstdio>

#include "imaging/packed_dib.h"

// Decodes a JPEG (baseline or progressive, colour or grayscale) into a packed
// 24-bit DIB. Empty on any library error or for an absurd size.
DibBuffer ReadJpeg(std::FILE* fp);
// Encodes a packed 24-bit DIB. 1 on success, 0 when libjpeg reported an error.
int WriteJpeg(std::FILE* fp, const uint8_t* dib, int quality, bool progressive);

// Decodes a PNG: palette pictures stay indexed (with their colour table),
// everything else becomes 24-bit (grey expanded, alpha composited over black,
// 16 bits reduced to 8, gamma corrected to 2.2 when the file has gAMA).
DibBuffer ReadPng(std::FILE* fp);
// Encodes a packed 24-bit DIB as 8-bit RGB with sBIT, tIME and the five text
// chunks. False when libpng reported an error (the file is left as it got).
bool WritePng(std::FILE* fp, const uint8_t* dib);

// Writes a BMP file: the 14-byte file header (type "BM", size 0, offset 54)
// followed by the packed 24-bit DIB's header and rows. False on a short write.
bool WriteBmp(std::FILE* fp, const uint8_t* dib);
