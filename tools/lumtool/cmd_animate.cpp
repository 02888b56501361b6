/*
 * Implements the animate command, which writes one or more full turns of pictures to a GIF, WebM
 * or MP4 chosen by OUT's extension. Options are parsed first, and bad combinations are refused
 * before the data is read. The data's outline then gives the tilt mask, from which the tilt slots
 * are chosen, along with the output size and the ordered list of shown pictures. In stereo, eye
 * pairs are worked out and the size grows to the combined picture. A VideoJob reads each frame
 * upright through UprightFrameReader under a progress bar, then a summary is printed. Failures
 * return 1.
 */
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "core/export/video_job.h"
#include "core/imaging/image_writer.h"
#include "core/platform/startup.h"
#include "core/viewer/shown_pictures.h"
#include "core/viewer/view_rules.h"
#include "data_outline.h"
#include "output_options.h"
#include "progress_bar.h"

int CmdAnimate(CommandLine& cl) {
  std::string src, out;
  // -1 means no tilt was given: it later becomes the lowest tilted slot in stereo, else the first
  // present slot.
  int tilt = -1;  // the lowest present
  bool allTilts = false;
  int turns = 1;
  int interval = kDefaultVideoIntervalMs;
  SizeChoice size;
  std::optional<StereoMode> stereo;  // none: the plain pictures
  double parallax = kDefaultParallax;
  int64_t offset = -1;
  ScaleChoice scale;
  cl.About(
      "Writes the pictures the viewer shows through one full turn at one tilt, in\n"
      "order; OUT's extension chooses the format. A GIF loops forever and gives\n"
      "every picture a palette of its own (256 colours by median cut, no\n"
      "dithering). A .webm is VP9 and an .mp4 H.264, both 4:2:0 at a high constant\n"
      "quality, the MP4 with its index first so that it plays while it loads; an\n"
      "odd width or height is padded by one column or row repeating the edge.\n"
      "At tilt 0, when the data has other tilts, the top-down picture is turned in\n"
      "the plane through the stage angles of the lowest of them, as the viewer\n"
      "turns it; with tilt 0 alone its images are shown in order. Only the images\n"
      "of the turn are decoded.\n");
  cl.Argument("SRC.lum", src);
  cl.Argument("OUT.gif|OUT.webm|OUT.mp4", out);
  cl.Tilt(tilt, "0, 25, 35, 45 or 55 (default: the lowest tilt present)");
  cl.Flag("--all-tilts", allTilts, "one turn at each tilt the data has, lowest first")
      .Excludes("--tilt");
  cl.Value("--turns", turns, "N", WholeNumber(1, 100), "N turns (at each tilt), 1 to 100",
           "--turns is 1 to 100");
  cl.Value("--interval", interval, "MS", WholeNumber(10, 655350),
           "time each picture is shown, 10 to 655350 ms; a GIF stores hundredths of a second, "
           "and as browsers and viewers show less than 20 ms as 100 ms, it is given at least "
           "20 ms (the output says so)",
           "--interval is 10 to 655350 milliseconds");
  cl.Size(size,
          "no: the data's own size, or 640x480, 1024x768, 1280x960, 1600x1200 or any WxH "
          "(scaled, nearest neighbour); in stereo the size of each eye's picture");
  // Together with the --all-tilts exclusion, stereo always works on exactly one slot, which is why
  // only slots[0] is used for the pairs.
  cl.StereoModeOption("--stereo", stereo).Excludes("--all-tilts");
  cl.Parallax(parallax);
  cl.Offset(offset);
  cl.Scale(scale);
  cl.Notes(
      "With --stereo each picture is the stereo picture of what the viewer shows and\n"
      "the image a few degrees of stage turn on, as lumtool stereo makes it, at the\n"
      "given tilt or else the lowest above 0.\n"
      "Exits with 2 for a bad command line (OUT not .gif, .webm or .mp4, an unknown\n"
      "stereo mode, a parallax out of range or not a number, --stereo at tilt 0),\n"
      "with 1 when the data cannot be read, has no images at the tilt (in stereo:\n"
      "no tilted images, or only one stage angle there), OUT cannot be written, or\n"
      "an image of the turn does not decode (a GIF leaves it out; a video is not\n"
      "written). A video is written under a temporary name and renamed when whole;\n"
      "nothing is left on failure.\n");
  if (!cl.Parse()) return cl.Status();

  AnimationFormat format = AnimationFormat::Gif;
  if (!AnimationFormatOf(out, format)) return cl.Refuse("OUT ends in .gif, .webm or .mp4");
  if (stereo && tilt == 0)
    return cl.Refuse("no depth at tilt 0 for --stereo: the turn is in the picture's plane");
  const bool video = format != AnimationFormat::Gif;
  DataOutline outline;
  if (!ReadOutlineOrSay("animate", src, offset, outline)) return 1;
  // Bit k of the mask is set when slot k has images. For example, with --all-tilts a mask of
  // 0b0110 gives slots {1, 2}, lowest first.
  const uint8_t mask = outline.view.tiltMask;
  std::vector<int> slots;
  if (allTilts) {
    for (int k = 0; k < kTiltSlotCount; ++k)
      if (mask & (1u << k)) slots.push_back(k);
  } else {
    const int slot = tilt >= 0 ? TiltSlotOf(tilt)
                     : stereo  ? LowestTiltedSlot(mask)
                               : FirstPresentSlot(mask);
    // A slot is kept only when it is valid and present in the mask. A requested tilt with no
    // images therefore leaves slots empty and ends below with exit 1.
    if (slot >= 0 && (mask & (1u << slot))) slots.push_back(slot);
  }
  // Stereo with no tilt given gets its own message, since the cause is that the data has no tilted
  // images at all rather than a missing requested tilt.
  if (slots.empty() && stereo && tilt < 0) {
    std::fprintf(stderr,
                 "lumtool animate: '%s' has no tilted images (no depth at tilt 0: the turn is "
                 "in the picture's plane)\n",
                 src.c_str());
    return 1;
  }
  if (slots.empty()) {
    SayNoImagesAt("animate", src, outline, tilt);
    return 1;
  }
  std::string tilts;
  for (int slot : slots) tilts += (tilts.empty() ? "" : ", ") + std::to_string(kTiltAngles[slot]);
  // The top-down picture is turned in the plane only when the first slot is tilt 0 and the data
  // has a reference slot above it.
  const bool turnedInPlane = slots[0] == 0 && ReferenceSlot(outline.view) > 0;

  // The width and height come from the data's own size, a typed WxH, or a preset row of
  // kOutputSizes indexed by the choice.
  int width = outline.info.width, height = outline.info.height;
  if (size.choice == kSizeTyped) {
    width = size.width;
    height = size.height;
  } else if (size.choice != kSizeNoResize) {
    width = kOutputSizes[size.choice].width;
    height = kOutputSizes[size.choice].height;
  }
  const std::vector<ShownFrame> pictures = TurnsAtSlots(outline.view, slots, turns);
  std::vector<StereoPair> pairs;
  if (stereo) {
    // Any status other than Ok is reported as the tilt not turning. StereoPictureSize then
    // replaces the per-eye size with the combined picture's size, in place.
    if (StereoPairsFor(outline.view, slots[0], pictures, parallax, pairs) != StereoPairStatus::Ok) {
      std::fprintf(stderr, "lumtool animate: the images at tilt %d of '%s' do not turn\n",
                   kTiltAngles[slots[0]], src.c_str());
      return 1;
    }
    StereoPictureSize(*stereo, width, height, width, height);
  }
  VideoJobOptions options{out,      format, width, height,
                          interval, !video, pairs, stereo.value_or(StereoMode::Anaglyph)};
  // A non-zero status from ResolveScale is the exit status; zero means the scale was accepted.
  if (const int status = ResolveScale(cl, scale, outline.view.magnification, options.umPerPixel))
    return status;
  options.scaleBar = scale.bar;
  options.barOptions = BarOptions(scale);
  UprightFrameReader reader(src, uint64_t(offset));
  // A GIF leaves out the pictures whose frames cannot be read; a video is
  // not written without them.
  VideoJob job(
      pictures, [&reader](int frame, DibBuffer& dib) { return reader.Read(frame, dib); }, options);
  RunWithProgressBar(job, "animate");
  // A job that is not finished without having failed was cancelled, and it still exits with 1.
  if (job.Failed() || !job.IsFinished()) {
    std::fprintf(stderr, "lumtool animate: %s\n", job.Failed() ? job.Error().c_str() : "cancelled");
    return 1;
  }
  std::printf("tilt:        %s%s\n", tilts.c_str(), turnedInPlane ? " (turned in the plane)" : "");
  if (stereo)
    std::printf("stereo:      %s, the eyes %d %s of %g degrees apart\n", StereoModeName(*stereo),
                pairs[0].steps, pairs[0].steps == 1 ? "step" : "steps", pairs[0].angleStep);
  if (video) {
    // Video sides are rounded up to even. For example, 641x480 is reported as 642x480 with the
    // padding note, since (641 | 480) & 1 is 1.
    std::printf("frames:      %u written to %s (%dx%d%s, %d ms each)\n", job.Written(), out.c_str(),
                (width + 1) & ~1, (height + 1) & ~1,
                (width | height) & 1 ? ", padded to even sides" : "", interval);
    return 0;
  }
  // For a GIF the interval actually stored is reported, which may be higher than the one asked
  // for.
  std::printf("frames:      %u written to %s (%dx%d, %d ms each, looping)\n", job.Written(),
              out.c_str(), width, height, job.WrittenIntervalMs());
  if (GifRaisesInterval(interval))
    std::printf("interval:    %s\n", GifRaisedNotice(interval).c_str());
  // Pictures left out of a GIF still yield a written file, but each reason and the count go to
  // stderr and the exit status is 1.
  if (job.LeftOut() > 0) {
    for (const std::string& why : job.LeftOutWhy())
      std::fprintf(stderr, "lumtool animate: %s\n", why.c_str());
    std::fprintf(stderr, "lumtool animate: %u pictures left out\n", job.LeftOut());
    return 1;
  }
  return 0;
}
