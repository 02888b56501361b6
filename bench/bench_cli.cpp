// Times one pixel operation of ours over a picture file, for bench/compare.sh.
//
//   bench_cli make   OUT.jpg [SEED]                 a photo-like 1600 x 1200 q90 JPEG
//   bench_cli decode IN.jpg OUT.bmp [N]
//   bench_cli rotate IN.jpg OUT.png ANGLE [N]      interpolated, enlarged canvas
//   bench_cli tone   IN.jpg OUT.png HUE SAT BRIGHT CONTRAST [N]
//   bench_cli scale  IN.jpg OUT.png WIDTH HEIGHT [N]   nearest neighbour
//
// The file is decoded once (for decode: N times), the operation runs N times,
// the result is written once, and the operation's milliseconds per frame are
// printed. Run with N = 1 it is the whole job a user would run on one picture.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench_common.h"
#include "core/imaging/codecs.h"
#include "core/imaging/frame_surface.h"

namespace {

DibBuffer Decode(const char* path) {
  std::FILE* fp = std::fopen(path, "rb");
  if (!fp) return {};
  DibBuffer dib = ReadJpeg(fp);
  std::fclose(fp);
  return dib;
}

bool Write(const char* path, const DibBuffer& dib, bool png) {
  std::FILE* fp = std::fopen(path, "wb");
  if (!fp) return false;
  const bool ok = png ? WritePng(fp, dib.data()) : WriteBmp(fp, dib.data());
  return std::fclose(fp) == 0 && ok;
}

int Usage() {
  std::fprintf(stderr,
               "usage: bench_cli make OUT.jpg [SEED]\n"
               "       bench_cli decode IN.jpg OUT.bmp [N]\n"
               "       bench_cli rotate IN.jpg OUT.png ANGLE [N]\n"
               "       bench_cli tone IN.jpg OUT.png HUE SAT BRIGHT CONTRAST [N]\n"
               "       bench_cli scale IN.jpg OUT.png WIDTH HEIGHT [N]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "make") == 0) {
    const uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1;
    const std::vector<uint8_t> jpeg =
        bench::EncodeJpeg(bench::MakePhotoDib(bench::kFrameWidth, bench::kFrameHeight, seed), 90);
    std::FILE* fp = std::fopen(argv[2], "wb");
    const bool ok = fp && std::fwrite(jpeg.data(), 1, jpeg.size(), fp) == jpeg.size();
    if (fp && std::fclose(fp) != 0) return 1;
    return ok ? 0 : 1;
  }
  if (argc < 4) return Usage();
  const std::string op = argv[1];
  const char* in = argv[2];
  const char* out = argv[3];
  const int params = op == "decode"   ? 0
                     : op == "rotate" ? 1
                     : op == "tone"   ? 4
                     : op == "scale"  ? 2
                                      : -1;
  if (params < 0 || argc < 4 + params) return Usage();
  const int n = argc > 4 + params ? std::max(1, std::atoi(argv[4 + params])) : 1;
  auto arg = [&](int i) { return std::atof(argv[4 + i]); };

  DibBuffer dib = Decode(in);
  if (dib.empty()) {
    std::fprintf(stderr, "bench_cli: cannot decode %s\n", in);
    return 1;
  }
  const int w = DibHeader(dib.data()).width, h = DibHeader(dib.data()).height;
  const uint8_t* rows = dib.data() + DibBitsOffset(dib.data());
  DibBuffer result;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  if (op == "decode") {
    for (int i = 0; i < n; ++i) result = Decode(in);
  } else if (op == "rotate") {
    const RotationSteps canvas = ComputeRotationSteps(w, h, arg(0), true);
    CFrameSurface surface(canvas.width, canvas.height);
    for (int i = 0; i < n; ++i) {
      surface.Clear();
      surface.DrawRotated(rows, w, h, arg(0), true, true);
    }
    result = surface.ToPackedDib(canvas.width, canvas.height);
  } else if (op == "tone") {
    const ColorTone tone{int32_t(arg(0)), int32_t(arg(1)), int32_t(arg(2)), int32_t(arg(3))};
    CFrameSurface surface(w, h);
    for (int i = 0; i < n; ++i) {
      surface.LoadFrame(rows, w, h);
      surface.ApplyTone(tone);
    }
    result = surface.ToPackedDib(w, h);
  } else {
    const int tw = int(arg(0)), th = int(arg(1));
    CFrameSurface surface(tw, th);
    for (int i = 0; i < n; ++i) surface.StretchFromDib(dib.data(), 0, 0, tw, th);
    result = surface.ToPackedDib(tw, th);
  }
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / n;
  if (!Write(out, result, op != "decode")) {
    std::fprintf(stderr, "bench_cli: cannot write %s\n", out);
    return 1;
  }
  std::printf("%s %.3f ms per frame (%d frames)\n", op.c_str(), ms, n);
  return 0;
}
