// The data outline the picture commands (thumbnail, animate) start from.
#pragma once
#include <cstdint>
#include <string>

#include "core/viewer/shown_pictures.h"

// Reads the header and tilt table of the data in src at offset, or where the
// data starts in the file when offset is negative (offset is set to it).
// False, after printing "lumtool COMMAND: 'src' has no readable header", when
// the header cannot be read.
bool ReadOutlineOrSay(const char* command, const std::string& src, int64_t& offset,
                      DataOutline& outline);

// The tilts of a tilt mask as "0, 25, 35".
std::string TiltList(uint8_t mask);

// Says on stderr why there is nothing to write at the tilt asked for (tilt
// < 0: the default, the lowest present): the data holds no images at all
// (and which tilts its header names), or none at that tilt (and which tilts
// it has).
void SayNoImagesAt(const char* command, const std::string& src, const DataOutline& outline,
                   long tilt);

// The lowest tilt slot 1 to 4 present in the mask; -1 when there is none
// (the stereo pictures need a tilt above 0).
int LowestTiltedSlot(uint8_t mask);
