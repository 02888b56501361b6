// Shared pieces of the benchmarks: a seeded photo-like test picture, JPEG
// encoding to memory, the reference workload (libjpeg's own plain decode of a
// 1600 x 1200 quality-90 JPEG) and a main that reports every benchmark as a
// ratio to that reference measured in the same run.
//
// Usage in a benchmark file:
//   #include "bench_common.h"
//   static void BM_Mine(benchmark::State& s) { ... }
//   BENCHMARK(BM_Mine);
//   TS_BENCHMARK_MAIN();
// The reference runs first; each run then carries the counter x_ref (CPU time
// per iteration divided by the reference's; CPU time because the machines
// that run these are often busy), and a table of the ratios ends the output.
#pragma once
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/imaging/packed_dib.h"

namespace bench {

constexpr int kFrameWidth = 1600;
constexpr int kFrameHeight = 1200;
constexpr const char* kReferenceName = "Reference_LibjpegDecode_1600x1200_q90";

// Small deterministic generator (xorshift64*), independent of the standard
// library's distributions so pictures are the same everywhere.
class Rng {
 public:
  explicit Rng(uint64_t seed) : m_state(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint64_t Next() {
    m_state ^= m_state >> 12;
    m_state ^= m_state << 25;
    m_state ^= m_state >> 27;
    return m_state * 0x2545F4914F6CDD1Dull;
  }
  // Uniform in [0, 1).
  double Unit() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }

 private:
  uint64_t m_state;
};

inline uint8_t Clamp8(double v) {
  return static_cast<uint8_t>(std::clamp(std::lround(v), 0l, 255l));
}

// A photo-like packed 24-bit DIB: a lit background gradient, a few soft-edged
// objects with their own shading, a fine surface texture and sensor noise.
// The same seed gives the same bytes.
inline DibBuffer MakePhotoDib(int width = kFrameWidth, int height = kFrameHeight,
                              uint64_t seed = 1) {
  DibBuffer dib = MakeDib24(width, height);
  if (dib.empty()) return dib;
  Rng rng(seed);
  struct Blob {
    double cx, cy, r, red, green, blue, freq;
  };
  std::vector<Blob> blobs;
  for (int i = 0; i < 7; ++i) {
    blobs.push_back({rng.Unit() * width, rng.Unit() * height,
                     (0.08 + 0.2 * rng.Unit()) * std::min(width, height), 60 + 190 * rng.Unit(),
                     40 + 200 * rng.Unit(), 30 + 180 * rng.Unit(), 0.05 + 0.3 * rng.Unit()});
  }
  const double phase = rng.Unit() * 6.283;
  const uint64_t stride = Stride24(static_cast<uint64_t>(width));
  for (int y = 0; y < height; ++y) {
    uint8_t* row = dib.data() + 40 + static_cast<uint64_t>(y) * stride;
    const double fy = static_cast<double>(y) / height;
    for (int x = 0; x < width; ++x) {
      const double fx = static_cast<double>(x) / width;
      // Background: a lamp from the upper left, slightly warm.
      double r = 70 + 90 * (1 - fx) * fy + 20 * std::sin(fx * 3 + phase);
      double g = 75 + 80 * (1 - fx) * fy;
      double b = 90 + 60 * fx * (1 - fy);
      for (const Blob& o : blobs) {
        const double dx = x - o.cx, dy = y - o.cy;
        const double d = std::sqrt(dx * dx + dy * dy) / o.r;
        if (d >= 1.15) continue;
        // Soft edge, shading towards the rim, and a surface pattern.
        const double cover = std::clamp((1.15 - d) / 0.15, 0.0, 1.0);
        const double shade = 1.0 - 0.45 * d * d;
        const double tex = 18 * std::sin(x * o.freq) * std::cos(y * o.freq * 0.7) +
                           10 * std::sin((x + y) * o.freq * 2.3);
        r += cover * (o.red * shade + tex - r);
        g += cover * (o.green * shade + tex - g);
        b += cover * (o.blue * shade + tex - b);
      }
      const double n = (rng.Unit() - 0.5) * 10;
      row[3 * x + 0] = Clamp8(b + n + (rng.Unit() - 0.5) * 4);
      row[3 * x + 1] = Clamp8(g + n);
      row[3 * x + 2] = Clamp8(r + n + (rng.Unit() - 0.5) * 4);
    }
  }
  return dib;
}

// Encodes a packed 24-bit DIB (bottom-up, B, G, R) as a JPEG in memory.
inline std::vector<uint8_t> EncodeJpeg(const DibBuffer& dib, int quality,
                                       bool progressive = false) {
  const BitmapInfoHeader& h = DibHeader(dib.data());
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  jpeg_mem_dest(&c, &out, &outSize);
  c.image_width = static_cast<JDIMENSION>(h.width);
  c.image_height = static_cast<JDIMENSION>(h.height);
  c.input_components = 3;
  c.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  if (progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  const uint64_t stride = Stride24(static_cast<uint64_t>(h.width));
  while (c.next_scanline < c.image_height) {
    JSAMPROW row =
        const_cast<uint8_t*>(dib.data()) + 40 + (c.image_height - 1 - c.next_scanline) * stride;
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::vector<uint8_t> bytes(out, out + outSize);
  std::free(out);
  return bytes;
}

// The reference workload: libjpeg decodes the JPEG from memory into a buffer
// of output rows, with the library's default output, and nothing else.
inline void ReferenceDecode(const std::vector<uint8_t>& jpeg, std::vector<uint8_t>& pixels) {
  jpeg_decompress_struct d{};
  jpeg_error_mgr err{};
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&d, TRUE);
  jpeg_start_decompress(&d);
  const size_t rowBytes = size_t{d.output_width} * static_cast<size_t>(d.output_components);
  pixels.resize(rowBytes * d.output_height);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = pixels.data() + d.output_scanline * rowBytes;
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
}

// libpng's plain decode of a PNG file in memory to 24-bit rows (B, G, R).
inline void ReferencePngDecode(const std::vector<uint8_t>& file, std::vector<uint8_t>& pixels) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return;
  image.format = PNG_FORMAT_BGR;
  pixels.resize(PNG_IMAGE_SIZE(image));
  png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
  png_image_free(&image);
}

// The reference picture as a q90 JPEG, made once per process.
inline const std::vector<uint8_t>& ReferenceJpeg() {
  static const std::vector<uint8_t> jpeg = EncodeJpeg(MakePhotoDib(), 90);
  return jpeg;
}

inline void BM_Reference(benchmark::State& state) {
  const std::vector<uint8_t>& jpeg = ReferenceJpeg();
  std::vector<uint8_t> pixels;
  for (auto _ : state) {
    ReferenceDecode(jpeg, pixels);
    benchmark::DoNotOptimize(pixels.data());
  }
}

// The reference is registered here, ahead of the benchmarks of the file that
// includes this header, so it runs first.
inline benchmark::internal::Benchmark* const kReferenceBenchmark =
    benchmark::RegisterBenchmark(kReferenceName, BM_Reference)->Unit(benchmark::kMillisecond);

// Wraps a reporter and adds the counter x_ref to every run: its CPU time per
// iteration over the reference's. With repetitions, aggregates (mean,
// median, ...) are compared with the same aggregate of the reference and
// single repetitions with the reference's median. Runs are held back until
// the reference is complete.
class RatioReporter : public benchmark::BenchmarkReporter {
 public:
  RatioReporter(std::unique_ptr<benchmark::BenchmarkReporter> inner, bool summary)
      : m_inner(std::move(inner)), m_summary(summary) {}

  bool ReportContext(const Context& context) override {
    m_inner->SetOutputStream(&GetOutputStream());
    m_inner->SetErrorStream(&GetErrorStream());
    return m_inner->ReportContext(context);
  }

  void ReportRuns(const std::vector<Run>& reports) override {
    bool reference = false;
    for (const Run& r : reports) {
      if (r.error_occurred || r.run_name.function_name != kReferenceName) continue;
      reference = true;
      if (r.run_type == Run::RT_Iteration)
        m_referenceRuns.push_back({PerIteration(r, false), PerIteration(r, true)});
      else if (IsTimeAggregate(r))
        m_reference[r.aggregate_name] = {PerIteration(r, false), PerIteration(r, true)};
    }
    m_pending.push_back(reports);
    if (!reference && !m_referenceRuns.empty()) Flush();
  }

  void Finalize() override {
    Flush();
    m_inner->Finalize();
    if (!m_summary || m_rows.empty()) return;
    std::ostream& out = GetOutputStream();
    out << "\nTime per iteration as a ratio to " << kReferenceName
        << " (cpu: the calling thread's CPU time; wall: elapsed time, for runs on more than one "
           "thread):\n";
    size_t width = 0;
    for (const auto& row : m_rows) width = std::max(width, row.name.size());
    for (const auto& row : m_rows) {
      char value[32];
      std::snprintf(value, sizeof value, "%8.3f %s", row.ratio, row.wall ? "wall" : "cpu");
      out << "  " << row.name << std::string(width - row.name.size() + 2, ' ') << value << "\n";
    }
  }

 private:
  struct Times {
    double cpu = 0;
    double wall = 0;
  };
  struct Row {
    std::string name;
    double ratio;
    bool wall;
  };
  static bool IsTimeAggregate(const Run& r) {
    return r.run_type == Run::RT_Iteration ||
           (r.aggregate_unit == benchmark::kTime && r.aggregate_name != "stddev");
  }
  // A run whose work is spread over threads (the "threads" counter set by
  // CountThreads) is compared by elapsed time: the calling thread's CPU time
  // leaves out the other threads' work.
  static bool OnThreads(const Run& r) {
    const auto it = r.counters.find("threads");
    return r.threads > 1 || (it != r.counters.end() && it->second.value > 1);
  }
  static double PerIteration(const Run& r, bool wall) {
    const double t = wall ? r.real_accumulated_time : r.cpu_accumulated_time;
    return r.iterations ? t / static_cast<double>(r.iterations) : t;
  }
  double ReferenceFor(const Run& r, bool wall) const {
    if (r.run_type == Run::RT_Aggregate) {
      auto it = m_reference.find(r.aggregate_name);
      return it == m_reference.end() ? 0 : wall ? it->second.wall : it->second.cpu;
    }
    if (m_referenceRuns.empty()) return 0;
    std::vector<double> sorted;
    for (const Times& t : m_referenceRuns) sorted.push_back(wall ? t.wall : t.cpu);
    std::sort(sorted.begin(), sorted.end());
    const size_t n = sorted.size();
    return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
  }
  void Flush() {
    for (std::vector<Run>& reports : m_pending) {
      for (Run& r : reports) {
        const bool wall = OnThreads(r);
        const double ref = IsTimeAggregate(r) && !r.error_occurred ? ReferenceFor(r, wall) : 0;
        if (ref <= 0) continue;
        const double ratio = PerIteration(r, wall) / ref;
        r.counters[wall ? "x_ref_wall" : "x_ref"] = benchmark::Counter(ratio);
        m_rows.push_back({r.benchmark_name(), ratio, wall});
      }
      m_inner->ReportRuns(reports);
    }
    m_pending.clear();
  }

  std::unique_ptr<benchmark::BenchmarkReporter> m_inner;
  bool m_summary;
  std::vector<Times> m_referenceRuns;
  std::map<std::string, Times> m_reference;
  std::vector<std::vector<Run>> m_pending;
  std::vector<Row> m_rows;
};

// Marks a run whose work is spread over this many threads, so that its
// ratio to the reference is taken from elapsed time.
inline void CountThreads(benchmark::State& state, int threads) {
  state.counters["threads"] = threads;
}

inline std::unique_ptr<benchmark::BenchmarkReporter> MakeReporter(std::string_view format,
                                                                  bool console) {
  if (format == "json") return std::make_unique<benchmark::JSONReporter>();
  const bool color = console && isatty(fileno(stdout));
  return std::make_unique<benchmark::ConsoleReporter>(
      color ? benchmark::ConsoleReporter::OO_ColorTabular : benchmark::ConsoleReporter::OO_Tabular);
}

// Runs the benchmarks with ratio reporting, on the
// console and in the --benchmark_out file when one is asked for.
inline int RunWithRatios(int argc, char** argv) {
  std::string format = "console", outFormat = "json", outPath;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    auto value = [&](std::string_view flag, std::string& into) {
      if (a.substr(0, flag.size()) == flag) into = std::string(a.substr(flag.size()));
    };
    value("--benchmark_format=", format);
    value("--benchmark_out_format=", outFormat);
    value("--benchmark_out=", outPath);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter display(MakeReporter(format, true), format == "console");
  std::unique_ptr<RatioReporter> file;
  if (!outPath.empty())
    file = std::make_unique<RatioReporter>(MakeReporter(outFormat, false), false);
  benchmark::RunSpecifiedBenchmarks(&display, file.get());
  benchmark::Shutdown();
  return 0;
}

}  // namespace bench

#define TS_BENCHMARK_MAIN()                  \
  int main(int argc, char** argv) {          \
    return bench::RunWithRatios(argc, argv); \
  }
