// Batch export of the benchmark set (289 JPEG images at 1600 x 1200) as PNG at
// each image's own size, one image per iteration as the export steps, on one
// thread and with the next image decoded on a second; and the two halves of
// a step alone (decode, PNG encode). Wall time per image is reported, since
// the two-thread form overlaps its halves. The comparison with ImageMagick,
// one process per image, is bench/export_compare.sh.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>

#include "bench_common.h"
#include "bench_demo_set.h"
#include "core/export/export_job.h"
#include "core/imaging/codecs.h"
#include "core/imaging/image_writer.h"

namespace {

using Clock = std::chrono::steady_clock;

std::map<std::string, double>& MsPerImage() {
  static std::map<std::string, double> m;
  return m;
}

void Record(benchmark::State& state, const std::string& name, Clock::duration spent) {
  const double n = double(std::max<benchmark::IterationCount>(1, state.iterations()));
  const double ms = std::chrono::duration<double, std::milli>(spent).count() / n;
  MsPerImage()[name] = ms;
  state.counters["ms_per_image"] = ms;
}

// The decoder on the set's images, one per iteration.
void BM_DecodeJpeg_SameImages(benchmark::State& state) {
  const auto& images = DemoImages();
  size_t next = 0;
  Clock::duration spent{};
  DibBuffer dib;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    std::FILE* fp =
        ::fmemopen(const_cast<uint8_t*>(images[next].data()), images[next].size(), "rb");
    ReadJpegInto(fp, dib);
    std::fclose(fp);
    benchmark::DoNotOptimize(dib.data());
    spent += Clock::now() - t0;
    next = (next + 1) % images.size();
  }
  Record(state, "decode", spent);
}

// The writer alone: a decoded image of the set written as PNG.
void BM_WritePng_1600x1200(benchmark::State& state) {
  const auto& images = DemoImages();
  std::FILE* in = ::fmemopen(const_cast<uint8_t*>(images[0].data()), images[0].size(), "rb");
  const DibBuffer dib = ReadJpeg(in);
  std::fclose(in);
  const std::string path = "/tmp/ts_bench_export_" + std::to_string(::getpid()) + ".png";
  Clock::duration spent{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    if (WriteImageFile(path, dib.data(), kFormatPng) != kWriteOk) state.SkipWithError("write");
    spent += Clock::now() - t0;
  }
  std::remove(path.c_str());
  Record(state, "png", spent);
}

// One export step per iteration; the job starts again (untimed) at the end of
// the set. The argument is the number of threads.
void RunExportSteps(benchmark::State& state, bool rotate) {
  const std::string dir = "/tmp/ts_bench_export_" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  ExportOptions options;
  options.folder = dir;
  options.format = kFormatPng;
  options.rotate = rotate;
  ExportJob job(DemoSetPath(), options);
  job.SetThreads(int(state.range(0)));
  bench::CountThreads(state, int(state.range(0)));
  if (!job.Start()) state.SkipWithError("cannot open the set");
  Clock::duration spent{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const bool more = job.Step();
    spent += Clock::now() - t0;
    if (!more) {
      state.PauseTiming();
      if (!job.Start()) state.SkipWithError("cannot open the set");
      state.ResumeTiming();
    }
  }
  if (job.Failed()) state.SkipWithError("images failed");
  job.Cancel();
  std::filesystem::remove_all(dir);
  Record(state, (rotate ? "turned/" : "export/") + std::to_string(state.range(0)), spent);
}

void BM_ExportPng_OwnSize(benchmark::State& state) {
  RunExportSteps(state, false);
}

// As lumtool export --format png --rotate: every picture turned upright first.
void BM_ExportPng_Rotated(benchmark::State& state) {
  RunExportSteps(state, true);
}

}  // namespace

BENCHMARK(BM_DecodeJpeg_SameImages)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_WritePng_1600x1200)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ExportPng_OwnSize)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(4.0);
BENCHMARK(BM_ExportPng_Rotated)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(4.0);

int main(int argc, char** argv) {
  DemoImages();  // render or load the set before anything is timed
  const int rc = bench::RunWithRatios(argc, argv);
  auto& ms = MsPerImage();
  if (ms.count("decode") && ms.count("png")) {
    std::printf("\nExport per image (wall time) against its halves measured in the same run:\n");
    std::printf("  decode %.2f ms + PNG write %.2f ms = %.2f ms\n", ms["decode"], ms["png"],
                ms["decode"] + ms["png"]);
    for (const char* name : {"export/1", "export/2"})
      if (ms.count(name))
        std::printf("  %-9s %7.2f ms/image  %.2fx the sum of the halves\n", name, ms[name],
                    ms[name] / (ms["decode"] + ms["png"]));
  }
  if (ms.count("decode")) {
    std::printf("\nExport with every picture turned, per image (wall) against the decode:\n");
    for (const char* name : {"turned/1", "turned/2"})
      if (ms.count(name))
        std::printf("  %-9s %7.2f ms/image  %.2fx the decode\n", name, ms[name],
                    ms[name] / ms["decode"]);
  }
  return rc;
}
