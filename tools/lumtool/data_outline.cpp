/*
 * Helpers shared by the picture commands. They read the data's header and tilt table, printing the
 * reason on stderr when that fails. They also write a tilt mask out as angles, say why a tilt has
 * no images, and find the lowest tilted slot.
 */
#include "data_outline.h"

#include <cstdio>

#include "core/platform/startup.h"
#include "core/viewer/view_rules.h"

bool ReadOutlineOrSay(const char* command, const std::string& src, int64_t& offset,
                      DataOutline& outline) {
  // The offset found is written back, so the caller goes on with the same position.
  if (offset < 0) offset = int64_t(DataStartInFile(src));
  outline = ReadDataOutline(src, uint64_t(offset));
  if (outline.status == LumReader::Status::Ok) return true;
  std::fprintf(stderr, "lumtool %s: '%s' has no readable header\n", command, src.c_str());
  return false;
}

std::string TiltList(uint8_t mask) {
  std::string list;
  // Bit k of the mask stands for slot k, whose angle is kTiltAngles[k]. For example, mask 0b101
  // lists the angles of slots 0 and 2, joined by ", ".
  for (int k = 0; k < kTiltSlotCount; ++k)
    if (mask & (1u << k)) list += (list.empty() ? "" : ", ") + std::to_string(kTiltAngles[k]);
  return list;
}

void SayNoImagesAt(const char* command, const std::string& src, const DataOutline& outline,
                   long tilt) {
  const uint8_t mask = outline.view.tiltMask;
  // No images at any tilt: the header's own tilt mask is named instead. The parenthesis is left
  // out when the header names no tilt either.
  if (mask == 0) {
    const std::string named = TiltList(outline.info.tiltMask);
    std::fprintf(stderr, "lumtool %s: '%s' holds no images%s%s%s\n", command, src.c_str(),
                 named.empty() ? "" : " (its header names tilt ", named.c_str(),
                 named.empty() ? "" : ")");
  } else {
    std::fprintf(stderr, "lumtool %s: '%s' has no images at tilt %ld (it has %s)\n", command,
                 src.c_str(), tilt, TiltList(mask).c_str());
  }
}

int LowestTiltedSlot(uint8_t mask) {
  // The loop starts at 1, so slot 0 never counts. For example, mask 0b0110 gives 1 and mask 0b0001
  // gives -1.
  for (int k = 1; k < kTiltSlotCount; ++k)
    if (mask & (1u << k)) return k;
  return -1;
}
