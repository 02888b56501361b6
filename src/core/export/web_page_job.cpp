/*
 * Builds a static spin-viewer page from a data set as a step job. Start collects every picture of
 * a full turn at each present tilt and fixes the picture size. It also makes or locks the output
 * folder through StagedFolder, opens the staged index.html, and writes the template up to its data
 * mark, the TS_DATA script and the opening of the TS_SRC array. Each Step renders one picture as a
 * JPEG, either as a staged file or inlined as a base64 data address, and appends its entry to
 * TS_SRC. The last step runs Finish, which closes the array, writes the rest of the template and
 * commits all files together; Fail and Cancel discard the staged files and any folder the job
 * made.
 */
#include "core/export/web_page_job.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "core/datafile/demo_data.h"
#include "core/imaging/codecs.h"
#include "core/imaging/image_writer.h"
#include "core/imaging/stereo_picture.h"
#include "core/platform/messages.h"
#include "core/platform/text_encoding.h"
#include "core/viewer/panel_rules.h"
#include "core/viewer/shown_pictures.h"
#include "core/viewer/stereo_pair.h"
#include "generated/web_page_template.h"

namespace {

// Where the generated script goes in the template: Start writes what precedes the mark, Finish
// what follows it.
constexpr const char* kDataMark = "<!--TS-DATA-->";

// Copies every byte of the embedded array into a string.
std::string PageTemplate() {
  return std::string(reinterpret_cast<const char*>(kWebPageTemplate), sizeof kWebPageTemplate);
}
constexpr int kDefaultInterval = 100;  // ms, the page's first playback interval

// Standard base64 with padding: "Ma" gives "TWE=", and one leftover byte gives two characters and
// "==".
std::string Base64(const std::vector<uint8_t>& bytes) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  // Full groups of three; the i + 2 < size test keeps the loop from reading past the end.
  for (; i + 2 < bytes.size(); i += 3) {
    const uint32_t v = uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (i < bytes.size()) {
    uint32_t v = uint32_t(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= uint32_t(bytes[i + 1]) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// A null stream counts as a failed write, so writes after Discard fail.
bool WriteText(std::FILE* fp, const std::string& text) {
  return fp && std::fwrite(text.data(), 1, text.size(), fp) == text.size();
}

// stat follows links, so a link to a folder counts as a folder.
bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

void WebPictureSize(const WebPageOptions& options, int dataWidth, int dataHeight, int& width,
                    int& height) {
  if (options.width > 0 && options.height > 0) {
    width = options.width;
    height = options.height;
    return;
  }
  width = std::max(1, dataWidth);
  height = std::max(1, dataHeight);
  // A picture already inside the fit box keeps its size: 800 x 600 stays.
  if (width <= kWebFitWidth && height <= kWebFitHeight) return;
  // The side that meets its limit first decides the scale.
  if (int64_t(width) * kWebFitHeight >= int64_t(height) * kWebFitWidth) {
    height = std::max(1, int((int64_t(height) * kWebFitWidth + width / 2) / width));
    width = kWebFitWidth;
  } else {
    width = std::max(1, int((int64_t(width) * kWebFitHeight + height / 2) / height));
    height = kWebFitHeight;
  }
}

WebPageJob::WebPageJob(ViewerInfo view, UprightFrameSource source, WebPageOptions options)
    : m_view(std::move(view)), m_source(std::move(source)) {
  // Options go through SetOptions, so trailing slashes are trimmed here as well.
  SetOptions(std::move(options));
}

void WebPageJob::SetOptions(WebPageOptions options) {
  m_options = std::move(options);
  while (m_options.folder.size() > 1 && m_options.folder.back() == '/') m_options.folder.pop_back();
}

WebPageJob::~WebPageJob() {
  // A started job that never finished still has staged files, and maybe a folder it made, to
  // remove.
  if (m_bStarted && !m_bFinished) Discard();
}

// Replaces any earlier error, discards the staged output and marks the job finished, so Step stops
// and the destructor does not discard again. It always returns false.
bool WebPageJob::Fail(std::string error) {
  m_strError = std::move(error);
  Discard();
  m_bFinished = true;
  return false;
}

void WebPageJob::Discard() {
  m_pageOut.Abandon();
  // The stream belonged to m_pageOut, which was just abandoned; clearing it makes later WriteText
  // calls fail instead of writing into a closed stream.
  m_fpPage = nullptr;
  m_staged.Abandon();
  if (m_bMadeFolder) {
    ::rmdir(m_options.folder.c_str());  // only when it is still empty
    m_bMadeFolder = false;
  }
}

bool WebPageJob::Start() {
  // A job starts only once; a second call returns false and leaves the error as it was.
  if (m_bStarted) return false;
  m_bStarted = true;
  m_strError.clear();
  if (m_options.quality < 1 || m_options.quality > 100)
    return Fail("the JPEG quality must be 1 to 100");

  // Every present tilt, one full turn each, as the view shows it.
  const int reference = ReferenceSlot(m_view);
  // Maps each tilt slot to its index in m_tilts, or -1 when that slot shows no turn.
  int slotTilt[kTiltSlotCount];
  for (int slot = 0; slot < kTiltSlotCount; ++slot) {
    slotTilt[slot] = -1;
    const std::vector<ShownFrame> turn = FullTurn(m_view, slot);
    if (turn.empty()) continue;
    slotTilt[slot] = int(m_tilts.size());
    m_tilts.push_back(kTiltAngles[slot]);
    m_tiltFirst.push_back(int(m_pictures.size()));
    m_tiltCount.push_back(int(turn.size()));
    for (size_t i = 0; i < turn.size(); ++i) {
      char name[32];
      // Names carry the tilt angle and the picture number: the fourth picture at tilt 25 is
      // t25_0003.jpg.
      std::snprintf(name, sizeof name, "t%02d_%04zu.jpg", kTiltAngles[slot], i);
      m_pictures.push_back({slotTilt[slot], turn[i], name});
    }
  }
  m_tiltFollow.assign(m_tilts.size(), -1);
  // Slot 0 stays on its picture while the reference slot turns.
  if (slotTilt[0] >= 0 && reference > 0) m_tiltFollow[size_t(slotTilt[0])] = slotTilt[reference];
  if (m_pictures.empty()) return Fail("the data holds no pictures at any tilt");

  WebPictureSize(m_options, m_view.width, m_view.height, m_nWidth, m_nHeight);
  // Each side must stay within 65535, and one 24-bit picture (row stride times height) within
  // kMaxPictureBytes.
  if (m_nWidth > 65535 || m_nHeight > 65535 ||
      uint64_t(Stride24(uint64_t(m_nWidth))) * uint64_t(m_nHeight) > kMaxPictureBytes)
    return Fail("a picture of " + std::to_string(m_nWidth) + "x" + std::to_string(m_nHeight) +
                " cannot be made");

  const std::string& folder = m_options.folder;
  if (folder.empty()) return Fail("no output folder was given");
  if (!IsFolder(folder)) {
    // Another job may have made it meanwhile; its lock decides below.
    if (::mkdir(folder.c_str(), 0777) == 0)
      m_bMadeFolder = true;
    else if (errno != EEXIST || !IsFolder(folder))
      return Fail("cannot create the folder '" + folder + "': " + std::strerror(errno));
  }
  // Busy means another job holds the lock on this folder.
  if (!m_staged.Open(folder)) {
    if (m_staged.GetProblem() == StagedFolder::Problem::Busy)
      return Fail(std::string(Text(MessageId::FolderBusy)) + ": '" + folder + "'");
    return Fail("cannot write into the folder '" + folder +
                "': " + std::strerror(m_staged.Errno()));
  }
  // Destination names are checked before anything is written; NamesReplaceable calls Fail itself.
  if (!NamesReplaceable()) return false;
  if (!m_pageOut.Open(m_staged.Staged("index.html")) || !(m_fpPage = m_pageOut.Stream()))
    return Fail("cannot write into the folder '" + folder + "': " + std::strerror(errno));
  const std::string page = PageTemplate();
  const size_t mark = page.find(kDataMark);
  // A template without the mark fails here, before any picture is written.
  if (mark == std::string::npos || !WriteText(m_fpPage, page.substr(0, mark)) ||
      !WriteText(m_fpPage, DataScript()))
    return Fail("cannot write the page into '" + folder + "'");
  return true;
}

// Builds the JSON object by hand, passing strings through JsonString. It ends by opening the
// TS_SRC array, which the steps fill and Finish closes.
std::string WebPageJob::DataScript() const {
  std::string s = "<script>\nvar TS_DATA = {\"width\":" + std::to_string(m_nWidth) +
                  ",\"height\":" + std::to_string(m_nHeight) +
                  ",\"dataWidth\":" + std::to_string(m_view.width) +
                  ",\"dataHeight\":" + std::to_string(m_view.height) +
                  ",\"captureTime\":" + std::to_string(m_view.captureTime) +
                  ",\"magnification\":" + JsonString(m_view.magnification) +
                  ",\"comment\":" + JsonString(m_view.comment) + ",\"tilts\":[";
  for (size_t t = 0; t < m_tilts.size(); ++t) {
    s += (t ? "," : "") + std::string("{\"tilt\":") + std::to_string(m_tilts[t]) +
         ",\"first\":" + std::to_string(m_tiltFirst[t]) +
         ",\"count\":" + std::to_string(m_tiltCount[t]) +
         ",\"follow\":" + std::to_string(m_tiltFollow[t]) + "}";
  }
  // The page starts where a newly opened document starts.
  const int startSlot = FirstPresentSlot(m_view.tiltMask);
  int start = 0;
  // Start is the index of the tilt whose angle matches the first present slot; it stays 0 when no
  // tilt matches or when startSlot is -1.
  for (size_t t = 0; t < m_tilts.size(); ++t)
    if (startSlot >= 0 && m_tilts[t] == kTiltAngles[startSlot]) start = int(t);
  s += "],\"start\":" + std::to_string(start) + ",\"intervals\":[";
  for (int i = 0; i < kPlayIntervalCount; ++i)
    s += (i ? "," : "") + std::to_string(kPlayIntervals[i]);
  s += "],\"interval\":" + std::to_string(kDefaultInterval) + StereoScript() +
       "};\nvar TS_SRC = [\n";
  return s;
}

// What the page's stereo view takes from the core: the parallaxes it offers,
// the mixes of the anaglyphs, and for each tilt the frames between the eyes
// at each whole parallax, whether its stage angle grows from picture to
// picture and whether its turn goes the whole way round (null for a tilt
// without depth).
std::string WebPageJob::StereoScript() const {
  // The parallax list is min, max and default, in that order.
  std::string s = ",\"stereo\":{\"parallax\":[" + std::to_string(int(kMinParallax)) + "," +
                  std::to_string(int(kMaxParallax)) + "," + std::to_string(int(kDefaultParallax)) +
                  "],\"fractionBits\":" + std::to_string(kStereoFractionBits) + ",\"mix\":{";
  const StereoMode mixes[2] = {StereoMode::Anaglyph, StereoMode::GreyAnaglyph};
  // Each mix's 3 x 6 weights go out flattened row by row as 18 numbers.
  for (int m = 0; m < 2; ++m) {
    int weights[3][6];
    StereoMixWeights(mixes[m], weights);
    s += (m ? ",\"" : "\"") + std::string(StereoModeName(mixes[m])) + "\":[";
    for (int o = 0; o < 3; ++o)
      for (int i = 0; i < 6; ++i) s += (o || i ? "," : "") + std::to_string(weights[o][i]);
    s += "]";
  }
  s += "},\"tilts\":[";
  for (size_t t = 0; t < m_tilts.size(); ++t) {
    // The tilt slot is looked up again from the angle kept in m_tilts.
    const StereoTurn turn = StereoTurnOf(m_view, TiltSlotOf(m_tilts[t]));
    s += t ? "," : "";
    if (turn.status != StereoPairStatus::Ok) {
      s += "null";
      continue;
    }
    s += std::string("{\"ascending\":") + (turn.step > 0 ? "true" : "false") +
         ",\"full\":" + (turn.full ? "true" : "false") + ",\"steps\":[";
    // One step count for each whole parallax from kMinParallax to kMaxParallax inclusive.
    for (int p = int(kMinParallax); p <= int(kMaxParallax); ++p)
      s += (p > int(kMinParallax) ? "," : "") + std::to_string(StereoSteps(turn, p));
    s += "]}";
  }
  return s + "]}";
}

bool WebPageJob::WritePicture(const Picture& picture) {
  // Consecutive pictures of the same frame reuse the upright picture already read.
  if (picture.shown.frame != m_nUprightFrame) {
    // The cache is cleared before reading, so a failed read leaves no frame marked as loaded.
    m_nUprightFrame = -1;
    const FrameRead read = ReadUpright(m_source, picture.shown.frame, m_upright);
    if (read != FrameRead::Ok) {
      Fail(FrameReadError(picture.shown.frame, read) + " (tilt " +
           std::to_string(m_tilts[size_t(picture.tiltIndex)]) + ")");
      return false;
    }
    m_nUprightFrame = picture.shown.frame;
  }
  DibBuffer shown = ShownPicture(m_upright, picture.shown);
  const BitmapInfoHeader& h = DibHeader(shown.data());
  // The picture is stretched only when its size differs; an empty result means it could not be
  // made.
  if (h.width != m_nWidth || h.height != m_nHeight)
    shown = StretchToSize(shown.data(), m_nWidth, m_nHeight);
  if (shown.empty()) {
    Fail("a picture of " + std::to_string(m_nWidth) + "x" + std::to_string(m_nHeight) +
         " cannot be made");
    return false;
  }
  const std::vector<uint8_t> jpeg = EncodeImageFile(shown, kFormatJpeg, m_options.quality);
  if (jpeg.empty()) {
    Fail("a picture could not be encoded");
    return false;
  }
  if (m_options.singleFile) {
    // One JSON string per picture inside the TS_SRC array literal; Finish writes the closing "];".
    if (!WriteText(m_fpPage, "\"data:image/jpeg;base64," + Base64(jpeg) + "\",\n")) {
      Fail("cannot write the page into '" + m_options.folder + "'");
      return false;
    }
    return true;
  }
  const std::string path = m_staged.Staged(picture.name);
  // O_EXCL creates only a new file and O_NOFOLLOW refuses a link at that name, so the picture
  // never goes into anything already present in staging.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  bool ok = fd >= 0;
  size_t written = 0;
  // write may take fewer bytes than asked, so the loop resumes where it stopped; a return of 0 or
  // an error ends it as a failure, so it cannot spin.
  while (ok && written < jpeg.size()) {
    const ssize_t n = ::write(fd, jpeg.data() + written, jpeg.size() - written);
    if (n <= 0)
      ok = false;
    else
      written += size_t(n);
  }
  // Synced before it may replace an earlier export's picture.
  if (ok && ::fsync(fd) != 0) ok = false;
  // An error from close also fails the picture.
  if (fd >= 0 && ::close(fd) != 0) ok = false;
  if (!ok) {
    Fail("cannot write '" + picture.name + "' into '" + m_options.folder + "'");
    return false;
  }
  // Fail returns false, so this returns false when the page entry cannot be written.
  return WriteText(m_fpPage, JsonString(picture.name) + ",\n") ||
         Fail("cannot write the page into '" + m_options.folder + "'");
}

// Checks the final paths in the folder itself, not the staged copies: index.html always, and the
// pictures only when they are separate files.
bool WebPageJob::NamesReplaceable() {
  std::vector<std::string> names{"index.html"};
  if (!m_options.singleFile)
    for (const Picture& p : m_pictures) names.push_back(p.name);
  for (const std::string& name : names) {
    const std::string path = m_options.folder + "/" + name;
    switch (CheckReplaceable(path)) {
      case AtomicOutput::Problem::None:
        break;
      case AtomicOutput::Problem::NotAFile:
        return Fail("'" + path + "' is not a regular file; it is left alone");
      default:
        return Fail("cannot write '" + path + "'");
    }
  }
  return true;
}

bool WebPageJob::Finish() {
  const std::string page = PageTemplate();
  const size_t mark = page.find(kDataMark);
  if (!WriteText(m_fpPage, "];\n</script>") ||
      !WriteText(m_fpPage, page.substr(mark + std::strlen(kDataMark))))
    return Fail("cannot write the page into '" + m_options.folder + "'");
  // The stream belongs to m_pageOut, which Commit closes; clearing it first keeps anything from
  // writing to it afterwards.
  m_fpPage = nullptr;
  if (!m_pageOut.Commit()) return Fail("cannot write '" + PagePath() + "'");
  // The pictures first and the page last; on any failure every old file is
  // back.
  std::vector<std::string> names;
  if (!m_options.singleFile)
    for (const Picture& p : m_pictures) names.push_back(p.name);
  // index.html comes last, so the page is put in place after the pictures it names.
  names.push_back("index.html");
  if (!m_staged.Commit(names)) {
    const std::string& name = m_staged.ProblemName();
    switch (m_staged.GetProblem()) {
      case StagedFolder::Problem::NotAFile:
        return Fail("'" + name + "' is not a regular file; it is left alone");
      case StagedFolder::Problem::ReadOnly:
        return Fail("cannot write '" + name + "'");
      default:
        return Fail("cannot move '" + name + "' into place: " + std::strerror(m_staged.Errno()));
    }
  }
  // The folder now holds the finished export, so no later Discard may remove it.
  m_bMadeFolder = false;
  m_bFinished = true;
  // False even on success: Step passes it on to mean the job has ended, and Failed() tells success
  // from failure by the empty error.
  return false;
}

bool WebPageJob::Step() {
  // m_nDone counts the pictures written so far and indexes the next one.
  if (!m_bStarted || m_bFinished || m_bCancelled || m_nDone >= m_pictures.size()) return false;
  if (!WritePicture(m_pictures[m_nDone])) return false;
  ++m_nDone;
  // True while pictures remain; the last one's step returns what Finish returns.
  if (m_nDone < m_pictures.size()) return true;
  return Finish();
}

void WebPageJob::Cancel() {
  // Does nothing after the job finished or failed, or on a second call.
  if (m_bFinished || m_bCancelled) return;
  m_bCancelled = true;
  Discard();
}
