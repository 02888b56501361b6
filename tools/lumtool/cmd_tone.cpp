/*
 * Recolours every frame of a data file and saves the result to a new file, using the viewer's
 * document, colour-update and save jobs. Each tone setting is a ranged whole-number option. After
 * parsing, it refuses a destination that is the source and installs a message hook that prints the
 * document's messages and notes that one was shown. It then opens the source into a scratch folder
 * and runs the colour update and the save job under progress bars. Any image lost in expansion or
 * saving makes the exit code 1.
 */
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "core/datafile/expand_job.h"
#include "core/datafile/image_losses.h"
#include "core/datafile/save_data_job.h"
#include "core/datafile/turnsight_doc.h"
#include "core/platform/message_hook.h"
#include "core/viewer/color_update_job.h"
#include "core/viewer/tone_settings.h"
#include "output_options.h"
#include "progress_bar.h"
#include "scratch_dir.h"

namespace {

// True when both paths name one existing file.
bool SameFile(const std::string& a, const std::string& b) {
  // Either stat failing gives false, so a destination that does not exist yet never counts as the
  // source; comparing device and inode catches two spellings or links of one file.
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

}  // namespace

int CmdTone(CommandLine& cl) {
  std::string src, dst;
  ColorTone tone;
  int format = -1;  // the data's own
  SizeChoice size;
  cl.About(
      "Opens the data as the viewer does, applies the colour tone to every frame as\n"
      "the viewer's \"All update\" does, and writes the frames to a new data file as\n"
      "the viewer's data save does. Settings left out stay neutral.\n");
  cl.Argument("SRC.lum", src);
  cl.Argument("DST.lum", dst);
  // A setting is a whole number within its range, as the dialog's.
  const auto setting = [&cl](const char* name, const char* valueName, const char* what,
                             ToneRange range, int32_t& value) {
    // For a range of 5 to 10, span is "5 to 10", used in both the help and the refusal.
    const std::string span = std::to_string(range.minimum) + " to " + std::to_string(range.maximum);
    cl.Value(name, value, valueName, WholeNumber<int32_t>(range.minimum, range.maximum),
             what + (", " + span), std::string(name) + " '{}' is not a whole number from " + span);
  };
  setting("--hue", "H", "hue offset in degrees", kHueRange, tone.hue);
  setting("--saturation", "S", "saturation change in per cent", kSaturationRange, tone.saturation);
  setting("--brightness", "B", "brightness change in per cent", kBrightnessRange, tone.brightness);
  setting("--contrast", "C", "contrast in per cent", kContrastRange, tone.contrast);
  cl.Format(format, "bmp, jpg or png (default: the data's own format)");
  cl.Size(size, "no: the data's own size, or 640x480, 1024x768, 1280x960, 1600x1200 or any WxH");
  cl.Notes(
      "Values outside these ranges are refused (exit 2). Exits with 1 when the data\n"
      "cannot be opened or any image is lost on the way (undecodable, of another size,\n"
      "cut short, not written ...), saying how many and why. DST may not be SRC.\n"
      "When DST cannot be written (a full disk, an I/O error) nothing is written and\n"
      "a file DST that was there is left as it was.\n");
  if (!cl.Parse()) return cl.Status();

  // Refused as a command-line error, exit 2, before anything is opened or written.
  if (SameFile(src, dst)) return cl.Refuse("'" + dst + "' is the source itself; nothing written");
  SaveDataOptions options;
  options.sizeChoice = size.choice;
  options.resizeX = size.width;
  options.resizeY = size.height;

  // Set by the hook so that a failed open already explained by a message is not reported a second
  // time.
  bool refused = false;
  MessageHook previous =
      SetMessageHook([&](const std::string& text, const std::string&, MessageIcon) {
        std::fprintf(stderr, "lumtool tone: %s\n", text.c_str());
        refused = true;
      });
  // The destructor puts back the previous hook on every return below.
  struct RestoreHook {
    MessageHook& previous;
    ~RestoreHook() { SetMessageHook(previous); }
  } restore{previous};
  ScratchDir scratch;
  if (scratch.Path().empty()) {
    std::fprintf(stderr, "lumtool tone: cannot create a work folder\n");
    return 1;
  }
  ViewerInfo viewerInfo;
  CTurnsightDoc doc(viewerInfo, scratch.Path() + "/$ts_temp");
  doc.SetExpansionRunner([](ExpandJob& job) { RunWithProgressBar(job, "expanding"); });
  const bool opened = doc.OnOpenDocument(src);
  // Checked before the open result, so a stop is not also reported as a failed open.
  if (StopSignal()) return 1;  // stopped by a signal: main says so
  if (!opened) {
    if (!refused) std::fprintf(stderr, "lumtool tone: cannot open '%s'\n", src.c_str());
    return 1;
  }
  if (doc.LastExpansion().startFailed) {
    std::fprintf(stderr, "lumtool tone: '%s': the images cannot be read\n", src.c_str());
    return 1;
  }
  // Without --format the data keeps its own format, as far as it has a codec.
  options.format = format >= 0 ? format : doc.Info().format <= 2 ? doc.Info().format : 0;

  // The update job is given a pointer to the document's frame store, not a copy.
  ColorUpdateJob update(&doc.Store(), doc.FrameSize(), doc.FrameCount(), viewerInfo, tone);
  RunWithProgressBar(update, "toning");
  if (StopSignal()) return 1;  // stopped by a signal: main says so

  SaveDataJob save(doc, dst, options);
  const StepRunResult run = RunWithProgressBar(save, "saving");
  if (StopSignal()) return 1;  // stopped by a signal: main says so
  // Only a save that could not start exits here; an output failure after starting is checked after
  // the toned line is printed.
  if (run == StepRunResult::StartFailed) {
    std::fprintf(stderr, "lumtool tone: cannot create '%s': %s\n", dst.c_str(),
                 WriteErrorText(save.OutputError()).c_str());
    return 1;
  }
  std::printf("toned:       %u frames (hue %d, saturation %d, brightness %d, contrast %d)\n",
              update.Done(), tone.hue, tone.saturation, tone.brightness, tone.contrast);
  if (save.OutputFailed()) {
    std::fprintf(stderr,
                 "lumtool tone: '%s' could not be written: %s; nothing written, the destination "
                 "is as it was\n",
                 dst.c_str(), WriteErrorText(save.OutputError()).c_str());
    return 1;
  }
  // Every image lost between the source and the destination: at expansion
  // (those the store never held) and while saving.
  ImageLosses losses = ExpansionLosses(doc.LastExpansion());
  losses += save.Losses();
  // The total printed is what was written plus what was lost: 98 written and 2 lost print "98 of
  // 100".
  std::printf("written:     %u of %u images to %s\n", save.Written(),
              save.Written() + losses.Total(), dst.c_str());
  for (const std::string& line : LossLines(losses))
    std::fprintf(stderr, "lumtool tone: %s\n", line.c_str());
  // Losses alone make the exit code 1, even though the file was written.
  return losses.Total() > 0 ? 1 : 0;
}
