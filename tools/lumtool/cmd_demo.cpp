/*
 * Implements the demo command, which renders a synthetic data file. Option defaults come from a
 * default DemoOptions and are shown in the help through Shows. The number readers accept any whole
 * number from -1000000 to 1000000. After parsing, CheckDemoOptions decides which values are
 * usable, and any problem exits through Refuse. The DemoJob then renders under a progress bar, and
 * its error text decides the result.
 */
#include <cstdio>
#include <string>

#include "commands.h"
#include "core/datafile/demo_data.h"
#include "core/imaging/image_writer.h"
#include "progress_bar.h"

namespace {
// A number of the command line; CheckDemoOptions says which are usable.
const Reader<int> kAnyNumber = WholeNumber(-1000000, 1000000);

// --size: WxH.
struct DemoSize {
  int width = 0;
  int height = 0;
};
// Splits at the first 'x' or 'X' and reads both sides: "800x600" gives 800 and 600, while "800"
// fails for lack of an x.
bool ReadSize(const std::string& text, DemoSize& size) {
  const auto x = text.find_first_of("xX");
  return x != std::string::npos && kAnyNumber(text.substr(0, x), size.width) &&
         kAnyNumber(text.substr(x + 1), size.height);
}

// --tilts: numbers separated by commas.
bool ReadTilts(const std::string& text, std::vector<int>& tilts) {
  tilts.clear();
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t comma = text.find(',', pos);
    if (comma == std::string::npos) comma = text.size();
    int v = 0;
    if (!kAnyNumber(text.substr(pos, comma - pos), v)) return false;
    tilts.push_back(v);
    pos = comma + 1;
  }
  return !tilts.empty();
}

// Inverse of ReadTilts, used for the help default: {0, 25} gives "0,25".
std::string TiltsText(const std::vector<int>& tilts) {
  std::string text;
  for (int t : tilts) text += (text.empty() ? "" : ",") + std::to_string(t);
  return text;
}
}  // namespace

int CmdDemo(CommandLine& cl) {
  std::string path;
  DemoOptions options;
  // Seeded from the defaults so the help shows them; --size replaces both numbers together and
  // they are copied back after parsing.
  DemoSize size{options.width, options.height};
  // Kept as int for cl.Format and cast back to unsigned once parsing is done.
  int format = int(options.format);
  const char* const formatNames[] = {"bmp", "jpg", "png"};
  cl.About(
      "Renders a small shaded object on a rotary stage: one top-down image at tilt 0\n"
      "and a full turn at each other tilt, stored turned by the stage angle (upright 0)\n"
      "with magnification \"x50\" and a Japanese comment. The same options give the\n"
      "same file.\n");
  cl.Argument("OUT.lum", path);
  cl.Value("--size", size, "WxH", ReadSize, "image size", "bad size '{}' (WxH, such as 800x600)")
      .Shows(std::to_string(size.width) + "x" + std::to_string(size.height));
  cl.Value("--step", options.angleStep, "DEG", kAnyNumber, "stage angle step in degrees",
           "--step is a whole number of degrees");
  cl.Value("--tilts", options.tilts, "LIST", ReadTilts, "tilts in degrees, comma separated",
           "--tilts is whole numbers separated by commas")
      .Shows(TiltsText(options.tilts));
  cl.Format(format, "jpeg or jpg, png or bmp").Shows(formatNames[options.format]);
  cl.Value("--quality", options.quality, "Q", kAnyNumber, "JPEG quality 1 to 100",
           "--quality is 1 to 100");
  cl.Flag("--upright", options.upright, "store the images already upright (upright 1)");
  cl.Notes(
      "Exits with 2 for options it cannot use, 1 when OUT cannot be written (OUT\n"
      "is then left as it was).\n");
  if (!cl.Parse()) return cl.Status();

  options.width = size.width;
  options.height = size.height;
  options.format = unsigned(format);
  // Range checks happen here, after parsing, because the readers accept any number in the wide
  // range.
  if (std::string problem = CheckDemoOptions(options); !problem.empty()) return cl.Refuse(problem);
  DemoJob job(path, options);
  StepRunResult result = RunWithProgressBar(job, "rendering");
  if (StopSignal()) return 1;  // stopped by a signal: main says so
  // A run can finish and still carry an error, so both are checked.
  if (result != StepRunResult::Finished || !job.Error().empty()) {
    std::fprintf(stderr, "lumtool demo: %s\n",
                 job.Error().empty() ? "stopped" : job.Error().c_str());
    return 1;  // the unfinished file is gone and OUT is as it was
  }
  // ProgressRange is printed as the number of images rendered.
  std::printf("%s: %u images, %d x %d\n", path.c_str(), job.ProgressRange(), options.width,
              options.height);
  return 0;
}
