// Image file codecs over libjpeg and libpng, plus the BMP file layout.
// Readers return a packed DIB (empty on failure); the caller opens and closes
// the streams.
#pragma once
#include <cstdio>
#include <ctime>

#include "core/imaging/packed_dib.h"

// Largest pixel block the readers accept (about 89 million 24-bit pixels); a
// header declaring more is refused before anything is allocated.
constexpr uint64_t kMaxPictureBytes = uint64_t{1} << 28;
// Most memory libjpeg may take for one file besides the picture itself: a
// progressive file keeps every coefficient (2 bytes a sample), which this
// allows for about 44 million pixels of full-resolution colour.
constexpr uint64_t kMaxJpegMemory = uint64_t{1} << 29;
// Most scans a progressive JPEG may have; encoders use about ten.
constexpr int kMaxJpegScans = 100;

// Decodes a JPEG (baseline or progressive, colour or grayscale) into a packed
// 24-bit DIB. Empty on any library error, for an absurd size, or past the
// memory and scan limits.
DibBuffer ReadJpeg(std::FILE* fp);
// The same into dib, reusing its storage (a buffer of the right size is not
// cleared first). False, with dib's content undefined, on failure.
bool ReadJpegInto(std::FILE* fp, DibBuffer& dib);
// Encodes a packed 24-bit DIB. 1 on success, 0 when libjpeg reported an error.
int WriteJpeg(std::FILE* fp, const uint8_t* dib, int quality, bool progressive);

// Decodes a PNG: palette pictures stay indexed (with their colour table),
// everything else becomes 24-bit (grey expanded, alpha composited over black,
// 16 bits reduced to 8, gamma corrected to 2.2 when the file has gAMA).
DibBuffer ReadPng(std::FILE* fp);
// The same into dib, whose memory is reused from picture to picture; false
// (dib unspecified) where ReadPng gives nothing.
bool ReadPngInto(std::FILE* fp, DibBuffer& dib);
// Encodes a packed 24-bit DIB as 8-bit RGB with sBIT, tIME and the five text
// chunks. The rows are average-filtered and compressed by the fast encoder of
// png_deflate.h (photographs) or with string matching at a level chosen by how
// well the picture shrinks. False when libpng reported an error (the file is
// left as it got).
bool WritePng(std::FILE* fp, const uint8_t* dib);
// WritePng with a given time in the time chunk and "Creation Time" instead of
// now, for output that must not change from run to run.
bool WritePngStamped(std::FILE* fp, const uint8_t* dib, std::time_t stamp);

// Writes a BMP file: the 14-byte file header (type "BM", the file's size,
// offset 54) followed by the packed 24-bit DIB's header and rows. False on a
// short write or a file too long for the size field.
bool WriteBmp(std::FILE* fp, const uint8_t* dib);
