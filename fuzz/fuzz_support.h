// Helpers shared by the fuzz targets and their replay programs: a private
// scratch folder per process, in-memory streams, and the input caps that keep
// one run small.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace fuzz {

// Largest input a target looks at; longer inputs are ignored.
constexpr size_t kMaxInput = 256 * 1024;
// Largest picture (width x height) an input may declare in a PNG or JPEG
// header: bigger ones decode for too long to be worth a run.
constexpr uint64_t kMaxPixels = 256 * 256;

// The process's own scratch folder (created on first use, removed with
// everything in it when the process exits).
const std::string& ScratchDir();
// A fresh, empty folder below the scratch folder for one run; removed by
// ClearRun.
std::string RunDir();
// Removes everything below the scratch folder.
void ClearRun();

// Writes the bytes to path; false on any failure.
bool WriteFile(const std::string& path, const uint8_t* data, size_t size);
// The bytes as a regular file without a name (a memory file), opened for
// reading at offset 0; null on failure. Close it with std::fclose.
std::FILE* MemoryFile(const uint8_t* data, size_t size);

// True when a PNG image header or a JPEG frame header anywhere in the bytes
// declares more than kMaxPixels but a size the readers would still take
// (sizes beyond their limits are refused at once and stay in).
bool DeclaresLargePicture(const uint8_t* data, size_t size);

// Silences the core's message boxes (they would go to stderr).
void QuietMessages();

}  // namespace fuzz
