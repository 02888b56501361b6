// Video encoding of one turn of the benchmark set (72 pictures at 1600 x 1200,
// tilt 25) as MP4 (H.264) and WebM (VP9) from pictures already decoded, one
// picture per iteration, against the JPEG decode of the same 72 images in
// the same run. Wall time per picture is reported, since the encoders run on
// threads of their own.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>

#include "bench_common.h"
#include "bench_demo_set.h"
#include "core/export/video_writer.h"
#include "core/imaging/codecs.h"

namespace {

using Clock = std::chrono::steady_clock;

// The turn: the set's images after the tilt-0 one, one tilt's worth.
constexpr size_t kFirst = 1;
constexpr size_t kTurn = 72;

// The CPU time of the whole process (every thread), in milliseconds.
double ProcessCpuMs() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct PerPicture {
  double wall = 0;
  double cpu = 0;  // all threads
};

std::map<std::string, PerPicture>& MsPerPicture() {
  static std::map<std::string, PerPicture> m;
  return m;
}

void Record(benchmark::State& state, const std::string& name, Clock::duration spent, double cpuMs) {
  const double pictures = double(std::max<benchmark::IterationCount>(1, state.iterations()));
  const double ms = std::chrono::duration<double, std::milli>(spent).count() / pictures;
  MsPerPicture()[name] = {ms, cpuMs / pictures};
  state.counters["ms_per_picture"] = ms;
  state.counters["cpu_ms_per_picture"] = cpuMs / pictures;
}

DibBuffer Decode(const std::vector<uint8_t>& jpeg) {
  DibBuffer dib;
  std::FILE* fp = ::fmemopen(const_cast<uint8_t*>(jpeg.data()), jpeg.size(), "rb");
  ReadJpegInto(fp, dib);
  std::fclose(fp);
  return dib;
}

const std::vector<DibBuffer>& TurnPictures() {
  static const std::vector<DibBuffer> pictures = [] {
    std::vector<DibBuffer> all;
    const auto& images = DemoImages();
    for (size_t i = kFirst; i < kFirst + kTurn && i < images.size(); ++i)
      all.push_back(Decode(images[i]));
    return all;
  }();
  return pictures;
}

// The decoder on the turn's images, one per iteration.
void BM_DecodeJpeg_TurnImages(benchmark::State& state) {
  const auto& images = DemoImages();
  size_t next = 0;
  Clock::duration spent{};
  double cpu = 0;
  DibBuffer dib;
  for (auto _ : state) {
    const double c0 = ProcessCpuMs();
    const auto t0 = Clock::now();
    std::FILE* fp = ::fmemopen(const_cast<uint8_t*>(images[kFirst + next].data()),
                               images[kFirst + next].size(), "rb");
    ReadJpegInto(fp, dib);
    std::fclose(fp);
    benchmark::DoNotOptimize(dib.data());
    spent += Clock::now() - t0;
    cpu += ProcessCpuMs() - c0;
    next = (next + 1) % kTurn;
  }
  Record(state, "decode", spent, cpu);
}

// One picture of the turn per iteration, as the video job steps: the first
// also opens the video and the last closes it (draining the encoder), so a
// multiple of the turn's length of iterations times whole videos.
void EncodeTurn(benchmark::State& state, VideoFormat format, const char* name) {
  const auto& pictures = TurnPictures();
  const std::string path = std::string("/tmp/ts_bench_video_") + std::to_string(::getpid()) +
                           (format == VideoFormat::WebM ? ".webm" : ".mp4");
  bench::CountThreads(state, int(::sysconf(_SC_NPROCESSORS_ONLN)));
  Clock::duration spent{};
  double cpu = 0;
  VideoWriter video;
  size_t next = 0;
  bool ok = true;
  for (auto _ : state) {
    const double c0 = ProcessCpuMs();
    const auto t0 = Clock::now();
    if (next == 0)
      ok = ok && video.Create(path, format, bench::kFrameWidth, bench::kFrameHeight, 100);
    ok = ok && video.AddFrame(pictures[next].data());
    if (++next == pictures.size()) {
      ok = ok && video.Close();
      next = 0;
    }
    spent += Clock::now() - t0;
    cpu += ProcessCpuMs() - c0;
  }
  if (!ok) state.SkipWithError(video.Error().c_str());
  video.Abandon();
  std::remove(path.c_str());
  Record(state, name, spent, cpu);
}

void BM_EncodeTurn_Mp4(benchmark::State& state) {
  EncodeTurn(state, VideoFormat::Mp4, "mp4");
}
void BM_EncodeTurn_WebM(benchmark::State& state) {
  EncodeTurn(state, VideoFormat::WebM, "webm");
}

}  // namespace

BENCHMARK(BM_DecodeJpeg_TurnImages)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_EncodeTurn_Mp4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(benchmark::IterationCount(2 * kTurn));
BENCHMARK(BM_EncodeTurn_WebM)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(benchmark::IterationCount(2 * kTurn));

int main(int argc, char** argv) {
  TurnPictures();  // render or load the set and decode the turn before anything is timed
  const int rc = bench::RunWithRatios(argc, argv);
  auto& ms = MsPerPicture();
  if (ms.count("decode")) {
    const PerPicture d = ms["decode"];
    std::printf(
        "\nEncoding per picture against the JPEG decode of the same images in the same\n"
        "run (%.2f ms wall, %.2f ms CPU a picture); the goal is at most 6x wall.\n"
        "CPU counts every thread: on an idle machine the wall time is about the CPU\n"
        "time spread over the cores the encoder uses.\n",
        d.wall, d.cpu);
    for (const char* name : {"mp4", "webm"})
      if (ms.count(name))
        std::printf("  %-5s %7.2f ms wall %6.2fx   %7.2f ms CPU %6.2fx\n", name, ms[name].wall,
                    ms[name].wall / d.wall, ms[name].cpu, ms[name].cpu / d.cpu);
  }
  return rc;
}
