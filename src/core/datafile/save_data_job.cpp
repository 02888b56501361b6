#include "core/datafile/save_data_job.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "core/datafile/expand_job.h"
#include "core/datafile/export_presets.h"
#include "core/datafile/image_temp_file.h"
#include "core/datafile/turnsight_doc.h"
#include "core/imaging/image_writer.h"

namespace {

// True when both paths name one existing file (links and other spellings
// included).
bool SameFile(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  struct stat sa {
  }, sb{};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// path with its ".bmp" changed to the extension of format (kept for BMP).
std::string WithFormatExtension(const std::string& bmpPath, int format) {
  const char* ext = ImageExtension(unsigned(format));
  if (format == 0 || *ext == '\0' || bmpPath.size() < 4) return bmpPath;
  return bmpPath.substr(0, bmpPath.size() - 4) + ext;
}

}  // namespace

DataInfo DeriveOutputInfo(const DataInfo& src, const SaveDataOptions& options) {
  DataInfo out = src;
  if (options.sizeChoice == kSizeTyped) {
    out.width = static_cast<uint16_t>(options.resizeX);
    out.height = static_cast<uint16_t>(options.resizeY);
  } else if (options.sizeChoice > kSizeTyped && options.sizeChoice < kOutputSizeCount) {
    out.width = static_cast<uint16_t>(kOutputSizes[options.sizeChoice].width);
    out.height = static_cast<uint16_t>(kOutputSizes[options.sizeChoice].height);
  }
  if (options.format >= 0 && options.format <= 2)
    out.format = static_cast<uint16_t>(options.format);
  return out;
}

SaveDataOptions ConversionPresets(const std::string& source) {
  // The same header reading as the batch export's presets.
  const ExportPresets header = ReadExportPresets(source);
  SaveDataOptions presets{kFormatBmp, kSizeNoResize, 640, 480};
  if (!header.fromHeader) return presets;
  presets.format =
      header.format >= kFormatBmp && header.format <= kFormatPng ? header.format : kFormatBmp;
  presets.resizeX = header.width;
  presets.resizeY = header.height;
  return presets;
}

SaveDataJob::SaveDataJob(CTurnsightDoc& doc, std::string dest, const SaveDataOptions& options)
    : m_pDoc(&doc),
      m_strDest(std::move(dest)),
      m_strWorkDir(doc.WorkDir()),
      m_nFormat(options.format),
      m_nSizeChoice(options.sizeChoice),
      m_nResizeX(options.resizeX),
      m_nResizeY(options.resizeY),
      m_nThreads(std::thread::hardware_concurrency() >= 2 ? 2 : 1) {}

SaveDataJob::SaveDataJob(std::string source, std::string dest, std::string workDir,
                         const SaveDataOptions& options)
    : m_strSource(std::move(source)),
      m_strDest(std::move(dest)),
      m_strWorkDir(std::move(workDir)),
      m_nFormat(options.format),
      m_nSizeChoice(options.sizeChoice),
      m_nResizeX(options.resizeX),
      m_nResizeY(options.resizeY),
      m_nThreads(std::thread::hardware_concurrency() >= 2 ? 2 : 1) {}

SaveDataJob::~SaveDataJob() {
  Close();
}

void SaveDataJob::Close() {
  m_worker.Stop();
  if (!m_next.tempPath.empty() && m_next.result == Pending::Result::Copied)
    ::unlink(m_next.tempPath.c_str());
  m_next = Pending();
  m_reader.Close();
  CloseOutput();
  DibBuffer().swap(m_frame);
}

void SaveDataJob::FailOutput(int error) {
  m_bOutputFailed = true;
  if (m_nOutputError == 0) m_nOutputError = error;
  m_pOut = nullptr;
  m_out.Abandon();
}

void SaveDataJob::CloseOutput() {
  if (!m_out.IsOpen()) return;
  if (!m_pOut) {
    m_out.Abandon();  // never made whole
    return;
  }
  // The header says how many image chunks the file holds and at which tilts,
  // also after a cancel or a lost image, so the file never declares more
  // than it holds.
  const uint32_t written = Written();
  m_outInfo.imageCount = static_cast<uint16_t>(written > 0xFFFF ? 0xFFFF : written);
  m_outInfo.tiltMask &= m_nTiltsWritten;
  if (std::fflush(m_pOut) != 0 || fseeko(m_pOut, off_t(sizeof(ChunkHeader)), SEEK_SET) != 0 ||
      std::fwrite(&m_outInfo, sizeof m_outInfo, 1, m_pOut) != 1) {
    FailOutput(errno);
    return;
  }
  m_pOut = nullptr;
  if (!m_out.Commit()) FailOutput(m_out.Error());
}

SaveDataJob::StartFailure SaveDataJob::CheckDestination() const {
  if (SameFile(m_strDest, m_pDoc ? m_pDoc->WorkFilePath() : m_strWorkFile))
    return StartFailure::DestIsWorkFile;
  if (!IsConversion()) return StartFailure::None;
  if (SameFile(m_strDest, m_strSource)) return StartFailure::DestIsSource;
  if (SameFile(m_strDest, m_strOpenData)) return StartFailure::DestIsOpenData;
  return StartFailure::None;
}

bool SaveDataJob::Start() {
  Close();
  m_bStarted = m_bFinished = m_bCancelled = m_bSourceEnded = false;
  m_nDone = m_nTotal = m_nCountShown = 0;
  m_nNextIndex = 1;
  m_losses.Clear();
  m_bOutputFailed = false;
  m_nOutputError = 0;
  m_nTiltsWritten = 0;
  // Nothing is created for a destination that is refused or a source that
  // cannot be read, so an existing file there is never emptied for nothing.
  m_failure = CheckDestination();
  if (m_failure != StartFailure::None) return false;

  if (IsConversion()) {
    if (!StartConversion()) {
      m_failure = StartFailure::SourceUnreadable;
      Close();
      return false;
    }
  } else {
    m_srcInfo = m_pDoc->Info();
    m_srcInfo.upright = 1;  // the store's frames were turned at expansion
    m_nTotal = static_cast<uint32_t>(m_pDoc->GetViewerInfo().frames.size());
    m_nCountShown = m_pDoc->FrameCount();
  }
  m_outInfo = DeriveOutputInfo(m_srcInfo, {m_nFormat, m_nSizeChoice, m_nResizeX, m_nResizeY});
  if (!CreateOutput()) {
    m_failure = StartFailure::DestNotCreated;
    // Only the private file was written: the destination is left as it was.
    m_pOut = nullptr;
    m_out.Abandon();
    Close();
    return false;
  }
  m_bStarted = true;
  return true;
}

bool SaveDataJob::StartConversion() {
  if (m_reader.Open(m_strSource, 0) != LumReader::Status::Ok) return false;
  if (m_reader.ReadSection() != LumReader::Status::Ok) return false;
  // The reader has given a width or height of 0 its default and cleared
  // upright with it.
  m_srcInfo = m_reader.Info();
  m_nTotal = m_nCountShown = m_srcInfo.imageCount;
  return true;
}

bool SaveDataJob::CreateOutput() {
  // The file is written under a private name beside the destination and put
  // in place when the job ends, so a destination that cannot be written is
  // never emptied.
  if (!m_out.Open(m_strDest)) {
    m_nOutputError = m_out.Error();
    return false;
  }
  m_pOut = m_out.Stream();
  if (!m_pOut) return false;
  const ChunkHeader info = MakeChunkHeader(kChunkInfo, 0, 0, 0, sizeof(DataInfo));
  const ChunkHeader section = MakeChunkHeader(kChunkSection, 0, 0, 0, 0);
  m_nOutEnd = sizeof info + sizeof m_outInfo + sizeof section;
  if (std::fwrite(&info, sizeof info, 1, m_pOut) == 1 &&
      std::fwrite(&m_outInfo, sizeof m_outInfo, 1, m_pOut) == 1 &&
      std::fwrite(&section, sizeof section, 1, m_pOut) == 1 && std::fflush(m_pOut) == 0)
    return true;
  m_nOutputError = errno;
  return false;
}

void SaveDataJob::Cancel() {
  m_bCancelled = true;
  Close();
}

void SaveDataJob::Abandon() {
  m_bCancelled = true;
  m_pOut = nullptr;
  m_out.Abandon();
  Close();
}

void SaveDataJob::Finish() {
  Close();
  m_bFinished = true;
}

bool SaveDataJob::Step() {
  if (!m_bStarted || m_bFinished || m_bCancelled) return false;
  return IsConversion() ? ConversionStep() : SaveStep();
}

std::string SaveDataJob::ProgressText() const {
  char text[32];
  std::snprintf(text, sizeof text, "%3u / %3u", m_nDone, m_nCountShown);
  return text;
}

bool SaveDataJob::HasFailures() const {
  return m_failure != StartFailure::None || m_bOutputFailed || m_losses.Total() > 0;
}

bool SaveDataJob::ReadChunkHeader(Pending& p) {
  p = Pending();
  ChunkHeader chunk;
  if (m_bSourceEnded) return false;
  if (!m_reader.NextImage(chunk)) {
    m_bSourceEnded = true;  // nothing after that point is read
    if (m_reader.EndedInsideChunk()) {
      // The file ends inside an image: it is lost, and that is no normal end.
      m_losses.Add(ImageLoss::CutShort);
      ++m_nDone;
    }
    return false;
  }
  p.valid = true;
  p.tilt = chunk.tilt;
  p.angle = chunk.angle;
  p.length = chunk.length;
  p.bmpPath =
      m_strWorkDir + "/" + TempImageName(int(chunk.serial), chunk.tilt, chunk.angle, ".bmp");
  const char* ext = ImageExtension(m_srcInfo.format);
  if (*ext == '\0') {
    // No decoder for this format: the payload is skipped, the next chunk read.
    m_reader.SkipPayload(chunk.length);
    p.result = Pending::Result::Undecodable;
  } else {
    p.tempPath =
        m_strWorkDir + "/" + TempImageName(int(chunk.serial), chunk.tilt, chunk.angle, ext);
  }
  return true;
}

void SaveDataJob::LoadImage(Pending& p) {
  if (p.result == Pending::Result::Unread) {
    // A temporary file that cannot be made costs this image only: its
    // payload is skipped and the next chunk is read as usual.
    bool sourceShort = false;
    errno = 0;
    if (!WritePayloadFile(m_reader, p.tempPath, p.length, &sourceShort)) {
      p.result = sourceShort ? Pending::Result::CutShort : Pending::Result::NotCopied;
      p.diskFull = !sourceShort && IsDiskFullError(errno);
      return;
    }
    p.result = Pending::Result::Copied;
  }
  if (p.result != Pending::Result::Copied) return;
  const bool ok = DecodeImageFile(p.tempPath, m_srcInfo.format, p.picture);
  ::unlink(p.tempPath.c_str());
  p.result = ok ? Pending::Result::Decoded : Pending::Result::Undecodable;
}

void SaveDataJob::LoadImageHere(Pending& p) {
  try {
    LoadImage(p);
  } catch (const std::bad_alloc&) {
    if (p.result == Pending::Result::Copied) ::unlink(p.tempPath.c_str());
    DibBuffer().swap(p.picture);
    p.result = Pending::Result::NoMemory;
  }
}

void SaveDataJob::Consume(Pending& p) {
  switch (p.result) {
    case Pending::Result::Decoded:
      try {
        AppendImageChunk(p.bmpPath, p.picture, p.tilt, p.angle);
      } catch (const std::bad_alloc&) {
        ::unlink(WithFormatExtension(p.bmpPath, m_nFormat).c_str());
        m_losses.Add(ImageLoss::NoMemory);
      }
      break;
    case Pending::Result::NotCopied:
      // A full disk would cost every image after this one too.
      if (p.diskFull)
        FailOutput(ENOSPC);
      else
        m_losses.Add(ImageLoss::TempFile);
      break;
    case Pending::Result::CutShort:
      m_losses.Add(ImageLoss::CutShort);
      break;
    case Pending::Result::NoMemory:
      m_losses.Add(ImageLoss::NoMemory);
      break;
    case Pending::Result::Undecodable:
    case Pending::Result::Unread:
    case Pending::Result::Copied:
      m_losses.Add(ImageLoss::Undecodable);
      break;
  }
  DibBuffer().swap(p.picture);
  ++m_nDone;
}

bool SaveDataJob::ConversionStep() {
  Pending p;
  if (m_next.valid) {
    p = std::move(m_next);  // read and decoded during the previous step
    m_next = Pending();
  } else if (!ReadChunkHeader(p)) {
    // Declared images the source does not hold are lost too.
    m_losses.Add(ImageLoss::Missing, MissingImages(m_srcInfo.imageCount, m_nDone));
    Finish();
    return false;
  } else {
    LoadImageHere(p);
  }

  // With a second core the next image is read and decoded while this one is
  // scaled, encoded and appended; it is appended by the next step, so a
  // cancel in between leaves whole chunks only.
  bool loadHere = false;
  if (m_nThreads > 1 && ReadChunkHeader(m_next)) {
    // Its payload file must not be the image file this step writes.
    loadHere = m_next.tempPath == WithFormatExtension(p.bmpPath, m_nFormat);
    if (!loadHere) {
      m_bRetryNext = false;
      loadHere = !m_worker.Post([this] {
        try {
          LoadImage(m_next);
        } catch (const std::bad_alloc&) {
          m_bRetryNext = true;
        }
      });  // without a thread to be had it is loaded here
    }
  }
  Consume(p);
  m_worker.Wait();
  if (m_bOutputFailed) {
    // Nothing more can be saved; the image read ahead is dropped.
    Finish();
    return false;
  }
  // After a memory failure on the worker the image goes on from the stage it
  // reached, now that this step's picture is freed.
  if (loadHere || m_bRetryNext) LoadImageHere(m_next);
  return true;
}

bool SaveDataJob::SaveStep() {
  if (m_nDone >= m_nTotal) {
    Finish();
    return false;
  }
  if (m_pDoc->FrameCount() >= 1) {
    const FrameEntry& entry = m_pDoc->GetViewerInfo().frames[m_nDone];
    try {
      const uint8_t* frame = m_pDoc->FramePointer(m_nDone);
      if (!frame) {
        m_frame.resize(m_pDoc->FrameSize());
        if (m_pDoc->ReadFrame(m_nDone, m_frame.data())) frame = m_frame.data();
      }
      if (!frame)
        m_losses.Add(ImageLoss::StoreRead);
      else if (*ImageExtension(m_srcInfo.format) == '\0')
        m_losses.Add(ImageLoss::Undecodable);  // the data's format has no codec
      else
        AppendImageChunk(entry.fileName, frame, static_cast<uint16_t>(entry.tilt),
                         static_cast<uint16_t>(entry.angle));
    } catch (const std::bad_alloc&) {
      ::unlink(WithFormatExtension(entry.fileName, m_nFormat).c_str());
      m_losses.Add(ImageLoss::NoMemory);
    }
  }
  ++m_nDone;
  if (m_bOutputFailed) {
    Finish();  // nothing more can be saved
    return false;
  }
  return true;
}

int SaveDataJob::AppendImageChunk(const std::string& bmpPath, const uint8_t* picture, uint16_t tilt,
                                  uint16_t angle) {
  // Every picture is scaled to the output header's size, also with "No resize".
  const DibBuffer scaled = StretchToSize(picture, m_outInfo.width, m_outInfo.height);
  if (scaled.empty()) {
    m_losses.Add(ImageLoss::NotScaled);
    return -1;
  }
  return AppendScaled(bmpPath, scaled.data(), tilt, angle);
}

int SaveDataJob::AppendImageChunk(const std::string& bmpPath, DibBuffer& picture, uint16_t tilt,
                                  uint16_t angle) {
  if (ToSizeInPlace(picture, int(m_outInfo.width), int(m_outInfo.height)))
    return AppendScaled(bmpPath, picture.data(), tilt, angle);
  return AppendImageChunk(bmpPath, picture.data(), tilt, angle);
}

int SaveDataJob::AppendScaled(const std::string& bmpPath, const uint8_t* scaled, uint16_t tilt,
                              uint16_t angle) {
  const std::string path = WithFormatExtension(bmpPath, m_nFormat);
  ::unlink(path.c_str());  // never write through a leftover file or link
  errno = 0;
  const int rc = WriteImageFile(path, scaled, m_nFormat);
  if (rc != kWriteOk && IsDiskFullError(errno)) {
    // The work folder's disk is full: every image after this one would be
    // lost too, so the job ends as for a failed write of the output.
    FailOutput(errno);
    ::unlink(path.c_str());
    return -1;
  }
  if (rc == kWriteCannotCreate) {
    m_losses.Add(ImageLoss::NotCreated);
    return -1;
  }
  if (rc != kWriteOk) {
    m_losses.Add(ImageLoss::NotWritten);
    ::unlink(path.c_str());
    return -1;
  }
  // The tilt and angle travel with the picture rather than being read back
  // from the file name, whose fixed positions hold them only while the
  // serial has at most four digits.
  struct stat st {};
  bool appended = false;
  if (::stat(path.c_str(), &st) == 0 && uint64_t(st.st_size) <= UINT32_MAX) {
    const ChunkHeader header =
        MakeChunkHeader(kChunkImage, m_nNextIndex, tilt, angle, static_cast<uint32_t>(st.st_size));
    appended = CopyIntoOutput(path, header);
  }
  if (appended) {
    ++m_nNextIndex;
    if (const int slot = TiltSlotOf(tilt); slot >= 0) m_nTiltsWritten |= uint8_t(1u << slot);
  } else if (!m_bOutputFailed) {
    m_losses.Add(ImageLoss::NotAppended);  // its image file could not be read back
  }
  ::unlink(path.c_str());
  return 0;
}

bool SaveDataJob::CopyIntoOutput(const std::string& path, const ChunkHeader& header) {
  if (!m_pOut) return false;
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) return false;
  int writeError = 0;
  auto wrote = [&writeError](bool done) {
    if (!done) writeError = errno;
    return done;
  };
  bool written = wrote(std::fwrite(&header, sizeof header, 1, m_pOut) == 1);
  uint64_t copied = 0;
  char block[4096];
  while (written) {
    const size_t got = std::fread(block, 1, sizeof block, in);
    if (got == 0) break;
    written = wrote(std::fwrite(block, 1, got, m_pOut) == got);
    copied += got;
  }
  const bool readWhole = !std::ferror(in) && copied == header.length;
  std::fclose(in);
  written = written && wrote(std::fflush(m_pOut) == 0);
  if (!written) {
    FailOutput(writeError);
    return false;
  }
  if (!readWhole) {
    // Cut the output back to its last whole chunk; the image is lost.
    if (!m_out.Truncate(m_nOutEnd)) FailOutput(errno);
    return false;
  }
  m_nOutEnd += sizeof header + copied;
  return true;
}

std::string SaveDataFailureMessage(const SaveDataJob& job) {
  switch (job.Failure()) {
    case SaveDataJob::StartFailure::DestIsSource:
      return Text(MessageId::DestIsSource);
    case SaveDataJob::StartFailure::DestIsOpenData:
      return Text(MessageId::DestIsOpenData);
    case SaveDataJob::StartFailure::DestIsWorkFile:
      return Text(MessageId::DestIsWorkFile);
    case SaveDataJob::StartFailure::SourceUnreadable:
      return Text(MessageId::SourceUnreadable);
    case SaveDataJob::StartFailure::DestNotCreated:
      return Text(job.DiskFull() ? MessageId::DestDiskFull : MessageId::DestNotCreated);
    case SaveDataJob::StartFailure::None:
      break;
  }
  if (!job.HasFailures()) return {};
  if (job.OutputFailed())
    return Text(job.DiskFull() ? MessageId::DestDiskFull : MessageId::DestNotWritten);
  std::string text;
  char line[256];
  std::snprintf(line, sizeof line, Text(MessageId::ImagesWritten), job.Written(), job.Done());
  text += line;
  auto add = [&](uint32_t count, const char* format) {
    if (count == 0) return;
    std::snprintf(line, sizeof line, format, count);
    text += "\n";
    text += line;
  };
  add(job.Undecodable(), Text(MessageId::SaveUndecodable));
  add(job.NotCopied(), Text(MessageId::SaveNotCopied));
  add(job.CutShort(), Text(MessageId::SaveCutShort));
  add(job.Missing(), Text(MessageId::SaveMissing));
  add(job.NoMemory(), Text(MessageId::SaveNoMemory));
  add(job.NotReadFromStore(), Text(MessageId::SaveNotRead));
  add(job.NotScaled(), Text(MessageId::SaveNotScaled));
  add(job.NotCreated(), Text(MessageId::SaveNotCreated));
  add(job.NotEncoded(), Text(MessageId::SaveNotEncoded));
  add(job.NotAppended(), Text(MessageId::SaveNotAppended));
  return text;
}
