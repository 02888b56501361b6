/*
 * Implements the export command, which writes each stored image of SRC as a file in DIR. Presets
 * read from SRC's header supply the format whenever none is given. Option conflicts are refused
 * before any image is touched. When a scale table is given, the magnification is read from the
 * data's outline and used to resolve microns per pixel. An ExportJob then runs under a progress
 * bar, and its Failed state sets the exit status.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "core/export/export_job.h"
#include "core/imaging/image_writer.h"
#include "data_outline.h"
#include "output_options.h"
#include "progress_bar.h"

int CmdExport(CommandLine& cl) {
  std::string src, dir;
  int format = -1;  // the data's own
  SizeChoice size;
  bool rotate = false;
  ScaleChoice scale;
  cl.About(
      "Writes each stored image to the existing folder DIR as NNNN_TT_AAA.ext (stored\n"
      "serial, tilt, stage angle), as the viewer's batch export does.\n");
  cl.Argument("SRC.lum", src);
  cl.Argument("DIR", dir);
  cl.Format(format, "bmp, jpg (quality 100) or png (default: the data's own format)");
  cl.Size(size,
          "no: the data's image size, or WxH such as 640x480, 1024x768, 1280x960, "
          "1600x1200 or any other size");
  cl.Flag("--rotate", rotate,
          "turn each image back by its stage angle at its own size instead of scaling it (only "
          "for data not stored upright)");
  cl.Scale(scale);
  cl.Notes("Exits with 1 and names the causes when any image could not be written.\n");
  if (!cl.Parse()) return cl.Status();

  const ExportPresets presets = ReadExportPresets(src);
  ExportOptions options;
  options.folder = dir;
  // Only a format read from the header and lying outside BMP to PNG stops the export, before any
  // file is written; a given --format skips this check.
  if (format < 0 && presets.fromHeader &&
      (presets.format < kFormatBmp || presets.format > kFormatPng)) {
    std::fprintf(stderr,
                 "lumtool export: '%s' stores its images in format %d, for which there is no "
                 "decoder (0 BMP, 1 JPEG, 2 PNG); nothing exported\n",
                 src.c_str(), presets.format);
    return 1;
  }
  options.format = format >= 0 ? format : presets.format;
  options.sizeChoice = size.choice;
  options.resizeX = size.width;
  options.resizeY = size.height;
  // Rotation keeps each image's size, so any size choice other than no-resize conflicts with it.
  if (rotate && options.sizeChoice != kSizeNoResize)
    return cl.Refuse("--rotate keeps each image's size; it takes no --size");
  // Refused only when the header was read and says the images are upright.
  if (rotate && presets.fromHeader && !presets.rotateAllowed)
    return cl.Refuse("'" + src + "' holds upright images; --rotate does not apply");
  options.rotate = rotate;
  std::string magnification;
  // The outline is read only for a scale table, because the magnification is needed only to look a
  // scale up in it.
  if (!scale.table.empty()) {
    DataOutline outline;
    int64_t offset = -1;
    if (!ReadOutlineOrSay("export", src, offset, outline)) return 1;
    magnification = outline.view.magnification;
  }
  // A nonzero status from ResolveScale ends the command with that status.
  if (const int status = ResolveScale(cl, scale, magnification, options.umPerPixel)) return status;
  options.scaleBar = scale.bar;
  options.barOptions = BarOptions(scale);
  // Checked after the options, so option mistakes are reported first.
  if (!IsUsableFolder(dir)) {
    std::fprintf(stderr, "lumtool export: '%s' is not a folder that can be written to\n",
                 dir.c_str());
    return 1;
  }

  ExportJob job(src, options);
  const StepRunResult run = RunWithProgressBar(job, "exporting");
  if (StopSignal()) return 1;  // stopped by a signal: main says so
  if (run == StepRunResult::StartFailed) {
    std::fprintf(stderr, "lumtool export: cannot open the data '%s'\n", src.c_str());
    return 1;
  }
  std::printf("images:      %u handled, %u declared\n", job.Done(),
              unsigned{job.SourceInfo().imageCount});
  // Any format other than BMP or JPEG is printed as PNG.
  std::printf("written:     %u to %s (%ux%u %s%s)\n", job.Written(), dir.c_str(),
              unsigned{job.OutputInfo().width}, unsigned{job.OutputInfo().height},
              options.format == kFormatBmp    ? "BMP"
              : options.format == kFormatJpeg ? "JPEG"
                                              : "PNG",
              rotate ? ", turned" : "");
  for (const std::string& line : LossLines(job.Losses()))
    std::fprintf(stderr, "lumtool export: %s\n", line.c_str());
  // The exit status follows the job's Failed state, not whether loss lines were printed.
  return job.Failed() ? 1 : 0;
}
