// The pixel routines on a full-size frame: rotation, colour tone and the
// nearest-neighbour stretch, each as a ratio to the reference decode.
#include "bench_common.h"
#include "imaging/frame_surface.h"
#include "imaging/simd_dispatch.h"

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
  const bool vector = state.range(0) != 0;
  SetImagingSimdEnabled(vector);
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
BENCHMARK(BM_ApplyTone)->ArgName("vector")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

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

}  // namespace

TS_BENCHMARK_MAIN();
