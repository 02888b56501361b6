// The expansion dialog drives the expansion job on its timers; Cancel stops
// it between steps.
#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>

#include "core/datafile/demo_data.h"
#include "core/datafile/expand_job.h"
#include "core/imaging/frame_store.h"
#include "texts_fit.h"
#include "ui/common/control_id.h"
#include "ui/datafile/expand_dlg.h"
#include "ui/res/resource_ids.h"

namespace {
// A data set of count small PNG images and a prepared store to expand into.
class ExpandDlgTest : public ::testing::Test {
 protected:
  // Every dialog here starts its first step without a delay; TearDown's -1 restores the default,
  // which the last test shows to be 500 ms.
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    CStepJobDialog::SetFirstDelayOverride(0);
    // Frames expanded by a job land in m_viewerInfo, with its work directory inside the test's own
    // folder.
    m_viewerInfo.workDir = m_dir.path().toStdString();
  }
  void TearDown() override { CStepJobDialog::SetFirstDelayOverride(-1); }

  // Writes count images at the one tilt 25, 360 / count degrees apart, so MakeData(6) gives angles
  // 0, 60 ... 300; then opens the store's work file and prepares it for the header's capacity.
  std::string MakeData(int count) {
    std::string path = m_dir.filePath(QStringLiteral("set.lum")).toStdString();
    DemoOptions o;
    o.width = 24;
    o.height = 16;
    o.angleStep = 360 / count;
    o.tilts = {25};
    o.format = 2;
    LumWriter writer;
    DataInfo info = DemoHeader(o);
    EXPECT_TRUE(writer.Create(path, info));
    for (const DemoShot& shot : DemoShots(o)) {
      auto file = EncodeImageFile(RenderDemoView(o.width, o.height, shot.tilt, shot.angle, true),
                                  o.format, 90);
      EXPECT_TRUE(
          writer.AddImage(uint16_t(shot.tilt), uint16_t(shot.angle), file.data(), file.size()));
    }
    EXPECT_TRUE(writer.Close());
    m_store.OpenWorkFile(m_dir.filePath(QStringLiteral("$view.dat")).toStdString());
    const FrameStore::Placement placement = m_store.Prepare(StoreCapacity(info));
    // Either placement is accepted here; the caption test forces the work file by setting the
    // memory budget to 0.
    EXPECT_TRUE(placement == FrameStore::Placement::Memory ||
                placement == FrameStore::Placement::WorkFile);
    return path;
  }

  QTemporaryDir m_dir;
  ViewerInfo m_viewerInfo;
  FrameStore m_store;
};

template <typename T>
T* Control(QWidget& dlg, int id) {
  return dlg.findChild<T*>(ControlName(id));
}
}  // namespace

TEST_F(ExpandDlgTest, RunsTheJobToTheEndAndClosesItself) {
  ExpandJob job(MakeData(6), 0, m_store, m_viewerInfo);
  CExpandDlg dlg(job, nullptr);
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("データの展開"));
  EXPECT_EQ(dlg.property("ctrlId").toInt(), IDD_EXPAND);
  auto* progress = Control<QProgressBar>(dlg, IDC_EXPAND_PROGRESS);
  auto* text = Control<QLabel>(dlg, IDC_EXPAND_TEXT);
  auto* cancel = Control<QPushButton>(dlg, IDCANCEL);
  ASSERT_TRUE(progress && text && cancel);
  EXPECT_EQ(cancel->text(), QStringLiteral("中止(&C)"));
  EXPECT_TRUE(text->text().isEmpty());

  std::vector<QString> texts;
  QObject::connect(&dlg, &CStepJobDialog::stepDone, [&] { texts.push_back(text->text()); });
  // exec runs the event loop that drives the steps and returns Accepted when the job ends by
  // itself.
  EXPECT_EQ(dlg.exec(), QDialog::Accepted);
  EXPECT_TRUE(job.IsFinished());
  textsfit::ExpectTextsFit(dlg);
  EXPECT_EQ(m_viewerInfo.frames.size(), 6u);
  ASSERT_EQ(texts.size(), 7u);  // six images and the step that meets the end
  EXPECT_EQ(texts[0], QStringLiteral("  1 /   6"));
  EXPECT_EQ(texts[5], QStringLiteral("  6 /   6"));
  EXPECT_EQ(progress->maximum(), 6);
  EXPECT_EQ(progress->value(), 6);
  // After the run the caption names where the frames went, here memory.
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("データの展開(To memory)"));
}

TEST_F(ExpandDlgTest, CancelBetweenStepsStopsTheJob) {
  ExpandJob job(MakeData(6), 0, m_store, m_viewerInfo);
  CExpandDlg dlg(job, nullptr);
  // Cancel is clicked inside the third stepDone, between steps, so exactly three images are
  // expanded while the header's count of 6 stays the declared one.
  QObject::connect(&dlg, &CStepJobDialog::stepDone, [&](int steps) {
    if (steps == 3) QTest::mouseClick(dlg.CancelButton(), Qt::LeftButton);
  });
  EXPECT_EQ(dlg.exec(), QDialog::Rejected);
  EXPECT_TRUE(job.IsCancelled());
  EXPECT_EQ(dlg.StepsDone(), 3);
  EXPECT_EQ(job.Done(), 3u);
  EXPECT_EQ(m_viewerInfo.frames.size(), 3u);
  EXPECT_EQ(job.DeclaredCount(), 6u);
  EXPECT_EQ(dlg.CountText()->text(), QStringLiteral("  3 /   6"));
}

TEST_F(ExpandDlgTest, CaptionNamesTheWorkFileWhenFramesGoToDisk) {
  // The budget matters while MakeData prepares the store, so it is set only around that call.
  setenv("TURNSIGHT_MEMORY_BUDGET", "0", 1);
  std::string path = MakeData(2);
  unsetenv("TURNSIGHT_MEMORY_BUDGET");
  ASSERT_FALSE(m_store.IsInMemory());
  ExpandJob job(path, 0, m_store, m_viewerInfo);
  CExpandDlg dlg(job, nullptr);
  EXPECT_EQ(dlg.exec(), QDialog::Accepted);
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("データの展開(To HDD)"));
}

TEST_F(ExpandDlgTest, DataWithoutImagesToReachClosesTheDialogAtOnce) {
  // A file that is gone, and one cut right after its header (no section
  // chunk): the dialog must not wait for Cancel.
  const std::string cut = m_dir.filePath(QStringLiteral("cut.lum")).toStdString();
  {
    DataInfo info = NewDataInfo();
    info.imageCount = 3;
    LumWriter writer;
    ASSERT_TRUE(writer.Create(cut, info));
    ASSERT_TRUE(writer.Close());
    // Cuts the file to 16 bytes plus a DataInfo, so nothing follows the header.
    std::filesystem::resize_file(cut, 16 + sizeof(DataInfo));
  }
  for (const std::string& path :
       {m_dir.filePath(QStringLiteral("missing.lum")).toStdString(), cut}) {
    SCOPED_TRACE(path);
    ExpandJob job(path, 0, m_store, m_viewerInfo);
    CExpandDlg dlg(job, nullptr);
    dlg.show();
    // One pass of the event loop is enough: the failed start closes the dialog as Rejected before
    // any step runs.
    QCoreApplication::processEvents();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_EQ(dlg.StepsDone(), 0);
    EXPECT_TRUE(job.StartFailed());
    EXPECT_TRUE(m_viewerInfo.frames.empty());
  }
}

TEST_F(ExpandDlgTest, FirstStepWaitsForTheFirstDelayAndLaterOnesFollowAtOnce) {
  CStepJobDialog::SetFirstDelayOverride(-1);
  ExpandJob job(MakeData(3), 0, m_store, m_viewerInfo);
  CExpandDlg dlg(job, nullptr);
  std::vector<int> armed;
  QObject::connect(&dlg, &CStepJobDialog::stepDone, [&](int steps) {
    // Seen from the next turn of the event loop, after the step re-armed.
    QTimer::singleShot(0, &dlg, [&] { armed.push_back(dlg.PendingDelay()); });
    if (steps == 2) QTimer::singleShot(0, &dlg, [&] { dlg.CancelButton()->click(); });
  });
  dlg.show();
  // With the override off, the first step waits 500 ms.
  EXPECT_EQ(dlg.PendingDelay(), 500);
  EXPECT_EQ(dlg.StepsDone(), 0);
  dlg.SetFirstDelay(0);  // applies to the next show: the pending tick stays
  EXPECT_EQ(dlg.PendingDelay(), 500);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !dlg.isVisible(); }, 10000));
  EXPECT_EQ(dlg.result(), QDialog::Rejected);
  ASSERT_GE(armed.size(), 1u);
  // After the first step the next one is armed with kStepDelay, not with the first delay again.
  EXPECT_EQ(armed[0], CStepJobDialog::kStepDelay);
  // Cancel after the second step leaves two frames.
  EXPECT_EQ(m_viewerInfo.frames.size(), 2u);
}
