/*
 * Implements the convert command, which writes DST as a re-encoded copy of SRC. It starts from the
 * options ConversionPresets gives for SRC and overrides them with any given format and the size
 * choice. It then runs a SaveDataJob in a scratch work folder under a progress bar. Afterwards it
 * turns a failed start into a message for its cause and reports an output failure with its error
 * text. Otherwise it prints the written count and the output's format and size. Any reported loss
 * still makes the exit status 1.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "core/datafile/save_data_job.h"
#include "output_options.h"
#include "progress_bar.h"
#include "scratch_dir.h"

namespace {
// Indexed by the output format number: 0 BMP, 1 JPEG, 2 PNG. The print below looks up only values
// up to 2.
const char* const kFormatNames[] = {"BMP", "JPEG", "PNG"};

// One line per kind of loss; true when any was printed.
bool PrintLosses(const SaveDataJob& job) {
  // Each loss kind the job recorded becomes one text line; the caller uses the return value to
  // choose the exit status.
  const std::vector<std::string> lines = LossLines(job.Losses());
  for (const std::string& line : lines) std::fprintf(stderr, "lumtool convert: %s\n", line.c_str());
  return !lines.empty();
}
}  // namespace

int CmdConvert(CommandLine& cl) {
  std::string src, dst;
  int format = -1;  // the source's own
  SizeChoice size;
  int threads = 0;  // as many as the machine has cores, at most 2
  cl.About(
      "Writes a new data file with every image of SRC decoded and written again, as\n"
      "the viewer's data conversion does: serials 1, 2, 3 ..., tilts and stage angles\n"
      "kept, the header copied with the new size and format. DST may not be SRC.\n");
  cl.Argument("SRC.lum", src);
  cl.Argument("DST.lum", dst);
  cl.Format(format, "bmp, jpg or png (default: the source's format)");
  cl.Size(size, "no: the data's own size, or 640x480, 1024x768, 1280x960, 1600x1200 or any WxH");
  cl.Value("--threads", threads, "N", WholeNumber(1, 2),
           "1: one image after the other; 2 (the default on a machine with two cores): the next "
           "image is decoded meanwhile",
           "--threads takes 1 or 2")
      .Offer("1 2");
  cl.Notes(
      "Exits with 1, saying what failed, when the source cannot be read, the\n"
      "destination cannot be created or any image could not be written. When DST\n"
      "cannot be written (a full disk, an I/O error) nothing is written and a file\n"
      "DST that was there is left as it was.\n");
  if (!cl.Parse()) return cl.Status();

  // Without --format the source's own format is kept, as the viewer presets it.
  SaveDataOptions options = ConversionPresets(src);
  // A format of -1 means --format was not given, so the preset format stays.
  if (format >= 0) options.format = format;
  options.sizeChoice = size.choice;
  options.resizeX = size.width;
  options.resizeY = size.height;

  ScratchDir scratch;
  // An empty path is how ScratchDir reports that it could not make the folder.
  if (scratch.Path().empty()) {
    std::fprintf(stderr, "lumtool convert: cannot create a work folder\n");
    return 1;
  }
  SaveDataJob job(src, dst, scratch.Path(), options);
  // With 0 (no --threads) the job keeps its own thread count.
  if (threads > 0) job.SetWorkThreads(threads);
  const StepRunResult run = RunWithProgressBar(job, "converting");
  // A stop by signal outranks every other outcome, so no summary of a partial run is printed.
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
  // The job started but could not finish DST; losses are still listed to show what else went
  // wrong.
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
  // A conversion that finishes but lost images still exits with 1.
  return PrintLosses(job) ? 1 : 0;
}
