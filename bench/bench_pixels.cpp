// The pixel routines on a full-size frame: rotation, colour tone, the
// nearest-neighbour stretch and the stereo pictures, each as a ratio to the
// reference decode.
#include <time.h>

#include "bench_common.h"
#include "core/datafile/viewer_info.h"
#include "core/imaging/frame_store.h"
#include "core/imaging/frame_surface.h"
#include "core/imaging/simd_dispatch.h"
#include "core/imaging/stereo_picture.h"
#include "core/viewer/color_update_job.h"

namespace {

const DibBuffer& Photo() {
  static const DibBuffer dib = bench::MakePhotoDib();
  return dib;
}

// Stage angles the view and the expansion pass: 360 minus a stage angle.
void Rotate(benchmark::State& state, bool interpolate, bool plain) {
  const DibBuffer& dib = Photo();
  CFrameSurface surface(bench::kFrameWidth, bench::kFrameHeight);
  const double angle = double(state.range(0));
  // Every call writes the same pixels, so the surface is cleared once.
  for (auto _ : state) {
    if (plain) {
      surface.DrawRotatedPlain(dib.data() + 40, bench::kFrameWidth, bench::kFrameHeight, angle,
                               interpolate, false);
    } else {
      surface.DrawRotated(dib.data() + 40, bench::kFrameWidth, bench::kFrameHeight, angle,
                          interpolate, false);
    }
    benchmark::DoNotOptimize(surface.Pixels());
  }
}

void BM_DrawRotated_Nearest(benchmark::State& s) {
  Rotate(s, false, false);
}
void BM_DrawRotated_Interpolated(benchmark::State& s) {
  Rotate(s, true, false);
}
void BM_DrawRotatedPlain_Nearest(benchmark::State& s) {
  Rotate(s, false, true);
}
void BM_DrawRotatedPlain_Interpolated(benchmark::State& s) {
  Rotate(s, true, true);
}
BENCHMARK(BM_DrawRotated_Nearest)->Arg(330)->Arg(270)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawRotated_Interpolated)->Arg(330)->Arg(270)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawRotatedPlain_Nearest)->Arg(330)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawRotatedPlain_Interpolated)->Arg(330)->Unit(benchmark::kMillisecond);

void BM_ApplyTone(benchmark::State& state) {
  // The vector forms in use: 2 AVX-512, 1 AVX2, 0 none (the plain pipeline).
  SetImagingSimdLimit(SimdLevel(state.range(0)));
  if (ImagingSimdLevel() != SimdLevel(state.range(0))) {
    state.SkipWithError("this processor lacks that vector form");
    SetImagingSimdEnabled(true);
    return;
  }
  CFrameSurface surface(bench::kFrameWidth, bench::kFrameHeight);
  surface.LoadFrame(Photo().data() + 40, bench::kFrameWidth, bench::kFrameHeight);
  const std::vector<uint32_t> original(surface.Pixels(),
                                       surface.Pixels() + bench::kFrameWidth * bench::kFrameHeight);
  const ColorTone tone{25, -30, 15, 120};
  for (auto _ : state) {
    state.PauseTiming();
    std::copy(original.begin(), original.end(), surface.Pixels());
    state.ResumeTiming();
    surface.ApplyTone(tone);
    benchmark::DoNotOptimize(surface.Pixels());
  }
  SetImagingSimdEnabled(true);
}
BENCHMARK(BM_ApplyTone)->ArgName("simd")->Arg(2)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// CPU time of the whole process (all its threads), in milliseconds.
double ProcessCpuMs() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// One step of the colour update (read a frame from the store in memory, load,
// tone, back to rows, write) per iteration, on state.range(0) threads; the job
// starts again (untimed) when every frame is done. With 2 threads the ratio
// to the reference is taken from elapsed time (x_ref_wall), since the
// calling thread's CPU time leaves out the second thread's work;
// process_cpu_ms counts both threads.
void BM_ColorUpdateStep(benchmark::State& state) {
  constexpr int kFrames = 4;
  const DibBuffer& dib = Photo();
  FrameStore store;
  ViewerInfo info;
  info.width = bench::kFrameWidth;
  info.height = bench::kFrameHeight;
  if (store.Prepare(uint64_t(dib.size()) * kFrames) != FrameStore::Placement::Memory) {
    state.SkipWithError("no memory for the store");
    return;
  }
  for (int i = 0; i < kFrames; ++i) {
    store.AppendFrameBytes(dib.data(), uint32_t(dib.size()));
    info.frames.emplace_back();
  }
  ColorUpdateJob job(&store, uint32_t(dib.size()), kFrames, info, ColorTone{25, -30, 15, 120});
  job.SetThreads(int(state.range(0)));
  bench::CountThreads(state, int(state.range(0)));
  job.Start();
  double cpu = 0;
  for (auto _ : state) {
    const double c0 = ProcessCpuMs();
    job.Step();
    cpu += ProcessCpuMs() - c0;
    if (job.Done() == kFrames) {
      state.PauseTiming();
      job.Start();
      state.ResumeTiming();
    }
  }
  state.counters["process_cpu_ms"] =
      cpu / double(std::max<benchmark::IterationCount>(1, state.iterations()));
}
BENCHMARK(BM_ColorUpdateStep)->ArgName("threads")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The same frame pixels step by step through the whole surface: the yardstick.
void BM_ColorUpdateStepPlain(benchmark::State& state) {
  const DibBuffer& dib = Photo();
  CFrameSurface work(bench::kFrameWidth, bench::kFrameHeight);
  DibBuffer frame = dib;
  for (auto _ : state) {
    std::copy(dib.begin(), dib.end(), frame.begin());
    ToneFramePlain(frame.data(), frame.size(), work, ColorTone{25, -30, 15, 120});
    benchmark::DoNotOptimize(frame.data());
  }
}
BENCHMARK(BM_ColorUpdateStepPlain)->Unit(benchmark::kMillisecond);

void BM_StretchNearest_To640x480(benchmark::State& state) {
  CFrameSurface source(bench::kFrameWidth, bench::kFrameHeight);
  source.LoadFrame(Photo().data() + 40, bench::kFrameWidth, bench::kFrameHeight);
  CFrameSurface target(640, 480);
  for (auto _ : state) {
    target.StretchFrom(source, bench::kFrameWidth, bench::kFrameHeight, 0, 0, 640, 480);
    benchmark::DoNotOptimize(target.Pixels());
  }
}
BENCHMARK(BM_StretchNearest_To640x480)->Unit(benchmark::kMillisecond);

void BM_StretchNearestFromDib_To640x480(benchmark::State& state) {
  CFrameSurface target(640, 480);
  for (auto _ : state) {
    target.StretchFromDib(Photo().data(), 0, 0, 640, 480);
    benchmark::DoNotOptimize(target.Pixels());
  }
}
BENCHMARK(BM_StretchNearestFromDib_To640x480)->Unit(benchmark::kMillisecond);

// One stereo picture of two 1600 x 1200 frames (mode: 0 red-cyan, 1 grey,
// 2 side by side) with the vector forms limited as in BM_ApplyTone; the
// picture's memory is made once, as the viewer keeps it.
void BM_ComposeStereo(benchmark::State& state) {
  SetImagingSimdLimit(SimdLevel(state.range(1)));
  if (ImagingSimdLevel() != SimdLevel(state.range(1))) {
    state.SkipWithError("this processor lacks that vector form");
    SetImagingSimdEnabled(true);
    return;
  }
  const StereoMode modes[] = {StereoMode::Anaglyph, StereoMode::GreyAnaglyph, StereoMode::Parallel};
  const StereoMode mode = modes[state.range(0)];
  static const DibBuffer right = bench::MakePhotoDib(bench::kFrameWidth, bench::kFrameHeight, 2);
  int w = 0, h = 0;
  StereoPictureSize(mode, bench::kFrameWidth, bench::kFrameHeight, w, h);
  DibBuffer out = MakeDib24(w, h);
  for (auto _ : state) {
    ComposeStereoRows(mode, Photo().data() + 40, right.data() + 40, bench::kFrameWidth,
                      bench::kFrameHeight, out.data() + 40);
    benchmark::DoNotOptimize(out.data());
  }
  SetImagingSimdEnabled(true);
}
BENCHMARK(BM_ComposeStereo)
    ->ArgNames({"mode", "simd"})
    ->Args({0, 1})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({2, 0})
    ->Unit(benchmark::kMillisecond);

// The plain form of the red-cyan picture: the yardstick.
void BM_ComposeStereoPlain(benchmark::State& state) {
  static const DibBuffer right = bench::MakePhotoDib(bench::kFrameWidth, bench::kFrameHeight, 2);
  for (auto _ : state) {
    DibBuffer out = ComposeStereoPlain(StereoMode::Anaglyph, Photo(), right);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_ComposeStereoPlain)->Unit(benchmark::kMillisecond);

}  // namespace

TS_BENCHMARK_MAIN();
