/*
 * Implements the info command. It reads the header and the list of image chunks with
 * ListImageChunks, and SurveyImages can decode every image to count what the viewer could show.
 * Judge is called twice: first with an empty survey, to learn whether the header alone rules the
 * data out, then with the real survey. The result is printed either as labelled text or as one
 * JSON object. The status lambda shared by both paths writes the failure text and returns 1.
 */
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
// Image format numbers of the header: 0 BMP, 1 JPEG, 2 PNG.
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

// Seconds since 1970 shown in local time with the zone abbreviation (%Z); "?" when the conversion
// fails.
std::string LocalTime(uint32_t t) {
  std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  if (!localtime_r(&tt, &tm)) return "?";
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S %Z", &tm);
  return buf;
}

// The same seconds in UTC as ISO 8601, e.g. 0 gives "1970-01-01T00:00:00Z".
std::string UtcTime(uint32_t t) {
  std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  if (!gmtime_r(&tt, &tm)) return "?";
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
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

// The images' stage angles by tilt, the tilts in the order they first appear.
struct TiltGroups {
  std::vector<int> order;
  std::map<int, std::vector<int>> angles;
};
// count is checked before operator[], because operator[] inserts the tilt and would hide its first
// appearance.
TiltGroups GroupByTilt(const std::vector<ImageChunkInfo>& images) {
  TiltGroups groups;
  for (const auto& im : images) {
    if (!groups.angles.count(im.tilt)) groups.order.push_back(im.tilt);
    groups.angles[im.tilt].push_back(im.angle);
  }
  return groups;
}

// Whether the viewer can show the data: "yes", "partly" or "no"; why, when
// the header alone says no; and the error of a run that fails.
struct Readability {
  const char* verdict;
  const char* reason;   // nullptr when the images are decoded to tell
  const char* failure;  // nullptr when the run succeeds
};
// The header checks come first and are the only cases with a reason, so the result of those checks
// does not depend on the survey. Otherwise the survey decides. With 36 declared, 36 readable gives
// yes, 20 gives partly and 0 gives no.
Readability Judge(const DataInfo& info, const ImageSurvey& survey) {
  if (info.format > 2) return {"no", "unknown image format", "unknown image format"};
  if (info.imageCount == 0) return {"no", "image count 0", "declares no images"};
  if (survey.readable >= survey.declared) return {"yes", nullptr, nullptr};
  if (survey.readable > 0) return {"partly", nullptr, nullptr};
  return {"no", nullptr, "none of its images can be read"};
}

const char* OutcomeName(ImageOutcome outcome) {
  switch (outcome) {
    case ImageOutcome::Readable:
      return "readable";
    case ImageOutcome::Undecodable:
      return "undecodable";
    case ImageOutcome::WrongSize:
      return "wrongSize";
    case ImageOutcome::Surplus:
      return "surplus";
  }
  // Reached only for a value outside the enumeration.
  return "";
}

// The summary as one JSON object on stdout, the fields "lumtool info --help"
// lists.
void PrintJson(const std::string& path, int64_t offset, const DataInfo& info,
               const std::vector<ImageChunkInfo>& images, const ImageSurvey& survey,
               const Readability& readable) {
  // Turns a fixed-size header field into text, converts it from CP932 to UTF-8 and quotes it for
  // JSON.
  const auto text = [](const char* field, size_t size) {
    return JsonString(Cp932ToUtf8(FieldText(field, size)));
  };
  std::printf("{\n  \"file\": %s,\n  \"dataOffset\": %lld,\n", JsonString(path).c_str(),
              static_cast<long long>(offset));
  std::printf(
      "  \"header\": {\"infoCode\": %u, \"format\": %u, \"formatName\": \"%s\", \"width\": %u, "
      "\"height\": %u, \"imageCount\": %u, \"tiltMask\": %u, \"upright\": %u, \"captureTime\": "
      "%u, \"captureTimeUtc\": \"%s\",\n             \"magnification\": %s,\n             "
      "\"comment\": %s},\n",
      info.infoCode, info.format, FormatName(info.format), info.width, info.height, info.imageCount,
      info.tiltMask, info.upright, info.captureTime, UtcTime(info.captureTime).c_str(),
      text(info.magnification, sizeof info.magnification).c_str(),
      text(info.comment, sizeof info.comment).c_str());
  const TiltGroups groups = GroupByTilt(images);
  std::printf("  \"tilts\": [");
  for (size_t t = 0; t < groups.order.size(); ++t) {
    const int tilt = groups.order[t];
    const std::vector<int>& angles = groups.angles.at(tilt);
    const int slot = TiltSlotOf(tilt);
    std::printf("%s\n    {\"tilt\": %d, \"slot\": %s, \"images\": %zu, \"angles\": [", t ? "," : "",
                tilt, slot < 0 ? "null" : std::to_string(slot).c_str(), angles.size());
    for (size_t a = 0; a < angles.size(); ++a) std::printf("%s%d", a ? ", " : "", angles[a]);
    std::printf("]}");
  }
  // The closing bracket goes on its own indented line only when the array had entries.
  std::printf("%s],\n  \"images\": [", groups.order.empty() ? "" : "\n  ");
  for (size_t i = 0; i < images.size(); ++i) {
    const ImageChunkInfo& im = images[i];
    std::printf(
        "%s\n    {\"serial\": %u, \"tilt\": %u, \"angle\": %u, \"bytes\": %u, \"state\": \"%s\"}",
        i ? "," : "", im.serial, unsigned{im.tilt}, unsigned{im.angle}, im.length,
        i < survey.outcomes.size() ? OutcomeName(survey.outcomes[i]) : "undecodable");
  }
  std::printf("%s],\n", images.empty() ? "" : "\n  ");
  std::printf(
      "  \"readable\": {\"verdict\": \"%s\", \"reason\": %s, \"images\": %u, \"declared\": %u, "
      "\"present\": %zu, \"undecodable\": %u, \"missing\": %u, \"wrongSize\": %u, \"surplus\": "
      "%u}\n}\n",
      readable.verdict, readable.reason ? JsonString(readable.reason).c_str() : "null",
      survey.readable, unsigned{info.imageCount}, images.size(), survey.undecodable, survey.missing,
      survey.wrongSize, survey.surplus);
}
}  // namespace

int CmdInfo(CommandLine& cl) {
  std::string path;
  bool json = false;
  int64_t offset = -1;
  cl.About(
      "Prints the header fields (comment and magnification converted from CP932,\n"
      "their control characters escaped as \\xNN, \\n, \\t, \\r, a backslash as \\\\;\n"
      "capture time in local time), the image chunks actually present with their\n"
      "tilts and stage angles, and how many of the images the viewer can show:\n"
      "every image is decoded to tell.\n");
  cl.Argument("FILE.lum", path);
  cl.Flag("--json", json, "print it all as one JSON object for scripts (the fields below)");
  cl.Offset(offset);
  cl.Notes(
      "Exits with 1 when the header cannot be read, the image format is unknown,\n"
      "no images are declared or none can be shown; a file that is only partly\n"
      "readable says so and exits with 0.\n"
      "\n"
      "JSON fields:\n"
      "  file              the file as named (a byte that is not UTF-8 as U+FFFD)\n"
      "  dataOffset        the byte the data starts at\n"
      "  header            infoCode, format (0 BMP, 1 JPEG, 2 PNG), formatName,\n"
      "                    width, height, imageCount (declared), tiltMask, upright,\n"
      "                    captureTime (seconds since 1970 UTC), captureTimeUtc,\n"
      "                    magnification and comment (UTF-8 from CP932)\n"
      "  tilts             for each tilt present, in the order of the file: tilt,\n"
      "                    slot (0 to 4, null for a tilt the viewer has no place for),\n"
      "                    images, angles\n"
      "  images            for each image chunk, in the order of the file: serial,\n"
      "                    tilt, angle, bytes (stored size), state (readable,\n"
      "                    undecodable, wrongSize or surplus)\n"
      "  readable          verdict (yes, partly or no), reason (why none were\n"
      "                    decoded, or null), images (readable), declared, present,\n"
      "                    undecodable, missing, wrongSize, surplus\n");
  if (!cl.Parse()) return cl.Status();

  if (offset < 0) offset = int64_t(DataStartInFile(path));
  DataInfo info;
  std::vector<ImageChunkInfo> images;
  const auto read = ListImageChunks(path, static_cast<uint64_t>(offset), info, images);
  // Each read failure has its own message and exit status 1; only Ok goes on.
  switch (read) {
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
  // Every image is decoded, as the viewer would, to tell what it can show;
  // the text leaves that out when the header already says it cannot.
  const bool decode = json || Judge(info, ImageSurvey{}).reason == nullptr;
  const ImageSurvey survey =
      decode ? SurveyImages(path, static_cast<uint64_t>(offset)) : ImageSurvey{};
  const Readability readable = Judge(info, survey);
  // Shared by both output forms: it prints the failure to stderr and returns 1, or returns 0 when
  // there is none.
  const auto status = [&path, &readable] {
    if (!readable.failure) return 0;
    std::fprintf(stderr, "lumtool info: '%s': %s\n", path.c_str(), readable.failure);
    return 1;
  };
  if (json) {
    PrintJson(path, offset, info, images, survey, readable);
    return status();
  }

  std::printf("file:          %s\n", path.c_str());
  // An offset of 0 is the usual case and is left out of the text.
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
  const TiltGroups groups = GroupByTilt(images);
  for (int tilt : groups.order) {
    const auto& a = groups.angles.at(tilt);
    std::printf("  tilt %2d%s: %3zu images, angles %s\n", tilt,
                TiltSlotOf(tilt) < 0 ? " (no slot)" : "", a.size(), SummariseAngles(a).c_str());
  }
  // A header reason means nothing was decoded, so no counts are given.
  if (readable.reason) {
    std::printf("readable:      no (%s)\n", readable.reason);
    return status();
  }
  std::string why;
  // Builds the suffix from the nonzero counts only: 2 undecodable and 1 missing give ": 2
  // undecodable, 1 missing (the file ends early)".
  auto add = [&why](uint32_t n, const char* what) {
    if (n == 0) return;
    why += why.empty() ? ": " : ", ";
    why += std::to_string(n) + " " + what;
  };
  add(survey.undecodable, "undecodable");
  add(survey.missing, "missing (the file ends early)");
  add(survey.wrongSize, "of another size");
  // verdict is a const char*, so it is compared as a string and not by pointer.
  if (readable.verdict == std::string("yes"))
    std::printf("readable:      yes\n");
  else if (readable.verdict == std::string("partly"))
    std::printf("readable:      partly (%u of %u images%s)\n", survey.readable, survey.declared,
                why.c_str());
  else
    std::printf("readable:      no (none of %u images%s)\n", survey.declared, why.c_str());
  return status();
}
