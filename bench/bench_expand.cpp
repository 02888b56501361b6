// Expansion of demo data sets at 1600 x 1200 stored turned (upright 0): the
// parts of the JPEG set (decode, turn) as benchmarks, then for a JPEG, a PNG
// and a BMP set the parts per image and whole cold opens into memory and into
// the work file, on 1, 2 and all cores, against the plain decode of the same
// images on one core in the same rounds (libjpeg, libpng, the BMP rows
// copied). The sets are rendered once and kept beside the benchmark program
// (TS_BENCH_DEMO names another JPEG file to use).
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <map>
#include <thread>

#include "bench_common.h"
#include "bench_demo_set.h"
#include "core/datafile/demo_data.h"
#include "core/datafile/expand_job.h"
#include "core/datafile/image_temp_file.h"
#include "core/datafile/lum_format.h"
#include "core/datafile/viewer_info.h"
#include "core/imaging/codecs.h"
#include "core/imaging/frame_store.h"
#include "core/imaging/frame_surface.h"
#include "core/imaging/image_size.h"
#include "core/platform/process.h"

namespace {

using Clock = std::chrono::steady_clock;

// CPU time of the whole process (all its threads), in milliseconds.
double ProcessCpuMs() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// CPU time of the calling thread, in milliseconds.
double ThreadCpuMs() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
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

// A data set of the cold opens: its file and its image files in memory.
struct BenchSet {
  const char* name;
  unsigned format;
  std::string path;
  std::vector<std::vector<uint8_t>> images;
};

// The three sets: the JPEG set of the benchmarks above (289 images), and the
// same demo at 10-degree steps (145 images) stored as PNG and as BMP.
std::vector<BenchSet> MakeSets() {
  const char* only = std::getenv("TS_BENCH_SETS");  // "JPEG,PNG" runs only those
  auto wanted = [&](const char* name) {
    return !only || !*only || std::string(only).find(name) != std::string::npos;
  };
  std::vector<BenchSet> sets;
  if (wanted("JPEG")) sets.push_back({"JPEG", 1, DemoSetPath(), {}});
  DemoOptions o = BenchOptions();
  o.angleStep = 10;
  o.format = 2;
  if (wanted("PNG"))
    sets.push_back({"PNG", 2, RenderedDemoSet(o, "demo_1600x1200_step10_png.lum"), {}});
  o.format = 0;
  if (wanted("BMP"))
    sets.push_back({"BMP", 0, RenderedDemoSet(o, "demo_1600x1200_step10_bmp.lum"), {}});
  for (BenchSet& set : sets) set.images = ImagesOf(set.path);
  return sets;
}

// The plain decode of a BMP file in memory: its 24-bit rows copied out.
void ReferenceBmpDecode(const std::vector<uint8_t>& file, std::vector<uint8_t>& pixels) {
  if (file.size() < 54) return;
  uint32_t offset = 0;
  std::memcpy(&offset, file.data() + 10, 4);
  if (offset > file.size()) return;
  pixels.assign(file.begin() + offset, file.end());
}

void ReferenceDecodeOf(unsigned format, const std::vector<uint8_t>& file,
                       std::vector<uint8_t>& pixels) {
  if (format == 1) bench::ReferenceDecode(file, pixels);
  if (format == 2) bench::ReferencePngDecode(file, pixels);
  if (format == 0) ReferenceBmpDecode(file, pixels);
}

// Keeps the process on its first cores allowed, n of them (0: all), until
// the end of the scope.
class PinCores {
 public:
  explicit PinCores(int n) {
    if (n <= 0 || sched_getaffinity(0, sizeof m_saved, &m_saved) != 0) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    int left = n;
    for (int c = 0; c < CPU_SETSIZE && left > 0; ++c)
      if (CPU_ISSET(c, &m_saved)) {
        CPU_SET(c, &set);
        --left;
      }
    m_bPinned = sched_setaffinity(0, sizeof set, &set) == 0;
  }
  ~PinCores() {
    if (m_bPinned) sched_setaffinity(0, sizeof m_saved, &m_saved);
  }
  PinCores(const PinCores&) = delete;
  PinCores& operator=(const PinCores&) = delete;

 private:
  cpu_set_t m_saved{};
  bool m_bPinned = false;
};

// One whole open, cold as when a user opens a file: a fresh frame store and
// a fresh job (so fresh buffers), prepared, started and stepped to the end,
// on cores cores with as many threads (1: the plain path on one thread).
// Wall -1 when the store could not be prepared or the open failed.
Spent TimeOpen(const std::string& path, bool workFile, int cores) {
  char workDir[] = "/tmp/ts_bench_expand_XXXXXX";
  if (!::mkdtemp(workDir)) return {};
  const std::string workPath = std::string(workDir) + "/$view.dat";
  if (workFile) setenv("TURNSIGHT_MEMORY_BUDGET", "0", 1);
  Spent spent;
  {
    PinCores pin(cores);
    DataInfo header;
    std::vector<ImageChunkInfo> chunks;
    ListImageChunks(path, 0, header, chunks);
    const uint64_t capacity = StoreCapacity(header);
    const auto t0 = Clock::now();
    const double c0 = ProcessCpuMs();
    FrameStore store;
    store.OpenWorkFile(workPath);
    ViewerInfo info;
    info.workDir = workDir;
    ExpandJob job(path, 0, store, info);
    const char* threads = std::getenv("TS_BENCH_THREADS");  // more threads than cores
    job.SetTurnThreads(threads && *threads && cores > 1 ? std::atoi(threads) : cores);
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
Spent TimeDecodeAll(const BenchSet& set) {
  std::vector<uint8_t> pixels;
  PinCores pin(1);
  const auto t0 = Clock::now();
  const double c0 = ProcessCpuMs();
  for (const auto& image : set.images) {
    ReferenceDecodeOf(set.format, image, pixels);
    benchmark::DoNotOptimize(pixels.data());
    std::vector<uint8_t>().swap(pixels);  // fresh buffers, as the opens get
  }
  return {std::chrono::duration<double, std::milli>(Clock::now() - t0).count(),
          ProcessCpuMs() - c0};
}

// The parts of one image's expansion on one core, in milliseconds of CPU time
// per image (steadier than elapsed time on a busy machine), for the scaling
// model: the expansion's own decode (through its temporary file), the turn,
// and the write into a fresh store of each kind.
void PrintParts(const BenchSet& set) {
  PinCores pin(1);
  char dir[] = "/tmp/ts_bench_parts_XXXXXX";
  if (!::mkdtemp(dir)) return;
  const std::string temp = std::string(dir) + "/image";
  const size_t n = std::min<size_t>(set.images.size(), 24);
  DataInfo header;
  std::vector<ImageChunkInfo> chunks;
  ListImageChunks(set.path, 0, header, chunks);
  const uint32_t frame =
      static_cast<uint32_t>(FrameBytes(uint64_t(header.width), uint64_t(header.height)));
  // Fresh stores, as an open gets; the decode and turn buffers are reused
  // from image to image, as the expansion's are.
  FrameStore memory, workFile;
  workFile.OpenWorkFile(std::string(dir) + "/$view.dat");
  // Room for twice the images: the second half takes the banded writes.
  const bool prepared = memory.Prepare(uint64_t(frame) * 2 * n) == FrameStore::Placement::Memory;
  setenv("TURNSIGHT_MEMORY_BUDGET", "0", 1);
  const bool preparedFile =
      workFile.Prepare(uint64_t(frame) * 2 * n) == FrameStore::Placement::WorkFile;
  unsetenv("TURNSIGHT_MEMORY_BUDGET");
  if (!prepared || !preparedFile) std::printf("    (store not prepared)\n");
  DibBuffer dib;
  std::vector<uint8_t> turned(frame);
  double decode = 0, turn = 0, write[2] = {0, 0}, banded[2] = {0, 0};
  std::vector<uint8_t> band;
  for (size_t i = 0; i < n; ++i) {
    double t0 = ThreadCpuMs();
    std::FILE* fp = std::fopen(temp.c_str(), "wb");
    std::fwrite(set.images[i].data(), 1, set.images[i].size(), fp);
    std::fclose(fp);
    DecodeImageFile(temp, set.format, dib);
    std::remove(temp.c_str());
    decode += ThreadCpuMs() - t0;
    t0 = ThreadCpuMs();
    TurnFrameUpright(dib.data(), header.width, header.height, int(5 * i % 360), turned.data());
    turn += ThreadCpuMs() - t0;
    t0 = ThreadCpuMs();
    memory.AppendFrameBytes(turned.data(), frame);
    write[0] += ThreadCpuMs() - t0;
    t0 = ThreadCpuMs();
    workFile.AppendFrameBytes(turned.data(), frame);
    write[1] += ThreadCpuMs() - t0;
    // The expansion's own way: turned band by band into the store.
    FrameStore* stores[2] = {&memory, &workFile};
    for (int k = 0; k < 2; ++k) {
      FrameStore& store = *stores[k];
      const uint64_t at = uint64_t(frame) * (n + i);
      t0 = ThreadCpuMs();
      TurnFrameUprightInBands(dib.data(), header.width, header.height, int(5 * i % 360), band,
                              [&](const uint8_t* bytes, size_t offset, size_t len) {
                                return store.WriteAt(at + offset, bytes, uint32_t(len));
                              });
      banded[k] += ThreadCpuMs() - t0;
    }
  }
  workFile.WorkFile().Close();
  ::rmdir(dir);
  const double k = double(n);
  std::printf(
      "  %s parts per image on one core (CPU time): decode %.1f ms, turn %.1f ms, write %.1f ms "
      "(memory) %.1f ms (work file)\n",
      set.name, decode / k, turn / k, write[0] / k, write[1] / k);
  std::printf("  %s turned band by band into the store: %.1f ms (memory) %.1f ms (work file)\n",
              set.name, banded[0] / k, banded[1] / k);
}

// Rounds of: the decode of all images, then one cold open of each kind; the
// ratios of each round are to that round's decode, and the medians end it.
// Wall time is what the user waits; process CPU time (all threads) is shown
// beside it because the machines that run this are often busy.
void RunColdOpens(int rounds) {
  struct Kind {
    std::string name;
    bool workFile;
    int cores;
  };
  const int all = int(std::max(1u, std::thread::hardware_concurrency()));
  std::vector<Kind> kinds;
  for (bool workFile : {false, true}) {
    const std::string store = workFile ? "work file/" : "memory/";
    kinds.push_back({store + "1", workFile, 1});
    kinds.push_back({store + "2", workFile, 2});
    if (all > 2) kinds.push_back({store + "all", workFile, all});
  }
  if (all <= 2)
    std::printf("\nThis machine has %d cores: \"all\" is the same as \"2\" and not run apart.\n",
                all);
  const char* only = std::getenv("TS_BENCH_ONLY");
  std::vector<BenchSet> sets = MakeSets();
  for (const BenchSet& set : sets) {
    std::printf(
        "\n%s set, cold opens of the %zu images, whole open as a ratio to the plain decode of "
        "the same images on one core in the same round (wall, and process CPU):\n",
        set.name, set.images.size());
    std::printf("  load: %s", [] {
      static char text[128];
      std::FILE* fp = std::fopen("/proc/loadavg", "r");
      if (!fp || !std::fgets(text, sizeof text, fp)) std::snprintf(text, sizeof text, "?\n");
      if (fp) std::fclose(fp);
      return text;
    }());
    PrintParts(set);
    std::map<std::string, std::vector<double>> wallRatios, cpuRatios;
    for (int r = 1; r <= rounds; ++r) {
      const Spent decode = TimeDecodeAll(set);
      std::printf("  round %d: decode %.0f ms (cpu %.0f)\n", r, decode.wall, decode.cpu);
      for (const Kind& k : kinds) {
        if (only && *only && only != k.name) continue;
        const Spent open = TimeOpen(set.path, k.workFile, k.cores);
        if (open.wall < 0) {
          std::printf("    %-13s failed\n", k.name.c_str());
          continue;
        }
        wallRatios[k.name].push_back(open.wall / decode.wall);
        cpuRatios[k.name].push_back(open.cpu / decode.cpu);
        std::printf("    %-13s %6.0f ms %5.2fx   cpu %6.0f ms %5.2fx\n", k.name.c_str(), open.wall,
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
      std::printf("  %s median store in %-13s wall %5.2fx   cpu %5.2fx\n", set.name, k.name.c_str(),
                  median(wallRatios[k.name]), median(cpuRatios[k.name]));
    }
    std::fflush(stdout);
  }
}

}  // namespace

BENCHMARK(BM_LibjpegDecode_SameImages)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_ReadJpeg_SameImages)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Turn_Surface)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Turn_Packed)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// TS_BENCH_ROUNDS sets the rounds of cold opens (3; 0 for none),
// TS_BENCH_ONLY one kind of them ("memory/2", for a profile),
// TS_BENCH_SETS the sets ("JPEG,BMP") and TS_BENCH_THREADS the expansion's
// threads on more than one core (by default as many as the cores).
int main(int argc, char** argv) {
  DemoImages();  // render or load the set before anything is timed
  int rc = bench::RunWithRatios(argc, argv);
  const char* env = std::getenv("TS_BENCH_ROUNDS");
  const int rounds = env && *env ? std::atoi(env) : 3;
  if (rounds > 0) RunColdOpens(rounds);
  return rc;
}
