// Conversion of a fuzzed data file, then of its output again. The file
// written must parse with the header the job reports and one decodable image
// chunk of the output size per image written, serials 1, 2, 3 ...; converting
// it again must write the same images under the same header. No temporary
// file may be left in the work directory. The first byte chooses format,
// size row and threads, the next two the typed size; the rest is the source.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "core/datafile/lum_format.h"
#include "core/datafile/save_data_job.h"
#include "core/imaging/stored_image.h"
#include "fuzz_support.h"

namespace {

constexpr uint64_t kMaxImages = 16;

// Converts source to dest; the job's header written and image count, or
// false when the job could not start.
bool Convert(const std::string& source, const std::string& dest, const std::string& workDir,
             const SaveDataOptions& options, int threads, DataInfo& written, uint32_t& count) {
  SaveDataJob job(source, dest, workDir, options);
  job.SetWorkThreads(threads);
  if (RunStepJob(job) == StepRunResult::StartFailed) return false;
  if (!std::filesystem::is_empty(workDir)) std::abort();  // temporary files are deleted
  written = job.OutputInfo();
  count = job.Written();
  return true;
}

// The file holds exactly the header and count decodable images of its size.
void CheckWritten(const std::string& path, const DataInfo& written, uint32_t count) {
  LumReader reader;
  if (reader.OpenForImages(path, 0) != LumReader::Status::Ok) std::abort();
  DataInfo expected = written;
  ApplyInfoDefaults(expected);
  if (std::memcmp(&reader.Info(), &expected, sizeof expected) != 0) std::abort();
  ChunkHeader h;
  uint32_t serial = 0;
  std::vector<uint8_t> payload;
  DibBuffer picture;
  while (reader.NextImage(h)) {
    if (h.serial != ++serial) std::abort();
    const std::string image = path + ".image";
    std::FILE* fp = std::fopen(image.c_str(), "w+b");
    if (!fp || !reader.CopyPayload(h.length, fp)) std::abort();
    std::rewind(fp);
    const bool decoded = DecodeStoredImage(fp, expected.format, picture);
    std::fclose(fp);
    std::filesystem::remove(image);
    if (!decoded) std::abort();
    const BitmapInfoHeader& dh = DibHeader(picture.data());
    if (dh.width != expected.width || dh.height != expected.height) std::abort();
  }
  if (serial != count || reader.Position() != reader.FileSize()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > fuzz::kMaxInput) return 0;
  if (fuzz::DeclaresLargePicture(data, size)) return 0;
  fuzz::QuietMessages();
  SaveDataOptions options;
  options.format = data[0] % 3;
  options.sizeChoice = (data[0] >> 2) & 1;
  options.resizeX = 1 + data[1] % 64;
  options.resizeY = 1 + data[2] % 64;
  const int threads = (data[0] & 8) ? 2 : 1;

  const std::string runDir = fuzz::RunDir();
  const std::string source = runDir + "/source.lum";
  if (!fuzz::WriteFile(source, data + 3, size - 3)) std::abort();
  {
    // Keep a run small: few images, and pictures no larger than the cap.
    LumReader probe;
    if (probe.Open(source, 0) == LumReader::Status::Ok) {
      const DataInfo out = DeriveOutputInfo(probe.Info(), options);
      const uint64_t w = out.width ? out.width : kDefaultWidth;
      const uint64_t h = out.height ? out.height : kDefaultHeight;
      if (probe.Info().imageCount > kMaxImages || w * h > fuzz::kMaxPixels) {
        fuzz::ClearRun();
        return 0;
      }
    }
  }
  const std::string workDir = runDir + "/work";
  std::filesystem::create_directory(workDir);

  DataInfo first{};
  uint32_t firstCount = 0;
  const std::string once = runDir + "/once.lum";
  if (Convert(source, once, workDir, options, threads, first, firstCount)) {
    CheckWritten(once, first, firstCount);
    // The output converted again at its own size and in its own format.
    SaveDataOptions same;
    same.format = first.format;
    DataInfo second{};
    uint32_t secondCount = 0;
    const std::string twice = runDir + "/twice.lum";
    if (!Convert(once, twice, workDir, same, threads, second, secondCount)) std::abort();
    CheckWritten(twice, second, secondCount);
    if (secondCount != firstCount || std::memcmp(&first, &second, sizeof first) != 0) std::abort();
  }
  fuzz::ClearRun();
  return 0;
}
