#include <cstdio>
#include <cstdlib>
#include <string>

#include "commands.h"
#include "core/datafile/demo_data.h"
#include "core/imaging/image_writer.h"
#include "progress_bar.h"

namespace {
bool ParseInt(const std::string& text, int& out) {
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || v < -1000000 || v > 1000000) return false;
  out = int(v);
  return true;
}

bool ParseSize(const std::string& text, int& w, int& h) {
  auto x = text.find_first_of("xX");
  return x != std::string::npos && ParseInt(text.substr(0, x), w) &&
         ParseInt(text.substr(x + 1), h);
}

bool ParseTilts(const std::string& text, std::vector<int>& tilts) {
  tilts.clear();
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t comma = text.find(',', pos);
    if (comma == std::string::npos) comma = text.size();
    int v = 0;
    if (!ParseInt(text.substr(pos, comma - pos), v)) return false;
    tilts.push_back(v);
    pos = comma + 1;
  }
  return !tilts.empty();
}

bool ParseFormat(const std::string& text, unsigned& format) {
  const int code = ParseImageFormat(text);
  if (code < 0) return false;
  format = unsigned(code);
  return true;
}
}  // namespace

int CmdDemo(const Args& args) {
  DemoOptions options;
  std::string path;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    bool ok = true;
    if (a == "--size" && hasValue) {
      ok = ParseSize(args[++i], options.width, options.height);
    } else if (a == "--step" && hasValue) {
      ok = ParseInt(args[++i], options.angleStep);
    } else if (a == "--tilts" && hasValue) {
      ok = ParseTilts(args[++i], options.tilts);
    } else if (a == "--format" && hasValue) {
      ok = ParseFormat(args[++i], options.format);
    } else if (a == "--quality" && hasValue) {
      ok = ParseInt(args[++i], options.quality);
    } else if (a == "--upright") {
      options.upright = true;
    } else if (a.size() > 1 && a[0] == '-') {
      std::fprintf(stderr, "lumtool demo: unknown option '%s'\n", a.c_str());
      return 2;
    } else if (path.empty()) {
      path = a;
    } else {
      std::fprintf(stderr, "lumtool demo: unexpected argument '%s'\n", a.c_str());
      return 2;
    }
    if (!ok) {
      std::fprintf(stderr, "lumtool demo: bad value for %s\n", a.c_str());
      return 2;
    }
  }
  if (path.empty()) {
    std::fprintf(stderr, "lumtool demo: no output file given (see 'lumtool demo --help')\n");
    return 2;
  }
  if (std::string problem = CheckDemoOptions(options); !problem.empty()) {
    std::fprintf(stderr, "lumtool demo: %s\n", problem.c_str());
    return 2;
  }
  DemoJob job(path, options);
  StepRunResult result = RunWithProgressBar(job, "rendering");
  if (StopSignal()) return 1;  // stopped by a signal: main says so
  if (result != StepRunResult::Finished || !job.Error().empty()) {
    std::fprintf(stderr, "lumtool demo: %s\n",
                 job.Error().empty() ? "stopped" : job.Error().c_str());
    return 1;  // the unfinished file is gone and OUT is as it was
  }
  std::printf("%s: %u images, %d x %d\n", path.c_str(), job.ProgressRange(), options.width,
              options.height);
  return 0;
}
