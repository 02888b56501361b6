#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "commands.h"
#include "core/export/web_page_job.h"
#include "core/imaging/image_writer.h"
#include "core/viewer/shown_pictures.h"
#include "data_outline.h"
#include "progress_bar.h"

int CmdWeb(const Args& args) {
  std::vector<std::string> positional;
  WebPageOptions options;
  int64_t offset = -1;
  for (size_t i = 0; i < args.size(); ++i) {
    const bool hasValue = i + 1 < args.size();
    if (args[i] == "--size" && hasValue) {
      int choice = 0;
      const std::string& text = args[++i];
      if (text == "fit") {
        options.width = options.height = 0;
      } else if (!ParseOutputSize(text, choice, options.width, options.height) ||
                 choice == kSizeNoResize) {
        std::fprintf(stderr, "lumtool web: --size is WxH, such as 640x480, or fit\n");
        return 2;
      } else if (choice != kSizeTyped) {
        options.width = kOutputSizes[choice].width;
        options.height = kOutputSizes[choice].height;
      }
    } else if (args[i] == "--quality" && hasValue) {
      char* end = nullptr;
      const long q = std::strtol(args[++i].c_str(), &end, 10);
      if (args[i].empty() || *end != '\0' || q < 1 || q > 100) {
        std::fprintf(stderr, "lumtool web: --quality is 1 to 100\n");
        return 2;
      }
      options.quality = int(q);
    } else if (args[i] == "--single-file") {
      options.singleFile = true;
    } else if (args[i] == "--offset" && hasValue) {
      if (!ParseOffset(args[++i], offset)) return OffsetError("web");
    } else if (args[i].size() > 1 && args[i][0] == '-') {
      std::fprintf(stderr, "lumtool web: unknown option '%s'\n", args[i].c_str());
      return 2;
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.size() != 2) {
    return UsageError("web");
  }
  const std::string& src = positional[0];
  options.folder = positional[1];
  DataOutline outline;
  if (!ReadOutlineOrSay("web", src, offset, outline)) return 1;
  if (outline.view.tiltMask == 0) {
    SayNoImagesAt("web", src, outline, -1);
    return 1;
  }

  UprightFrameReader reader(src, uint64_t(offset));
  WebPageJob job(
      outline.view, [&reader](int frame, DibBuffer& out) { return reader.Read(frame, out); },
      options);
  RunWithProgressBar(job, "web page");
  if (job.Failed() || !job.IsFinished()) {
    std::fprintf(stderr, "lumtool web: %s\n", job.Failed() ? job.Error().c_str() : "cancelled");
    return 1;
  }
  std::string tilts;
  for (int t : job.Tilts()) tilts += (tilts.empty() ? "" : ", ") + std::to_string(t);
  std::printf("page:        %s\n", job.PagePath().c_str());
  std::printf("pictures:    %u (%dx%d JPEG%s), tilts %s\n", job.PictureCount(), job.Width(),
              job.Height(), options.singleFile ? ", inside the page" : " files beside it",
              tilts.c_str());
  return 0;
}
