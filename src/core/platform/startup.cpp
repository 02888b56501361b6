#include "platform/startup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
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

bool FindSelfSwitch(std::string_view rawLine, std::string* token) {
  size_t i = 0;
  const size_t n = rawLine.size();
  auto at = [&](size_t k) { return static_cast<unsigned char>(rawLine[k]); };
  // Skip the program name.
  if (n > 0 && rawLine[0] == '"') {
    ++i;
    while (i < n && rawLine[i] != '"') ++i;
    if (i < n) ++i;
  } else {
    while (i < n && at(i) > 32) ++i;
  }
  auto skipBlanks = [&] {
    while (i < n && at(i) >= 1 && at(i) <= 32) ++i;
  };
  skipBlanks();
  while (i < n) {
    std::string tok;
    size_t examined = 0;
    while (i < n && rawLine[i] != ' ' && examined < 255) {
      tok += rawLine[i];
      ++i;
      ++examined;
    }
    // Characters of an overlong token beyond the examined ones are skipped.
    while (i < n && rawLine[i] != ' ') ++i;
    if (!tok.empty() && tok.find(kSelfSwitch) != std::string::npos) {
      if (token) *token = tok;
      return true;
    }
    skipBlanks();
  }
  return false;
}

int64_t SelfSwitchStartOffset(std::string_view rawLine) {
  std::string token;
  if (!FindSelfSwitch(rawLine, &token)) return 0;
  long value = token.size() > 6 ? std::strtol(token.c_str() + 6, nullptr, 10) : 0;
  if (value < 0) return 0;
  return static_cast<int64_t>(value) + 16;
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
  return {std::string(kSelfSwitch) + std::to_string(markerOffset), exePath};
}
