// Start-up rules that need no window: the "/self=" switch, the marker of a
// self-extracting bundle and the relaunch arguments.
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

// The switch a relaunched bundle carries: an argument of its own made of
// "/self=" and one or more decimal digits, nothing else, whose number (the
// marker offset) leaves room for the 16 marker bytes in a signed 64-bit file
// offset. Returns that number, or -1 when arg is not the switch. A path that
// merely contains "/self=" (a folder "self=5") is never the switch.
int64_t SelfSwitchMarkerOffset(std::string_view arg);

// The arguments after the program name, read by that one rule: the first
// switch found puts the process into self-extract mode, the first non-empty
// argument that is not the switch names the file to open.
bool FindSelfSwitch(const std::vector<std::string>& args);
// Start offset of the data: the first switch's number plus 16; 0 without one.
int64_t SelfSwitchStartOffset(const std::vector<std::string>& args);
// The file named on the command line, or "" when there is none.
std::string FileArgument(const std::vector<std::string>& args);

// Searches the first 1,048,576 bytes of a file for the marker, ignoring ASCII
// letter case; returns the first offset below 1,048,560, or -1.
int64_t FindMarkerInFile(const std::string& path);
// The same search over a buffer already in memory.
int64_t FindMarkerInBuffer(const uint8_t* data, size_t size);

// Arguments (after argv[0]) that relaunch a bundle: "/self=N" and the path,
// which the switch rule never mistakes for the switch.
std::vector<std::string> RelaunchArguments(int64_t markerOffset, const std::string& exePath);
