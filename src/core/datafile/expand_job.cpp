#include "core/datafile/expand_job.h"

#include "core/datafile/image_temp_file.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "core/imaging/codecs.h"
#include "core/imaging/dib.h"
#include "core/imaging/frame_store.h"
#include "core/imaging/frame_surface.h"
#include "core/imaging/image_size.h"
#include "core/imaging/packed_dib.h"
#include "core/imaging/stored_image.h"
#include "core/platform/mem_block.h"
#include "core/platform/text_encoding.h"

const char* ImageExtension(unsigned format) {
  switch (format) {
    case 0:
      return ".bmp";
    case 1:
      return ".jpg";
    case 2:
      return ".png";
    default:
      return "";
  }
}

ExpandJob::ExpandJob(std::string dataPath, uint64_t startOffset, FrameStore& store,
                     ViewerInfo& info)
    : m_info(NewDataInfo()),
      m_strDataPath(std::move(dataPath)),
      m_nStartOffset(startOffset),
      m_store(store),
      m_viewerInfo(info) {}

ExpandJob::~ExpandJob() {
  Close();
}

void ExpandJob::Close() {
  StopPool();  // the images made ahead are dropped
  m_reader.Close();
  DibBuffer().swap(m_current.dib);
  std::vector<uint8_t>().swap(m_band);
}

bool ExpandJob::Start() {
  Close();  // images made ahead in an earlier run are dropped
  m_bStarted = false;
  m_bFinished = false;
  m_bCancelled = false;
  m_nDone = m_nPlaced = m_nUndecodable = m_nWrongSize = m_nSurplus = 0;
  m_nStoreWriteFailed = m_nNotWritten = m_nNoMemory = 0;
  m_nLastFrameSize = 0;
  m_nDeclaredCount = 0;
  m_strWorkDir = m_viewerInfo.workDir;
  m_viewerInfo.frames.clear();
  m_bStartFailed = false;
  m_bPoolChosen = false;
  // Without a work directory the temporary files would land at the root.
  if (m_strWorkDir.empty() ||
      m_reader.OpenForImages(m_strDataPath, m_nStartOffset) != LumReader::Status::Ok) {
    m_bStartFailed = true;
    Close();
    return false;
  }
  m_info = m_reader.Info();  // width and height defaults already applied
  m_nDeclaredCount = m_info.imageCount;
  m_viewerInfo.frames.reserve(m_info.imageCount);

  m_viewerInfo.tiltMask = m_info.tiltMask;
  m_viewerInfo.width = m_info.width;
  m_viewerInfo.height = m_info.height;
  m_viewerInfo.captureTime = m_info.captureTime;
  m_viewerInfo.magnification =
      Cp932ToUtf8(FieldText(m_info.magnification, sizeof m_info.magnification));
  m_viewerInfo.comment = Cp932ToUtf8(FieldText(m_info.comment, sizeof m_info.comment));
  m_viewerInfo.format = m_info.format;
  m_bStarted = true;
  return true;
}

void ExpandJob::Cancel() {
  m_bCancelled = true;
  Close();
}

std::string ExpandJob::ProgressText() const {
  char text[32];
  std::snprintf(text, sizeof text, "%3u / %3u", m_nDone, m_nDeclaredCount);
  return text;
}

bool ExpandJob::IsInMemory() const {
  return m_store.IsInMemory();
}

ImageFit JudgeImage(const uint8_t* dib, const DataInfo& info, uint32_t placedSoFar) {
  const BitmapInfoHeader& h = DibHeader(dib);
  if (h.width != info.width || h.height != info.height) return ImageFit::WrongSize;
  if (placedSoFar >= info.imageCount) return ImageFit::Surplus;
  return ImageFit::Fits;
}

ImageSurvey SurveyImages(const std::string& path, uint64_t startOffset) {
  ImageSurvey survey;
  LumReader reader;
  survey.status = reader.OpenForImages(path, startOffset);
  if (survey.status != LumReader::Status::Ok) return survey;
  const DataInfo& info = reader.Info();
  survey.declared = info.imageCount;
  ChunkHeader chunk;
  DibBuffer dib;
  while (reader.NextImage(chunk)) {
    ++survey.present;
    const PayloadResult result = DecodePayload(reader, chunk.length, info.format, dib, &info);
    ImageOutcome outcome = ImageOutcome::Readable;
    if (result == PayloadResult::WrongSize) {
      outcome = ImageOutcome::WrongSize;
    } else if (result != PayloadResult::Decoded) {
      outcome = ImageOutcome::Undecodable;
    } else {
      switch (JudgeImage(dib.data(), info, survey.readable)) {
        case ImageFit::Fits:
          break;
        case ImageFit::WrongSize:
          outcome = ImageOutcome::WrongSize;
          break;
        case ImageFit::Surplus:
          outcome = ImageOutcome::Surplus;
          break;
      }
    }
    survey.outcomes.push_back(outcome);
    switch (outcome) {
      case ImageOutcome::Readable:
        ++survey.readable;
        break;
      case ImageOutcome::Undecodable:
        ++survey.undecodable;
        break;
      case ImageOutcome::WrongSize:
        ++survey.wrongSize;
        break;
      case ImageOutcome::Surplus:
        ++survey.surplus;
        break;
    }
  }
  if (survey.present < survey.declared) survey.missing = survey.declared - survey.present;
  return survey;
}

void TurnFrameUpright(const uint8_t* dib, int w, int h, int angle, uint8_t* out, int threads) {
  std::memcpy(out, dib, 40);
  DrawRotatedRows24(dib + 40, w, h, 360.0 - double(angle), true, out + 40, threads);
}

bool TurnFrameUprightInBands(const uint8_t* dib, int w, int h, int angle,
                             std::vector<uint8_t>& band, const BandSink& sink) {
  // Rows a band holds: about 300 KB at 1600 pixels, well inside a core's cache.
  constexpr int kBandRows = 64;
  band.resize(size_t(kBandRows) * Stride24(uint64_t(std::max(w, 0))));
  if (!sink(dib, 0, 40)) return false;
  return DrawRotatedRows24InBands(dib + 40, w, h, 360.0 - double(angle), true, kBandRows,
                                  band.data(),
                                  [&](const uint8_t* bytes, size_t offset, size_t len) {
                                    return sink(bytes, 40 + offset, len);
                                  });
}

bool ExpandJob::WriteFrameAt(uint64_t pos, int angle, const DibBuffer& dib,
                             std::vector<uint8_t>& band) const {
  const BitmapInfoHeader& h = DibHeader(dib.data());
  if (m_info.upright != 0)
    return m_store.WriteAt(
        pos, dib.data(), static_cast<uint32_t>(FrameBytes(uint64_t(h.width), uint64_t(h.height))));
  // Turned band by band, each band written while it is still in the cache.
  return TurnFrameUprightInBands(dib.data(), h.width, h.height, angle, band,
                                 [&](const uint8_t* bytes, size_t offset, size_t len) {
                                   return m_store.WriteAt(pos + offset, bytes,
                                                          static_cast<uint32_t>(len));
                                 });
}

void ExpandJob::ReadAndDecode(Ahead& ahead) {
  ahead.present = m_reader.NextImage(ahead.chunk);
  ahead.noDecoder = ahead.notWritten = ahead.decoded = ahead.noMemory = ahead.wrongSize = false;
  if (!ahead.present) return;
  const ChunkHeader& chunk = ahead.chunk;
  const char* ext = ImageExtension(m_info.format);
  if (*ext == '\0') {
    // No decoder for this format: the image is skipped whole.
    m_reader.SkipPayload(chunk.length);
    ahead.noDecoder = true;
    return;
  }
  const std::string tempPath =
      m_strWorkDir + "/" + TempImageName(int(chunk.serial), chunk.tilt, chunk.angle, ext);
  bool sourceShort = false;
  if (!WritePayloadFile(m_reader, tempPath, chunk.length, &sourceShort)) {
    // The data ending inside an image ends the images (counted as missing).
    ahead.present = !sourceShort;
    ahead.notWritten = !sourceShort;
    return;
  }
  // A picture whose own header declares another size than the data's is
  // refused before any pixel is decoded (a BMP's rows may run either way).
  if (DeclaresOtherSize(tempPath, m_info.format, m_info.width, m_info.height)) {
    ahead.wrongSize = true;
    ::unlink(tempPath.c_str());
    return;
  }
  try {
    ahead.decoded = DecodeImageFile(tempPath, m_info.format, ahead.dib);
  } catch (const std::bad_alloc&) {
    DibBuffer().swap(ahead.dib);
    ahead.noMemory = true;
  }
  ::unlink(tempPath.c_str());
}

int ExpansionThreads() {
  int cores = int(std::max(1u, std::thread::hardware_concurrency()));
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) cores = std::min(cores, CPU_COUNT(&set));
  return std::max(cores, 1);
}

uint32_t ExpansionFramesHeld(int threads) {
  // The pool's pictures with no limit from memory.
  return threads > 1 ? ExpansionPoolSize(threads, 1, UINT64_MAX).imagesAhead : 2;
}

PoolSize ExpansionPoolSize(int threads, uint64_t frameBytes, uint64_t memoryLeft) {
  const uint64_t fit = frameBytes > 0 ? memoryLeft / 4 / frameBytes : UINT64_MAX;
  PoolSize size;
  size.threads = int(std::clamp<uint64_t>(fit, 1, uint64_t(std::max(threads, 1))));
  size.imagesAhead =
      uint32_t(std::clamp<uint64_t>(fit, uint64_t(size.threads), 2 * uint64_t(size.threads)));
  return size;
}

bool ExpandJob::Step() {
  if (!m_bStarted || m_bFinished || m_bCancelled) return false;
  if (!m_bPool && !m_bPoolChosen) {
    m_bPoolChosen = true;
    // The pictures ahead live beside the store: in memory what the store
    // does not take, with the work file the memory as it is.
    const uint64_t available = AvailableMemory();
    const uint64_t store = m_store.IsInMemory() ? m_store.Capacity() : 0;
    const PoolSize size =
        ExpansionPoolSize(m_nTurnThreads > 0 ? m_nTurnThreads : ExpansionThreads(),
                          FrameBytes(uint64_t(m_info.width), uint64_t(m_info.height)),
                          available > store ? available - store : 0);
    if (size.threads > 1) StartPool(size.threads, size.imagesAhead);
  }
  if (m_bPool) {
    PoolImage& image = NextPoolImage();
    if (!image.present) {
      Close();
      m_bFinished = true;
      return false;
    }
    Handle(image, &image);
    std::lock_guard<std::mutex> lock(m_mutex);
    image.state = PoolImage::State::Free;
    ++m_nConsumed;
    m_cv.notify_all();
    return true;
  }
  ReadAndDecode(m_current);
  if (!m_current.present) {
    Close();
    m_bFinished = true;
    return false;
  }
  Handle(m_current, nullptr);
  return true;
}

void ExpandJob::Handle(Ahead& image, const PoolImage* made) {
  const ChunkHeader& chunk = image.chunk;
  if (image.noDecoder) ++m_nUndecodable;
  if (image.notWritten) ++m_nNotWritten;
  if (image.noMemory) ++m_nNoMemory;
  if (image.wrongSize) ++m_nWrongSize;
  if (!image.noDecoder && !image.notWritten && !image.noMemory && !image.wrongSize &&
      !image.decoded)
    ++m_nUndecodable;

  bool placed = false;
  if (image.decoded) {
    try {
      placed = Place(chunk, image.dib, made);
    } catch (const std::bad_alloc&) {
      std::vector<uint8_t>().swap(m_band);
      ++m_nNoMemory;
    }
  }
  if (placed) {
    const BitmapInfoHeader& h = DibHeader(image.dib.data());
    m_nLastFrameSize = static_cast<uint32_t>(FrameBytes(uint64_t(h.width), uint64_t(h.height)));
    ++m_nPlaced;
    FrameEntry entry;
    entry.serial = int32_t(chunk.serial);
    entry.width = h.width;
    entry.height = h.height;
    entry.fileName =
        m_strWorkDir + "/" + TempImageName(int(chunk.serial), chunk.tilt, chunk.angle, ".bmp");
    entry.tilt = chunk.tilt;
    entry.angle = chunk.angle;
    m_viewerInfo.frames.push_back(std::move(entry));
  }
  ++m_nDone;
}

bool ExpandJob::Place(const ChunkHeader& chunk, DibBuffer& dib, const PoolImage* made) {
  const BitmapInfoHeader& h = DibHeader(dib.data());
  const int w = h.width;
  const int ht = h.height;
  const uint64_t frameSize = FrameBytes(uint64_t(w), uint64_t(ht));
  // Every frame has the header's size, so frame i lies at i x frame size;
  // and only imageCount frames are laid out in the store.
  const ImageFit fit = JudgeImage(dib.data(), m_info, m_nPlaced);
  if (fit == ImageFit::WrongSize || frameSize > UINT32_MAX) {
    ++m_nWrongSize;
    return false;
  }
  if (fit == ImageFit::Surplus || !m_store.HasRoomFor(static_cast<uint32_t>(frameSize))) {
    ++m_nSurplus;
    return false;
  }
  // A pool image written where this frame belongs is placed as it lies; its
  // write was the one attempt the frame gets, as on one thread.
  if (made && made->written && made->writtenAt == m_store.Used()) {
    if (made->writeOk && m_store.AppendWritten(static_cast<uint32_t>(frameSize))) return true;
    ++m_nStoreWriteFailed;
    return false;
  }
  // The frame goes where the next one belongs (a pool image whose place was
  // not known when it was made, or any image on one thread).
  const bool placed = WriteFrameAt(m_store.Used(), chunk.angle, dib, m_band) &&
                      m_store.AppendWritten(static_cast<uint32_t>(frameSize));
  if (!placed) ++m_nStoreWriteFailed;  // there was room: the write itself failed
  return placed;
}

// The pool. Images are handed out in file order under the lock (a chunk
// header read and the payload passed: the only part done one image at a
// time); each thread then copies its payload to its temporary file, decodes
// it, turns it and writes the frame to the slot it will have when every
// fitting image before it is placed. The step accepts a frame written at the
// running position and writes any other itself (after a failed write or a
// frame that did not fit, the slots ahead were counted wrong), so the store
// ends as on one thread. Bytes past the placed frames may hold frames made
// ahead. At most twice as many images as threads are ahead of the step.

void ExpandJob::StartPool(int threads, uint32_t imagesAhead) {
  m_ring.clear();
  for (uint32_t i = 0; i < imagesAhead; ++i) m_ring.push_back(std::make_unique<PoolImage>());
  m_bPoolStop = m_bPoolEnded = false;
  m_nTaken = m_nConsumed = m_nResolved = m_nFitting = 0;
  m_nFrameBytes = FrameBytes(uint64_t(m_info.width), uint64_t(m_info.height));
  m_bPool = true;
  for (int i = 1; i < threads; ++i) {
    try {
      m_workers.emplace_back([this] { PoolLoop(); });
    } catch (const std::system_error&) {
      break;  // fewer threads: the steps make what the pool does not
    }
  }
}

void ExpandJob::StopPool() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bPoolStop = true;
  }
  m_cv.notify_all();
  for (std::thread& t : m_workers) t.join();  // each ends the image it makes
  m_workers.clear();
  m_ring.clear();
  m_bPool = false;
}

void ExpandJob::PoolLoop() {
  std::unique_lock<std::mutex> lock(m_mutex);
  while (!m_bPoolStop) {
    if (PoolImage* image = TakeImage(lock))
      MakeImage(*image, lock);
    else if (!m_bPoolStop)
      m_cv.wait(lock);
  }
}

ExpandJob::PoolImage* ExpandJob::TakeImage(std::unique_lock<std::mutex>& lock) {
  if (m_bPoolStop || m_bPoolEnded || m_nTaken - m_nConsumed >= m_ring.size()) return nullptr;
  PoolImage& image = *m_ring[m_nTaken % m_ring.size()];
  image.seq = m_nTaken++;
  image.state = PoolImage::State::Taken;
  image.noDecoder = image.notWritten = image.decoded = image.noMemory = image.wrongSize = false;
  image.resolved = image.fits = image.written = image.writeOk = false;
  image.tempBusy = false;
  image.present = m_reader.NextImage(image.chunk);
  if (!image.present) {
    m_bPoolEnded = true;
    return &image;
  }
  if (*ImageExtension(m_info.format) == '\0') {
    // No decoder for this format: the image is skipped whole.
    m_reader.SkipPayload(image.chunk.length);
    image.noDecoder = true;
    return &image;
  }
  // Two images of one name (the same serial, tilt and angle) would share a
  // temporary file: the later one waits until the earlier has removed it.
  auto sameName = [&] {
    for (const auto& other : m_ring)
      if (other.get() != &image && other->tempBusy && other->chunk.serial == image.chunk.serial &&
          other->chunk.tilt == image.chunk.tilt && other->chunk.angle == image.chunk.angle)
        return true;
    return false;
  };
  image.offset = m_reader.Position();
  m_reader.SkipPayload(image.chunk.length);  // NextImage saw it inside the file
  m_cv.wait(lock, [&] { return m_bPoolStop || !sameName(); });
  if (m_bPoolStop) return nullptr;  // the pool ends: nothing more is made
  image.tempBusy = true;
  return &image;
}

void ExpandJob::ResolveInOrder() {
  while (m_nResolved < m_nTaken) {
    PoolImage& image = *m_ring[m_nResolved % m_ring.size()];
    if (image.seq != m_nResolved || !image.resolved) break;
    image.slot = m_nFitting;
    if (image.fits) ++m_nFitting;
    ++m_nResolved;
  }
}

void ExpandJob::MakeImage(PoolImage& image, std::unique_lock<std::mutex>& lock) {
  if (image.present && !image.noDecoder) {
    lock.unlock();
    const ChunkHeader& chunk = image.chunk;
    const std::string tempPath =
        m_strWorkDir + "/" +
        TempImageName(int(chunk.serial), chunk.tilt, chunk.angle, ImageExtension(m_info.format));
    bool sourceShort = false;
    if (!WritePayloadFileAt(m_reader, image.offset, tempPath, chunk.length, &sourceShort)) {
      // The data ending inside an image ends the images (counted as missing).
      image.present = !sourceShort;
      image.notWritten = !sourceShort;
    } else if (DeclaresOtherSize(tempPath, m_info.format, m_info.width, m_info.height)) {
      image.wrongSize = true;
      ::unlink(tempPath.c_str());
    } else {
      try {
        image.decoded = DecodeImageFile(tempPath, m_info.format, image.dib);
      } catch (const std::bad_alloc&) {
        DibBuffer().swap(image.dib);
        image.noMemory = true;
      }
      ::unlink(tempPath.c_str());
    }
    if (image.decoded) {
      const BitmapInfoHeader& h = DibHeader(image.dib.data());
      image.fits =
          h.width == m_info.width && h.height == m_info.height && m_nFrameBytes <= UINT32_MAX;
    }
    lock.lock();
    image.tempBusy = false;
    if (!image.present) m_bPoolEnded = true;  // nothing after a cut is handed out
  }
  image.resolved = true;
  ResolveInOrder();
  m_cv.notify_all();
  // Every image before this one decoded: its slot is known, and its frame
  // is written there. Otherwise the step writes it when it places it.
  if (image.fits && m_nResolved > image.seq && image.slot < m_info.imageCount) {
    image.writtenAt = image.slot * m_nFrameBytes;
    lock.unlock();
    try {
      image.writeOk = WriteFrameAt(image.writtenAt, image.chunk.angle, image.dib, image.band);
      image.written = true;
    } catch (const std::bad_alloc&) {
      std::vector<uint8_t>().swap(image.band);  // the step tries again, as on one thread
    }
    lock.lock();
  }
  image.state = PoolImage::State::Ready;
  m_cv.notify_all();
}

ExpandJob::PoolImage& ExpandJob::NextPoolImage() {
  std::unique_lock<std::mutex> lock(m_mutex);
  while (true) {
    PoolImage& next = *m_ring[m_nConsumed % m_ring.size()];
    if (next.seq == m_nConsumed && next.state == PoolImage::State::Ready) return next;
    if (PoolImage* image = TakeImage(lock))
      MakeImage(*image, lock);
    else
      m_cv.wait(lock);
  }
}
