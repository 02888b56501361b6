#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "commands.h"
#include "data_outline.h"
#include "export/gif_writer.h"
#include "export/image_writer.h"
#include "platform/startup.h"
#include "progress_bar.h"
#include "viewer/shown_pictures.h"
#include "viewer/view_rules.h"

namespace {
bool ParseNumber(const std::string& text, long low, long high, long& out) {
  char* end = nullptr;
  out = std::strtol(text.c_str(), &end, 10);
  return !text.empty() && *end == '\0' && out >= low && out <= high;
}

std::string PresentTilts(uint8_t mask) {
  std::string list;
  for (int k = 0; k < kTiltSlotCount; ++k)
    if (mask & (1u << k)) list += (list.empty() ? "" : ", ") + std::to_string(kTiltAngles[k]);
  return list;
}
}  // namespace

int CmdAnimate(const Args& args) {
  std::vector<std::string> positional;
  long tilt = -1;
  long interval = 100;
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
    } else if (args[i] == "--size" && hasValue) {
      sizeText = args[++i];
    } else if (args[i] == "--offset" && hasValue) {
      if (!ParseOffset(args[++i], offset)) {
        std::fprintf(stderr,
                     "lumtool animate: --offset takes a whole number of bytes, 0 or more\n");
        return 2;
      }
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
    std::fprintf(stderr,
                 "usage: lumtool animate SRC.lum OUT.gif [options] (see 'lumtool animate "
                 "--help')\n");
    return 2;
  }
  const std::string& src = positional[0];
  const std::string& out = positional[1];
  DataOutline outline;
  if (!ReadOutlineOrSay("animate", src, offset, outline)) return 1;
  const uint8_t mask = outline.view.tiltMask;
  const int slot = tilt >= 0 ? TiltSlotOf(int(tilt)) : FirstPresentSlot(mask);
  if (slot < 0 || !(mask & (1u << slot))) {
    if (mask == 0)
      std::fprintf(stderr, "lumtool animate: '%s' holds no images\n", src.c_str());
    else
      std::fprintf(stderr, "lumtool animate: '%s' has no images at tilt %ld (it has %s)\n",
                   src.c_str(), tilt, PresentTilts(mask).c_str());
    return 1;
  }

  int width = outline.info.width, height = outline.info.height;
  if (choice == kSizeTyped) {
    width = typedW;
    height = typedH;
  } else if (choice != kSizeNoResize) {
    width = kOutputSizes[choice].width;
    height = kOutputSizes[choice].height;
  }
  const bool scale = width != outline.info.width || height != outline.info.height;
  const int delay = int((interval + 5) / 10);

  GifAnimationWriter gif;
  if (!gif.Create(out, width, height)) {
    std::fprintf(stderr, "lumtool animate: cannot create '%s'\n", out.c_str());
    return 1;
  }
  UprightFrameReader reader(src, uint64_t(offset));
  DibBuffer upright;
  int uprightFrame = -1;
  uint32_t written = 0, unreadable = 0;
  const std::vector<ShownFrame> turn = FullTurn(outline.view, slot);
  for (const ShownFrame& shown : turn) {
    if (StopSignal()) return 1;  // the writer abandons its unfinished file
    if (shown.frame != uprightFrame) {
      uprightFrame = reader.Read(shown.frame, upright) ? shown.frame : -1;
      if (uprightFrame < 0) {
        ++unreadable;
        continue;
      }
    }
    DibBuffer picture = ShownPicture(upright, shown);
    if (scale) picture = StretchToSize(picture.data(), width, height);
    if (picture.empty() || !gif.AddFrame(picture.data(), delay)) {
      std::fprintf(stderr, "lumtool animate: cannot write '%s'\n", out.c_str());
      return 1;  // the writer abandons its unfinished file
    }
    ++written;
  }
  if (written == 0) {
    std::fprintf(stderr, "lumtool animate: no image of tilt %d in '%s' can be decoded\n",
                 kTiltAngles[slot], src.c_str());
    return 1;
  }
  if (!gif.Close()) {
    std::fprintf(stderr, "lumtool animate: cannot write '%s'\n", out.c_str());
    return 1;
  }
  std::printf("tilt:        %d%s\n", kTiltAngles[slot],
              slot == 0 && ReferenceSlot(outline.view) > 0 ? " (turned in the plane)" : "");
  std::printf("frames:      %u written to %s (%dx%d, %d ms each, looping)\n", written, out.c_str(),
              width, height, delay * 10);
  if (unreadable) {
    std::fprintf(stderr, "lumtool animate: %u images could not be decoded (left out)\n",
                 unreadable);
    return 1;
  }
  return 0;
}
