// A fast zlib stream encoder for PNG pixel data. Filtered photo rows hardly
// repeat, so string matching (most of zlib's time) gains little there: this
// encoder codes every byte with a per-block Huffman code and only finds runs
// of one repeated byte (the flat areas of a picture). Its output is an
// ordinary zlib stream that any inflater reads.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// Returns the zlib stream (header, deflate blocks, Adler-32) of size bytes.
std::vector<uint8_t> DeflateLiteralsAndRuns(const uint8_t* data, size_t size);
// The same stream for size bytes made piece by piece, so they are never held
// whole: next(buffer, n) fills buffer with the next n bytes.
std::vector<uint8_t> DeflateLiteralsAndRuns(size_t size,
                                            const std::function<void(uint8_t*, size_t)>& next);
