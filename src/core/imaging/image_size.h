// The size a BMP, JPEG or PNG file declares in its own header, read without
// decoding a pixel, so a picture of the wrong size is refused before the
// cost of its decoding.
#pragma once
#include <cstdio>
#include <string>

// Reads the width and height the file's header declares: BMP (format 0) its
// info header (height negative for a top-down picture), JPEG (1) its first
// frame header, PNG (2) its IHDR chunk. False when the header cannot be read.
bool ReadImageFileSize(const std::string& path, unsigned format, int& width, int& height);
// The same from an open file, from its current position (which it moves).
bool ReadImageSize(std::FILE* fp, unsigned format, int& width, int& height);

// True when the header of the file declares a size other than width x height
// (a BMP's rows may run either way, so its height counts without its sign).
// False also when the header cannot be read: the decoder then judges.
bool DeclaresOtherSize(const std::string& path, unsigned format, unsigned width, unsigned height);
bool DeclaresOtherSize(std::FILE* fp, unsigned format, unsigned width, unsigned height);
