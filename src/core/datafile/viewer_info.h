// The information record about the open data, shared by every part of the
// program through the application object.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct FrameEntry {
  int32_t serial = 0;
  int32_t width = 0;
  int32_t height = 0;
  std::string fileName;  // work directory + "/%04d_%02d_%03d.bmp"; no such file remains
  int32_t tilt = 0;
  int32_t angle = 0;
};

struct TiltSlot {
  int32_t first = 0;
  int32_t last = 0;
  int32_t current = 0;
};

struct ViewerInfo {
  std::string workDir;  // no trailing '/'
  std::string exePath;
  std::vector<FrameEntry> frames;
  TiltSlot tiltSlots[5];
  uint8_t tiltMask = 0;
  uint16_t width = 1600;
  uint16_t height = 1200;
  uint16_t format = 0;
  uint32_t captureTime = 0;
  std::string magnification;  // UTF-8, converted from the data's CP932
  std::string comment;        // UTF-8, converted from the data's CP932
  bool selfExtract = false;
};

// "%04d_%02d_%03d" + extension, the name of an image's temporary file.
std::string TempImageName(int serial, int tilt, int angle, const char* extension);
