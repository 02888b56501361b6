#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "core/export/export_job.h"
#include "core/imaging/image_writer.h"
#include "progress_bar.h"

int CmdExport(const Args& args) {
  std::vector<std::string> positional;
  std::string format, size = "no";
  bool rotate = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--format" && i + 1 < args.size()) {
      format = args[++i];
    } else if (args[i] == "--size" && i + 1 < args.size()) {
      size = args[++i];
    } else if (args[i] == "--rotate") {
      rotate = true;
    } else if (args[i].size() > 1 && args[i][0] == '-') {
      std::fprintf(stderr, "lumtool export: unknown option '%s'\n", args[i].c_str());
      return 2;
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.size() != 2) {
    return UsageError("export");
  }
  const std::string& src = positional[0];
  const std::string& dir = positional[1];

  const ExportPresets presets = ReadExportPresets(src);
  ExportOptions options;
  options.folder = dir;
  if (format.empty() && presets.fromHeader &&
      (presets.format < kFormatBmp || presets.format > kFormatPng)) {
    std::fprintf(stderr,
                 "lumtool export: '%s' stores its images in format %d, for which there is no "
                 "decoder (0 BMP, 1 JPEG, 2 PNG); nothing exported\n",
                 src.c_str(), presets.format);
    return 1;
  }
  options.format = format.empty() ? presets.format : ParseImageFormat(format);
  if (options.format < 0 || options.format > 2) {
    std::fprintf(stderr, "lumtool export: unknown format '%s' (bmp, jpg or png)\n", format.c_str());
    return 2;
  }
  if (!ParseOutputSize(size, options.sizeChoice, options.resizeX, options.resizeY)) {
    std::fprintf(stderr, "lumtool export: bad size '%s' (no, or WxH with sides 1 to 65535)\n",
                 size.c_str());
    return 2;
  }
  if (rotate && options.sizeChoice != kSizeNoResize) {
    std::fprintf(stderr, "lumtool export: --rotate keeps each image's size; it takes no --size\n");
    return 2;
  }
  if (rotate && presets.fromHeader && !presets.rotateAllowed) {
    std::fprintf(stderr, "lumtool export: '%s' holds upright images; --rotate does not apply\n",
                 src.c_str());
    return 2;
  }
  options.rotate = rotate;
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
  std::printf("written:     %u to %s (%ux%u %s%s)\n", job.Written(), dir.c_str(),
              unsigned{job.OutputInfo().width}, unsigned{job.OutputInfo().height},
              options.format == kFormatBmp    ? "BMP"
              : options.format == kFormatJpeg ? "JPEG"
                                              : "PNG",
              rotate ? ", turned" : "");
  for (const std::string& line : LossLines(job.Losses()))
    std::fprintf(stderr, "lumtool export: %s\n", line.c_str());
  return job.Failed() ? 1 : 0;
}
