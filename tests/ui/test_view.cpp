// The rotation view driven by real mouse and key events over generated frames.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPrinter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <cstring>

#include "core/imaging/frame_surface.h"
#include "ui/res/resource_ids.h"
#include "ui/viewer/turnsight_view.h"
#include "view_fixture.h"

namespace {

class ViewTest : public ::testing::Test {
 protected:
  // Shows the view as a window of the given size over generated frames.
  void Open(const std::vector<std::pair<int, int>>& frames, int w, int h, QSize window,
            const std::string& workFile = {}) {
    doc.Fill(info, frames, w, h, workFile);
    view = std::make_unique<CTurnsightView>(&info, &hub);
    hub.view = view.get();
    view->SetDocument(&doc);
    view->resize(window);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    view->OnInitialUpdate();
    Paint();
    hub.notices.clear();
  }
  void Paint() {
    view->viewport()->repaint();
    ASSERT_FALSE(view->IsDirty());
  }
  QWidget* Port() { return view->viewport(); }
  // The point radius px from the centre of an 800 x 600 view at the given
  // angle, clockwise from 3 o'clock.
  static QPoint At(double radius, double degrees) {
    const double a = degrees * 3.14159265358979 / 180.0;
    return QPoint(int(std::lround(400 + radius * std::cos(a))),
                  int(std::lround(300 + radius * std::sin(a))));
  }
  QImage Shot() { return view->viewport()->grab().toImage(); }
  int Current(int slot) { return info.tiltSlots[slot].current; }

  ViewerInfo info;
  TestDocument doc;
  RecordingHub hub;
  std::unique_ptr<CTurnsightView> view;
};

}  // namespace

TEST_F(ViewTest, InitialUpdateAnnouncesTiltsThenShowsFrameZeroTurned) {
  doc.Fill(info, {{0, 0}, {0, 90}, {25, 30}, {25, 60}, {25, 90}, {35, 0}}, 16, 12);
  view = std::make_unique<CTurnsightView>(&info, &hub);
  view->SetDocument(&doc);
  view->resize(320, 240);
  view->OnInitialUpdate();

  ASSERT_EQ(hub.Codes(),
            (std::vector<int>{VN_PANEL_ENABLE_TILT, VN_PANEL_ENABLE_TILT, VN_PANEL_ENABLE_TILT,
                              VN_PANEL_ENABLE_TILT, VN_PANEL_DATA_READY, VN_PANEL_ANGLE}));
  EXPECT_EQ(hub.notices[0].notice.tilt, -1);
  EXPECT_EQ(hub.notices[3].notice.tilt, 2);
  // Slot 0 shows frame 0 turned by the reference slot's current frame (30).
  EXPECT_EQ(view->SelectedTilt(), 0);
  EXPECT_DOUBLE_EQ(view->DisplayAngle(), 330.0);
  EXPECT_EQ(hub.notices[5].notice.angle, 3000);
  EXPECT_TRUE(view->IsDirty());
  ASSERT_NE(view->Surface(), nullptr);
  EXPECT_EQ(view->Surface()->Width(), 16);
}

TEST_F(ViewTest, DragStepsByTheAngleSweptAndWaitsForThePaint) {
  // Slot 0: frames 0..35, slot 1: frames 36..71, 10 degrees apart.
  Open(TiltRuns({0, 25}, 10), 64, 48, QSize(800, 600));
  hub.OnViewerNotify(VN_VIEW, ViewerNotice{VT_SELECT_TILT, 0, 1, 0});
  Paint();
  hub.notices.clear();

  // 200 px from the centre (400, 300), angles clockwise from 3 o'clock.
  QTest::mousePress(Port(), Qt::LeftButton, {}, At(200, -90));
  EXPECT_EQ(view->CursorId(), IDR_CURSOR_GRAB);
  QTest::mouseMove(Port(), QPoint(403, 100));  // within the threshold of 3 px
  QTest::mouseMove(Port(), At(200, -84));      // 6 degrees: not yet a frame
  EXPECT_EQ(Current(1), 36);
  QTest::mouseMove(Port(), At(200, -75));  // 15 degrees in all
  EXPECT_EQ(Current(1), 37);
  QTest::mouseMove(Port(), At(200, -38));  // not painted yet: ignored
  EXPECT_EQ(Current(1), 37);
  Paint();
  // The way swept meanwhile still counts: 37 degrees and the half frame left.
  QTest::mouseMove(Port(), At(200, -38));
  EXPECT_EQ(Current(1), 41);
  QTest::mouseRelease(Port(), Qt::LeftButton, {}, At(200, -38));
  EXPECT_EQ(view->CursorId(), IDR_CURSOR_HAND);
  Paint();
  // Below the centre, moving right turns back.
  QTest::mousePress(Port(), Qt::LeftButton, {}, At(200, 100));
  QTest::mouseMove(Port(), At(200, 80));
  EXPECT_EQ(Current(1), 39);
  QTest::mouseRelease(Port(), Qt::LeftButton, {}, At(200, 80));

  // Each move that turns: the dial angle, then the slider frame.
  std::vector<std::pair<int, int>> seen;
  for (const Recorded& r : hub.notices)
    seen.emplace_back(r.wParam, r.wParam == VN_PANEL_ANGLE ? r.notice.angle : r.notice.frame);
  const std::vector<std::pair<int, int>> expected = {{VN_PANEL_ANGLE, 1000}, {VN_PANEL_FRAME, 37},
                                                     {VN_PANEL_ANGLE, 5000}, {VN_PANEL_FRAME, 41},
                                                     {VN_PANEL_ANGLE, 3000}, {VN_PANEL_FRAME, 39}};
  EXPECT_EQ(seen, expected);
  // Slot 1 frames are shown upright.
  EXPECT_DOUBLE_EQ(view->DisplayAngle(), 330.0);
}

// Strokes that arrive in one pointer event (or two), as a busy machine, a
// remote desktop or a tablet delivers them: the object turns by the whole
// frames of the angle the hand went round, clockwise forward.
TEST_F(ViewTest, AFastStrokeTurnsAsFarAsTheHandWentRound) {
  Open(TiltRuns({0, 25}, 10), 64, 48, QSize(800, 600));  // slot 1: frames 36..71
  hub.OnViewerNotify(VN_VIEW, ViewerNotice{VT_SELECT_TILT, 0, 1, 0});
  Paint();
  const struct {
    const char* what;
    std::vector<double> angles;  // press, then one move to each further angle
    int frames;
  } strokes[] = {
      {"95 degrees", {-120, -25}, 9},
      {"120 degrees", {-150, -30}, 12},
      {"150 degrees", {-150, 0}, 15},
      {"185 degrees in two moves", {-160, -67.5, 25}, 18},
      {"3 to 6 o'clock", {0, 90}, 9},
      {"top, right, bottom", {-90, 0, 90}, 18},
      {"6 to 3 o'clock, counter-clockwise", {90, 0}, -9},
  };
  for (const auto& s : strokes) {
    SCOPED_TRACE(s.what);
    const int before = Current(1);
    QTest::mousePress(Port(), Qt::LeftButton, {}, At(250, s.angles.front()));
    for (size_t i = 1; i < s.angles.size(); ++i) {
      QTest::mouseMove(Port(), At(250, s.angles[i]));
      Paint();
    }
    QTest::mouseRelease(Port(), Qt::LeftButton, {}, At(250, s.angles.back()));
    const int shown = 36 + ((before - 36 + s.frames) % 36 + 36) % 36;
    EXPECT_EQ(Current(1), shown);
    // The frame on screen is that one: its stage angle on the dial.
    EXPECT_DOUBLE_EQ(view->DisplayAngle(), 360.0 - 10.0 * (shown - 36));
  }
}

TEST_F(ViewTest, AStrokeTurnsTheSameWhateverTheEventRate) {
  Open(TiltRuns({0, 25}, 10), 64, 48, QSize(800, 600));  // slot 1: frames 36..71
  hub.OnViewerNotify(VN_VIEW, ViewerNotice{VT_SELECT_TILT, 0, 1, 0});
  Paint();
  // 95 degrees clockwise on a circle of 200 px around the centre, from the
  // upper left into the right side: 9.5 frames of 10 degrees.
  auto stroke = [&](int moves, int paintEvery) {
    std::vector<QPoint> points;
    for (int i = 0; i <= moves; ++i) {
      const double a = (-120.0 + 95.0 * i / moves) * 3.14159265358979 / 180.0;
      points.emplace_back(int(std::lround(400 + 200 * std::cos(a))),
                          int(std::lround(300 + 200 * std::sin(a))));
    }
    const int before = Current(1);
    QTest::mousePress(Port(), Qt::LeftButton, {}, points[0]);
    for (int i = 1; i <= moves; ++i) {
      QTest::mouseMove(Port(), points[size_t(i)]);
      if (i % paintEvery == 0) Paint();
    }
    QTest::mouseRelease(Port(), Qt::LeftButton, {}, points.back());
    Paint();
    return Current(1) - before;
  };
  EXPECT_EQ(stroke(190, 1), 9);   // a fast mouse on a fast machine
  EXPECT_EQ(stroke(5, 1), 9);     // a slow mouse
  EXPECT_EQ(stroke(190, 19), 9);  // a slow machine: most moves wait for a paint
}

TEST_F(ViewTest, DragWithSlotZeroTurnsEveryTiltTogether) {
  Open(TiltRuns({0, 25, 35}, 30), 64, 48, QSize(800, 600));  // 0..11, 12..23, 24..35
  // Left side, moving up 200 px (34 degrees round the centre, one frame of 30): forward.
  QTest::mousePress(Port(), Qt::LeftButton, {}, QPoint(100, 300));
  QTest::mouseMove(Port(), QPoint(100, 100));
  EXPECT_EQ(Current(0), 0);
  EXPECT_EQ(Current(1), 13);
  EXPECT_EQ(Current(2), 25);
  EXPECT_DOUBLE_EQ(view->DisplayAngle(), 330.0);  // 360 - the reference's 30
  QTest::mouseRelease(Port(), Qt::LeftButton, {}, QPoint(100, 100));
}

TEST_F(ViewTest, VerticalStrokeThroughTheCentreWalksTheTilts) {
  // Slots 0, 1 and 3 present; the centre zone of 800 x 600 is 360..440 x 270..330.
  Open(TiltRuns({0, 25, 45}, 90), 64, 48, QSize(800, 600));
  QTest::mousePress(Port(), Qt::LeftButton, {}, QPoint(400, 290));
  EXPECT_EQ(view->CursorId(), IDR_CURSOR_TILT);
  QTest::mouseMove(Port(), QPoint(400, 296));
  EXPECT_EQ(view->SelectedTilt(), 1);
  Paint();
  QTest::mouseMove(Port(), QPoint(400, 302));
  EXPECT_EQ(view->SelectedTilt(), 3);  // slot 2 is absent
  Paint();
  QTest::mouseMove(Port(), QPoint(400, 310));
  EXPECT_EQ(view->SelectedTilt(), 3);  // slot 4 is absent
  Paint();
  QTest::mouseMove(Port(), QPoint(400, 300));
  EXPECT_EQ(view->SelectedTilt(), 1);
  QTest::mouseRelease(Port(), Qt::LeftButton, {}, QPoint(400, 300));

  std::vector<int> checks;
  for (const Recorded& r : hub.notices)
    if (r.wParam == VN_PANEL_CHECK_TILT) checks.push_back(r.notice.tilt);
  EXPECT_EQ(checks, (std::vector<int>{1, 3, 1}));
}

TEST_F(ViewTest, ArrowKeysStepAndWalkTheTilts) {
  Open(TiltRuns({0, 25, 35}, 90), 64, 48, QSize(400, 300));  // 0..3, 4..7, 8..11
  view->setFocus();
  QTest::keyClick(view.get(), Qt::Key_Down);
  EXPECT_EQ(view->SelectedTilt(), 1);
  QTest::keyClick(view.get(), Qt::Key_Left);  // from the first frame back to the last
  EXPECT_EQ(Current(1), 7);
  QTest::keyClick(view.get(), Qt::Key_Right);
  QTest::keyClick(view.get(), Qt::Key_Right);
  EXPECT_EQ(Current(1), 5);
  QTest::keyClick(view.get(), Qt::Key_Down);
  EXPECT_EQ(view->SelectedTilt(), 2);
  QTest::keyClick(view.get(), Qt::Key_Up);
  QTest::keyClick(view.get(), Qt::Key_Up);
  QTest::keyClick(view.get(), Qt::Key_Up);  // already at 0 degrees
  EXPECT_EQ(view->SelectedTilt(), 0);
  const std::vector<int> codes = hub.Codes();
  EXPECT_EQ(std::count(codes.begin(), codes.end(), VN_PANEL_CHECK_TILT), 4);
}

TEST_F(ViewTest, FittedPictureMatchesTheFrameStorePixelForPixel) {
  Open(TiltRuns({25}, 90), 160, 120, QSize(320, 240));
  view->SelectTilt(1);
  view->StepForward();  // frame 1, drawn upright
  const QImage shot = Shot();
  ASSERT_EQ(shot.size(), QSize(320, 240));
  int mismatches = 0;
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x)
      if (Rgb(shot, x, y) != FramePixel(1, x / 2, y / 2)) ++mismatches;
  EXPECT_EQ(mismatches, 0);
}

TEST_F(ViewTest, FitShrinksKeepingTheAspectWithBlackMargins) {
  Open(TiltRuns({25}, 90), 160, 120, QSize(100, 100));
  view->SelectTilt(1);
  // FitScale(160, 120, 100, 100) = 1.6: 100 x 75 at (0, 12).
  const QImage shot = Shot();
  EXPECT_EQ(Rgb(shot, 50, 5), 0u);
  EXPECT_EQ(Rgb(shot, 50, 95), 0u);
  EXPECT_EQ(Rgb(shot, 0, 12), FramePixel(0, 0, 0));
  EXPECT_EQ(Rgb(shot, 99, 86), FramePixel(0, 99 * 160 / 100, 74 * 120 / 75));
}

TEST_F(ViewTest, ActualSizeShowsTheFrameWithGreyMarginsAndXorCross) {
  Open(TiltRuns({25}, 90), 160, 120, QSize(320, 240));
  view->SelectTilt(1);
  view->OnViewFit();
  view->OnViewCrosshair();
  ASSERT_FALSE(view->IsFit());
  const QImage shot = Shot();
  EXPECT_EQ(Rgb(shot, 3, 4), FramePixel(0, 3, 4));
  EXPECT_EQ(Rgb(shot, 159, 119), FramePixel(0, 159, 119));
  EXPECT_EQ(Rgb(shot, 160, 10), 0x808080u);
  EXPECT_EQ(Rgb(shot, 10, 120), 0x808080u);
  EXPECT_EQ(Rgb(shot, 300, 200), 0x808080u);
  // The cross: XOR RGB(0, 128, 0) 45 px each way; the centre is XORed twice.
  EXPECT_EQ(Rgb(shot, 90, 60), FramePixel(0, 90, 60) ^ 0x008000u);
  EXPECT_EQ(Rgb(shot, 80, 15), FramePixel(0, 80, 15) ^ 0x008000u);
  EXPECT_EQ(Rgb(shot, 80, 60), FramePixel(0, 80, 60));
  EXPECT_EQ(Rgb(shot, 125, 60), FramePixel(0, 125, 60));
  EXPECT_EQ(Rgb(shot, 34, 60), FramePixel(0, 34, 60));
}

TEST_F(ViewTest, SlotZeroPictureIsTheTurnedSurfaceStretched) {
  Open(TiltRuns({0, 25}, 90), 160, 120, QSize(320, 240));
  view->StepForward();  // reference at 90 degrees: slot 0 turned by 270
  ASSERT_DOUBLE_EQ(view->DisplayAngle(), 270.0);
  CFrameSurface expected(160, 120);
  std::vector<uint8_t> frame(doc.frameSize);
  doc.store.ReadFrame(0, doc.frameSize, frame.data());
  expected.DrawRotated(frame.data() + 40, 160, 120, 270.0, false, false);
  // Painted fitted, the turned picture is taken straight from the frame; the
  // surface is drawn when asked for, and painting from it looks the same.
  const QImage shot = Shot();
  int mismatches = 0;
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x)
      if (Rgb(shot, x, y) != expected.RowFromTop(y / 2)[x / 2]) ++mismatches;
  EXPECT_EQ(mismatches, 0);
  ASSERT_EQ(std::memcmp(expected.Pixels(), view->Surface()->Pixels(), 160 * 120 * 4), 0);
  EXPECT_EQ(Shot(), shot);
}

TEST_F(ViewTest, ShowFrameOutsideTheTableChangesNothing) {
  Open(TiltRuns({25}, 90), 16, 12, QSize(100, 100));
  view->SelectTilt(1);
  const double angle = view->DisplayAngle();
  hub.notices.clear();
  EXPECT_EQ(view->ShowFrame(-1), -1);
  EXPECT_EQ(view->ShowFrame(4), -1);
  EXPECT_TRUE(hub.notices.empty());
  EXPECT_EQ(view->DisplayAngle(), angle);
}

// A frame whose header claims more than its stored bytes hold: the rows it
// holds are drawn as they are and nothing beyond them (two rows too many
// would be read from the next frame); a row wider than the frame's bytes
// leaves nothing to draw.
TEST_F(ViewTest, CorruptFrameHeaderDrawsNothingBeyondTheStoredBytes) {
  Open(TiltRuns({25}, 90), 16, 12, QSize(100, 100));
  view->SelectTilt(1);
  std::vector<uint8_t> good(doc.frameSize);
  doc.store.ReadFrame(1, doc.frameSize, good.data());
  // What frame 1 looks like whole, and with nothing drawn (black).
  auto shotOf = [&](const std::vector<uint8_t>& frame) {
    doc.store.WriteFrame(1, doc.frameSize, frame.data());
    view->ShowFrame(0);
    view->ShowFrame(1);
    view->viewport()->repaint();
    return Shot();
  };
  const QImage whole = shotOf(good);
  std::vector<uint8_t> black = good;
  std::fill(black.begin() + 40, black.end(), uint8_t{0});
  const QImage nothing = shotOf(black);
  ASSERT_NE(whole, nothing);

  struct Case {
    const char* name;
    size_t offset;  // of the header field: 4 width, 8 height
    int32_t value;
    bool rowsDrawn;
  };
  const Case cases[] = {
      {"two rows taller", 8, 14, true},
      {"far taller", 8, 100000, true},
      {"far wider", 4, 100000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> corrupt = good;
    std::memcpy(corrupt.data() + c.offset, &c.value, 4);
    EXPECT_EQ(shotOf(corrupt), c.rowsDrawn ? whole : nothing);
  }
}

TEST_F(ViewTest, StoreIndicatorSaysWhereTheFramesAre) {
  Open(TiltRuns({25}, 90), 16, 12, QSize(100, 100));
  EXPECT_EQ(view->StoreIndicator(), QStringLiteral("MEM"));
  QTemporaryDir dir;
  TestDocument onDisk;
  ViewerInfo diskInfo;
  onDisk.Fill(diskInfo, TiltRuns({25}, 90), 16, 12, (dir.path() + "/view.dat").toStdString());
  CTurnsightView diskView(&diskInfo, nullptr);
  diskView.SetDocument(&onDisk);
  EXPECT_EQ(diskView.StoreIndicator(), QStringLiteral("HDD"));
  diskView.OnInitialUpdate();
  diskView.SelectTilt(1);
  diskView.resize(16, 12);
  const QImage shot = diskView.RenderClient(QSize(16, 12));
  EXPECT_EQ(Rgb(shot, 5, 5), FramePixel(0, 5, 5));
}

// Frames in memory are drawn where they lie, frames in the work file from a
// copy: the pictures are the same, turned or upright, from step to step.
TEST_F(ViewTest, PicturesAreTheSameFromMemoryAndFromTheWorkFile) {
  Open(TiltRuns({0, 25}, 45), 64, 48, QSize(128, 96));
  QTemporaryDir dir;
  TestDocument onDisk;
  ViewerInfo diskInfo;
  onDisk.Fill(diskInfo, TiltRuns({0, 25}, 45), 64, 48, (dir.path() + "/view.dat").toStdString());
  ASSERT_FALSE(onDisk.store.IsInMemory());
  CTurnsightView diskView(&diskInfo, nullptr);
  diskView.SetDocument(&onDisk);
  diskView.resize(128, 96);
  diskView.OnInitialUpdate();
  for (int tilt : {0, 1}) {
    view->SelectTilt(tilt);
    diskView.SelectTilt(tilt);
    for (int step = 0; step < 3; ++step) {
      view->StepForward();
      diskView.StepForward();
      ASSERT_EQ(std::memcmp(view->Surface()->Pixels(), diskView.Surface()->Pixels(), 64 * 48 * 4),
                0)
          << "tilt " << tilt << " step " << step;
    }
  }
  // The memory block given up under the shown frame: nothing is read from it.
  doc.store.Prepare(0);
  view->OnViewFit();
  Paint();
}

TEST_F(ViewTest, PrintsToAPdfFile) {
  Open(TiltRuns({25}, 90), 160, 120, QSize(320, 240));
  QTemporaryDir dir;
  const QString pdf = dir.path() + "/picture.pdf";
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(pdf);
  view->PrintTo(&printer);
  QFile file(pdf);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(file.read(5).startsWith("%PDF-"));
  EXPECT_GT(file.size(), 2000);
}

TEST_F(ViewTest, FitModeShowsTheWholePictureWithoutScrolling) {
  Open(TiltRuns({25}, 90), 160, 120, QSize(320, 240));
  view->SelectTilt(1);
  // The window shrinks below the size measured at the initial update.
  view->resize(200, 150);
  QCoreApplication::processEvents();
  EXPECT_EQ(view->horizontalScrollBar()->maximum(), 0);
  EXPECT_EQ(view->verticalScrollBar()->maximum(), 0);
  EXPECT_FALSE(view->horizontalScrollBar()->isVisible());
  QWheelEvent wheel(QPointF(50, 50), view->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(Port(), &wheel);
  EXPECT_EQ(view->verticalScrollBar()->value(), 0);
  // The picture is fitted whole: its top-left and bottom-right corners show.
  Paint();
  const QImage shot = Shot();
  EXPECT_EQ(Rgb(shot, 0, 0), FramePixel(0, 0, 0));
  EXPECT_EQ(Rgb(shot, 199, 149), FramePixel(0, 199 * 160 / 200, 149 * 120 / 150));
  // Actual size keeps its scrolling.
  view->OnViewFit();
  QCoreApplication::processEvents();
  EXPECT_GT(view->verticalScrollBar()->maximum(), 0);
  QApplication::sendEvent(Port(), &wheel);
  EXPECT_GT(view->verticalScrollBar()->value(), 0);
}

TEST_F(ViewTest, CursorReturnsToTheArrowOutsideThePictureAndWhileUnpainted) {
  Open(TiltRuns({25}, 10), 160, 120, QSize(320, 240));
  view->SelectTilt(1);
  Paint();
  QTest::mouseMove(Port(), QPoint(40, 40));
  EXPECT_EQ(view->CursorId(), IDR_CURSOR_HAND);
  EXPECT_EQ(Port()->cursor().shape(), Qt::BitmapCursor);
  // A picture waiting to be painted: default handling, the normal arrow.
  view->StepForward();
  ASSERT_TRUE(view->IsDirty());
  // Delivered straight away, before the pending paint can run.
  QMouseEvent move(QEvent::MouseMove, QPointF(45, 40), Port()->mapToGlobal(QPointF(45, 40)),
                   Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(Port(), &move);
  ASSERT_TRUE(view->IsDirty());
  EXPECT_EQ(view->CursorId(), 0);
  EXPECT_FALSE(Port()->testAttribute(Qt::WA_SetCursor));
  Paint();
  QTest::mouseMove(Port(), QPoint(160, 120));
  EXPECT_EQ(view->CursorId(), IDR_CURSOR_TILT);
  // At actual size the picture covers only part of the window.
  view->OnViewFit();
  Paint();
  QTest::mouseMove(Port(), QPoint(80, 60));
  EXPECT_EQ(view->CursorId(), IDR_CURSOR_TILT);
  QTest::mouseMove(Port(), QPoint(250, 200));
  EXPECT_EQ(view->CursorId(), 0);
  EXPECT_FALSE(Port()->testAttribute(Qt::WA_SetCursor));
}
