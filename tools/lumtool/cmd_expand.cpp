/*
 * Implements the expand command. It checks or creates OUTDIR, then opens SRC through CTurnsightDoc
 * as the viewer would, while a message hook sends the document's messages to stderr. Each frame is
 * then taken from memory or read from the work file. It is written as a BMP named after the
 * frame's file name, and a repeated name is skipped. Finally it prints where the store lived and
 * the counts from the ExpandSummary. Lost images make the exit status 1 unless the expansion was
 * cancelled.
 */
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "commands.h"
#include "core/datafile/expand_job.h"
#include "core/datafile/turnsight_doc.h"
#include "core/imaging/image_writer.h"
#include "core/platform/message_hook.h"
#include "core/platform/startup.h"
#include "progress_bar.h"
#include "scratch_dir.h"

namespace {
// Text after the last '/': "a/b/0001_00_000.bmp" gives "0001_00_000.bmp"; a path without a slash
// is returned whole.
std::string BaseName(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}
}  // namespace

int CmdExpand(CommandLine& cl) {
  std::string src, outDir;
  int64_t offset = -1;
  cl.About(
      "Opens the data as the viewer does (header check, frame store in memory or in\n"
      "the work file, every image decoded and turned upright) and writes each frame\n"
      "of the store to OUTDIR as a BMP named like its frame (NNNN_TT_AAA.bmp).\n"
      "Prints whether the store was in memory or in the work file; set\n"
      "TURNSIGHT_MEMORY_BUDGET=0 to force the work file.\n");
  cl.Argument("SRC.lum", src);
  cl.Argument("OUTDIR", outDir);
  cl.Offset(offset);
  cl.Notes(
      "Exits with 1 when any image could not be expanded (the frames that could\n"
      "are still written).\n");
  if (!cl.Parse()) return cl.Status();

  // -1 means --offset was not given; the data start is then looked up in the file, so offset is
  // never negative below.
  if (offset < 0) offset = int64_t(DataStartInFile(src));

  // The output folder is checked before anything is decoded.
  std::error_code ec;
  // The error_code overloads do not throw; a failed check falls through to the creation step and
  // the directory test after it.
  if (std::filesystem::exists(outDir, ec) && !std::filesystem::is_directory(outDir, ec)) {
    std::fprintf(stderr, "lumtool expand: '%s' is not a folder\n", outDir.c_str());
    return 1;
  }
  std::filesystem::create_directories(outDir, ec);
  // Creating files inside needs both write and search permission on the folder.
  if (!std::filesystem::is_directory(outDir, ec) || ::access(outDir.c_str(), W_OK | X_OK) != 0) {
    std::fprintf(stderr, "lumtool expand: cannot write into the folder '%s'\n", outDir.c_str());
    return 1;
  }

  bool refused = false;
  // The previous hook is kept so it can be put back; the lambda captures refused by reference.
  MessageHook previous =
      SetMessageHook([&](const std::string& text, const std::string&, MessageIcon) {
        std::fprintf(stderr, "lumtool expand: %s\n", text.c_str());
        // Marks that the document already explained itself, so the generic "cannot open" message
        // is not printed twice.
        refused = true;
      });
  ScratchDir scratch;
  if (scratch.Path().empty()) {
    std::fprintf(stderr, "lumtool expand: cannot create a work folder\n");
    return 1;
  }
  int status = 0;
  {
    ViewerInfo viewerInfo;
    CTurnsightDoc doc(viewerInfo, scratch.Path() + "/$ts_temp");
    // Expansion jobs that the document runs go through the progress bar.
    doc.SetExpansionRunner([](ExpandJob& job) { RunWithProgressBar(job, "expanding", "images"); });
    doc.SetSelfExtractSource(src, uint64_t(offset));
    const bool opened = doc.OnOpenDocument(src);
    if (StopSignal()) {
      SetMessageHook(previous);
      return 1;  // stopped by a signal: main says so
    }
    if (!opened) {
      if (!refused) std::fprintf(stderr, "lumtool expand: cannot open '%s'\n", src.c_str());
      SetMessageHook(previous);
      return 1;
    }
    const ExpandSummary& sum = doc.LastExpansion();
    if (sum.startFailed) {
      std::fprintf(stderr, "lumtool expand: '%s': the images cannot be read\n", src.c_str());
      SetMessageHook(previous);
      return 1;
    }
    // One reusable buffer of one frame's size for frames that are not held in memory.
    std::vector<uint8_t> frame(doc.FrameSize());
    uint32_t written = 0, sameName = 0;
    std::set<std::string> names;
    for (uint32_t i = 0; i < viewerInfo.frames.size() && !StopSignal(); ++i) {
      // A null pointer means the frame is not directly addressable, so it is copied into the
      // buffer with ReadFrame.
      const uint8_t* pixels = doc.FramePointer(i);
      if (!pixels) {
        if (!doc.ReadFrame(i, frame.data())) {
          status = 1;
          continue;
        }
        pixels = frame.data();
      }
      const std::string name = BaseName(viewerInfo.frames[i].fileName);
      const std::string out = outDir + "/" + name;
      // Two images of one serial, tilt and angle share a name: the second
      // never replaces the frame this run wrote.
      if (!names.insert(name).second) {
        std::fprintf(stderr,
                     "lumtool expand: '%s': two images of the same serial, tilt and angle "
                     "(%s); only the first is written\n",
                     src.c_str(), name.substr(0, name.size() - 4).c_str());
        ++sameName;
        status = 1;
        continue;
      }
      // Put in place whole, never through a link or over anything but a file.
      if (WriteImageFile(out, pixels, kFormatBmp) != kWriteOk) {
        std::fprintf(stderr, "lumtool expand: cannot write '%s'\n", out.c_str());
        status = 1;
        continue;
      }
      ++written;
    }
    if (doc.IsInMemory())
      std::printf("store:       memory\n");
    else
      std::printf("store:       work file (%s)\n", doc.WorkFilePath().c_str());
    // done counts images handled; FrameCount is the number the data declares.
    std::printf("images:      %u handled, %u declared\n", sum.done, doc.FrameCount());
    std::printf("frames:      %u placed, %u written to %s\n", sum.placed, written, outDir.c_str());
    if (sum.undecodable) std::printf("undecodable: %u (skipped)\n", sum.undecodable);
    if (sum.missing) std::printf("missing:     %u (the file ends early)\n", sum.missing);
    if (sum.wrongSize) std::printf("wrong size:  %u (not placed)\n", sum.wrongSize);
    if (sum.surplus) std::printf("surplus:     %u (beyond the declared count)\n", sum.surplus);
    if (sum.storeWriteFailed)
      std::printf("not stored:  %u (writing the work file failed)\n", sum.storeWriteFailed);
    if (sum.notWritten) std::printf("not copied:  %u (temporary file failed)\n", sum.notWritten);
    if (sameName) std::printf("same name:   %u (not written)\n", sameName);
    // Images lost on the way make the run a failure for scripts.
    const uint32_t lost = sum.undecodable + sum.missing + sum.wrongSize + sum.surplus +
                          sum.storeWriteFailed + sum.notWritten;
    // Losses in a cancelled run do not make the status 1.
    if (lost > 0 && !sum.cancelled) status = 1;
  }
  SetMessageHook(previous);
  return status;
}
