// Batch export of a fuzzed data file into a folder. The folder must hold no
// more files than the job says it wrote, each decodable in the output format,
// and the job's counts must add up. The first byte chooses format, size row,
// turning and threads, the next two the typed size; the rest is the source.
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "core/datafile/lum_format.h"
#include "core/export/export_job.h"
#include "core/imaging/stored_image.h"
#include "fuzz_support.h"

namespace {
constexpr uint64_t kMaxImages = 16;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > fuzz::kMaxInput) return 0;
  if (fuzz::DeclaresLargePicture(data, size)) return 0;
  fuzz::QuietMessages();
  const std::string runDir = fuzz::RunDir();
  ExportOptions options;
  options.folder = runDir + "/out";
  options.format = data[0] % 3;
  options.sizeChoice = (data[0] >> 2) & 1;
  options.rotate = (data[0] & 8) != 0;
  options.resizeX = 1 + data[1] % 64;
  options.resizeY = 1 + data[2] % 64;
  const int threads = (data[0] & 16) ? 2 : 1;

  const std::string source = runDir + "/source.lum";
  if (!fuzz::WriteFile(source, data + 3, size - 3)) std::abort();
  {
    LumReader probe;
    if (probe.Open(source, 0) == LumReader::Status::Ok) {
      DataInfo out = probe.Info();
      ApplyOutputSize(options, out);
      const uint64_t w = out.width ? out.width : kDefaultWidth;
      const uint64_t h = out.height ? out.height : kDefaultHeight;
      if (probe.Info().imageCount > kMaxImages || w * h > fuzz::kMaxPixels) {
        fuzz::ClearRun();
        return 0;
      }
    }
  }
  std::filesystem::create_directory(options.folder);

  ExportJob job(source, options);
  job.SetThreads(threads);
  if (RunStepJob(job) != StepRunResult::StartFailed) {
    uint32_t files = 0;
    DibBuffer picture;
    for (const auto& entry : std::filesystem::directory_iterator(options.folder)) {
      ++files;
      std::FILE* fp = std::fopen(entry.path().c_str(), "rb");
      if (!fp) std::abort();
      const bool decoded = DecodeStoredImage(fp, unsigned(options.format), picture);
      std::fclose(fp);
      if (!decoded) std::abort();
    }
    // Every image handled is written or failed; an image the file ends inside
    // is failed without being handled, and so are the declared images that
    // never came.
    if (files > job.Written() || job.CutShort() > 1 ||
        job.Written() + job.Failed() != job.Done() + job.CutShort() + job.Missing())
      std::abort();
  }
  fuzz::ClearRun();
  return 0;
}
