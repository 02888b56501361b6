#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "core/datafile/save_data_job.h"
#include "output_options.h"
#include "progress_bar.h"
#include "scratch_dir.h"

namespace {
const char* const kFormatNames[] = {"BMP", "JPEG", "PNG"};

// One line per kind of loss; true when any was printed.
bool PrintLosses(const SaveDataJob& job) {
  const std::vector<std::string> lines = LossLines(job.Losses());
  for (const std::string& line : lines) std::fprintf(stderr, "lumtool convert: %s\n", line.c_str());
  return !lines.empty();
}
}  // namespace

int CmdConvert(const Args& args) {
  std::vector<std::string> positional;
  std::string formatText, sizeText = "no";
  int threads = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    const bool hasValue = i + 1 < args.size();
    if (args[i] == "--format" && hasValue) {
      formatText = args[++i];
    } else if (args[i] == "--size" && hasValue) {
      sizeText = args[++i];
    } else if (args[i] == "--threads" && hasValue) {
      const std::string& t = args[++i];
      if (t != "1" && t != "2") {
        std::fprintf(stderr, "lumtool convert: --threads takes 1 or 2\n");
        return 2;
      }
      threads = t[0] - '0';
    } else if (args[i].size() > 1 && args[i][0] == '-') {
      std::fprintf(stderr, "lumtool convert: unknown option '%s'\n", args[i].c_str());
      return 2;
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.size() != 2) {
    return UsageError("convert");
  }
  const std::string& src = positional[0];
  const std::string& dst = positional[1];
  // Without --format the source's own format is kept, as the viewer presets it.
  SaveDataOptions options = ConversionPresets(src);
  options.sizeChoice = 0;
  if (!formatText.empty() && !ParseOutputFormat(formatText, options.format)) {
    std::fprintf(stderr, "lumtool convert: unknown format '%s' (bmp, jpg or png)\n",
                 formatText.c_str());
    return 2;
  }
  if (!ParseOutputSize(sizeText, options.sizeChoice, options.resizeX, options.resizeY)) {
    std::fprintf(stderr, "lumtool convert: bad size '%s' (no, or WxH such as 640x480)\n",
                 sizeText.c_str());
    return 2;
  }

  ScratchDir scratch;
  if (scratch.Path().empty()) {
    std::fprintf(stderr, "lumtool convert: cannot create a work folder\n");
    return 1;
  }
  SaveDataJob job(src, dst, scratch.Path(), options);
  if (threads > 0) job.SetWorkThreads(threads);
  const StepRunResult run = RunWithProgressBar(job, "converting");
  if (StopSignal()) return 1;  // stopped by a signal: main says so
  if (run == StepRunResult::StartFailed) {
    switch (job.Failure()) {
      case SaveDataJob::StartFailure::DestIsSource:
        std::fprintf(stderr, "lumtool convert: '%s' is the source itself; nothing written\n",
                     dst.c_str());
        break;
      case SaveDataJob::StartFailure::SourceUnreadable:
        std::fprintf(stderr,
                     "lumtool convert: '%s' cannot be read as a data file (missing, or a bad "
                     "header or section chunk); nothing written\n",
                     src.c_str());
        break;
      case SaveDataJob::StartFailure::DestNotCreated:
        std::fprintf(stderr, "lumtool convert: cannot create '%s': %s\n", dst.c_str(),
                     WriteErrorText(job.OutputError()).c_str());
        break;
      default:
        std::fprintf(stderr, "lumtool convert: cannot start\n");
        break;
    }
    return 1;
  }
  if (job.OutputFailed()) {
    std::fprintf(stderr,
                 "lumtool convert: '%s' could not be written: %s; nothing written, the "
                 "destination is as it was\n",
                 dst.c_str(), WriteErrorText(job.OutputError()).c_str());
    PrintLosses(job);
    return 1;
  }
  const DataInfo& out = job.OutputInfo();
  std::printf("converted:   %u of %u images written to %s\n", job.Written(), job.Done(),
              dst.c_str());
  std::printf("images:      %s, %u x %u, upright %u\n",
              out.format <= 2 ? kFormatNames[out.format] : "?", out.width, out.height, out.upright);
  return PrintLosses(job) ? 1 : 0;
}
