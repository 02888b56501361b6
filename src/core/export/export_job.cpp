#include "export/export_job.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "datafile/expand_job.h"
#include "datafile/viewer_info.h"
#include "export/image_writer.h"
#include "imaging/frame_surface.h"
#include "imaging/stored_image.h"

ExportPresets ReadExportPresets(const std::string& path) {
  ExportPresets presets;
  std::FILE* fp = std::fopen(path.c_str(), "rb");
  if (!fp) return presets;
  ChunkHeader h;
  DataInfo info;
  std::memset(&info, 0, sizeof info);
  bool ok = std::fread(&h, 1, sizeof h, fp) == sizeof h && IsChunk(h, kChunkInfo);
  if (ok) {
    const size_t take = h.length < sizeof info ? h.length : sizeof info;
    ok = std::fread(&info, 1, take, fp) == take;
  }
  std::fclose(fp);
  if (!ok) return presets;
  ApplyInfoDefaults(info);
  // Width and height are never 0 here, so a set with images has a frame
  // store of non-zero size.
  if (info.imageCount == 0) return presets;
  presets.fromHeader = true;
  presets.format = info.format;
  presets.width = info.width;
  presets.height = info.height;
  presets.rotateAllowed = info.upright == 0;
  return presets;
}

bool IsUsableFolder(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         ::access(path.c_str(), W_OK | X_OK) == 0;
}

void ApplyOutputSize(const ExportOptions& options, DataInfo& out) {
  const int choice = options.sizeChoice;
  if (choice == kSizeTyped) {
    out.width = static_cast<uint16_t>(options.resizeX);
    out.height = static_cast<uint16_t>(options.resizeY);
  } else if (choice > kSizeTyped && choice < kOutputSizeCount) {
    out.width = static_cast<uint16_t>(kOutputSizes[choice].width);
    out.height = static_cast<uint16_t>(kOutputSizes[choice].height);
  }
}

namespace {

// ".bmp", ".jpg" or ".png" for the output format; BMP's for any other code.
const char* OutputExtension(int format) {
  const char* ext = ImageExtension(static_cast<unsigned>(format));
  return *ext ? ext : ".bmp";
}

// name with its ".bmp" changed to the output format's extension.
std::string WithOutputExtension(const std::string& name, int format) {
  const std::string bmp = ".bmp";
  if (name.size() < bmp.size() || name.compare(name.size() - bmp.size(), bmp.size(), bmp) != 0)
    return name;
  return name.substr(0, name.size() - bmp.size()) + OutputExtension(format);
}

}  // namespace

ExportJob::ExportJob(std::string sourcePath, ExportOptions options)
    : m_strSource(std::move(sourcePath)),
      m_options(std::move(options)),
      m_srcInfo(NewDataInfo()),
      m_outInfo(NewDataInfo()),
      m_nThreads(std::thread::hardware_concurrency() >= 2 ? 2 : 1) {}

ExportJob::~ExportJob() {
  Close();
}

void ExportJob::WaitForReadAhead() {
  if (m_readAhead.valid()) m_readAhead.wait();
  m_readAhead = {};
}

void ExportJob::Close() {
  WaitForReadAhead();
  m_reader.Close();
  std::vector<uint8_t>().swap(m_turned);
}

bool ExportJob::Start() {
  Close();
  m_bStarted = m_bFinished = m_bCancelled = m_bSourceFailed = false;
  m_nDone = m_nWritten = m_nNoTempFile = m_nUndecodable = m_nNotCreated = m_nWriteFailed = 0;
  if (m_reader.OpenForImages(m_strSource, 0) != LumReader::Status::Ok) {
    m_bSourceFailed = true;
    m_reader.Close();
    return false;
  }
  m_srcInfo = m_reader.Info();  // width 0 and height 0 already read as 1600 x 1200
  m_outInfo = m_srcInfo;
  ApplyOutputSize(m_options, m_outInfo);
  if (m_options.format >= 0 && m_options.format <= 2)
    m_outInfo.format = static_cast<uint16_t>(m_options.format);
  m_bStarted = true;
  return true;
}

void ExportJob::Cancel() {
  m_bCancelled = true;
  Close();
}

std::string ExportJob::ProgressText() const {
  char text[32];
  std::snprintf(text, sizeof text, "%3u / %3u", m_nDone, unsigned{m_srcInfo.imageCount});
  return text;
}

std::string ExportJob::BmpName(uint32_t serial, uint16_t tilt, uint16_t angle) const {
  std::string path = m_options.folder;
  if (path.empty() || path.back() != '/') path += '/';
  return path + TempImageName(int(serial), tilt, angle, ".bmp");
}

std::string ExportJob::OutputPath(uint32_t serial, uint16_t tilt, uint16_t angle) const {
  return WithOutputExtension(BmpName(serial, tilt, angle), m_options.format);
}

ExportJob::Prepared ExportJob::Prepare() {
  Prepared p;
  if (!m_reader.NextImage(p.chunk)) return p;
  p.end = false;
  // The stored file is decoded from a file in memory, so nothing but the
  // output is ever made in the folder.
  const int fd = ::memfd_create("turnsight-export", MFD_CLOEXEC);
  std::FILE* fp = fd >= 0 ? ::fdopen(fd, "w+b") : nullptr;
  if (!fp) {
    if (fd >= 0) ::close(fd);
    m_reader.SkipPayload(p.chunk.length);  // only this image is lost
    p.noTempFile = true;
    return p;
  }
  bool ok = m_reader.CopyPayload(p.chunk.length, fp);
  ok = ok && std::fflush(fp) == 0 && std::fseek(fp, 0, SEEK_SET) == 0;
  try {
    if (ok) ok = DecodeStoredImage(fp, m_srcInfo.format, p.picture);
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  std::fclose(fp);
  if (!ok) p.picture.clear();
  return p;
}

ExportJob::Prepared ExportJob::Next() {
  if (m_readAhead.valid()) {
    Prepared p = m_readAhead.get();
    m_readAhead = {};
    return p;
  }
  return Prepare();
}

int ExportJob::ExportScaled(const std::string& name, const uint8_t* picture) {
  const DibBuffer scaled = StretchToSize(picture, m_outInfo.width, m_outInfo.height);
  if (scaled.empty()) return kWriteFailed;
  return WriteImageFile(WithOutputExtension(name, m_options.format), scaled.data(),
                        m_options.format);
}

int ExportJob::ExportTurned(const std::string& name, const uint8_t* picture, int angle) {
  const BitmapInfoHeader& h = DibHeader(picture);
  if (h.bitCount != 24 || h.width <= 0 || h.height <= 0) return kWriteFailed;
  const size_t bytes = Stride24(uint64_t(h.width)) * size_t(h.height);
  try {
    m_turned.resize(40 + bytes);
  } catch (const std::bad_alloc&) {
    return kWriteFailed;
  }
  // The source's own header over the turned rows, on a black canvas of the
  // picture's size: corners that leave the frame are cut off.
  std::memcpy(m_turned.data(), picture, 40);
  DrawRotatedRows24(picture + DibBitsOffset(picture), h.width, h.height, 360.0 - double(angle),
                    true, m_turned.data() + 40);
  return WriteImageFile(WithOutputExtension(name, m_options.format), m_turned.data(),
                        m_options.format);
}

bool ExportJob::Step() {
  if (!m_bStarted || m_bFinished || m_bCancelled) return false;
  Prepared cur;
  try {
    cur = Next();
  } catch (const std::bad_alloc&) {
    cur.end = false;  // this picture is lost; the stream is at the next chunk
  }
  if (cur.end) {
    Close();
    m_bFinished = true;
    return false;
  }
  if (m_nThreads > 1) {
    // The next image is read and decoded while this one is written.
    try {
      m_readAhead = std::async(std::launch::async, [this] { return Prepare(); });
    } catch (const std::system_error&) {
      // no thread to be had: the next step reads it itself
    }
  }
  if (cur.noTempFile) {
    ++m_nNoTempFile;
  } else if (cur.picture.empty()) {
    ++m_nUndecodable;
  } else {
    const std::string bmpName = BmpName(cur.chunk.serial, cur.chunk.tilt, cur.chunk.angle);
    const int rc = m_options.rotate ? ExportTurned(bmpName, cur.picture.data(), cur.chunk.angle)
                                    : ExportScaled(bmpName, cur.picture.data());
    if (rc == kWriteOk)
      ++m_nWritten;
    else if (rc == kWriteCannotCreate)
      ++m_nNotCreated;
    else
      ++m_nWriteFailed;
  }
  ++m_nDone;
  return true;
}
