/*
 * Builds one stereo picture from two frames of the same tilt. The command line is checked first:
 * the extension must give PNG or JPEG, and tilt 0 is refused. Then the outline is read, the scale
 * resolved and the tilt slot chosen. StereoPairAt derives the left and right frames from the shown
 * frame and the parallax. The two frames are read in ascending index order, composed by
 * ComposeStereo in the chosen mode, optionally given one scale bar, and written.
 */
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "core/imaging/image_writer.h"
#include "core/imaging/stereo_picture.h"
#include "core/viewer/shown_pictures.h"
#include "core/viewer/stereo_pair.h"
#include "core/viewer/view_rules.h"
#include "data_outline.h"
#include "output_options.h"

int CmdStereo(CommandLine& cl) {
  std::string src, out;
  int tilt = -1;      // the lowest above 0 present
  double angle = -1;  // the tilt's first image
  double parallax = kDefaultParallax;
  // Starts as anaglyph so that the option's help can show that name as the default, and stays so
  // unless --mode parses.
  std::optional<StereoMode> mode = StereoMode::Anaglyph;
  int64_t offset = -1;
  ScaleChoice scale;
  cl.About(
      "Writes what a stereo microscope would show of one view: the image the viewer\n"
      "shows at the tilt and stage angle for one eye, and the image a few degrees of\n"
      "stage turn on for the other, the eyes chosen so that nearer parts stand out\n"
      "in front. OUT's extension chooses PNG or JPEG. Only the two images are decoded.\n");
  cl.Argument("FILE.lum", src);
  cl.Argument("OUT.png|OUT.jpg", out);
  cl.Tilt(tilt,
          "25, 35, 45 or 55 (default: the lowest of these present); at tilt 0 the turn is in the "
          "picture's plane and shows no depth");
  cl.Value("--angle", angle, "A", DecimalNumber(0, 360),
           "the stage angle to show in degrees, 0 to 360; the image of the nearest angle is "
           "taken (default: the tilt's first image)",
           "--angle is a stage angle in degrees, 0 to 360");
  cl.StereoModeOption("--mode", mode).Shows(StereoModeName(*mode));
  cl.Parallax(parallax);
  cl.Offset(offset);
  cl.Scale(scale);
  cl.Notes(
      "Exits with 2 for a bad command line (an unknown mode, a parallax out of range\n"
      "or not a number, OUT not .png or .jpg), with 1 when the tilt is 0, the data\n"
      "cannot be read, has no images at the tilt or only one stage angle there, an\n"
      "image does not decode or OUT cannot be written (OUT is then left as it was).\n");
  if (!cl.Parse()) return cl.Status();

  // The format comes from OUT's extension; anything but PNG or JPEG is a command-line refusal,
  // exit 2, before any data is read.
  const int format = ImageFormatForSave(out, -1);
  if (format != kFormatPng && format != kFormatJpeg) return cl.Refuse("OUT ends in .png or .jpg");
  // Tilt 0 is rejected here, before the file is opened; an absent --tilt (-1) falls through to the
  // lowest tilted slot.
  if (tilt == 0) {
    std::fprintf(stderr,
                 "lumtool stereo: no depth at tilt 0: the turn is in the picture's plane\n");
    return 1;
  }

  DataOutline outline;
  if (!ReadOutlineOrSay("stereo", src, offset, outline)) return 1;
  const ViewerInfo& view = outline.view;
  double umPerPixel = 0;
  if (const int status = ResolveScale(cl, scale, view.magnification, umPerPixel)) return status;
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
  // Without --angle the tilt's first frame is the shown one; with it, the frame whose stage angle
  // is nearest.
  const int shown = angle >= 0 ? NearestFrameAt(view, slot, angle) : view.tiltSlots[slot].first;
  const StereoPair pair = StereoPairAt(view, slot, shown, parallax);
  // Any status other than Ok ends the run with exit 1 and one message.
  if (pair.status != StereoPairStatus::Ok) {
    std::fprintf(stderr, "lumtool stereo: the images at tilt %d of '%s' do not turn\n",
                 kTiltAngles[slot], src.c_str());
    return 1;
  }
  // The lower frame first: the reader goes forward through the file.
  UprightFrameReader reader(src, uint64_t(offset));
  DibBuffer frames[2];
  // Example: left 12 and right 9 give order {9, 12}, so frames[0] holds frame 9, the right eye's.
  const int order[2] = {std::min(pair.left, pair.right), std::max(pair.left, pair.right)};
  for (int i = 0; i < 2; ++i) {
    const FrameRead got = reader.Read(order[i], frames[i]);
    if (got != FrameRead::Ok) {
      std::fprintf(stderr, "lumtool stereo: %s of '%s'\n", FrameReadError(order[i], got).c_str(),
                   src.c_str());
      return 1;
    }
  }
  // In that example leftFirst is false, so frames[1] (frame 12) is passed as the left image and
  // frames[0] as the right.
  const bool leftFirst = pair.left < pair.right;
  DibBuffer picture = ComposeStereo(*mode, frames[leftFirst ? 0 : 1], frames[leftFirst ? 1 : 0]);
  // One bar over the whole picture, as the viewer draws it over a pair.
  if (scale.bar && !picture.empty()) DrawScaleBar(picture, umPerPixel, BarOptions(scale));
  // An empty composed picture is reported as a write failure without calling the writer, so OUT is
  // not touched.
  if (picture.empty() || WriteImageFile(out, picture.data(), format) != kWriteOk) {
    std::fprintf(stderr, "lumtool stereo: cannot write '%s'\n", out.c_str());
    return 1;
  }
  // The size printed is the composed picture's, which for side-by-side modes differs from one
  // frame's.
  const BitmapInfoHeader& h = DibHeader(picture.data());
  std::printf(
      "stereo:      %s, %s of %dx%d at tilt %d: left eye stage angle %d, right eye %d (%d %s "
      "of %g degrees)\n",
      out.c_str(), StereoModeName(*mode), int(h.width), int(h.height), kTiltAngles[slot],
      int(view.frames[size_t(pair.left)].angle), int(view.frames[size_t(pair.right)].angle),
      pair.steps, pair.steps == 1 ? "step" : "steps", pair.angleStep);
  return 0;
}
