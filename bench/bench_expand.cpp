// Expansion of a demo data set (1600 x 1200, 5-degree steps: 289 JPEG images
// stored turned, upright 0), driving the expansion job directly one image per
// iteration, against libjpeg's plain decode of the same images in the same
// run. The set is rendered once and kept beside the benchmark program
// (TS_BENCH_DEMO names another file to use).
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <map>

#include "bench_common.h"
#include "bench_demo_set.h"
#include "datafile/demo_data.h"
#include "datafile/expand_job.h"
#include "datafile/lum_format.h"
#include "datafile/viewer_info.h"
#include "imaging/codecs.h"
#include "imaging/frame_store.h"
#include "imaging/frame_surface.h"
#include "platform/process.h"

namespace {

// Milliseconds per image of each benchmark's last run, for the closing ratios.
std::map<std::string, double>& MsPerImage() {
  static std::map<std::string, double> m;
  return m;
}

using Clock = std::chrono::steady_clock;

// CPU time of the whole process (all its threads).
double ProcessCpuMs() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

void Record(benchmark::State& state, const std::string& name, Clock::duration spent,
            double processCpuMs = -1) {
  const double n = double(std::max<benchmark::IterationCount>(1, state.iterations()));
  double ms = std::chrono::duration<double, std::milli>(spent).count() / n;
  MsPerImage()[name] = ms;
  state.counters["ms_per_frame"] = ms;
  if (processCpuMs >= 0) state.counters["process_cpu_ms"] = processCpuMs / n;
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

// The expansion's decoder on the same images, read from memory.
void BM_ReadJpeg_SameImages(benchmark::State& state) {
  const auto& images = DemoImages();
  size_t next = 0;
  for (auto _ : state) {
    auto& file = images[next];
    std::FILE* fp = ::fmemopen(const_cast<uint8_t*>(file.data()), file.size(), "rb");
    DibBuffer dib = ReadJpeg(fp);
    std::fclose(fp);
    benchmark::DoNotOptimize(dib.data());
    next = (next + 1) % images.size();
  }
}

// A few decoded images of the set with their angles, for the turning steps.
struct Decoded {
  DibBuffer dib;
  int angle;
};
const std::vector<Decoded>& DecodedImages() {
  static const std::vector<Decoded> all = [] {
    std::vector<Decoded> v;
    const auto& images = DemoImages();
    for (size_t k = 0; k < images.size() && v.size() < 8; k += images.size() / 8) {
      std::FILE* fp = ::fmemopen(const_cast<uint8_t*>(images[k].data()), images[k].size(), "rb");
      v.push_back({ReadJpeg(fp), int(5 * k % 360)});
      std::fclose(fp);
    }
    return v;
  }();
  return all;
}

// Turning upright through the 32-bit surface: clear, draw, write the rows.
void BM_Turn_Surface(benchmark::State& state) {
  const auto& images = DecodedImages();
  CFrameSurface surface(1600, 1200);
  std::vector<uint8_t> out(Stride24(1600) * 1200);
  size_t next = 0;
  for (auto _ : state) {
    const Decoded& d = images[next];
    surface.Clear();
    surface.DrawRotated(d.dib.data() + 40, 1600, 1200, 360.0 - d.angle, true, false);
    surface.ToDibRows(out.data(), 1600, 1200);
    benchmark::DoNotOptimize(out.data());
    next = (next + 1) % images.size();
  }
}

// Turning upright straight into packed rows, on state.range(0) threads.
void BM_Turn_Packed(benchmark::State& state) {
  const auto& images = DecodedImages();
  std::vector<uint8_t> out(Stride24(1600) * 1200);
  size_t next = 0;
  for (auto _ : state) {
    const Decoded& d = images[next];
    DrawRotatedRows24(d.dib.data() + 40, 1600, 1200, 360.0 - d.angle, true, out.data(),
                      int(state.range(0)));
    benchmark::DoNotOptimize(out.data());
    next = (next + 1) % images.size();
  }
}

// One image chunk per iteration; the job is restarted (untimed) when the set
// has been expanded.
void RunExpansion(benchmark::State& state, bool workFile, const std::string& name) {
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
    job.SetTurnThreads(int(state.range(0)));
    auto restart = [&] {
      const FrameStore::Placement placement = store.Prepare(capacity);
      if (placement == FrameStore::Placement::NoWorkFile ||
          placement == FrameStore::Placement::TooLarge || !job.Start()) {
        state.SkipWithError("cannot prepare the store");
        return false;
      }
      return true;
    };
    if (restart()) {
      if (store.IsInMemory() == workFile) state.SkipWithError("store not where it was asked");
      Clock::duration spent{};
      double cpu = 0;
      for (auto _ : state) {
        auto t0 = Clock::now();
        const double c0 = ProcessCpuMs();
        bool more = job.Step();
        cpu += ProcessCpuMs() - c0;
        spent += Clock::now() - t0;
        if (!more || job.Placed() == job.DeclaredCount()) {
          state.PauseTiming();
          bool ok = restart();
          state.ResumeTiming();
          if (!ok) break;
        }
      }
      Record(state, name, spent, cpu);
    }
    store.WorkFile().Close();
    std::remove((std::string(workDir) + "/$view.dat").c_str());
  }
  if (workFile) unsetenv("TURNSIGHT_MEMORY_BUDGET");
  ::rmdir(workDir);
}

// The argument is the number of threads that turn each picture.
void BM_Expand_Memory(benchmark::State& state) {
  RunExpansion(state, false, "memory/" + std::to_string(state.range(0)));
}
void BM_Expand_WorkFile(benchmark::State& state) {
  RunExpansion(state, true, "work file/" + std::to_string(state.range(0)));
}

}  // namespace

BENCHMARK(BM_LibjpegDecode_SameImages)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_ReadJpeg_SameImages)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Turn_Surface)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Turn_Packed)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Expand_Memory)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_Expand_WorkFile)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(3.0);

int main(int argc, char** argv) {
  DemoImages();  // render or load the set before anything is timed
  int rc = bench::RunWithRatios(argc, argv);
  auto& ms = MsPerImage();
  if (ms.count("decode") && ms["decode"] > 0) {
    std::printf(
        "\nExpansion per image as a ratio to libjpeg's plain decode of the same %zu images:\n",
        DemoImages().size());
    for (const char* name : {"memory/1", "memory/2", "work file/1", "work file/2"}) {
      if (ms.count(name))
        std::printf("  store in %-12s %7.2f ms/frame  %6.2fx (decode %.2f ms)\n", name, ms[name],
                    ms[name] / ms["decode"], ms["decode"]);
    }
  }
  return rc;
}
