#include "core/export/export_job.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "core/datafile/expand_job.h"
#include "core/datafile/viewer_info.h"
#include "core/imaging/frame_surface.h"
#include "core/imaging/image_writer.h"
#include "core/imaging/stored_image.h"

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

void ExportJob::Close() {
  m_pending.clear();  // waits for images under way; their bytes are dropped
  m_reader.Close();
}

bool ExportJob::Start() {
  Close();
  m_bStarted = m_bFinished = m_bCancelled = m_bSourceFailed = m_bImagesEnded = false;
  m_nDone = m_nWritten = m_nMet = 0;
  m_written.clear();
  m_losses.Clear();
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

bool ExportJob::Decode(const std::vector<uint8_t>& payload, DibBuffer& picture,
                       bool& noTempFile) const {
  // The stored file is decoded from a file in memory, so nothing but the
  // output is ever made in the folder.
  noTempFile = false;
  const int fd = ::memfd_create("turnsight-export", MFD_CLOEXEC);
  std::FILE* fp = fd >= 0 ? ::fdopen(fd, "w+b") : nullptr;
  if (!fp) {
    if (fd >= 0) ::close(fd);
    noTempFile = true;
    return false;
  }
  if (std::fwrite(payload.data(), 1, payload.size(), fp) != payload.size() ||
      std::fflush(fp) != 0 || std::fseek(fp, 0, SEEK_SET) != 0) {
    std::fclose(fp);
    noTempFile = true;
    return false;
  }
  const bool ok = DecodeStoredImage(fp, m_srcInfo.format, picture);
  std::fclose(fp);
  return ok;
}

void ExportJob::DrawBar(DibBuffer& picture, int storedWidth) const {
  if (!m_options.scaleBar || m_options.umPerPixel <= 0 || storedWidth <= 0) return;
  const int width = DibHeader(picture.data()).width;
  if (width <= 0) return;
  DrawScaleBar(picture, m_options.umPerPixel * storedWidth / width, m_options.barOptions);
}

bool ExportJob::EncodeScaled(const uint8_t* picture, std::vector<uint8_t>& out) const {
  DibBuffer scaled = StretchToSize(picture, m_outInfo.width, m_outInfo.height);
  if (scaled.empty()) return false;
  DrawBar(scaled, DibHeader(picture).width);
  return EncodeImageBytes(scaled.data(), m_options.format, out);
}

bool ExportJob::EncodeTurned(const uint8_t* picture, int angle, std::vector<uint8_t>& out) const {
  const BitmapInfoHeader& h = DibHeader(picture);
  if (h.bitCount != 24 || h.width <= 0 || h.height <= 0) return false;
  // The source's own header over the turned rows, on a black canvas of the
  // picture's size: corners that leave the frame are cut off. Its image size
  // is 0, as in every BMP written here.
  DibBuffer turned(40 + Stride24(uint64_t(h.width)) * size_t(h.height));
  std::memcpy(turned.data(), picture, 40);
  reinterpret_cast<BitmapInfoHeader*>(turned.data())->sizeImage = 0;
  DrawRotatedRows24(picture + DibBitsOffset(picture), h.width, h.height, 360.0 - double(angle),
                    true, turned.data() + 40);
  DrawBar(turned, h.width);
  return EncodeImageBytes(turned.data(), m_options.format, out);
}

int ExportJob::ExportScaled(const std::string& name, const uint8_t* picture) {
  std::vector<uint8_t> bytes;
  if (!EncodeScaled(picture, bytes)) return kWriteFailed;
  return WriteBytesFile(WithOutputExtension(name, m_options.format), bytes);
}

int ExportJob::ExportTurned(const std::string& name, const uint8_t* picture, int angle) {
  std::vector<uint8_t> bytes;
  if (!EncodeTurned(picture, angle, bytes)) return kWriteFailed;
  return WriteBytesFile(WithOutputExtension(name, m_options.format), bytes);
}

ExportJob::Result ExportJob::Process(Work& work) const {
  Result r;
  r.chunk = work.chunk;
  try {
    DibBuffer picture;
    bool noTempFile = false;
    if (!Decode(work.payload, picture, noTempFile)) {
      r.outcome = noTempFile ? Outcome::NoTempFile : Outcome::Undecodable;
      return r;
    }
    // Neither the stored file nor a copy of a picture already at the output
    // size is held while the picture is encoded.
    std::vector<uint8_t>().swap(work.payload);
    const int storedWidth = DibHeader(picture.data()).width;
    const bool inPlace =
        !m_options.rotate && ToSizeInPlace(picture, int(m_outInfo.width), int(m_outInfo.height));
    if (inPlace) DrawBar(picture, storedWidth);
    const bool ok = m_options.rotate ? EncodeTurned(picture.data(), work.chunk.angle, r.bytes)
                    : inPlace        ? EncodeImageBytes(picture.data(), m_options.format, r.bytes)
                                     : EncodeScaled(picture.data(), r.bytes);
    r.outcome = ok ? Outcome::Encoded : Outcome::EncodeFailed;
  } catch (const std::bad_alloc&) {
    std::vector<uint8_t>().swap(r.bytes);
    r.outcome = Outcome::NoMemory;
  }
  return r;
}

void ExportJob::Fill() {
  while (!m_bImagesEnded && m_pending.size() < size_t(std::max(1, m_nThreads))) {
    Work work;
    const bool announced = m_reader.NextImage(work.chunk);
    bool noMemory = false;
    bool read = false;
    if (announced) {
      try {
        read = m_reader.ReadPayload(work.chunk.length, work.payload);
      } catch (const std::bad_alloc&) {
        // A stored image too large for memory costs itself only.
        std::vector<uint8_t>().swap(work.payload);
        noMemory = read = m_reader.SkipPayload(work.chunk.length);
      }
    }
    if (!read) {
      // The file ends inside a chunk: it was cut short (before or during the
      // export), which is no normal end.
      const bool cut = announced || m_reader.EndedInsideChunk();
      if (cut) m_losses.Add(ImageLoss::CutShort);
      // Declared images after it are missing.
      m_losses.Add(ImageLoss::Missing, MissingImages(m_srcInfo.imageCount, m_nMet + (cut ? 1 : 0)));
      m_bImagesEnded = true;
      break;
    }
    ++m_nMet;
    std::future<Result> f;
    if (noMemory) {
      Result r;
      r.chunk = work.chunk;
      r.outcome = Outcome::NoMemory;
      std::promise<Result> ready;
      ready.set_value(std::move(r));
      m_pending.push_back(ready.get_future());
      continue;
    }
    auto task = [this, w = std::move(work)]() mutable { return Process(w); };
    if (m_nThreads > 1) {
      try {
        f = std::async(std::launch::async, std::move(task));
      } catch (const std::system_error&) {
        // no thread to be had: the step does the work itself
      }
    }
    if (!f.valid()) f = std::async(std::launch::deferred, std::move(task));
    m_pending.push_back(std::move(f));
  }
}

bool ExportJob::Step() {
  if (!m_bStarted || m_bFinished || m_bCancelled) return false;
  Fill();
  if (m_pending.empty()) {
    Close();
    m_bFinished = true;
    return false;
  }
  Result r = m_pending.front().get();
  m_pending.pop_front();
  Fill();  // the next images go on while this one is written and between steps
  switch (r.outcome) {
    case Outcome::NoTempFile:
      m_losses.Add(ImageLoss::TempFile);
      break;
    case Outcome::Undecodable:
      m_losses.Add(ImageLoss::Undecodable);
      break;
    case Outcome::EncodeFailed:
      m_losses.Add(ImageLoss::NotWritten);
      break;
    case Outcome::NoMemory:
      m_losses.Add(ImageLoss::NoMemory);
      break;
    case Outcome::Encoded: {
      // Two images of one serial, tilt and angle share a file name: the
      // second never replaces the first this run wrote.
      const std::string path = OutputPath(r.chunk.serial, r.chunk.tilt, r.chunk.angle);
      if (!m_written.insert(path).second) {
        m_losses.Add(ImageLoss::SameName);
        break;
      }
      const int rc = WriteBytesFile(path, r.bytes);
      if (rc == kWriteOk)
        ++m_nWritten;
      else if (rc == kWriteCannotCreate)
        m_losses.Add(ImageLoss::NotCreated);
      else
        m_losses.Add(ImageLoss::NotWritten);
      break;
    }
  }
  ++m_nDone;
  return true;
}
