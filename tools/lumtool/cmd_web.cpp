/*
 * Exports a self-contained spin-viewer web page with JPEG pictures of every tilt. --size goes
 * through ReadPageSize into a width and height, with 0 x 0 meaning fit, copied into the
 * WebPageOptions after parsing. A WebPageJob then reads frames through an UprightFrameReader
 * lambda under a progress bar. It reports the page path, picture count, size and tilts it
 * produced.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "core/export/web_page_job.h"
#include "core/imaging/image_writer.h"
#include "core/viewer/shown_pictures.h"
#include "data_outline.h"
#include "progress_bar.h"

namespace {
// --size: "fit" (0 x 0) or WxH, exactly that size.
struct PageSize {
  int width = 0;
  int height = 0;
};
// Accepts "fit" as 0 x 0, or any size ParseOutputSize knows except its no-resize choice, which is
// refused.
bool ReadPageSize(const std::string& text, PageSize& size) {
  if (text == "fit") {
    size = PageSize{};
    return true;
  }
  int choice = 0;
  if (!ParseOutputSize(text, choice, size.width, size.height) || choice == kSizeNoResize)
    return false;
  // A preset choice is replaced by its table size; a typed WxH keeps the width and height
  // ParseOutputSize already wrote.
  if (choice != kSizeTyped) size = {kOutputSizes[choice].width, kOutputSizes[choice].height};
  return true;
}
}  // namespace

int CmdWeb(CommandLine& cl) {
  std::string src;
  WebPageOptions options;
  PageSize size;
  int64_t offset = -1;
  cl.About(
      "Writes OUTDIR/index.html, a spin viewer that works from the disk (file://)\n"
      "or any web server with nothing fetched from elsewhere, and the pictures as\n"
      "JPEG files beside it: one full turn at every tilt the data has, each picture\n"
      "as the viewer shows it. In the page: drag round the picture to turn it, drag\n"
      "up or down through the centre (or Up/Down) for the tilt, Left/Right to step,\n"
      "Space to play, wheel or pinch to zoom, F for full screen. OUTDIR is made\n"
      "when missing; files of the same names in it are replaced.\n");
  cl.Argument("FILE.lum", src);
  cl.Argument("OUTDIR", options.folder);
  cl.Value("--size", size, "S", ReadPageSize,
           "fit: the data's size fitted into 1280x960, never enlarged; or WxH, such as 640x480 "
           "(exactly that size)",
           "--size is WxH, such as 640x480, or fit")
      .Shows("fit")
      .Offer("fit 640x480 1024x768 1280x960 1600x1200");
  cl.Value("--quality", options.quality, "Q", WholeNumber(1, 100), "JPEG quality 1 to 100",
           "--quality is 1 to 100");
  cl.Flag("--single-file", options.singleFile,
          "embed the pictures into index.html, to mail or attach");
  cl.Offset(offset);
  cl.Notes(
      "Everything is written into a hidden folder in OUTDIR and put in place as\n"
      "one unit when complete. Exits with 1, leaving OUTDIR as it was, when the\n"
      "data cannot be read, a picture of the turn does not decode, the size\n"
      "cannot be made, OUTDIR cannot be written or another run is writing it.\n");
  if (!cl.Parse()) return cl.Status();
  // Copied only after Parse, since the reader fills the PageSize, not the options.
  options.width = size.width;
  options.height = size.height;

  DataOutline outline;
  if (!ReadOutlineOrSay("web", src, offset, outline)) return 1;
  // An empty tilt mask means the data has no images at any tilt.
  if (outline.view.tiltMask == 0) {
    SayNoImagesAt("web", src, outline, -1);
    return 1;
  }

  UprightFrameReader reader(src, uint64_t(offset));
  WebPageJob job(
      outline.view, [&reader](int frame, DibBuffer& out) { return reader.Read(frame, out); },
      options);
  RunWithProgressBar(job, "web page");
  // A job that has not failed but is not finished is reported as cancelled.
  if (job.Failed() || !job.IsFinished()) {
    std::fprintf(stderr, "lumtool web: %s\n", job.Failed() ? job.Error().c_str() : "cancelled");
    return 1;
  }
  std::string tilts;
  // Joins the tilts with ", ": tilts 0, 25 and 45 give "0, 25, 45".
  for (int t : job.Tilts()) tilts += (tilts.empty() ? "" : ", ") + std::to_string(t);
  std::printf("page:        %s\n", job.PagePath().c_str());
  // The suffix tells whether the pictures were embedded in the page or written beside it.
  std::printf("pictures:    %u (%dx%d JPEG%s), tilts %s\n", job.PictureCount(), job.Width(),
              job.Height(), options.singleFile ? ", inside the page" : " files beside it",
              tilts.c_str());
  return 0;
}
