/*
 * Exports one tilt's full turn as a multi-page TIFF. After parsing, it reads the data outline,
 * picks the tilt slot (the one asked for, or the first present in the tilt mask) and resolves the
 * scale. A TiffStackJob then pulls each frame through an UprightFrameReader lambda and runs under
 * a progress bar, and the job's state decides the exit code.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "core/export/tiff_stack.h"
#include "core/viewer/shown_pictures.h"
#include "core/viewer/view_rules.h"
#include "data_outline.h"
#include "output_options.h"
#include "progress_bar.h"

int CmdStack(CommandLine& cl) {
  std::string src, out;
  int tilt = -1;  // the lowest present
  int64_t offset = -1;
  ScaleChoice scale;
  cl.About(
      "Writes every picture of one full turn at one tilt, as the viewer shows it,\n"
      "as one page of a 24-bit RGB TIFF (deflate, lossless), with the capture time\n"
      "and a description holding the data's information, so that stack viewers\n"
      "open the pages as one stack. OUT is written under a temporary name and\n"
      "renamed when whole.\n");
  cl.Argument("FILE.lum", src);
  cl.Argument("OUT.tif", out);
  cl.Tilt(tilt, "0, 25, 35, 45 or 55 (default: the lowest tilt present)");
  cl.Offset(offset);
  cl.Scale(scale);
  cl.Notes(
      "Exits with 1, leaving nothing behind, when the data cannot be read, has no\n"
      "images at the tilt, a picture does not decode or OUT cannot be written.\n");
  if (!cl.Parse()) return cl.Status();

  DataOutline outline;
  if (!ReadOutlineOrSay("stack", src, offset, outline)) return 1;
  const uint8_t mask = outline.view.tiltMask;
  const int slot = tilt >= 0 ? TiltSlotOf(tilt) : FirstPresentSlot(mask);
  // An explicit tilt maps to its slot; a slot of -1, or one whose bit is clear in the mask, leaves
  // nothing to export.
  if (slot < 0 || !(mask & (1u << slot))) {
    SayNoImagesAt("stack", src, outline, tilt);
    return 1;
  }
  StackScale stackScale;
  // A nonzero status from ResolveScale is returned unchanged as the exit code.
  if (const int status = ResolveScale(cl, scale, outline.view.magnification, stackScale.umPerPixel))
    return status;
  stackScale.bar = scale.bar;
  stackScale.barOptions = BarOptions(scale);
  UprightFrameReader reader(src, uint64_t(offset));
  TiffStackJob job(
      outline.view, slot, [&reader](int frame, DibBuffer& dib) { return reader.Read(frame, dib); },
      out);
  job.SetScale(stackScale);
  RunWithProgressBar(job, "stack");
  // A job that neither failed nor finished stopped before the end and is reported as cancelled.
  if (job.Failed() || !job.IsFinished()) {
    std::fprintf(stderr, "lumtool stack: %s\n", job.Failed() ? job.Error().c_str() : "cancelled");
    return 1;
  }
  // The page count printed is the job's progress range.
  std::printf("stack:       %s, %u pages of %dx%d at tilt %d\n", out.c_str(), job.ProgressRange(),
              int(outline.view.width), int(outline.view.height), kTiltAngles[slot]);
  return 0;
}
