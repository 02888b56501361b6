#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "commands.h"
#include "core/imaging/image_writer.h"
#include "core/platform/startup.h"
#include "core/viewer/shown_pictures.h"
#include "core/viewer/view_rules.h"
#include "data_outline.h"

int CmdThumbnail(const Args& args) {
  std::vector<std::string> positional;
  int limit = 256;
  int64_t offset = -1;
  for (size_t i = 0; i < args.size(); ++i) {
    const bool hasValue = i + 1 < args.size();
    if (args[i] == "--size" && hasValue) {
      char* end = nullptr;
      const long v = std::strtol(args[++i].c_str(), &end, 10);
      if (args[i].empty() || *end != '\0' || v < 1 || v > 65535) {
        std::fprintf(stderr, "lumtool thumbnail: --size takes a number of pixels, 1 to 65535\n");
        return 2;
      }
      limit = int(v);
    } else if (args[i] == "--offset" && hasValue) {
      if (!ParseOffset(args[++i], offset)) return OffsetError("thumbnail");
    } else if (args[i].size() > 1 && args[i][0] == '-') {
      std::fprintf(stderr, "lumtool thumbnail: unknown option '%s'\n", args[i].c_str());
      return 2;
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.size() != 2) {
    return UsageError("thumbnail");
  }
  const std::string& src = positional[0];
  const std::string& out = positional[1];
  DataOutline outline;
  if (!ReadOutlineOrSay("thumbnail", src, offset, outline)) return 1;
  const int slot = FirstPresentSlot(outline.view.tiltMask);
  if (slot < 0) {
    std::fprintf(stderr, "lumtool thumbnail: '%s' holds no images\n", src.c_str());
    return 1;
  }
  // The first frame of the slot that decodes.
  UprightFrameReader reader(src, uint64_t(offset));
  DibBuffer frame;
  bool found = false;
  for (int i = outline.view.tiltSlots[slot].first; !found && i <= outline.view.tiltSlots[slot].last;
       ++i)
    found = reader.Read(i, frame) == FrameRead::Ok;
  if (!found) {
    std::fprintf(stderr, "lumtool thumbnail: no image of tilt %d in '%s' can be decoded\n",
                 kTiltAngles[slot], src.c_str());
    return 1;
  }
  int w = 0, h = 0;
  const BitmapInfoHeader& header = DibHeader(frame.data());
  FitWithin(header.width, header.height, limit, w, h);
  const DibBuffer picture =
      w == header.width && h == header.height ? frame : StretchToSize(frame.data(), w, h);
  if (picture.empty() || WriteImageFile(out, picture.data(), kFormatPng) != kWriteOk) {
    std::fprintf(stderr, "lumtool thumbnail: cannot write '%s'\n", out.c_str());
    return 1;
  }
  return 0;
}
