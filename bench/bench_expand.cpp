// Expansion of a demo data set (1600 x 1200, 5-degree steps: 289 JPEG images
// stored turned, upright 0): its parts (decode, turn) as benchmarks, then
// whole cold opens into memory and into the work file, on one and two
// threads, against libjpeg's plain decode of the same images in the same
// rounds. The set is rendered once and kept beside the benchmark program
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

using Clock = std::chrono::steady_clock;

// CPU time of the whole process (all its threads), in milliseconds.
double ProcessCpuMs() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Wall and process CPU milliseconds of one measured piece of work.
struct Spent {
  double wall = -1;
  double cpu = -1;
};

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
  state.counters["ms_per_image"] =
      std::chrono::duration<double, std::milli>(spent).count() / double(state.iterations());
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
    // Images 45 degrees apart from 5 degrees on: every turn leaves black
    // corners and walks the source across its rows, as most images do.
    for (size_t k = 1; k < images.size() && v.size() < 8; k += 9) {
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
  bench::CountThreads(state, int(state.range(0)));
}

// One whole open, cold as when a user opens a file: a fresh frame store and
// a fresh job (so fresh buffers), prepared, started and stepped to the end.
// Wall -1 when the store could not be prepared or the open failed.
Spent TimeOpen(bool workFile, int threads) {
  char workDir[] = "/tmp/ts_bench_expand_XXXXXX";
  if (!::mkdtemp(workDir)) return {};
  const std::string workPath = std::string(workDir) + "/$view.dat";
  if (workFile) setenv("TURNSIGHT_MEMORY_BUDGET", "0", 1);
  Spent spent;
  {
    DataInfo header;
    std::vector<ImageChunkInfo> chunks;
    ListImageChunks(DemoSetPath(), 0, header, chunks);
    const uint64_t capacity = StoreCapacity(header);
    const auto t0 = Clock::now();
    const double c0 = ProcessCpuMs();
    FrameStore store;
    store.OpenWorkFile(workPath);
    ViewerInfo info;
    info.workDir = workDir;
    ExpandJob job(DemoSetPath(), 0, store, info);
    job.SetTurnThreads(threads);
    const FrameStore::Placement placement = store.Prepare(capacity);
    const bool where = (placement == FrameStore::Placement::WorkFile) == workFile;
    if (where &&
        (placement == FrameStore::Placement::Memory ||
         placement == FrameStore::Placement::WorkFile) &&
        RunStepJob(job) == StepRunResult::Finished && job.Placed() == job.DeclaredCount()) {
      spent.wall = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      spent.cpu = ProcessCpuMs() - c0;
    }
    store.WorkFile().Close();
    std::remove(workPath.c_str());
  }
  if (workFile) unsetenv("TURNSIGHT_MEMORY_BUDGET");
  ::rmdir(workDir);
  return spent;
}

// The plain decode of every image of the set on one core, in milliseconds.
Spent TimeDecodeAll() {
  std::vector<uint8_t> pixels;
  const auto t0 = Clock::now();
  const double c0 = ProcessCpuMs();
  for (const auto& image : DemoImages()) {
    bench::ReferenceDecode(image, pixels);
    benchmark::DoNotOptimize(pixels.data());
    std::vector<uint8_t>().swap(pixels);  // fresh buffers, as the opens get
  }
  return {std::chrono::duration<double, std::milli>(Clock::now() - t0).count(),
          ProcessCpuMs() - c0};
}

// Rounds of: the decode of all images, then one cold open of each kind; the
// ratios of each round are to that round's decode, and the medians end it.
// Wall time is what the user waits; process CPU time (all threads) is shown
// beside it because the machines that run this are often busy.
void RunColdOpens(int rounds) {
  struct Kind {
    const char* name;
    bool workFile;
    int threads;
  };
  const Kind kinds[] = {{"memory/1", false, 1},
                        {"memory/2", false, 2},
                        {"work file/1", true, 1},
                        {"work file/2", true, 2}};
  std::map<std::string, std::vector<double>> wallRatios, cpuRatios;
  std::printf(
      "\nCold opens of the %zu images, whole open as a ratio to the plain decode of the "
      "same images on one core in the same round (wall, and process CPU):\n",
      DemoImages().size());
  const char* only = std::getenv("TS_BENCH_ONLY");
  for (int r = 1; r <= rounds; ++r) {
    const Spent decode = TimeDecodeAll();
    std::printf("  round %d: decode %.0f ms (cpu %.0f)\n", r, decode.wall, decode.cpu);
    for (const Kind& k : kinds) {
      if (only && *only && std::string(only) != k.name) continue;
      const Spent open = TimeOpen(k.workFile, k.threads);
      if (open.wall < 0) {
        std::printf("    %-12s failed\n", k.name);
        continue;
      }
      wallRatios[k.name].push_back(open.wall / decode.wall);
      cpuRatios[k.name].push_back(open.cpu / decode.cpu);
      std::printf("    %-12s %6.0f ms %5.2fx   cpu %6.0f ms %5.2fx\n", k.name, open.wall,
                  open.wall / decode.wall, open.cpu, open.cpu / decode.cpu);
    }
    std::fflush(stdout);
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  for (const Kind& k : kinds) {
    if (wallRatios[k.name].empty()) continue;
    std::printf("  median store in %-12s wall %5.2fx   cpu %5.2fx\n", k.name,
                median(wallRatios[k.name]), median(cpuRatios[k.name]));
  }
}

}  // namespace

BENCHMARK(BM_LibjpegDecode_SameImages)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_ReadJpeg_SameImages)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Turn_Surface)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Turn_Packed)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// TS_BENCH_ROUNDS sets the rounds of cold opens (3; 0 for none), and
// TS_BENCH_ONLY one kind of them ("memory/2", for a profile).
int main(int argc, char** argv) {
  DemoImages();  // render or load the set before anything is timed
  int rc = bench::RunWithRatios(argc, argv);
  const char* env = std::getenv("TS_BENCH_ROUNDS");
  const int rounds = env && *env ? std::atoi(env) : 3;
  if (rounds > 0) RunColdOpens(rounds);
  return rc;
}
