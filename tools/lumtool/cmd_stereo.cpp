#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "core/imaging/image_writer.h"
#include "core/imaging/stereo_picture.h"
#include "core/viewer/shown_pictures.h"
#include "core/viewer/stereo_pair.h"
#include "core/viewer/view_rules.h"
#include "data_outline.h"

namespace {

// A decimal number in [low, high] (the same in every locale).
bool ParseDecimal(const std::string& text, double low, double high, double& out) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, out);
  return !text.empty() && ec == std::errc() && ptr == end && std::isfinite(out) && out >= low &&
         out <= high;
}

int Refuse(const char* why) {
  std::fprintf(stderr, "lumtool stereo: %s\n", why);
  return UsageError("stereo");
}

// The lowest slot 1 to 4 present; -1 when there is none.
int LowestTiltedSlot(uint8_t mask) {
  for (int k = 1; k < kTiltSlotCount; ++k)
    if (mask & (1u << k)) return k;
  return -1;
}

}  // namespace

int CmdStereo(const Args& args) {
  std::vector<std::string> positional;
  int tilt = -1;
  double angle = -1;
  double parallax = kDefaultParallax;
  StereoMode mode = StereoMode::Anaglyph;
  int64_t offset = -1;
  for (size_t i = 0; i < args.size(); ++i) {
    const bool hasValue = i + 1 < args.size();
    if (args[i] == "--tilt" && hasValue) {
      const std::string& text = args[++i];
      const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), tilt);
      if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || tilt < 0 ||
          TiltSlotOf(tilt) < 0)
        return Refuse("--tilt is one of 0, 25, 35, 45, 55");
    } else if (args[i] == "--angle" && hasValue) {
      if (!ParseDecimal(args[++i], 0, 360, angle))
        return Refuse("--angle is a stage angle in degrees, 0 to 360");
    } else if (args[i] == "--mode" && hasValue) {
      if (!ParseStereoMode(args[++i], mode))
        return Refuse("--mode is anaglyph, grey, parallel or cross");
    } else if (args[i] == "--parallax" && hasValue) {
      if (!ParseDecimal(args[++i], kMinParallax, kMaxParallax, parallax))
        return Refuse("--parallax is 2 to 20 degrees");
    } else if (args[i] == "--offset" && hasValue) {
      if (!ParseOffset(args[++i], offset))
        return Refuse("--offset takes a whole number of bytes, 0 or more");
    } else if (args[i].size() > 1 && args[i][0] == '-') {
      std::fprintf(stderr, "lumtool stereo: unknown option '%s'\n", args[i].c_str());
      return UsageError("stereo");
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.size() != 2) return UsageError("stereo");
  const std::string& src = positional[0];
  const std::string& out = positional[1];
  const int format = ImageFormatForSave(out, -1);
  if (format != kFormatPng && format != kFormatJpeg) return Refuse("OUT ends in .png or .jpg");
  if (tilt == 0) {
    std::fprintf(stderr,
                 "lumtool stereo: no depth at tilt 0: the turn is in the picture's plane\n");
    return 1;
  }

  DataOutline outline;
  if (!ReadOutlineOrSay("stereo", src, offset, outline)) return 1;
  const ViewerInfo& view = outline.view;
  const int slot = tilt > 0 ? TiltSlotOf(tilt) : LowestTiltedSlot(view.tiltMask);
  if (slot < 0 || !(view.tiltMask & (1u << slot))) {
    if (tilt > 0)
      std::fprintf(stderr, "lumtool stereo: '%s' has no images at tilt %d\n", src.c_str(), tilt);
    else
      std::fprintf(stderr,
                   "lumtool stereo: '%s' has no tilted images (no depth at tilt 0: the turn is "
                   "in the picture's plane)\n",
                   src.c_str());
    return 1;
  }
  const int shown = angle >= 0 ? NearestFrameAt(view, slot, angle) : view.tiltSlots[slot].first;
  const StereoPair pair = StereoPairAt(view, slot, shown, parallax);
  if (pair.status != StereoPairStatus::Ok) {
    std::fprintf(stderr, "lumtool stereo: the images at tilt %d of '%s' do not turn\n",
                 kTiltAngles[slot], src.c_str());
    return 1;
  }
  // The lower frame first: the reader goes forward through the file.
  UprightFrameReader reader(src, uint64_t(offset));
  DibBuffer frames[2];
  const int order[2] = {std::min(pair.left, pair.right), std::max(pair.left, pair.right)};
  for (int i = 0; i < 2; ++i) {
    const FrameRead got = reader.Read(order[i], frames[i]);
    if (got != FrameRead::Ok) {
      std::fprintf(stderr, "lumtool stereo: %s of '%s'\n", FrameReadError(order[i], got).c_str(),
                   src.c_str());
      return 1;
    }
  }
  const bool leftFirst = pair.left < pair.right;
  const DibBuffer picture =
      ComposeStereo(mode, frames[leftFirst ? 0 : 1], frames[leftFirst ? 1 : 0]);
  if (picture.empty() || WriteImageFile(out, picture.data(), format) != kWriteOk) {
    std::fprintf(stderr, "lumtool stereo: cannot write '%s'\n", out.c_str());
    return 1;
  }
  const BitmapInfoHeader& h = DibHeader(picture.data());
  std::printf(
      "stereo:      %s, %s of %dx%d at tilt %d: left eye stage angle %d, right eye %d (%d %s "
      "of %g degrees)\n",
      out.c_str(), StereoModeName(mode), int(h.width), int(h.height), kTiltAngles[slot],
      int(view.frames[size_t(pair.left)].angle), int(view.frames[size_t(pair.right)].angle),
      pair.steps, pair.steps == 1 ? "step" : "steps", pair.angleStep);
  return 0;
}
