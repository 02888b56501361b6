#include "datafile/expand_job.h"

#include "datafile/image_temp_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>
#include <utility>

#include "imaging/codecs.h"
#include "imaging/dib.h"
#include "imaging/frame_store.h"
#include "imaging/frame_surface.h"
#include "imaging/image_size.h"
#include "imaging/packed_dib.h"
#include "imaging/stored_image.h"
#include "platform/text_encoding.h"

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
  m_ahead.Stop();  // the image read ahead is dropped
  m_bAhead = false;
  m_reader.Close();
  DibBuffer().swap(m_current.dib);
  DibBuffer().swap(m_next.dib);
  std::vector<uint8_t>().swap(m_turned);
}

bool ExpandJob::Start() {
  Close();  // a read ahead of an earlier run is dropped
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
    if (result == PayloadResult::WrongSize) {
      ++survey.wrongSize;
      continue;
    }
    if (result != PayloadResult::Decoded) {
      ++survey.undecodable;
      continue;
    }
    switch (JudgeImage(dib.data(), info, survey.readable)) {
      case ImageFit::Fits:
        ++survey.readable;
        break;
      case ImageFit::WrongSize:
        ++survey.wrongSize;
        break;
      case ImageFit::Surplus:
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

void ExpandJob::TurnUpright(const uint8_t* dib, int w, int h, int angle, uint8_t* out) const {
  // With the pipeline the second core is decoding: the turn has one thread.
  TurnFrameUpright(dib, w, h, angle, out, 1);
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

bool ExpandJob::Step() {
  if (!m_bStarted || m_bFinished || m_bCancelled) return false;
  // With a second core the next image is read and decoded on a second thread
  // while this one is turned and placed; both threads do the one-thread
  // path's work in its order, so the frames are the same.
  const bool pipelined = m_nTurnThreads == 0 ? m_bSecondCore : m_nTurnThreads > 1;
  if (m_bAhead) {
    m_bAhead = false;
    m_ahead.Wait();
    std::swap(m_current, m_next);
  } else {
    ReadAndDecode(m_current);
  }
  if (!m_current.present) {
    Close();
    m_bFinished = true;
    return false;
  }
  // Without a thread to be had the next image is read when its step comes.
  if (pipelined) m_bAhead = m_ahead.Post([this] { ReadAndDecode(m_next); });

  const ChunkHeader& chunk = m_current.chunk;
  if (m_current.noDecoder) ++m_nUndecodable;
  if (m_current.notWritten) ++m_nNotWritten;
  if (m_current.noMemory) ++m_nNoMemory;
  if (m_current.wrongSize) ++m_nWrongSize;
  if (!m_current.noDecoder && !m_current.notWritten && !m_current.noMemory &&
      !m_current.wrongSize && !m_current.decoded)
    ++m_nUndecodable;

  bool placed = false;
  if (m_current.decoded) {
    try {
      placed = Place(chunk, m_current.dib);
    } catch (const std::bad_alloc&) {
      std::vector<uint8_t>().swap(m_turned);
      ++m_nNoMemory;
    }
  }
  if (placed) {
    const BitmapInfoHeader& h = DibHeader(m_current.dib.data());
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
  return true;
}

bool ExpandJob::Place(const ChunkHeader& chunk, DibBuffer& dib) {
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
  // The turned picture goes to the store in one write from a buffer kept
  // from image to image: the store's fresh pages are filled by that copy.
  const uint8_t* bytes = dib.data();
  if (m_info.upright == 0) {
    m_turned.resize(frameSize);
    TurnUpright(dib.data(), w, ht, chunk.angle, m_turned.data());
    bytes = m_turned.data();
  }
  const bool placed = m_store.AppendFrameBytes(bytes, static_cast<uint32_t>(frameSize));
  if (!placed) ++m_nStoreWriteFailed;  // there was room: the write itself failed
  return placed;
}
