/*
 * Writes a PNG thumbnail from the first decodable frame of the lowest tilt present. It reads the
 * outline and resolves the scale. It then walks that slot's frames until one decodes and fits it
 * within --size with FitWithin, stretching only when the size changes. It optionally draws a scale
 * bar at the thumbnail's own pixel size and writes PNG.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "core/imaging/image_writer.h"
#include "core/platform/startup.h"
#include "core/viewer/shown_pictures.h"
#include "core/viewer/view_rules.h"
#include "data_outline.h"
#include "output_options.h"

int CmdThumbnail(CommandLine& cl) {
  std::string src, out;
  int limit = 256;
  int64_t offset = -1;
  ScaleChoice scale;
  cl.About(
      "Writes the first image of the lowest tilt the data holds, upright as the\n"
      "viewer shows it, as a PNG no wider and no higher than N pixels (the aspect\n"
      "kept, never enlarged). Only that one image is decoded, so it is quick on\n"
      "large files; the desktop's thumbnailer entry runs this command.\n");
  cl.Argument("FILE.lum", src);
  cl.Argument("OUT.png", out);
  cl.Value("--size", limit, "N", WholeNumber(1, 65535), "the largest side in pixels, 1 to 65535",
           "--size takes a number of pixels, 1 to 65535");
  cl.Offset(offset);
  cl.Scale(scale);
  cl.Notes(
      "Exits with 1 when the data has no readable header, no image decodes, or\n"
      "OUT cannot be written.\n");
  if (!cl.Parse()) return cl.Status();

  DataOutline outline;
  if (!ReadOutlineOrSay("thumbnail", src, offset, outline)) return 1;
  double umPerPixel = 0;
  if (const int status = ResolveScale(cl, scale, outline.view.magnification, umPerPixel))
    return status;
  const int slot = FirstPresentSlot(outline.view.tiltMask);
  if (slot < 0) {
    std::fprintf(stderr, "lumtool thumbnail: '%s' holds no images\n", src.c_str());
    return 1;
  }
  // The first frame of the slot that decodes.
  UprightFrameReader reader(src, uint64_t(offset));
  DibBuffer frame;
  bool found = false;
  // Frames that fail to decode are skipped; the loop stops at the first Ok read or after the
  // slot's last frame.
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
  // When FitWithin leaves the size unchanged, the frame is used as is, with no resampling.
  DibBuffer picture =
      w == header.width && h == header.height ? frame : StretchToSize(frame.data(), w, h);
  // The bar at the thumbnail's own scale; none where it does not fit.
  if (scale.bar && !picture.empty())
    DrawScaleBar(picture, umPerPixel * header.width / w, BarOptions(scale));
  // An empty picture is reported as a write failure without calling the writer.
  if (picture.empty() || WriteImageFile(out, picture.data(), kFormatPng) != kWriteOk) {
    std::fprintf(stderr, "lumtool thumbnail: cannot write '%s'\n", out.c_str());
    return 1;
  }
  return 0;
}
