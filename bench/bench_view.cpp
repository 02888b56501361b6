// One drag step of the rotation view end to end: the next frame read from the
// frame store and painted fitted into a 1280 x 1024 view (upright for slots 1
// to 4, through the display surface; turned for slot 0, straight from the
// frame), on the offscreen platform.
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>
#include <memory>

#include "bench_common.h"
#include "core/datafile/viewer_info.h"
#include "core/imaging/frame_store.h"
#include "ui/viewer/turnsight_view.h"

namespace {

constexpr int kFramesPerTilt = 8;

class BenchDocument : public ViewDocument {
 public:
  FrameStore* Store() override { return &m_store; }
  uint32_t FrameSize() const override { return m_nFrameSize; }
  uint32_t FrameCount() const override { return m_nFrameCount; }

  // Two tilts (0 and 25 degrees) of photo-like 1600 x 1200 frames, 45 degrees
  // apart, in memory or in a work file.
  void Fill(ViewerInfo& info, bool workFile, const QString& dir) {
    const DibBuffer dib = bench::MakePhotoDib();
    m_nFrameSize = static_cast<uint32_t>(dib.size());
    m_nFrameCount = 2 * kFramesPerTilt;
    if (workFile) {
      m_store.OpenWorkFile((dir + "/$view.dat").toStdString());
      setenv("TURNSIGHT_MEMORY_BUDGET", "1", 1);
    }
    m_store.Prepare(uint64_t{m_nFrameSize} * m_nFrameCount);
    unsetenv("TURNSIGHT_MEMORY_BUDGET");
    info.frames.clear();
    info.width = bench::kFrameWidth;
    info.height = bench::kFrameHeight;
    for (uint32_t i = 0; i < m_nFrameCount; ++i) {
      m_store.AppendFrameBytes(dib.data(), m_nFrameSize);
      FrameEntry entry;
      entry.serial = static_cast<int32_t>(i);
      entry.width = bench::kFrameWidth;
      entry.height = bench::kFrameHeight;
      entry.tilt = i < kFramesPerTilt ? 0 : 25;
      entry.angle = static_cast<int32_t>(i % kFramesPerTilt) * 45;
      info.frames.push_back(entry);
    }
  }

 private:
  FrameStore m_store;
  uint32_t m_nFrameSize = 0;
  uint32_t m_nFrameCount = 0;
};

void DragStep(benchmark::State& state, bool workFile, int tilt) {
  QTemporaryDir dir;
  ViewerInfo info;
  BenchDocument doc;
  doc.Fill(info, workFile, dir.path());
  CTurnsightView view(&info, nullptr);
  view.SetDocument(&doc);
  view.resize(1280, 1024);
  view.show();
  QCoreApplication::processEvents();
  view.OnInitialUpdate();
  view.SelectTilt(tilt);
  view.viewport()->repaint();
  if (doc.Store()->IsInMemory() == workFile) {
    state.SkipWithError("the frame store is not where the benchmark asked for it");
    return;
  }
  for (auto _ : state) {
    view.StepForward();          // read, render
    view.viewport()->repaint();  // paint, fitted
  }
  state.SetLabel(tilt == 0 ? "slot 0 turned" : "slot 1 upright");
}

void BM_DragStep_Memory_Slot1(benchmark::State& s) {
  DragStep(s, false, 1);
}
void BM_DragStep_Memory_Slot0(benchmark::State& s) {
  DragStep(s, false, 0);
}
void BM_DragStep_WorkFile_Slot1(benchmark::State& s) {
  DragStep(s, true, 1);
}
void BM_DragStep_WorkFile_Slot0(benchmark::State& s) {
  DragStep(s, true, 0);
}

}  // namespace

BENCHMARK(BM_DragStep_Memory_Slot1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DragStep_Memory_Slot0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DragStep_WorkFile_Slot1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DragStep_WorkFile_Slot0)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  return bench::RunWithRatios(argc, argv);
}
