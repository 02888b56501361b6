// Expansion of a demo data set (1600 x 1200, 5-degree steps: 289 JPEG images
// stored turned, upright 0), driving the expansion job directly one image per
// iteration, against libjpeg's plain decode of the same images in the same
// run. The set is rendered once and kept beside the benchmark program
// (TS_BENCH_DEMO names another file to use).
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>

#include "bench_common.h"
#include "datafile/demo_data.h"
#include "datafile/expand_job.h"
#include "datafile/lum_format.h"
#include "datafile/viewer_info.h"
#include "imaging/frame_store.h"
#include "platform/process.h"

namespace {

DemoOptions BenchOptions() {
  DemoOptions o;
  o.width = 1600;
  o.height = 1200;
  o.angleStep = 5;
  o.format = 1;
  o.upright = false;
  return o;
}

const std::string& DemoSetPath() {
  static const std::string path = [] {
    if (const char* env = std::getenv("TS_BENCH_DEMO"); env && *env) return std::string(env);
    std::string p = DirectoryOf(ExecutablePath()) + "demo_1600x1200_step5_jpeg.lum";
    if (::access(p.c_str(), R_OK) != 0) {
      std::fprintf(stderr, "rendering the demo set %s (once) ...\n", p.c_str());
      std::string partial = p + ".part";
      DemoJob job(partial, BenchOptions());
      if (RunStepJob(job) != StepRunResult::Finished || !job.Error().empty() ||
          std::rename(partial.c_str(), p.c_str()) != 0) {
        std::fprintf(stderr, "cannot write the demo set: %s\n", job.Error().c_str());
        std::exit(1);
      }
    }
    return p;
  }();
  return path;
}

// Every image file of the set, in memory.
const std::vector<std::vector<uint8_t>>& DemoImages() {
  static const std::vector<std::vector<uint8_t>> images = [] {
    std::vector<std::vector<uint8_t>> all;
    LumReader reader;
    if (reader.OpenForImages(DemoSetPath(), 0) != LumReader::Status::Ok) std::exit(1);
    ChunkHeader h;
    while (reader.NextImage(h)) {
      all.emplace_back();
      reader.ReadPayload(h.length, all.back());
    }
    return all;
  }();
  return images;
}

// Milliseconds per image of each benchmark's last run, for the closing ratios.
std::map<std::string, double>& MsPerImage() {
  static std::map<std::string, double> m;
  return m;
}

using Clock = std::chrono::steady_clock;

void Record(benchmark::State& state, const char* name, Clock::duration spent) {
  double ms = std::chrono::duration<double, std::milli>(spent).count() /
              double(std::max<benchmark::IterationCount>(1, state.iterations()));
  MsPerImage()[name] = ms;
  state.counters["ms_per_frame"] = ms;
}

void BM_LibjpegDecode_SameImages(benchmark::State& state) {
  const auto& images = DemoImages();
  std::vector<uint8_t> pixels;
  size_t next = 0;
  Clock::duration spent{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    bench::ReferenceDecode(images[next], pixels);
    benchmark::DoNotOptimize(pixels.data());
    spent += Clock::now() - t0;
    next = (next + 1) % images.size();
  }
  Record(state, "decode", spent);
}

// One image chunk per iteration; the job is restarted (untimed) when the set
// has been expanded.
void RunExpansion(benchmark::State& state, bool workFile, const char* name) {
  char workDir[] = "/tmp/ts_bench_expand_XXXXXX";
  if (!::mkdtemp(workDir)) {
    state.SkipWithError("no work folder");
    return;
  }
  if (workFile) setenv("TURNSIGHT_MEMORY_BUDGET", "0", 1);
  {
    FrameStore store;
    store.OpenWorkFile(std::string(workDir) + "/$view.dat");
    ViewerInfo info;
    info.workDir = workDir;
    DataInfo header;
    std::vector<ImageChunkInfo> chunks;
    ListImageChunks(DemoSetPath(), 0, header, chunks);
    const uint64_t capacity = StoreCapacity(header);
    ExpandJob job(DemoSetPath(), 0, store, info);
    auto restart = [&] {
      if (store.Prepare(capacity) == FrameStore::Placement::Refused || !job.Start()) {
        state.SkipWithError("cannot prepare the store");
        return false;
      }
      return true;
    };
    if (restart()) {
      if (store.IsInMemory() == workFile) state.SkipWithError("store not where it was asked");
      Clock::duration spent{};
      for (auto _ : state) {
        auto t0 = Clock::now();
        bool more = job.Step();
        spent += Clock::now() - t0;
        if (!more || job.Placed() == job.DeclaredCount()) {
          state.PauseTiming();
          bool ok = restart();
          state.ResumeTiming();
          if (!ok) break;
        }
      }
      Record(state, name, spent);
    }
    store.WorkFile().Close();
    std::remove((std::string(workDir) + "/$view.dat").c_str());
  }
  if (workFile) unsetenv("TURNSIGHT_MEMORY_BUDGET");
  ::rmdir(workDir);
}

void BM_Expand_Memory(benchmark::State& state) {
  RunExpansion(state, false, "memory");
}
void BM_Expand_WorkFile(benchmark::State& state) {
  RunExpansion(state, true, "work file");
}

}  // namespace

BENCHMARK(BM_LibjpegDecode_SameImages)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_Expand_Memory)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_Expand_WorkFile)->Unit(benchmark::kMillisecond)->MinTime(3.0);

int main(int argc, char** argv) {
  DemoImages();  // render or load the set before anything is timed
  int rc = bench::RunWithRatios(argc, argv);
  auto& ms = MsPerImage();
  if (ms.count("decode") && ms["decode"] > 0) {
    std::printf(
        "\nExpansion per image as a ratio to libjpeg's plain decode of the same %zu images:\n",
        DemoImages().size());
    for (const char* name : {"memory", "work file"}) {
      if (ms.count(name))
        std::printf("  store in %-10s %7.2f ms/frame  %6.2fx (decode %.2f ms)\n", name, ms[name],
                    ms[name] / ms["decode"], ms["decode"]);
    }
  }
  return rc;
}
