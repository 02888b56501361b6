#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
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

// A whole decimal number within range; false for anything else.
bool ParseSetting(const std::string& text, const ToneRange& range, int32_t& value) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < range.minimum || v > range.maximum) return false;
  value = static_cast<int32_t>(v);
  return true;
}

// True when both paths name one existing file.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

}  // namespace

int CmdTone(const Args& args) {
  struct Setting {
    const char* option;
    ToneRange range;
    int32_t* value;
  };
  ColorTone tone;
  const Setting settings[] = {{"--hue", kHueRange, &tone.hue},
                              {"--saturation", kSaturationRange, &tone.saturation},
                              {"--brightness", kBrightnessRange, &tone.brightness},
                              {"--contrast", kContrastRange, &tone.contrast}};
  std::vector<std::string> positional;
  std::string formatText, sizeText = "no";
  for (size_t i = 0; i < args.size(); ++i) {
    const bool hasValue = i + 1 < args.size();
    const Setting* setting = nullptr;
    for (const Setting& s : settings)
      if (args[i] == s.option) setting = &s;
    if (setting && hasValue) {
      const std::string& text = args[++i];
      if (!ParseSetting(text, setting->range, *setting->value)) {
        std::fprintf(stderr, "lumtool tone: %s '%s' is not a whole number from %d to %d\n",
                     setting->option, text.c_str(), setting->range.minimum, setting->range.maximum);
        return 2;
      }
    } else if (args[i] == "--format" && hasValue) {
      formatText = args[++i];
    } else if (args[i] == "--size" && hasValue) {
      sizeText = args[++i];
    } else if (args[i].size() > 1 && args[i][0] == '-') {
      std::fprintf(stderr, "lumtool tone: unknown option or missing value '%s'\n", args[i].c_str());
      return 2;
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.size() != 2) {
    return UsageError("tone");
  }
  const std::string& src = positional[0];
  const std::string& dst = positional[1];
  if (SameFile(src, dst)) {
    std::fprintf(stderr, "lumtool tone: '%s' is the source itself; nothing written\n", dst.c_str());
    return 2;
  }
  SaveDataOptions options;
  if (!formatText.empty() && !ParseOutputFormat(formatText, options.format)) {
    std::fprintf(stderr, "lumtool tone: unknown format '%s' (bmp, jpg or png)\n",
                 formatText.c_str());
    return 2;
  }
  if (!ParseOutputSize(sizeText, options.sizeChoice, options.resizeX, options.resizeY)) {
    std::fprintf(stderr, "lumtool tone: bad size '%s' (no, or WxH such as 640x480)\n",
                 sizeText.c_str());
    return 2;
  }

  bool refused = false;
  MessageHook previous =
      SetMessageHook([&](const std::string& text, const std::string&, MessageIcon) {
        std::fprintf(stderr, "lumtool tone: %s\n", text.c_str());
        refused = true;
      });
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
  if (formatText.empty()) options.format = doc.Info().format <= 2 ? doc.Info().format : 0;

  ColorUpdateJob update(&doc.Store(), doc.FrameSize(), doc.FrameCount(), viewerInfo, tone);
  RunWithProgressBar(update, "toning");
  if (StopSignal()) return 1;  // stopped by a signal: main says so

  SaveDataJob save(doc, dst, options);
  const StepRunResult run = RunWithProgressBar(save, "saving");
  if (StopSignal()) return 1;  // stopped by a signal: main says so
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
  std::printf("written:     %u of %u images to %s\n", save.Written(),
              save.Written() + losses.Total(), dst.c_str());
  for (const std::string& line : LossLines(losses))
    std::fprintf(stderr, "lumtool tone: %s\n", line.c_str());
  return losses.Total() > 0 ? 1 : 0;
}
