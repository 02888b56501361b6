// The plain single-core decode of JPEG or PNG files (by their extension)
// named on the command line, one after another in one process, each file
// read and decoded by libjpeg or libpng into a fresh buffer: the in-process
// yardstick of bench/open_compare.sh. Prints the milliseconds the whole took.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "bench_common.h"

int main(int argc, char** argv) {
  const auto t0 = std::chrono::steady_clock::now();
  std::vector<uint8_t> pixels;
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    if (file.empty()) {
      std::fprintf(stderr, "decode_files: cannot read %s\n", argv[i]);
      return 1;
    }
    const std::string name = argv[i];
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0)
      bench::ReferencePngDecode(file, pixels);
    else
      bench::ReferenceDecode(file, pixels);
    benchmark::DoNotOptimize(pixels.data());
    std::vector<uint8_t>().swap(pixels);  // fresh buffers, as the opens get
  }
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  std::printf("%.0f\n", ms);
  return 0;
}
