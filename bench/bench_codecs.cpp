// Image file codecs on a photo-like 1600 x 1200 frame, read from and written
// to files as the program does; the PNG file is also read with libspng
// (ReadPng_spng) for comparison with libpng. Every figure is also given as x_ref, the
// ratio of CPU time to libjpeg's plain decode of the q90 JPEG of the same
// frame (x_ref_wall, of elapsed time, for runs on more than one thread).
//
// WritePng filters and compresses with its own fast encoder; the PngSettings
// benchmarks write the same frame through libpng and zlib with a few zlib
// levels, strategies and row filters, for comparison with libpng's defaults
// (time, and file size as size_vs_default).
//
// A drawn frame (the demo data's, with flat areas) takes WritePng's other
// path, string matching: WritePng_drawn writes it whole, and the Deflate
// benchmarks compress its pixel bytes with zlib at level 6 (the yardstick)
// and with libdeflate at several levels (bytes, and size_vs_zlib6).
#include <png.h>
#include <spng.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>

#include "bench_common.h"
#include "core/datafile/demo_data.h"
#include "core/imaging/codecs.h"
#include "core/imaging/codecs_internal.h"
#include "core/imaging/png_deflate.h"

namespace {

// The test files, written once into a private temporary folder.
struct Files {
  std::filesystem::path dir;
  DibBuffer frame;
  std::string jpeg90, jpeg100, png, out;
  Files() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "ts_bench_XXXXXX").string();
    dir = ::mkdtemp(tmpl.data());
    frame = bench::MakePhotoDib();
    jpeg90 = Save("q90.jpg", bench::EncodeJpeg(frame, 90));
    jpeg100 = Save("q100.jpg", bench::EncodeJpeg(frame, 100));
    png = (dir / "frame.png").string();
    std::FILE* fp = std::fopen(png.c_str(), "wb");
    WritePng(fp, frame.data());
    std::fclose(fp);
    out = (dir / "out").string();
  }
  ~Files() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::string Save(const char* name, const std::vector<uint8_t>& bytes) {
    const std::string path = (dir / name).string();
    std::FILE* fp = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), fp);
    std::fclose(fp);
    return path;
  }
};

Files& TheFiles() {
  static Files files;
  return files;
}

template <class Reader>
void ReadLoop(benchmark::State& state, const std::string& path, Reader read) {
  for (auto _ : state) {
    std::FILE* fp = std::fopen(path.c_str(), "rb");
    DibBuffer dib = read(fp);
    std::fclose(fp);
    if (dib.empty()) state.SkipWithError("no picture");
    benchmark::DoNotOptimize(dib.data());
  }
}

void BM_ReadJpeg_q90(benchmark::State& state) {
  ReadLoop(state, TheFiles().jpeg90, ReadJpeg);
}
void BM_ReadJpeg_q100(benchmark::State& state) {
  ReadLoop(state, TheFiles().jpeg100, ReadJpeg);
}
void BM_ReadPng(benchmark::State& state) {
  ReadLoop(state, TheFiles().png, ReadPng);
}

// The same file through libspng, as ReadPng would use it for an RGB picture:
// rows decoded as R, G, B into the DIB (bottom row first), then turned to
// B, G, R. Check sums as ReadPng keeps them: checked on the picture data,
// not on ancillary chunks.
DibBuffer ReadPngSpng(std::FILE* fp) {
  spng_ctx* ctx = spng_ctx_new(0);
  if (!ctx) return {};
  DibBuffer dib;
  spng_ihdr ihdr{};
  size_t rowBytes = 0;
  if (spng_set_png_file(ctx, fp) == 0 &&
      spng_set_crc_action(ctx, SPNG_CRC_ERROR, SPNG_CRC_USE) == 0 &&
      spng_get_ihdr(ctx, &ihdr) == 0 && ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR &&
      ihdr.bit_depth == 8 &&
      spng_decode_image(ctx, nullptr, 0, SPNG_FMT_RGB8, SPNG_DECODE_PROGRESSIVE) == 0) {
    dib = MakeDib24(int(ihdr.width), int(ihdr.height));
    rowBytes = 3 * size_t{ihdr.width};
    const size_t stride = Stride24(ihdr.width);
    for (uint32_t r = 0; r < ihdr.height; ++r) {
      uint8_t* row = dib.data() + 40 + (ihdr.height - 1 - r) * stride;
      const int rc = spng_decode_row(ctx, row, rowBytes);
      if (rc != 0 && !(rc == SPNG_EOI && r + 1 == ihdr.height)) {
        dib.clear();
        break;
      }
      for (size_t x = 0; x < rowBytes; x += 3) std::swap(row[x], row[x + 2]);
    }
  }
  spng_ctx_free(ctx);
  return dib;
}

void BM_ReadPng_spng(benchmark::State& state) {
  ReadLoop(state, TheFiles().png, ReadPngSpng);
}

void BM_WriteJpeg_q100(benchmark::State& state) {
  const Files& f = TheFiles();
  for (auto _ : state) {
    std::FILE* fp = std::fopen(f.out.c_str(), "wb");
    if (WriteJpeg(fp, f.frame.data(), 100, false) != 1) state.SkipWithError("write failed");
    std::fclose(fp);
  }
}

// Writes the frame with the given settings; returns the file's size.
long WritePngFile(const Files& f, const PngCompression* comp, bool fast = false) {
  std::FILE* fp = std::fopen(f.out.c_str(), "wb");
  const bool ok = fast ? WritePng(fp, f.frame.data()) : WritePngWith(fp, f.frame.data(), comp);
  const long size = std::ftell(fp);
  std::fclose(fp);
  return ok ? size : -1;
}

// Size of the frame's file with libpng's default settings, measured once.
double DefaultPngSize() {
  static const double size = static_cast<double>(WritePngFile(TheFiles(), nullptr));
  return size;
}

void BM_WritePng(benchmark::State& state) {
  const Files& f = TheFiles();
  long size = 0;
  for (auto _ : state) size = WritePngFile(f, nullptr, true);
  if (size < 0) state.SkipWithError("write failed");
  state.counters["bytes"] = static_cast<double>(size);
  state.counters["size_vs_default"] = static_cast<double>(size) / DefaultPngSize();
}

// The demo data's view at 1600 x 1200: flat and drawn areas.
const DibBuffer& DrawnFrame() {
  static const DibBuffer frame =
      RenderDemoView(bench::kFrameWidth, bench::kFrameHeight, 25, 40, true);
  return frame;
}

void BM_WritePng_drawn(benchmark::State& state) {
  const Files& f = TheFiles();
  const DibBuffer& frame = DrawnFrame();
  long size = 0;
  for (auto _ : state) {
    std::FILE* fp = std::fopen(f.out.c_str(), "wb");
    if (!WritePng(fp, frame.data())) state.SkipWithError("write failed");
    size = std::ftell(fp);
    std::fclose(fp);
  }
  state.counters["bytes"] = static_cast<double>(size);
}

size_t Zlib6Size(const DibBuffer& dib) {
  uLongf size = compressBound(static_cast<uLong>(dib.size()));
  std::vector<uint8_t> z(size);
  compress2(z.data(), &size, dib.data(), static_cast<uLong>(dib.size()), 6);
  return size;
}

void BM_Deflate_zlib6(benchmark::State& state) {
  const DibBuffer& dib = DrawnFrame();
  size_t size = 0;
  for (auto _ : state) size = Zlib6Size(dib);
  state.counters["bytes"] = static_cast<double>(size);
}

void BM_Deflate_libdeflate(benchmark::State& state) {
  const DibBuffer& dib = DrawnFrame();
  static const double zlib6 = static_cast<double>(Zlib6Size(DrawnFrame()));
  size_t size = 0;
  for (auto _ : state) size = DeflateMatched(dib.data(), dib.size(), int(state.range(0))).size();
  if (size == 0) state.SkipWithError("compression failed");
  state.counters["bytes"] = static_cast<double>(size);
  state.counters["size_vs_zlib6"] = static_cast<double>(size) / zlib6;
}

struct Candidate {
  const char* name;
  PngCompression comp;
};
const Candidate kCandidates[] = {
    {"default_L6_filtered_all", {6, Z_FILTERED, PNG_ALL_FILTERS}},
    {"L1_filtered_all", {1, Z_FILTERED, PNG_ALL_FILTERS}},
    {"L1_filtered_avg", {1, Z_FILTERED, PNG_FILTER_AVG}},
    {"huffman_avg", {1, Z_HUFFMAN_ONLY, PNG_FILTER_AVG}},
    {"huffman_sub", {1, Z_HUFFMAN_ONLY, PNG_FILTER_SUB}},
    {"rle_sub", {1, Z_RLE, PNG_FILTER_SUB}},
    {"rle_avg", {1, Z_RLE, PNG_FILTER_AVG}},
};

void BM_PngSettings(benchmark::State& state, PngCompression comp) {
  const Files& f = TheFiles();
  long size = 0;
  for (auto _ : state) size = WritePngFile(f, &comp);
  if (size < 0) state.SkipWithError("write failed");
  state.counters["bytes"] = static_cast<double>(size);
  state.counters["size_vs_default"] = static_cast<double>(size) / DefaultPngSize();
}

}  // namespace

BENCHMARK(BM_ReadJpeg_q90)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadJpeg_q100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadPng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadPng_spng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteJpeg_q100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WritePng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WritePng_drawn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Deflate_zlib6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Deflate_libdeflate)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Arg(4)
    ->Arg(6)
    ->Arg(9)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  for (const Candidate& c : kCandidates) {
    benchmark::RegisterBenchmark((std::string("PngSettings/") + c.name).c_str(), BM_PngSettings,
                                 c.comp)
        ->Unit(benchmark::kMillisecond);
  }
  return bench::RunWithRatios(argc, argv);
}
