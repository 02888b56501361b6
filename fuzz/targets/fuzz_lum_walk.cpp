// The LUM header and chunk walk: the header record, the section chunk and
// every image chunk, payloads read, skipped or copied in turn. The walk must
// stay inside the file and agree with ListImageChunks.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/datafile/lum_format.h"
#include "core/platform/startup.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz::kMaxInput) return 0;
  const std::string path = fuzz::RunDir() + "/in.lum";
  if (!fuzz::WriteFile(path, data, size)) std::abort();
  // Where DataStartInFile would start: the search over the file's bytes
  // alone finds the same marker as the search of the zero-filled window, and
  // costs the run no megabyte of instrumented comparisons.
  const int64_t marker = FindMarkerInBuffer(data, size);
  const uint64_t start = marker >= 0 ? uint64_t(marker) + kMarkerLength : 0;

  LumReader reader;
  uint32_t walked = 0;
  if (reader.OpenForImages(path, start) == LumReader::Status::Ok) {
    const std::string copyPath = fuzz::RunDir() + "/copy";
    std::FILE* copy = std::fopen(copyPath.c_str(), "wb");
    if (!copy) std::abort();
    std::vector<uint8_t> payload;
    ChunkHeader h;
    while (reader.NextImage(h)) {
      if (!IsChunk(h, kChunkImage)) std::abort();
      bool ok = false;
      switch (walked++ % 3) {
        case 0:
          ok = reader.ReadPayload(h.length, payload) && payload.size() == h.length;
          break;
        case 1:
          ok = reader.SkipPayload(h.length);
          break;
        default:
          ok = reader.CopyPayload(h.length, copy);
          break;
      }
      // NextImage announced a payload inside the file: it must be readable.
      if (!ok || reader.Position() > reader.FileSize()) std::abort();
    }
    std::fclose(copy);
  }
  reader.Close();

  DataInfo info;
  std::vector<ImageChunkInfo> images;
  const LumReader::Status status = ListImageChunks(path, start, info, images);
  if (status == LumReader::Status::Ok && images.size() != walked) std::abort();
  fuzz::ClearRun();
  return 0;
}
