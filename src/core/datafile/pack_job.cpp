/*
 * Builds a LUM data file from image files whose names give a serial, a tilt and a stage angle.
 * Start checks every name, sorts the entries by serial, decodes the first picture to fix the
 * header's size, fills a DataInfo and creates the LumWriter. Each Step then decodes one picture,
 * writes it again in the output format to a temporary file in the work folder, and reads those
 * bytes back. It appends them as an image chunk, and the step after the last one commits the file.
 * Fail records the error and abandons an output already begun, and so do Cancel and the destructor
 * for an unfinished job.
 */
#include "core/datafile/pack_job.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "core/datafile/expand_job.h"
#include "core/datafile/image_temp_file.h"
#include "core/datafile/viewer_info.h"
#include "core/imaging/image_writer.h"

namespace {
// A run of digits at pos; false when there is none.
bool ReadNumber(const std::string& s, size_t& pos, uint64_t& value) {
  const size_t start = pos;
  value = 0;
  // At most 10 digits are taken, and a further digit makes the read fail. The value therefore
  // stays below 10^10 before any range check.
  while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos])) && pos - start < 10)
    value = value * 10 + uint64_t(s[pos++] - '0');
  return pos > start && (pos == s.size() || !std::isdigit(static_cast<unsigned char>(s[pos])));
}

std::string FileError(const std::string& path, const char* what) {
  return "'" + path + "': " + what;
}
}  // namespace

bool ParsePackName(const std::string& path, PackName& name) {
  const size_t slash = path.rfind('/');
  const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t pos = 0;
  uint64_t serial = 0, tilt = 0, angle = 0;
  // The serial needs at least 4 digits, the tilt 2 and the angle 3, so "0012_25_090.bmp" gives
  // serial 12, tilt 25 and angle 90.
  if (!ReadNumber(file, pos, serial) || pos - 0 < 4 || pos >= file.size() || file[pos++] != '_')
    return false;
  size_t start = pos;
  if (!ReadNumber(file, pos, tilt) || pos - start < 2 || pos >= file.size() || file[pos++] != '_')
    return false;
  start = pos;
  // The dot is not consumed, so the extension starts at pos + 1.
  if (!ReadNumber(file, pos, angle) || pos - start < 3 || pos >= file.size() || file[pos] != '.')
    return false;
  std::string ext = file.substr(pos + 1);
  // The extension is compared in lower case, so ".JPG" also matches.
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (ext == "bmp")
    name.format = kFormatBmp;
  else if (ext == "jpg" || ext == "jpeg")
    name.format = kFormatJpeg;
  else if (ext == "png")
    name.format = kFormatPng;
  else
    return false;
  // Only the field widths are checked here, and Start narrows the tilt and angle further.
  if (serial > UINT32_MAX || tilt > 65535 || angle > 65535) return false;
  name.serial = uint32_t(serial);
  name.tilt = int(tilt);
  name.angle = int(angle);
  return true;
}

PackJob::PackJob(std::string dest, std::vector<std::string> files, std::string workDir,
                 const PackOptions& options)
    : m_strDest(std::move(dest)),
      m_files(std::move(files)),
      m_strWorkDir(std::move(workDir)),
      m_options(options) {}

PackJob::~PackJob() {
  // Fail and Cancel clear m_bStarted, so an output they abandoned is not abandoned again.
  if (m_bStarted && !m_bFinished) Discard();
}

void PackJob::Discard() {
  m_writer.Abandon();
}

bool PackJob::Fail(const std::string& error) {
  m_strError = error;
  if (m_bStarted) Discard();
  m_bStarted = false;
  return false;
}

bool PackJob::Decode(const Entry& e, DibBuffer& dib) {
  return DecodeImageFile(e.path, unsigned(e.name.format), dib);
}

bool PackJob::Start() {
  m_strError.clear();
  m_nDone = 0;
  m_bFinished = m_bCancelled = false;
  m_entries.clear();
  if (m_files.empty()) return Fail("no image files given");
  uint8_t tiltMask = 0;
  for (const std::string& path : m_files) {
    Entry e{path, {}};
    if (!ParsePackName(path, e.name))
      return Fail(FileError(path, "the name is not NNNN_TT_AAA.bmp, .jpg or .png"));
    const int slot = TiltSlotOf(e.name.tilt);
    if (slot < 0) return Fail(FileError(path, "unknown tilt (0, 25, 35, 45 or 55)"));
    if (e.name.angle > 359) return Fail(FileError(path, "stage angle beyond 359"));
    // Each tilt sets one bit, so tilts 0 and 35 set slots 0 and 2 and give a mask of 5.
    tiltMask = uint8_t(tiltMask | (1u << slot));
    m_entries.push_back(std::move(e));
  }
  // imageCount is a 16-bit field.
  if (m_entries.size() > 65535) return Fail("more than 65535 images");
  // Files with equal serials keep their given order.
  std::stable_sort(m_entries.begin(), m_entries.end(),
                   [](const Entry& a, const Entry& b) { return a.name.serial < b.name.serial; });
  m_info = NewDataInfo();
  // One byte of each field is kept for the terminator. Refusing longer text means SetFieldText
  // never cuts a comment or magnification.
  if (m_options.comment.size() >= sizeof m_info.comment)
    return Fail("the comment is longer than 512 bytes in CP932");
  if (m_options.magnification.size() >= sizeof m_info.magnification)
    return Fail("the magnification is longer than 76 bytes in CP932");
  // The first picture stays in m_picture and is reused by the first Step.
  if (!Decode(m_entries[0], m_picture))
    return Fail(FileError(m_entries[0].path, "cannot be read as an image"));
  const BitmapInfoHeader& h = DibHeader(m_picture.data());
  // The header's width and height are 16-bit fields.
  if (h.width > 65535 || h.height > 65535)
    return Fail(FileError(m_entries[0].path, "wider or taller than 65535 pixels"));
  const int format = m_options.format >= 0 ? m_options.format : m_entries[0].name.format;
  m_info.format = uint16_t(format);
  SetFieldText(m_info.comment, sizeof m_info.comment, m_options.comment);
  SetFieldText(m_info.magnification, sizeof m_info.magnification, m_options.magnification);
  m_info.tiltMask = tiltMask;
  m_info.width = uint16_t(h.width);
  m_info.height = uint16_t(h.height);
  m_info.imageCount = uint16_t(m_entries.size());
  m_info.captureTime = m_options.captureTime;
  m_info.upright = m_options.upright ? 1 : 0;
  // m_bStarted is set only after the writer exists, so a failure here has nothing to discard.
  if (!m_writer.Create(m_strDest, m_info)) {
    return Fail(FileError(m_strDest, "cannot be created"));
  }
  m_bStarted = true;
  return true;
}

bool PackJob::Step() {
  if (!m_bStarted || m_bFinished || m_bCancelled) return false;
  // The step after the last image commits the file, and only then is the job finished.
  if (m_nDone >= m_entries.size()) {
    if (!m_writer.Close()) return Fail(FileError(m_strDest, "writing failed"));
    m_bFinished = true;
    return false;
  }
  const Entry& e = m_entries[m_nDone];
  // The first picture was read by Start.
  if (m_nDone > 0 && !Decode(e, m_picture))
    return Fail(FileError(e.path, "cannot be read as an image"));
  const BitmapInfoHeader& h = DibHeader(m_picture.data());
  // Every image must match the size that the header declares from the first image.
  if (h.width != m_info.width || h.height != m_info.height) {
    char size[64];
    std::snprintf(size, sizeof size, "is %d x %d, not %u x %u like the first image", h.width,
                  h.height, m_info.width, m_info.height);
    return Fail(FileError(e.path, size));
  }
  const std::string temp =
      m_strWorkDir + "/" +
      TempImageName(int(e.name.serial), e.name.tilt, e.name.angle, ImageExtension(m_info.format));
  ::unlink(temp.c_str());
  // The temporary name was unlinked just before, so the writer never writes through a leftover
  // file or link.
  const int rc = WriteImageFile(temp, m_picture.data(), m_info.format);
  std::vector<uint8_t> bytes;
  bool ok = rc == kWriteOk;
  if (ok) {
    std::FILE* fp = std::fopen(temp.c_str(), "rb");
    ok = fp != nullptr;
    char block[4096];
    size_t got = 0;
    // The whole re-encoded file becomes the chunk's payload in memory.
    while (ok && (got = std::fread(block, 1, sizeof block, fp)) > 0)
      bytes.insert(bytes.end(), block, block + got);
    if (fp) {
      const bool readOk = !std::ferror(fp);
      ok = std::fclose(fp) == 0 && readOk && ok;  // closed also after a failed read
    }
  }
  ::unlink(temp.c_str());
  // By this point the temporary file is gone, whether or not the read-back worked.
  if (!ok) return Fail(FileError(e.path, "its image could not be written again"));
  // The checks in Start keep the tilt and angle within 16 bits.
  if (!m_writer.AddImage(uint16_t(e.name.tilt), uint16_t(e.name.angle), bytes.data(), bytes.size()))
    return Fail(FileError(m_strDest, "writing failed"));
  ++m_nDone;
  return true;
}

void PackJob::Cancel() {
  m_bCancelled = true;
  if (m_bStarted && !m_bFinished) Discard();
  // Later Steps now return false, and the destructor does not discard again.
  m_bStarted = false;
}
