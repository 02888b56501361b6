// Conversion of a data file into a new one with 640 x 480 PNG images, the
// whole save job per iteration, one thread against two (the next image read
// and decoded while the current one is encoded and appended), next to the
// reference decode in the same run. The set: 24 photo-like 1600 x 1200
// quality-90 JPEG images, written once into a temporary folder; the time
// shown is that of all 24.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "bench_common.h"
#include "core/datafile/lum_format.h"
#include "core/datafile/save_data_job.h"

namespace {

constexpr int kImages = 24;

struct BenchSet {
  std::string dir;
  std::string source;
  BenchSet() {
    char tmpl[] = "/tmp/bench_save_data.XXXXXX";
    if (!::mkdtemp(tmpl)) std::exit(1);
    dir = tmpl;
    source = dir + "/set.lum";
    DataInfo info = NewDataInfo();
    info.format = 1;
    info.width = bench::kFrameWidth;
    info.height = bench::kFrameHeight;
    info.imageCount = kImages;
    info.tiltMask = 0x02;
    LumWriter writer;
    if (!writer.Create(source, info)) std::exit(1);
    for (int i = 0; i < kImages; ++i) {
      const std::vector<uint8_t> jpeg = bench::EncodeJpeg(
          bench::MakePhotoDib(bench::kFrameWidth, bench::kFrameHeight, uint64_t(i + 1)), 90);
      if (!writer.AddImage(25, uint16_t(i * 15), jpeg.data(), jpeg.size())) std::exit(1);
    }
    if (!writer.Close()) std::exit(1);
  }
  ~BenchSet() {
    ::unlink(source.c_str());
    ::unlink((dir + "/out.lum").c_str());
    ::rmdir(dir.c_str());
  }
};

const BenchSet& Set() {
  static const BenchSet set;
  return set;
}

void BM_ConvertPng640x480(benchmark::State& state) {
  const BenchSet& set = Set();
  const int threads = int(state.range(0));
  bench::CountThreads(state, threads);
  for (auto _ : state) {
    SaveDataJob job(set.source, set.dir + "/out.lum", set.dir, {2, 2, 0, 0});
    job.SetWorkThreads(threads);
    if (RunStepJob(job) != StepRunResult::Finished || job.Written() != kImages) {
      state.SkipWithError("the conversion failed");
      break;
    }
  }
}
BENCHMARK(BM_ConvertPng640x480)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

TS_BENCHMARK_MAIN();
