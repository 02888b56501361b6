#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "core/datafile/self_extract_job.h"
#include "progress_bar.h"

namespace {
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

int CmdBundle(const Args& args) {
  std::vector<std::string> positional;
  std::string stub;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--stub" && i + 1 < args.size()) {
      stub = args[++i];
    } else if (args[i].size() > 1 && args[i][0] == '-') {
      std::fprintf(stderr, "lumtool bundle: unknown option '%s'\n", args[i].c_str());
      return 2;
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.size() != 2) {
    return UsageError("bundle");
  }
  if (stub.empty()) stub = StubPathBesideProgram();

  SelfExtractJob job(positional[0], positional[1], stub);
  RunWithProgressBar(job, "bundling");
  if (StopSignal()) return 1;  // stopped by a signal: main says so
  if (job.GetFailure() != SelfExtractJob::Failure::None) {
    const SelfExtractJob::Failure f = job.GetFailure();
    const bool aboutStub = f == SelfExtractJob::Failure::StubMissing ||
                           f == SelfExtractJob::Failure::StubTooLarge ||
                           f == SelfExtractJob::Failure::StubHoldsMarker;
    const std::string& which = aboutStub                                        ? stub
                               : f == SelfExtractJob::Failure::SourceUnreadable ? positional[0]
                                                                                : positional[1];
    std::fprintf(stderr, "lumtool bundle: '%s': %s\n", which.c_str(), FailureText(f));
    return 1;
  }
  std::printf("bundle:      %s\n", positional[1].c_str());
  std::printf("size:        %llu bytes\n", static_cast<unsigned long long>(job.Total()));
  std::printf("marker at:   %llu (data at %llu)\n",
              static_cast<unsigned long long>(job.MarkerOffset()),
              static_cast<unsigned long long>(job.MarkerOffset() + 16));
  return 0;
}
