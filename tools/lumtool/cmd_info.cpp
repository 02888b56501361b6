#include <cstdio>
#include <ctime>
#include <map>
#include <string>

#include "commands.h"
#include "core/datafile/expand_job.h"
#include "core/datafile/lum_format.h"
#include "core/platform/startup.h"
#include "core/platform/text_encoding.h"

namespace {
const char* FormatName(unsigned format) {
  switch (format) {
    case 0:
      return "BMP";
    case 1:
      return "JPEG";
    case 2:
      return "PNG";
    default:
      return "unknown";
  }
}

std::string LocalTime(uint32_t t) {
  std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  if (!localtime_r(&tt, &tm)) return "?";
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S %Z", &tm);
  return buf;
}

// Stage angles of one tilt, compressed to "0-350 step 10" when evenly spaced.
std::string SummariseAngles(const std::vector<int>& angles) {
  if (angles.empty()) return "";
  if (angles.size() == 1) return std::to_string(angles[0]);
  int step = angles[1] - angles[0];
  bool even = step != 0;
  for (size_t i = 2; i < angles.size() && even; ++i) even = angles[i] - angles[i - 1] == step;
  if (even) {
    return std::to_string(angles.front()) + ".." + std::to_string(angles.back()) + " step " +
           std::to_string(step);
  }
  std::string s;
  for (size_t i = 0; i < angles.size(); ++i) {
    if (i) s += ',';
    s += std::to_string(angles[i]);
  }
  return s;
}
}  // namespace

int CmdInfo(const Args& args) {
  std::string path;
  int64_t offset = -1;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--offset" && i + 1 < args.size()) {
      if (!ParseOffset(args[++i], offset)) return OffsetError("info");
    } else if (path.empty()) {
      path = args[i];
    } else {
      std::fprintf(stderr, "lumtool info: unexpected argument '%s'\n", args[i].c_str());
      return 2;
    }
  }
  if (path.empty()) {
    std::fprintf(stderr, "lumtool info: no file given (see 'lumtool info --help')\n");
    return 2;
  }
  if (offset < 0) offset = int64_t(DataStartInFile(path));
  DataInfo info;
  std::vector<ImageChunkInfo> images;
  auto status = ListImageChunks(path, static_cast<uint64_t>(offset), info, images);
  switch (status) {
    case LumReader::Status::CannotOpen:
      std::fprintf(stderr, "lumtool info: cannot open '%s'\n", path.c_str());
      return 1;
    case LumReader::Status::BadHeader:
      std::fprintf(stderr, "lumtool info: '%s': header unreadable (not a LUM data file)\n",
                   path.c_str());
      return 1;
    case LumReader::Status::NoSection:
      std::fprintf(stderr, "lumtool info: '%s': section chunk missing after the header\n",
                   path.c_str());
      return 1;
    case LumReader::Status::Ok:
      break;
  }
  std::printf("file:          %s\n", path.c_str());
  if (offset > 0) std::printf("data offset:   %lld\n", static_cast<long long>(offset));
  std::printf("info code:     %u\n", info.infoCode);
  std::printf("format:        %u (%s)\n", info.format, FormatName(info.format));
  std::printf("size:          %u x %u\n", info.width, info.height);
  std::printf("images:        %u declared, %zu present\n", info.imageCount, images.size());
  std::printf("tilt mask:     0x%02x\n", info.tiltMask);
  std::printf("upright:       %u\n", info.upright);
  std::printf("capture time:  %s\n", LocalTime(info.captureTime).c_str());
  // The data's texts reach the terminal with their control characters escaped.
  std::printf("magnification: %s\n",
              EscapeControls(Cp932ToUtf8(FieldText(info.magnification, sizeof info.magnification)))
                  .c_str());
  std::printf("comment:       %s\n",
              EscapeControls(Cp932ToUtf8(FieldText(info.comment, sizeof info.comment))).c_str());
  std::map<int, std::vector<int>> byTilt;
  std::vector<int> tiltOrder;
  for (const auto& im : images) {
    if (!byTilt.count(im.tilt)) tiltOrder.push_back(im.tilt);
    byTilt[im.tilt].push_back(im.angle);
  }
  for (int tilt : tiltOrder) {
    const auto& a = byTilt[tilt];
    std::printf("  tilt %2d%s: %3zu images, angles %s\n", tilt,
                TiltSlotOf(tilt) < 0 ? " (no slot)" : "", a.size(), SummariseAngles(a).c_str());
  }
  bool formatKnown = info.format <= 2;
  if (!formatKnown || info.imageCount == 0) {
    std::printf("readable:      %s\n",
                !formatKnown ? "no (unknown image format)" : "no (image count 0)");
    std::fprintf(stderr, "lumtool info: '%s': %s\n", path.c_str(),
                 !formatKnown ? "unknown image format" : "declares no images");
    return 1;
  }
  // Every image is decoded, as the viewer would, to tell what it can show.
  const ImageSurvey survey = SurveyImages(path, static_cast<uint64_t>(offset));
  std::string why;
  auto add = [&why](uint32_t n, const char* what) {
    if (n == 0) return;
    why += why.empty() ? ": " : ", ";
    why += std::to_string(n) + " " + what;
  };
  add(survey.undecodable, "undecodable");
  add(survey.missing, "missing (the file ends early)");
  add(survey.wrongSize, "of another size");
  if (survey.readable >= survey.declared) {
    std::printf("readable:      yes\n");
    return 0;
  }
  if (survey.readable > 0) {
    std::printf("readable:      partly (%u of %u images%s)\n", survey.readable, survey.declared,
                why.c_str());
    return 0;
  }
  std::printf("readable:      no (none of %u images%s)\n", survey.declared, why.c_str());
  std::fprintf(stderr, "lumtool info: '%s': none of its images can be read\n", path.c_str());
  return 1;
}
