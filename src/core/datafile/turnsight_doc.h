// The single document: owns this process's work directory (its own folder in
// the work area, with the work file "$view.dat"; see platform/work_area.h) and
// the frame store's two backing stores, opens data files and has their images
// expanded into the store.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "core/datafile/lum_format.h"
#include "core/datafile/viewer_info.h"
#include "core/imaging/frame_store.h"
#include "core/platform/messages.h"
#include "core/platform/work_area.h"

class ExpandJob;

// What the last open's expansion did with the image chunks.
struct ExpandSummary {
  uint32_t declared = 0;          // imageCount of the data
  uint32_t done = 0;              // image chunks handled
  uint32_t placed = 0;            // frames in the store
  uint32_t undecodable = 0;       // corrupt or foreign image files, skipped
  uint32_t missing = 0;           // declared, but the file ended before them
  uint32_t wrongSize = 0;         // size differs from the header's: not placed
  uint32_t surplus = 0;           // beyond imageCount: not placed
  uint32_t storeWriteFailed = 0;  // writing the frame to the work file failed
  uint32_t notWritten = 0;        // temporary file could not be written
  uint32_t noMemory = 0;          // too large for the memory to be had
  bool cancelled = false;
  bool startFailed = false;
};

// The message that tells what became of the images after an expansion that
// did not place every declared image, or met images beyond the declared
// count: how many of how many can be shown, and why the others cannot, one
// line per cause. Empty when there is nothing to tell (also after a cancel).
// width, height: the header's picture size.
std::string ExpansionReport(const ExpandSummary& summary, unsigned width, unsigned height);

class CTurnsightDoc {
 public:
  // Runs the expansion job modally to its end or until the user cancels: the
  // viewer shows the expansion dialog, lumtool a terminal progress bar, tests
  // step it. Without a runner the job is simply run to its end.
  using ExpansionRunner = std::function<void(ExpandJob& job)>;

  // Creates this document's own work directory in the work area and opens
  // the work file there. workArea: the area wanted (see UsableWorkArea);
  // empty picks the default one. viewerInfo receives the work directory,
  // the header's information and the frame table.
  explicit CTurnsightDoc(ViewerInfo& viewerInfo, const std::string& workArea = {});
  // Releases the stores and removes the work directory with everything in it
  // (and the work area when no other process uses it).
  ~CTurnsightDoc();
  CTurnsightDoc(const CTurnsightDoc&) = delete;
  CTurnsightDoc& operator=(const CTurnsightDoc&) = delete;

  void SetExpansionRunner(ExpansionRunner runner) { m_runner = std::move(runner); }
  // The self-extracting file this process was relaunched to open ("/self=N"
  // with its path): that file is read from startOffset (marker offset + 16).
  // Every other file is read from offset 0.
  void SetSelfExtractSource(const std::string& bundlePath, uint64_t startOffset);
  // Start offset used when opening path.
  uint64_t StartOffsetFor(const std::string& path) const;

  // Cuts the work file to 0; frame size and count become 0. The memory block
  // keeps its memory and ViewerInfo.frames its entries.
  bool OnNewDocument();
  // Reads and checks the header, prepares the frame store and runs the
  // expansion. False, with a message box where the user must know, when the
  // data is refused or none of its images could be placed (the document is
  // then empty if the store had been prepared); true also when the expansion
  // was cancelled. Images that could not be placed are told once. The
  // message of a refused file names it on its second line.
  bool OnOpenDocument(const std::string& path);

  // Creates every missing directory of a '/'-separated path (mode 0700); 0 for
  // an empty path, else 1.
  static int MakeDirectories(const std::string& path) { return MakeDirectoryPath(path); }
  // Removes a directory and everything below it, never following a link.
  static bool DeleteTree(const std::string& path) { return RemoveTree(path); }

  const std::string& WorkDir() const { return m_strWorkDir; }
  // The name the work file had when it was made; it is removed at once, so
  // the file is reached only through the store.
  std::string WorkFilePath() const { return m_strWorkDir + "/$view.dat"; }
  ViewerInfo& GetViewerInfo() { return m_viewerInfo; }

  // The frames, frame i at i x m_nFrameSize; i < GetViewerInfo().frames.size().
  FrameStore& Store() { return m_store; }
  bool IsInMemory() const { return m_store.IsInMemory(); }
  bool ReadFrame(uint32_t index, void* dst) { return m_store.ReadFrame(index, m_nFrameSize, dst); }
  bool WriteFrame(uint32_t index, const void* src) {
    return m_store.WriteFrame(index, m_nFrameSize, src);
  }
  // Frame i in place when the store is in memory, else null.
  const uint8_t* FramePointer(uint32_t index) const {
    return m_store.FramePointer(index, m_nFrameSize);
  }
  const ExpandSummary& LastExpansion() const { return m_lastExpansion; }

  // The frames differ from the open data file (a colour tone was baked
  // into them) and nothing has saved them yet. Cleared when the data is
  // given up (new document, another file opened) and by a save of all of it.
  bool IsModified() const { return m_bModified; }
  void SetModifiedFlag(bool modified = true) { m_bModified = modified; }
  // The frames in the store were rewritten: the document is modified,
  // unless the viewer shows a bundle's data, which nothing can save (its
  // data commands are off), so that there is nothing to ask about.
  void NoteFramesChanged() {
    if (!m_viewerInfo.selfExtract) m_bModified = true;
  }

  // The open data file; empty at first.
  const std::string& DataPath() const { return m_strDataPath; }
  // Bytes of one stored frame (40 + height x stride).
  uint32_t FrameSize() const { return m_nFrameSize; }
  // Frames the open data declares (imageCount).
  uint32_t FrameCount() const { return m_nFrameCount; }
  // The open data's header, defaults applied.
  const DataInfo& Info() const { return m_info; }

 private:
  std::string m_strDataPath;
  uint32_t m_nFrameSize = 0;
  uint32_t m_nFrameCount = 0;
  DataInfo m_info{};
  bool m_bModified = false;
  // Gives up the open data after its store was prepared: no frames, no path.
  void Empty();

  ViewerInfo& m_viewerInfo;
  FrameStore m_store;       // the memory block and the work file
  WorkFolder m_workFolder;  // this process's own folder, locked while it lives
  std::string m_strWorkDir;
  ExpansionRunner m_runner;
  std::string m_strBundlePath;
  uint64_t m_nBundleOffset = 0;
  ExpandSummary m_lastExpansion;
};

// The message for a data file that cannot be opened: MessageId::CannotOpen, the
// path and the reason for the error number.
std::string CannotOpenMessage(const std::string& path, int error);
