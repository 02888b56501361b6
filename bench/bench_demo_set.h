// The benchmark data set: a demo set at 1600 x 1200 with 5-degree steps,
// 289 JPEG images stored turned (upright 0), rendered once and kept beside
// the benchmark programs (TS_BENCH_DEMO names another file to use).
#pragma once
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/datafile/demo_data.h"
#include "core/datafile/lum_format.h"
#include "core/platform/process.h"

namespace {

inline DemoOptions BenchOptions() {
  DemoOptions o;
  o.width = 1600;
  o.height = 1200;
  o.angleStep = 5;
  o.format = 1;
  o.upright = false;
  return o;
}

// A demo set rendered once beside the benchmark programs under fileName.
inline std::string RenderedDemoSet(const DemoOptions& options, const std::string& fileName) {
  std::string p = DirectoryOf(ExecutablePath()) + fileName;
  if (::access(p.c_str(), R_OK) != 0) {
    std::fprintf(stderr, "rendering the demo set %s (once) ...\n", p.c_str());
    std::string partial = p + ".part";
    DemoJob job(partial, options);
    if (RunStepJob(job) != StepRunResult::Finished || !job.Error().empty() ||
        std::rename(partial.c_str(), p.c_str()) != 0) {
      std::fprintf(stderr, "cannot write the demo set: %s\n", job.Error().c_str());
      std::exit(1);
    }
  }
  return p;
}

inline const std::string& DemoSetPath() {
  static const std::string path = [] {
    if (const char* env = std::getenv("TS_BENCH_DEMO"); env && *env) return std::string(env);
    return RenderedDemoSet(BenchOptions(), "demo_1600x1200_step5_jpeg.lum");
  }();
  return path;
}

// Every image file of a data file, in memory.
inline std::vector<std::vector<uint8_t>> ImagesOf(const std::string& path) {
  std::vector<std::vector<uint8_t>> all;
  LumReader reader;
  if (reader.OpenForImages(path, 0) != LumReader::Status::Ok) std::exit(1);
  ChunkHeader h;
  while (reader.NextImage(h)) {
    all.emplace_back();
    reader.ReadPayload(h.length, all.back());
  }
  return all;
}

// Every image file of the set, in memory.
inline const std::vector<std::vector<uint8_t>>& DemoImages() {
  static const std::vector<std::vector<uint8_t>> images = ImagesOf(DemoSetPath());
  return images;
}

}  // namespace
