// Start-up rules that need no window: the "/self=" switch scan, the marker
// of a self-extracting bundle and the relaunch arguments.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Bytes of the executable searched for the marker.
constexpr uint32_t kMarkerScanBuffer = 1048576;
// The marker must start below this offset to be found.
constexpr uint32_t kMarkerScanLimit = 1048560;
constexpr size_t kMarkerLength = 16;
constexpr const char* kSelfSwitch = "/self=";
constexpr const char* kInstanceLockName = "PX-2000_TurnsightApp";

// The marker narrowed to its 16 bytes at run time; the program itself only
// holds it as 16-bit characters, so its own file never contains the bytes.
std::array<char, kMarkerLength> NarrowMarker();

// Scans a raw command line: skips the program name, then looks at each token
// (up to the next space, at most 255 characters examined) and reports the
// first one that contains "/self=". Bytes are taken as unsigned.
bool FindSelfSwitch(std::string_view rawLine, std::string* token = nullptr);

// Start offset of the data for a raw command line: the number read from the
// switch token's characters after its first six, plus 16; 0 without a switch.
// A negative number gives 0, since no data can start before the file.
int64_t SelfSwitchStartOffset(std::string_view rawLine);

// Searches the first 1,048,576 bytes of a file for the marker, ignoring ASCII
// letter case; returns the first offset below 1,048,560, or -1.
int64_t FindMarkerInFile(const std::string& path);
// The same search over a buffer already in memory.
int64_t FindMarkerInBuffer(const uint8_t* data, size_t size);

// Arguments (after argv[0]) that relaunch a bundle: "/self=N" and the path.
std::vector<std::string> RelaunchArguments(int64_t markerOffset, const std::string& exePath);
