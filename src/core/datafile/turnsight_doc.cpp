#include "core/datafile/turnsight_doc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "core/datafile/expand_job.h"
#include "core/platform/message_hook.h"
#include "core/platform/process.h"

namespace {
// The message of a refused file: the reason's text, then the file on a line
// of its own (the reason's first line stays as it is).
void TellRefused(std::string text, const std::string& path) {
  const size_t lineEnd = text.find('\n');
  text.insert(lineEnd == std::string::npos ? text.size() : lineEnd, "\n" + path);
  ShowMessage(text, "Turnsight", MessageIcon::Warning);
}

// The system's reason why a file could not be opened, as the user reads it.
std::string OpenFailureReason(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      return Text(MessageId::NotFound);
    case EACCES:
    case EPERM:
      return Text(MessageId::AccessDenied);
    case EISDIR:
      return Text(MessageId::IsFolder);
    case EINVAL:
      return Text(MessageId::NotAFile);
    default:
      return std::strerror(err);
  }
}
}  // namespace

std::string CannotOpenMessage(const std::string& path, int error) {
  return std::string(Text(MessageId::CannotOpen)) + "\n" + path + "\n" + OpenFailureReason(error);
}

CTurnsightDoc::CTurnsightDoc(ViewerInfo& viewerInfo, const std::string& workDir)
    : m_info(NewDataInfo()), m_viewerInfo(viewerInfo) {
  const std::string area = workDir.empty() ? DefaultWorkArea() : UsableWorkArea(workDir);
  if (m_workFolder.Create(area)) m_strWorkDir = m_workFolder.Path();
  if (!m_strWorkDir.empty()) m_store.OpenWorkFile(WorkFilePath());
  m_viewerInfo.workDir = m_strWorkDir;
}

CTurnsightDoc::~CTurnsightDoc() {
  m_store.MemBlock().Release();
  m_store.WorkFile().Close();
  m_workFolder.Remove();
}

void CTurnsightDoc::SetSelfExtractSource(const std::string& bundlePath, uint64_t startOffset) {
  m_strBundlePath = bundlePath;
  m_nBundleOffset = startOffset;
}

uint64_t CTurnsightDoc::StartOffsetFor(const std::string& path) const {
  if (m_strBundlePath.empty() || m_nBundleOffset == 0) return 0;
  std::error_code ec;
  if (path == m_strBundlePath || std::filesystem::equivalent(path, m_strBundlePath, ec))
    return m_nBundleOffset;
  return 0;
}

bool CTurnsightDoc::OnNewDocument() {
  m_store.Reset();
  m_bModified = false;
  m_nFrameSize = 0;
  m_nFrameCount = 0;
  return true;
}

bool CTurnsightDoc::OnOpenDocument(const std::string& path) {
  if (path.empty()) return false;
  const uint64_t startOffset = StartOffsetFor(path);
  m_strDataPath = path;

  // The header and the section chunk after it: without the section chunk
  // there are no images to expand either.
  LumReader reader;
  LumReader::Status status = reader.OpenForImages(path, startOffset);
  if (status == LumReader::Status::CannotOpen) {
    ShowMessage(CannotOpenMessage(path, reader.OpenError()), "Turnsight", MessageIcon::Warning);
    return false;
  }
  DataInfo info = reader.Info();
  reader.Close();
  uint64_t capacity = status == LumReader::Status::Ok ? StoreCapacity(info) : 0;
  // count x height x width x 4 falls short of the packed frames for tiny
  // pictures (the 40-byte header and row padding): then room for the frames.
  if (capacity > 0)
    capacity = std::max(capacity, uint64_t{info.imageCount} * FrameBytes(info.width, info.height));
  if (capacity == 0) {
    TellRefused(Text(MessageId::HeaderUnreadable), path);
    return false;
  }
  if (info.format > 2) {
    TellRefused(Format(Text(MessageId::UnknownFormat), info.format), path);
    return false;
  }
  // Frames are addressed with 32-bit sizes; one frame must stay below 4 GiB.
  if (FrameBytes(info.width, info.height) > UINT32_MAX) {
    TellRefused(Text(MessageId::TooLarge), path);
    return false;
  }
  // Every image passes through a temporary file in the work directory.
  if (m_strWorkDir.empty()) {
    TellRefused(Text(MessageId::NoWorkFile), path);
    return false;
  }

  // From here the previous frames are given up.
  m_bModified = false;
  const FrameStore::Placement placement = m_store.Prepare(capacity);
  if (placement == FrameStore::Placement::NoWorkFile ||
      placement == FrameStore::Placement::TooLarge) {
    // Over the memory budget, and the work file cannot take the frames: its
    // disk is short of the room the user could make, or the data is too
    // large for the whole disk or for a file (a file size limit).
    constexpr uint64_t kMB = uint64_t{1} << 20;
    std::string text = Text(MessageId::NoWorkFile);
    if (placement == FrameStore::Placement::TooLarge) {
      const uint64_t room = m_store.WorkFileRoom();
      text = room < capacity && capacity <= m_store.WorkFileDiskBytes()
                 ? Format(Text(MessageId::NoRoom), unsigned(room / kMB),
                          unsigned((capacity + kMB - 1) / kMB))
                 : std::string(Text(MessageId::TooLarge));
    }
    Empty();
    TellRefused(text, path);
    return false;
  }
  m_info = info;

  ExpandJob job(path, startOffset, m_store, m_viewerInfo);
  if (m_runner)
    m_runner(job);
  else
    RunStepJob(job);
  m_viewerInfo.frames.resize(job.Placed());  // a job that never started has none

  m_nFrameSize = job.LastFrameSize();
  m_nFrameCount = job.DeclaredCount();
  ExpandSummary& sum = m_lastExpansion;
  sum = ExpandSummary{};
  sum.declared = info.imageCount;
  sum.done = job.Done();
  sum.placed = job.Placed();
  sum.undecodable = job.Undecodable();
  sum.missing = job.Missing();
  sum.wrongSize = job.WrongSize();
  sum.surplus = job.Surplus();
  sum.storeWriteFailed = job.StoreWriteFailed();
  sum.notWritten = job.NotWritten();
  sum.noMemory = job.NoMemory();
  sum.cancelled = job.IsCancelled();
  sum.startFailed = job.StartFailed();
  if (sum.startFailed) {
    // The file changed under us since the header was read.
    Empty();
    TellRefused(Text(MessageId::HeaderUnreadable), path);
    return false;
  }
  const std::string report = ExpansionReport(sum, info.width, info.height);
  if (sum.placed == 0 && !sum.cancelled) {
    // Nothing to show: the file is refused and the document left empty.
    if (!report.empty()) TellRefused(report, path);
    Empty();
    return false;
  }
  if (!report.empty()) ShowMessage(report, "Turnsight", MessageIcon::Warning);
  return true;
}

void CTurnsightDoc::Empty() {
  m_store.Reset();
  m_bModified = false;
  m_viewerInfo.frames.clear();
  m_nFrameSize = 0;
  m_nFrameCount = 0;
  m_strDataPath.clear();
}

std::string ExpansionReport(const ExpandSummary& sum, unsigned width, unsigned height) {
  if (sum.cancelled || sum.startFailed) return {};
  std::string text;
  auto line = [&text](const std::string& s) {
    if (!text.empty()) text += "\n";
    text += s;
  };
  if (sum.placed < sum.declared) {
    text = sum.placed == 0 ? Format(Text(MessageId::NoneShown), sum.declared)
                           : Format(Text(MessageId::SomeShown), sum.declared, sum.placed);
    text += "\n";
    if (sum.undecodable) line(Format(Text(MessageId::WhyUndecodable), sum.undecodable));
    if (sum.missing) line(Format(Text(MessageId::WhyMissing), sum.missing));
    if (sum.wrongSize) line(Format(Text(MessageId::WhyWrongSize), width, height, sum.wrongSize));
    if (sum.storeWriteFailed) line(Format(Text(MessageId::WhyStoreWrite), sum.storeWriteFailed));
    if (sum.notWritten) line(Format(Text(MessageId::WhyTempFile), sum.notWritten));
    if (sum.noMemory) line(Format(Text(MessageId::WhyNoMemory), sum.noMemory));
  }
  if (sum.surplus) {
    if (!text.empty()) text += "\n";
    line(Format(Text(MessageId::Surplus), sum.declared, sum.surplus));
  }
  return text;
}
