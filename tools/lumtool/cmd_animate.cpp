#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "commands.h"
#include "core/export/video_job.h"
#include "core/imaging/image_writer.h"
#include "core/platform/startup.h"
#include "core/viewer/shown_pictures.h"
#include "core/viewer/view_rules.h"
#include "data_outline.h"
#include "progress_bar.h"

namespace {
bool ParseNumber(const std::string& text, long low, long high, long& out) {
  char* end = nullptr;
  out = std::strtol(text.c_str(), &end, 10);
  return !text.empty() && *end == '\0' && out >= low && out <= high;
}
}  // namespace

int CmdAnimate(const Args& args) {
  std::vector<std::string> positional;
  long tilt = -1;
  long interval = kDefaultVideoIntervalMs;
  long turns = 1;
  bool allTilts = false;
  std::string sizeText = "no";
  int64_t offset = -1;
  for (size_t i = 0; i < args.size(); ++i) {
    const bool hasValue = i + 1 < args.size();
    if (args[i] == "--tilt" && hasValue) {
      if (!ParseNumber(args[++i], 0, 359, tilt) || TiltSlotOf(int(tilt)) < 0) {
        std::fprintf(stderr, "lumtool animate: --tilt is one of 0, 25, 35, 45, 55\n");
        return 2;
      }
    } else if (args[i] == "--interval" && hasValue) {
      if (!ParseNumber(args[++i], 10, 655350, interval)) {
        std::fprintf(stderr, "lumtool animate: --interval is 10 to 655350 milliseconds\n");
        return 2;
      }
    } else if (args[i] == "--turns" && hasValue) {
      if (!ParseNumber(args[++i], 1, 100, turns)) {
        std::fprintf(stderr, "lumtool animate: --turns is 1 to 100\n");
        return 2;
      }
    } else if (args[i] == "--all-tilts") {
      allTilts = true;
    } else if (args[i] == "--size" && hasValue) {
      sizeText = args[++i];
    } else if (args[i] == "--offset" && hasValue) {
      if (!ParseOffset(args[++i], offset)) return OffsetError("animate");
    } else if (args[i].size() > 1 && args[i][0] == '-') {
      std::fprintf(stderr, "lumtool animate: unknown option '%s'\n", args[i].c_str());
      return 2;
    } else {
      positional.push_back(args[i]);
    }
  }
  int choice = 0, typedW = 0, typedH = 0;
  if (!ParseOutputSize(sizeText, choice, typedW, typedH)) {
    std::fprintf(stderr, "lumtool animate: --size is no or WxH, such as 640x480\n");
    return 2;
  }
  if (positional.size() != 2) {
    return UsageError("animate");
  }
  if (allTilts && tilt >= 0) {
    std::fprintf(stderr, "lumtool animate: --tilt and --all-tilts exclude each other\n");
    return 2;
  }
  const std::string& src = positional[0];
  const std::string& out = positional[1];
  AnimationFormat format = AnimationFormat::Gif;
  if (!AnimationFormatOf(out, format)) {
    std::fprintf(stderr, "lumtool animate: OUT ends in .gif, .webm or .mp4\n");
    return 2;
  }
  const bool video = format != AnimationFormat::Gif;
  DataOutline outline;
  if (!ReadOutlineOrSay("animate", src, offset, outline)) return 1;
  const uint8_t mask = outline.view.tiltMask;
  std::vector<int> slots;
  if (allTilts) {
    for (int k = 0; k < kTiltSlotCount; ++k)
      if (mask & (1u << k)) slots.push_back(k);
  } else {
    const int slot = tilt >= 0 ? TiltSlotOf(int(tilt)) : FirstPresentSlot(mask);
    if (slot >= 0 && (mask & (1u << slot))) slots.push_back(slot);
  }
  if (slots.empty()) {
    SayNoImagesAt("animate", src, outline, tilt);
    return 1;
  }
  std::string tilts;
  for (int slot : slots) tilts += (tilts.empty() ? "" : ", ") + std::to_string(kTiltAngles[slot]);
  const bool turnedInPlane = slots[0] == 0 && ReferenceSlot(outline.view) > 0;

  int width = outline.info.width, height = outline.info.height;
  if (choice == kSizeTyped) {
    width = typedW;
    height = typedH;
  } else if (choice != kSizeNoResize) {
    width = kOutputSizes[choice].width;
    height = kOutputSizes[choice].height;
  }
  const std::vector<ShownFrame> pictures = TurnsAtSlots(outline.view, slots, int(turns));
  UprightFrameReader reader(src, uint64_t(offset));
  // A GIF leaves out the pictures whose frames cannot be read; a video is
  // not written without them.
  VideoJob job(
      pictures, [&reader](int frame, DibBuffer& dib) { return reader.Read(frame, dib); },
      VideoJobOptions{out, format, width, height, int(interval), !video});
  RunWithProgressBar(job, "animate");
  if (job.Failed() || !job.IsFinished()) {
    std::fprintf(stderr, "lumtool animate: %s\n", job.Failed() ? job.Error().c_str() : "cancelled");
    return 1;
  }
  std::printf("tilt:        %s%s\n", tilts.c_str(), turnedInPlane ? " (turned in the plane)" : "");
  if (video) {
    std::printf("frames:      %u written to %s (%dx%d%s, %ld ms each)\n", job.Written(),
                out.c_str(), (width + 1) & ~1, (height + 1) & ~1,
                (width | height) & 1 ? ", padded to even sides" : "", interval);
    return 0;
  }
  std::printf("frames:      %u written to %s (%dx%d, %d ms each, looping)\n", job.Written(),
              out.c_str(), width, height, job.WrittenIntervalMs());
  if (GifRaisesInterval(int(interval)))
    std::printf("interval:    %s\n", GifRaisedNotice(int(interval)).c_str());
  if (job.LeftOut() > 0) {
    for (const std::string& why : job.LeftOutWhy())
      std::fprintf(stderr, "lumtool animate: %s\n", why.c_str());
    std::fprintf(stderr, "lumtool animate: %u pictures left out\n", job.LeftOut());
    return 1;
  }
  return 0;
}
