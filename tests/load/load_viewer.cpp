// Load run of the viewer's document and view: a data set too large for the
// memory budget is opened through the expansion dialog into the work file,
// every frame is shown once, and the document is closed. Resident memory is
// sampled throughout; the run fails when it grows beyond the budget and one
// frame (plus the fixed working buffers of decoding and painting), or when the
// work file outlives the document.
//
//   load_viewer [--frames N] [--size WxH] [--budget BYTES] [--dir DIR]
//
// The data set is generated into DIR (kept there for a later run with the
// same options); the work directory is DIR/work. Exit status 0 on success.
#include <sys/stat.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "../core/sanitizer_build.h"
#include "core/datafile/demo_data.h"
#include "core/datafile/expand_job.h"
#include "core/datafile/lum_format.h"
#include "core/datafile/viewer_info.h"
#include "core/imaging/frame_store.h"
#include "core/imaging/image_writer.h"
#include "ui/app/document_host.h"
#include "ui/viewer/turnsight_view.h"

namespace {

struct Options {
  uint32_t frames = 2000;
  int width = 1600;
  int height = 1200;
  uint64_t budget = 64ull << 20;
  std::string dir;
};

// Resident and peak resident memory of this process, in bytes.
struct Memory {
  uint64_t rss = 0;
  uint64_t hwm = 0;
};

Memory ReadMemory() {
  Memory m;
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    uint64_t kb = 0;
    if (key == "VmRSS:" && status >> kb) m.rss = kb * 1024;
    if (key == "VmHWM:" && status >> kb) m.hwm = kb * 1024;
    status.ignore(1 << 20, '\n');
  }
  return m;
}

// The work file has no name once it is open: it is found among this
// process's open descriptors. False when none of them is it.
bool StatOpenWorkFile(const std::string& path, struct stat& st) {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    const std::string target = std::filesystem::read_symlink(e.path(), ec).string();
    if (!ec && (target == path || target == path + " (deleted)"))
      return ::stat(e.path().c_str(), &st) == 0;
  }
  return false;
}

double Mib(uint64_t bytes) {
  return double(bytes) / (1 << 20);
}

bool ParseArgs(int argc, char** argv, Options& o) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i], value = argv[i + 1];
    if (key == "--frames") {
      o.frames = uint32_t(std::strtoul(value.c_str(), nullptr, 10));
    } else if (key == "--size") {
      if (std::sscanf(value.c_str(), "%dx%d", &o.width, &o.height) != 2) return false;
    } else if (key == "--budget") {
      o.budget = std::strtoull(value.c_str(), nullptr, 10);
    } else if (key == "--dir") {
      o.dir = value;
    } else {
      return false;
    }
  }
  return o.frames > 0 && o.frames <= 65535 && o.width > 0 && o.height > 0 && !o.dir.empty();
}

// frames images in five tilt groups, the stage angles of each group spread
// over a full turn (repeating when a group has more than 360). One picture is
// rendered per tilt and stored under every angle of it, so making even 2,000
// large images takes seconds; the expansion still decodes and turns each.
bool MakeDataSet(const std::string& path, const Options& o) {
  DemoOptions demo;
  demo.width = o.width;
  demo.height = o.height;
  DataInfo info = DemoHeader(demo);
  info.imageCount = uint16_t(o.frames);
  const int tilts[] = {0, 25, 35, 45, 55};
  LumWriter writer;
  if (!writer.Create(path, info)) return false;
  std::map<int, std::vector<uint8_t>> encoded;
  const uint32_t perTilt = (o.frames + 4) / 5;
  for (uint32_t i = 0; i < o.frames; ++i) {
    const int tilt = tilts[i / perTilt];
    const int angle = int(uint64_t(i % perTilt) * 360 / perTilt);
    std::vector<uint8_t>& bytes = encoded[tilt];
    if (bytes.empty()) {
      const DibBuffer dib = RenderDemoView(o.width, o.height, tilt, 0, true);
      if (!EncodeImageBytes(dib.data(), 1, bytes)) return false;
    }
    if (!writer.AddImage(uint16_t(tilt), uint16_t(angle), bytes.data(), bytes.size())) return false;
  }
  return writer.Close();
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // figures show as they come, in a log too
  Options o;
  if (!ParseArgs(argc, argv, o)) {
    std::fprintf(stderr,
                 "usage: load_viewer [--frames N] [--size WxH] [--budget BYTES] --dir DIR\n");
    return 2;
  }
  // The budget reaches the memory block the way the viewer reads it.
  ::setenv("TURNSIGHT_MEMORY_BUDGET", std::to_string(o.budget).c_str(), 1);
  QApplication app(argc, argv);
  std::filesystem::create_directories(o.dir);
  char name[64];
  std::snprintf(name, sizeof name, "/load_%u_%dx%d.lum", o.frames, o.width, o.height);
  const std::string data = o.dir + name;
  QElapsedTimer clock;
  clock.start();
  if (!std::filesystem::exists(data)) {
    if (!MakeDataSet(data + ".part", o)) {
      std::fprintf(stderr, "load_viewer: cannot write %s\n", data.c_str());
      return 1;
    }
    std::filesystem::rename(data + ".part", data);
  }
  std::printf("data set: %u frames %dx%d, %.1f MiB, made in %.1f s\n", o.frames, o.width, o.height,
              Mib(std::filesystem::file_size(data)), double(clock.elapsed()) / 1000.0);

  const std::string workDir = o.dir + "/work";
  ViewerInfo info;
  auto host = std::make_unique<DocumentHost>(&info, workDir);
  CTurnsightView view(&info, nullptr);
  view.SetDocument(host.get());
  view.resize(1280, 1024);
  view.show();
  QCoreApplication::processEvents();
  // The peak is counted from here: making the data set is no part of the run.
  { std::ofstream("/proc/self/clear_refs") << "5"; }
  const Memory base = ReadMemory();
  std::printf("baseline: rss %.1f MiB, budget %.1f MiB\n", Mib(base.rss), Mib(o.budget));

  // Samples while the expansion dialog runs its own event loop.
  std::vector<std::pair<double, uint64_t>> samples;
  uint64_t peak = base.rss;
  auto sample = [&] {
    const uint64_t rss = ReadMemory().rss;
    samples.emplace_back(double(clock.elapsed()) / 1000.0, rss);
    peak = std::max(peak, rss);
  };
  QTimer sampler;
  QObject::connect(&sampler, &QTimer::timeout, sample);
  sampler.start(500);

  clock.restart();
  const bool opened = host->Open(QString::fromStdString(data), &view);
  const double openSeconds = double(clock.elapsed()) / 1000.0;
  sample();
  const std::string workFile = host->Doc().WorkFilePath();
  struct stat st {};
  const bool workFileThere = StatOpenWorkFile(workFile, st);
  const uint32_t frameSize = host->FrameSize();
  const bool inWorkFile = !host->Store()->IsInMemory();
  std::printf("opened: %s in %.1f s, %zu frames of %u bytes, store %s\n", opened ? "yes" : "NO",
              openSeconds, info.frames.size(), frameSize,
              host->Store()->IsInMemory() ? "memory" : "work file");
  std::printf("work file: length %.1f MiB, allocated %.1f MiB\n", Mib(uint64_t(st.st_size)),
              Mib(uint64_t(st.st_blocks) * 512));

  view.OnInitialUpdate();
  const uint64_t afterOpen = ReadMemory().rss;
  uint64_t afterFirstTenth = 0;
  clock.restart();
  for (size_t i = 0; i < info.frames.size(); ++i) {
    view.ShowFrame(int(i));
    view.viewport()->repaint();
    QCoreApplication::processEvents();
    if (i % 100 == 0) sample();
    if (i == info.frames.size() / 10) afterFirstTenth = ReadMemory().rss;
  }
  const double turnSeconds = double(clock.elapsed()) / 1000.0;
  sample();
  const uint64_t afterTurn = ReadMemory().rss;
  // The kernel's own peak catches what sampling between steps misses.
  peak = std::max(peak, ReadMemory().hwm);
  std::printf("turned: %zu frames in %.1f s\n", info.frames.size(), turnSeconds);

  view.SetDocument(nullptr);
  host.reset();
  struct stat closed {};
  const bool workFileGone =
      !std::filesystem::exists(workFile) && !StatOpenWorkFile(workFile, closed);
  const bool workDirGone = !std::filesystem::exists(workDir);
  sampler.stop();

  std::printf("rss over time (s, MiB):");
  const size_t every = std::max<size_t>(1, samples.size() / 40);
  for (size_t i = 0; i < samples.size(); i += every)
    std::printf(" %.0f:%.0f", samples[i].first, Mib(samples[i].second));
  std::printf("\n");
  // Decoding, turning and painting keep a few frame-sized buffers of their own
  // (the decoded pictures, those made ahead, the turned frame, the display
  // surface and the painted picture): those are fixed, whatever the count,
  // and grow only with the expansion's threads.
  const uint64_t fixed = (6 + uint64_t(ExpansionFramesHeld(ExpansionThreads()))) * frameSize;
  const uint64_t allowed = o.budget + frameSize + fixed;
  std::printf(
      "rss: baseline %.1f, after open %.1f, after a tenth of the turn %.1f, after the turn %.1f, "
      "peak %.1f MiB; growth %.1f MiB, allowed %.1f MiB (budget + frame + fixed buffers %.1f)\n",
      Mib(base.rss), Mib(afterOpen), Mib(afterFirstTenth), Mib(afterTurn), Mib(peak),
      Mib(peak - base.rss), Mib(allowed), Mib(fixed));
  std::printf("work file removed: %s, work directory removed: %s\n", workFileGone ? "yes" : "NO",
              workDirGone ? "yes" : "NO");

  bool ok = true;
  auto require = [&ok](bool condition, const char* what) {
    if (!condition) std::fprintf(stderr, "load_viewer: FAILED: %s\n", what);
    ok = ok && condition;
  };
  require(opened && info.frames.size() == o.frames, "every frame opened");
  require(workFileThere && inWorkFile, "the frames went to the work file");
  require(frameSize > 0 && uint64_t(frameSize) * o.frames > o.budget, "data beyond the budget");
  // The address sanitizer keeps freed memory in quarantine: the resident set
  // says nothing about the program there.
  require(TS_ADDRESS_SANITIZER || peak - base.rss <= allowed,
          "resident memory within the budget and one frame");
  // Turning through the frames holds one frame at a time: no growth from
  // frame to frame once the turn is under way.
  require(afterTurn <= afterFirstTenth + frameSize, "no growth while turning");
  require(workFileGone && workDirGone, "work file and directory removed at close");
  std::printf("%s\n", ok ? "PASS" : "FAIL");
  return ok ? 0 : 1;
}
