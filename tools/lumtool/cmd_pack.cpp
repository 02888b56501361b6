/*
 * Implements the pack command, which builds a data file from image files named by serial, tilt and
 * angle. Text options are converted to CP932 and the capture time is parsed into seconds; both are
 * refused during parsing when they cannot be stored. The capture time defaults to now. A PackJob
 * then runs in a scratch work folder under a progress bar. Its finished state decides between
 * printing the packed header and reporting its error.
 */
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "commands.h"
#include "core/datafile/pack_job.h"
#include "core/platform/text_encoding.h"
#include "output_options.h"
#include "progress_bar.h"
#include "scratch_dir.h"

namespace {
// "YYYY-MM-DD[THH:MM[:SS]][Z|+HH:MM|-HH:MM]" (a blank may stand for "T");
// without a zone the time is local. Seconds since 1970-01-01 00:00 UTC.
bool ParseIsoTime(const std::string& text, uint32_t& seconds) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, used = 0;
  const char* p = text.c_str();
  // used must be exactly 10, so each field must have its full width: "2024-5-01" stops after 9
  // characters and fails.
  if (std::sscanf(p, "%4d-%2d-%2d%n", &y, &mo, &d, &used) != 3 || used != 10) return false;
  p += used;
  if (*p == 'T' || *p == 't' || *p == ' ') {
    ++p;
    if (std::sscanf(p, "%2d:%2d%n", &h, &mi, &used) != 2 || used != 5) return false;
    p += used;
    if (*p == ':') {
      if (std::sscanf(p + 1, "%2d%n", &s, &used) != 1 || used != 2) return false;
      p += 1 + used;
    }
  }
  // Fields are checked by range only, not the day against its month; 60 seconds allows a leap
  // second.
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) return false;
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  long long t = 0;
  if (*p == '\0') {
    // Without a zone the time is local, and isdst -1 lets mktime decide whether summer time
    // applies.
    tm.tm_isdst = -1;
    t = static_cast<long long>(std::mktime(&tm));
  } else {
    long long offset = 0;
    if (*p == 'Z' || *p == 'z') {
      ++p;
    } else if (*p == '+' || *p == '-') {
      const int sign = *p == '-' ? -1 : 1;
      int oh = 0, om = 0;
      if (std::sscanf(p + 1, "%2d:%2d%n", &oh, &om, &used) != 2 || used != 5 || oh > 23 || om > 59)
        return false;
      // "+09:00" gives 32400, so 14:30 at that offset becomes 05:30 UTC after the subtraction
      // below.
      offset = sign * (oh * 3600LL + om * 60LL);
      p += 1 + used;
    } else {
      return false;
    }
    // Nothing may follow the zone.
    if (*p != '\0') return false;
    t = static_cast<long long>(timegm(&tm)) - offset;
  }
  // The result must fit the header's unsigned 32-bit field.
  if (t < 0 || t > 0xFFFFFFFFLL) return false;
  seconds = static_cast<uint32_t>(t);
  return true;
}

// The text as CP932; false when some character has no CP932 form.
bool ToCp932(const std::string& utf8, std::string& cp932) {
  // The text is accepted only when converting back gives it unchanged, since a character without a
  // CP932 form does not survive the round trip.
  cp932 = Utf8ToCp932(utf8);
  return Cp932ToUtf8(cp932) == utf8;
}
}  // namespace

int CmdPack(CommandLine& cl) {
  std::string out;
  std::vector<std::string> files;
  PackOptions options;
  // Default capture time, which --time replaces.
  options.captureTime = static_cast<uint32_t>(std::time(nullptr));
  cl.About(
      "Builds a data file from BMP, JPEG or PNG files named NNNN_TT_AAA.bmp/.jpg/.png\n"
      "(serial, tilt, stage angle), as an export or expansion writes them, in the\n"
      "order of their serials. Every image must have the same size and one of the\n"
      "tilts 0, 25, 35, 45, 55; stage angles are 0 to 359.\n");
  cl.Argument("OUT.lum", out);
  cl.Arguments("FILES...", files);
  cl.Format(options.format, "bmp, jpg or png (default: the first file's format)");
  cl.Flag("--upright", options.upright,
          "the images are upright already (upright 1); without it the viewer turns each by 360 "
          "minus its stage angle");
  cl.Value("--comment", options.comment, "TEXT", ToCp932,
           "comment (stored as CP932, at most 512 bytes)",
           "comment '{}' has characters that CP932 cannot hold");
  cl.Value("--magnification", options.magnification, "T", ToCp932,
           "magnification (stored as CP932, at most 76 bytes)",
           "magnification '{}' has characters that CP932 cannot hold");
  cl.Value("--time", options.captureTime, "ISO8601", ParseIsoTime,
           "capture time, e.g. 2024-05-01T14:30:00 (local time), 2024-05-01T14:30:00Z or "
           "...+09:00 (default: now)",
           "bad time '{}' (e.g. 2024-05-01T14:30:00, with Z or +09:00 for a zone)");
  cl.Notes(
      "Exits with 2 for a mistake in the options, 1 when a file is misnamed, cannot\n"
      "be read or does not fit the others, or OUT cannot be written; then nothing\n"
      "is written.\n");
  if (!cl.Parse()) return cl.Status();

  ScratchDir scratch;
  if (scratch.Path().empty()) {
    std::fprintf(stderr, "lumtool pack: cannot create a work folder\n");
    return 1;
  }
  PackJob job(out, files, scratch.Path(), options);
  RunWithProgressBar(job, "packing");
  if (StopSignal()) return 1;  // stopped by a signal: main says so
  // The job's finished state, not the progress bar's result, decides success.
  if (!job.IsFinished()) {
    std::fprintf(stderr, "lumtool pack: %s; nothing written\n", job.Error().c_str());
    return 1;
  }
  // The header of the packed file, as the job reports it.
  const DataInfo& info = job.Info();
  std::printf("packed:      %u images, %u x %u, into %s\n", info.imageCount, info.width,
              info.height, out.c_str());
  return 0;
}
