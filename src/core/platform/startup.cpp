#include "core/platform/startup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

namespace {
// The marker as 16-bit characters; read through volatile so the compiler can
// never fold the narrowed bytes into a constant in the executable.
const volatile char16_t kMarkerWide[kMarkerLength] = {
    u'L', u'u', u'm', u'-', u'S', u'e', u'l', u'f', u'-', u'E', u'x', u't', u'r', u'a', u'c', u't'};

unsigned char Lower(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}
}  // namespace

std::array<char, kMarkerLength> NarrowMarker() {
  std::array<char, kMarkerLength> out{};
  for (size_t i = 0; i < kMarkerLength; ++i) out[i] = static_cast<char>(kMarkerWide[i] & 0xFF);
  return out;
}

int64_t SelfSwitchMarkerOffset(std::string_view arg) {
  const std::string_view prefix(kSelfSwitch);
  if (arg.size() <= prefix.size() || arg.substr(0, prefix.size()) != prefix) return -1;
  // Checked before every step, so the start offset (number + 16) never
  // overflows.
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max() - int64_t(kMarkerLength);
  int64_t value = 0;
  for (char c : arg.substr(prefix.size())) {
    if (c < '0' || c > '9') return -1;
    const int digit = c - '0';
    if (value > (kMax - digit) / 10) return -1;
    value = value * 10 + digit;
  }
  return value;
}

bool FindSelfSwitch(const std::vector<std::string>& args) {
  for (const auto& arg : args)
    if (SelfSwitchMarkerOffset(arg) >= 0) return true;
  return false;
}

int64_t SelfSwitchStartOffset(const std::vector<std::string>& args) {
  for (const auto& arg : args) {
    const int64_t marker = SelfSwitchMarkerOffset(arg);
    if (marker >= 0) return marker + int64_t(kMarkerLength);
  }
  return 0;
}

std::string FileArgument(const std::vector<std::string>& args) {
  for (const auto& arg : args)
    if (!arg.empty() && SelfSwitchMarkerOffset(arg) < 0) return arg;
  return {};
}

int64_t FindMarkerInBuffer(const uint8_t* data, size_t size) {
  const auto marker = NarrowMarker();
  unsigned char lowered[kMarkerLength];
  for (size_t k = 0; k < kMarkerLength; ++k)
    lowered[k] = Lower(static_cast<unsigned char>(marker[k]));
  if (size < kMarkerLength) return -1;
  size_t last = size - kMarkerLength;
  if (last > kMarkerScanLimit - 1) last = kMarkerScanLimit - 1;
  for (size_t p = 0; p <= last; ++p) {
    if (Lower(data[p]) != lowered[0]) continue;
    size_t k = 1;
    while (k < kMarkerLength && Lower(data[p + k]) == lowered[k]) ++k;
    if (k == kMarkerLength) return static_cast<int64_t>(p);
  }
  return -1;
}

int64_t FindMarkerInFile(const std::string& path) {
  std::unique_ptr<uint8_t[]> buf(new uint8_t[kMarkerScanBuffer]());
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return -1;
  size_t got = 0;
  while (got < kMarkerScanLimit) {
    size_t n = std::fread(buf.get() + got, 1, 1024, f);
    got += n;
    if (n < 1024) break;
  }
  std::fclose(f);
  // The whole zero-filled window is searched, as the reader would see it.
  return FindMarkerInBuffer(buf.get(), kMarkerScanBuffer);
}

std::vector<std::string> RelaunchArguments(int64_t markerOffset, const std::string& exePath) {
  // A bundle at "/self=N" itself is named "//self=N" (the same file), so the
  // path is never taken for the switch.
  const std::string path = SelfSwitchMarkerOffset(exePath) >= 0 ? "/" + exePath : exePath;
  return {std::string(kSelfSwitch) + std::to_string(markerOffset), path};
}
