/*
 * Implements the fuzz helpers: a per-process scratch folder made with mkdtemp on first use and
 * removed with its contents by a static object's destructor at exit, numbered run folders below
 * it, writers to named files and to unnamed memfd files, a header scan that flags inputs declaring
 * slow-to-decode pictures, and a one-time silencing of the core's messages. RunDir and ClearRun
 * both reach the folder through ScratchDir, so it exists before either touches it.
 */
#include "fuzz_support.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "core/imaging/codecs.h"
#include "core/platform/message_hook.h"

namespace fuzz {
namespace {

std::string MakeScratchDir() {
  std::error_code ec;
  std::string base = std::filesystem::temp_directory_path(ec).string();
  // Falls back to /tmp when the system temporary path cannot be found or comes back empty.
  if (ec || base.empty()) base = "/tmp";
  std::string tmpl = base + "/turnsight-fuzz-XXXXXX";
  // mkdtemp replaces the trailing XXXXXX in place with a unique name and creates the folder; if it
  // fails, the process aborts.
  if (!mkdtemp(tmpl.data())) std::abort();
  return tmpl;
}

struct Scratch {
  std::string dir = MakeScratchDir();
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

Scratch& TheScratch() {
  static Scratch scratch;
  return scratch;
}

// Too slow to decode in one run, but within the readers' limits.
bool SlowToDecode(uint64_t w, uint64_t h) {
  // A picture is flagged only when it is over kMaxPixels yet its 24-bit rows still fit
  // kMaxPictureBytes. For example, 300 x 300 = 90000 is over 65536, while sizes past the byte cap
  // are left to the readers to refuse.
  return w * h > kMaxPixels && Stride24(w) * h <= kMaxPictureBytes;
}

uint32_t Be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

}  // namespace

const std::string& ScratchDir() {
  return TheScratch().dir;
}

std::string RunDir() {
  // The serial never resets, so a RunDir after ClearRun still gets a new name.
  static unsigned serial = 0;
  const std::string dir = ScratchDir() + "/run" + std::to_string(++serial);
  std::error_code ec;
  std::filesystem::create_directory(dir, ec);
  if (ec) std::abort();
  return dir;
}

void ClearRun() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(ScratchDir(), ec))
    std::filesystem::remove_all(entry.path(), ec);
}

bool WriteFile(const std::string& path, const uint8_t* data, size_t size) {
  std::FILE* fp = std::fopen(path.c_str(), "wb");
  if (!fp) return false;
  const bool ok = std::fwrite(data, 1, size, fp) == size;
  return std::fclose(fp) == 0 && ok;
}

std::FILE* MemoryFile(const uint8_t* data, size_t size) {
  const int fd = memfd_create("fuzz-input", MFD_CLOEXEC);
  if (fd < 0) return nullptr;
  size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) {
      close(fd);
      return nullptr;
    }
    done += static_cast<size_t>(n);
  }
  lseek(fd, 0, SEEK_SET);
  std::FILE* fp = fdopen(fd, "rb");
  if (!fp) close(fd);
  return fp;
}

bool DeclaresLargePicture(const uint8_t* data, size_t size) {
  // The loop bound keeps the JPEG reads, up to data[i + 8], in range; the PNG branch adds its own
  // i + 12 <= size check for its two 32-bit reads.
  for (size_t i = 0; i + 9 < size; ++i) {
    // PNG: "IHDR" then width and height, big-endian.
    if (data[i] == 'I' && data[i + 1] == 'H' && data[i + 2] == 'D' && data[i + 3] == 'R' &&
        i + 12 <= size) {
      if (SlowToDecode(Be32(data + i + 4), Be32(data + i + 8))) return true;
    }
    // JPEG: a start-of-frame marker (C0..CF but DHT C4, JPG C8, DAC CC),
    // then length, precision, height and width, big-endian.
    if (data[i] == 0xFF && (data[i + 1] & 0xF0) == 0xC0 && data[i + 1] != 0xC4 &&
        data[i + 1] != 0xC8 && data[i + 1] != 0xCC) {
      const uint64_t h = uint64_t{data[i + 5]} << 8 | data[i + 6];
      const uint64_t w = uint64_t{data[i + 7]} << 8 | data[i + 8];
      if (SlowToDecode(w, h)) return true;
    }
  }
  return false;
}

void QuietMessages() {
  static const bool done = [] {
    SetMessageHook([](const std::string&, const std::string&, MessageIcon) {});
    return true;
  }();
  (void)done;
}

}  // namespace fuzz
