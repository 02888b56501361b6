// Opening a data file in the document and expanding its images, the frames
// held in memory or in the work file. The first byte chooses the store and
// the threads; the rest is the file. Afterwards every placed frame must read
// back, and closing the document must leave no work directory behind.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "core/datafile/expand_job.h"
#include "core/datafile/lum_format.h"
#include "core/datafile/turnsight_doc.h"
#include "fuzz_support.h"

namespace {
// Largest frame store a run may lay out (header count x width x height x 4).
constexpr uint64_t kMaxStore = 16u << 20;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > fuzz::kMaxInput) return 0;
  if (fuzz::DeclaresLargePicture(data, size)) return 0;
  fuzz::QuietMessages();
  const uint8_t mode = data[0];
  const std::string runDir = fuzz::RunDir();
  const std::string path = runDir + "/in.lum";
  if (!fuzz::WriteFile(path, data + 1, size - 1)) std::abort();
  {
    LumReader probe;
    if (probe.Open(path, 0) == LumReader::Status::Ok && StoreCapacity(probe.Info()) > kMaxStore) {
      fuzz::ClearRun();
      return 0;
    }
  }
  // A budget of one byte refuses the memory block: the frames go to the work file.
  setenv("TURNSIGHT_MEMORY_BUDGET", (mode & 1) ? "1" : "67108864", 1);
  const int threads = (mode & 2) ? 2 : 1;

  const std::string workDir = runDir + "/work";
  {
    ViewerInfo viewerInfo;
    CTurnsightDoc doc(viewerInfo, workDir);
    doc.SetExpansionRunner([threads](ExpandJob& job) {
      job.SetTurnThreads(threads);
      RunStepJob(job);
    });
    if (doc.OnOpenDocument(path)) {
      const ExpandSummary& sum = doc.LastExpansion();
      if (sum.placed > sum.declared || viewerInfo.frames.size() != sum.placed) std::abort();
      if (sum.placed > 0 && doc.FrameSize() == 0) std::abort();
      std::vector<uint8_t> frame(doc.FrameSize());
      for (uint32_t i = 0; i < sum.placed; ++i)
        if (!doc.ReadFrame(i, frame.data())) std::abort();
    }
  }
  if (std::filesystem::exists(workDir)) std::abort();  // the document removes its work area
  fuzz::ClearRun();
  return 0;
}
