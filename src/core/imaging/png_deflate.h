// zlib stream encoders for PNG pixel data.
//
// DeflateLiteralsAndRuns is a fast encoder for photographs. Filtered photo rows hardly
// repeat, so string matching (most of zlib's time) gains little there: this
// encoder codes every byte with a per-block Huffman code and only finds runs
// of one repeated byte (the flat areas of a picture). Its output is an
// ordinary zlib stream that any inflater reads.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Returns the zlib stream (header, deflate blocks, Adler-32) of size bytes;
// the second form puts it into out, whose memory may be reused.
std::vector<uint8_t> DeflateLiteralsAndRuns(const uint8_t* data, size_t size);
void DeflateLiteralsAndRuns(const uint8_t* data, size_t size, std::vector<uint8_t>& out);

// The zlib stream of size bytes with full string matching (libdeflate) at
// level 1 (fastest) to 12 (smallest): for pictures with flat or drawn areas,
// whose rows repeat whole strings. Empty when it cannot be made; the second
// form puts it into out and is false then.
std::vector<uint8_t> DeflateMatched(const uint8_t* data, size_t size, int level);
bool DeflateMatched(const uint8_t* data, size_t size, int level, std::vector<uint8_t>& out);
