/*
 * Implements the bundle command: it builds a self-starting file from a stub and a data file
 * through SelfExtractJob. The stub defaults to the path StubPathBesideProgram gives. The job runs
 * under a progress bar. A signal stop returns 1 at once; any other failure is reported against the
 * one path it concerns. On success the output path, total size and marker offset are printed.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "core/datafile/self_extract_job.h"
#include "progress_bar.h"

namespace {
// Maps each failure to the text printed after the path. None falls out of the switch and gives an
// empty string.
const char* FailureText(SelfExtractJob::Failure failure) {
  using F = SelfExtractJob::Failure;
  switch (failure) {
    case F::StubMissing:
      return "the stub cannot be read";
    case F::StubTooLarge:
      return "the stub is 1048560 bytes or larger: a bundle made from it would not find its data";
    case F::StubHoldsMarker:
      return "the stub is itself a bundle";
    case F::SourceUnreadable:
      return "the data file cannot be read";
    case F::DestinationIsInput:
      return "the output is the data file, the stub or lumtool itself";
    case F::CannotCreate:
      return "the output cannot be created (only a missing name or a writable regular file is "
             "replaced)";
    case F::ReadFailed:
      return "reading an input failed; the output was left as it was";
    case F::WriteFailed:
      return "writing the output failed (disk full?); the output was left as it was";
    case F::CannotMarkExecutable:
      return "the output was written but cannot be made executable";
    case F::None:
      break;
  }
  return "";
}
}  // namespace

int CmdBundle(CommandLine& cl) {
  std::string data, out, stub;
  cl.About(
      "Writes OUT as the viewer's stub followed by the 16-byte marker and DATA.lum,\n"
      "as the viewer's command does, and makes it executable. Started, OUT opens\n"
      "its data in the viewer.\n");
  cl.Argument("DATA.lum", data);
  cl.Argument("OUT", out);
  cl.Text("--stub", stub, "PATH",
          "the stub to use (default: Turnsee.exe beside lumtool); it must be smaller than "
          "1048560 bytes and hold no marker")
      .OfferFiles();
  cl.Notes(
      "Exit status 1 when the bundle could not be built (OUT is then left as it\n"
      "was).\n");
  if (!cl.Parse()) return cl.Status();

  if (stub.empty()) stub = StubPathBesideProgram();

  SelfExtractJob job(data, out, stub);
  RunWithProgressBar(job, "bundling");
  // Checked before the job's failure, so a stopped run returns 1 without a failure message of its
  // own.
  if (StopSignal()) return 1;  // stopped by a signal: main says so
  if (job.GetFailure() != SelfExtractJob::Failure::None) {
    const SelfExtractJob::Failure f = job.GetFailure();
    // Stub failures name the stub, an unreadable source names the data file, and every other
    // failure names the output.
    const bool aboutStub = f == SelfExtractJob::Failure::StubMissing ||
                           f == SelfExtractJob::Failure::StubTooLarge ||
                           f == SelfExtractJob::Failure::StubHoldsMarker;
    const std::string& which = aboutStub                                        ? stub
                               : f == SelfExtractJob::Failure::SourceUnreadable ? data
                                                                                : out;
    std::fprintf(stderr, "lumtool bundle: '%s': %s\n", which.c_str(), FailureText(f));
    return 1;
  }
  std::printf("bundle:      %s\n", out.c_str());
  std::printf("size:        %llu bytes\n", static_cast<unsigned long long>(job.Total()));
  // The data follows the 16-byte marker. For example, a marker at 500000 puts the data at 500016.
  std::printf("marker at:   %llu (data at %llu)\n",
              static_cast<unsigned long long>(job.MarkerOffset()),
              static_cast<unsigned long long>(job.MarkerOffset() + 16));
  return 0;
}
