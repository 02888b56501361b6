#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "commands.h"
#include "core/export/tiff_stack.h"
#include "core/viewer/shown_pictures.h"
#include "core/viewer/view_rules.h"
#include "data_outline.h"
#include "progress_bar.h"

int CmdStack(const Args& args) {
  std::vector<std::string> positional;
  long tilt = -1;
  int64_t offset = -1;
  for (size_t i = 0; i < args.size(); ++i) {
    const bool hasValue = i + 1 < args.size();
    if (args[i] == "--tilt" && hasValue) {
      char* end = nullptr;
      tilt = std::strtol(args[++i].c_str(), &end, 10);
      if (args[i].empty() || *end != '\0' || tilt < 0 || tilt > 359 || TiltSlotOf(int(tilt)) < 0) {
        std::fprintf(stderr, "lumtool stack: --tilt is one of 0, 25, 35, 45, 55\n");
        return 2;
      }
    } else if (args[i] == "--offset" && hasValue) {
      if (!ParseOffset(args[++i], offset)) return OffsetError("stack");
    } else if (args[i].size() > 1 && args[i][0] == '-') {
      std::fprintf(stderr, "lumtool stack: unknown option '%s'\n", args[i].c_str());
      return 2;
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.size() != 2) {
    return UsageError("stack");
  }
  const std::string& src = positional[0];
  const std::string& out = positional[1];
  DataOutline outline;
  if (!ReadOutlineOrSay("stack", src, offset, outline)) return 1;
  const uint8_t mask = outline.view.tiltMask;
  const int slot = tilt >= 0 ? TiltSlotOf(int(tilt)) : FirstPresentSlot(mask);
  if (slot < 0 || !(mask & (1u << slot))) {
    SayNoImagesAt("stack", src, outline, tilt);
    return 1;
  }
  UprightFrameReader reader(src, uint64_t(offset));
  TiffStackJob job(
      outline.view, slot, [&reader](int frame, DibBuffer& dib) { return reader.Read(frame, dib); },
      out);
  RunWithProgressBar(job, "stack");
  if (job.Failed() || !job.IsFinished()) {
    std::fprintf(stderr, "lumtool stack: %s\n", job.Failed() ? job.Error().c_str() : "cancelled");
    return 1;
  }
  std::printf("stack:       %s, %u pages of %dx%d at tilt %d\n", out.c_str(), job.ProgressRange(),
              int(outline.view.width), int(outline.view.height), kTiltAngles[slot]);
  return 0;
}
