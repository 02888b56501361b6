// Zoom and pan of the rotation view, with real wheel, key and mouse events,
// read back from the rendered pixels.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include "ui/viewer/turnsight_view.h"
#include "view_fixture.h"

namespace {

// Frame (its red byte) and picture point a rendered pixel shows (see FramePixel).
struct Seen {
  int red, x, y;
  bool operator==(const Seen&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Seen& s) {
  return os << "red " << s.red << " at " << s.x << "," << s.y;
}
int Red(int frame) {
  return int(FramePixel(frame, 0, 0) >> 16);
}

class ZoomTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Slots 1 (frames 0-11) and 2 (12-23), upright, 64 x 48: a 640 x 480
    // window fits them at ten screen pixels per picture pixel.
    doc.Fill(info, TiltRuns({25, 35}, 30), 64, 48);
    view = std::make_unique<CTurnsightView>(&info, &hub);
    hub.view = view.get();
    view->SetDocument(&doc);
    view->resize(640, 480);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    view->OnInitialUpdate();
    Paint();
  }
  void Paint() { view->viewport()->repaint(); }
  Seen At(QPoint p) {
    const uint32_t c = Rgb(view->viewport()->grab().toImage(), p.x(), p.y());
    const int x = int((c >> 8) & 0xFF) / 3;
    return {int(c >> 16), x, (int(c & 0xFF) - x / 7) / 5};
  }
  void Wheel(QPoint p, int delta, Qt::KeyboardModifiers mods) {
    QWheelEvent wheel(p, view->viewport()->mapToGlobal(p), QPoint(), QPoint(0, delta), Qt::NoButton,
                      mods, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->viewport(), &wheel);
    Paint();
  }
  QPoint Scroll() {
    return {view->horizontalScrollBar()->value(), view->verticalScrollBar()->value()};
  }

  ViewerInfo info;
  TestDocument doc;
  RecordingHub hub;
  std::unique_ptr<CTurnsightView> view;
};

}  // namespace

TEST_F(ZoomTest, ZoomStaysWithThePointUnderThePointerWhileTheObjectTurns) {
  const QPoint p(205, 155);  // the middle of picture pixel (20, 15)
  const QImage fit = view->viewport()->grab().toImage();
  ASSERT_EQ(At(p), (Seen{Red(0), 20, 15}));

  Wheel(p, 240, Qt::ControlModifier);  // two notches in
  ASSERT_TRUE(view->IsZoomed());
  EXPECT_DOUBLE_EQ(view->Zoom(), 10 * 1.25 * 1.25);
  EXPECT_EQ(At(p), (Seen{Red(0), 20, 15}));
  const QPoint scrolled = Scroll();
  EXPECT_GT(scrolled.x(), 0);

  // A stroke above the middle of the window turns forward, as at fit.
  QTest::mousePress(view->viewport(), Qt::LeftButton, {}, QPoint(250, 100));
  QTest::mouseMove(view->viewport(), QPoint(400, 100));
  QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, QPoint(400, 100));
  Paint();
  EXPECT_EQ(info.tiltSlots[1].current, 1);
  EXPECT_DOUBLE_EQ(view->Zoom(), 15.625);
  EXPECT_EQ(Scroll(), scrolled);
  EXPECT_EQ(At(p), (Seen{Red(1), 20, 15}));

  // Another tilt and playback steps keep it too.
  hub.OnViewerNotify(VN_VIEW, ViewerNotice{VT_SELECT_TILT, 0, 2, 0});
  hub.OnViewerNotify(VN_VIEW, ViewerNotice{VT_STEP_FORWARD, 0, 0, 0});
  Paint();
  EXPECT_EQ(At(p), (Seen{Red(13), 20, 15}));
  EXPECT_EQ(Scroll(), scrolled);

  // Ctrl 0: the fitted picture again, exactly as before.
  QTest::keyClick(view.get(), Qt::Key_0, Qt::ControlModifier);
  Paint();
  EXPECT_FALSE(view->IsZoomed());
  EXPECT_TRUE(view->IsFit());
  hub.OnViewerNotify(VN_VIEW, ViewerNotice{VT_SELECT_TILT, 0, 1, 0});
  hub.OnViewerNotify(VN_VIEW, ViewerNotice{VT_STEP_BACK, 0, 0, 0});
  Paint();
  EXPECT_EQ(view->viewport()->grab().toImage(), fit);
}

TEST_F(ZoomTest, KeysZoomAroundTheMiddleAndPanningMovesTheZoomedPicture) {
  const QPoint middle(320, 240);
  const Seen centre = At(middle);
  QTest::keyClick(view.get(), Qt::Key_Plus, Qt::ControlModifier);
  QTest::keyClick(view.get(), Qt::Key_Equal, Qt::ControlModifier);
  Paint();
  EXPECT_DOUBLE_EQ(view->Zoom(), 15.625);
  EXPECT_EQ(At(middle), centre);
  QTest::keyClick(view.get(), Qt::Key_Minus, Qt::ControlModifier);
  EXPECT_DOUBLE_EQ(view->Zoom(), 12.5);
  Paint();

  // The wheel alone scrolls the zoomed picture.
  const QPoint before = Scroll();
  Wheel(middle, -120, {});
  EXPECT_GT(Scroll().y(), before.y());
  // The middle button drags it; turning is left alone.
  const QPoint start = Scroll();
  QTest::mousePress(view->viewport(), Qt::MiddleButton, {}, QPoint(300, 300));
  QTest::mouseMove(view->viewport(), QPoint(260, 310));
  QTest::mouseRelease(view->viewport(), Qt::MiddleButton, {}, QPoint(260, 310));
  EXPECT_EQ(Scroll(), start + QPoint(40, -10));
  EXPECT_EQ(info.tiltSlots[1].current, 0);

  // The fit command leaves the zoom for fit; the wheel alone does nothing there.
  view->OnViewFit();
  EXPECT_FALSE(view->IsZoomed());
  EXPECT_TRUE(view->IsFit());
  Wheel(middle, -120, {});
  EXPECT_EQ(Scroll(), QPoint(0, 0));
  EXPECT_EQ(view->verticalScrollBar()->maximum(), 0);

  // Zooming out past the fit scale centres the smaller picture in grey.
  Wheel(middle, -480, Qt::ControlModifier);
  Paint();
  EXPECT_LT(view->Zoom(), 5.0);
  EXPECT_EQ(Rgb(view->viewport()->grab().toImage(), 5, 5), 0x808080u);
  EXPECT_EQ(At(middle), centre);
}

// Off, the plain wheel leaves the object alone; on, each notch turns it as the
// arrow keys do, and Ctrl + wheel still zooms.
TEST_F(ZoomTest, PlainWheelTurnsTheObjectOnlyWhenChosen) {
  const QPoint middle(320, 240);
  auto current = [this] { return info.tiltSlots[view->SelectedTilt()].current; };
  const int start = current();
  EXPECT_FALSE(view->WheelTurns());
  Wheel(middle, -120, {});
  EXPECT_EQ(current(), start);

  view->SetWheelTurns(true);
  Wheel(middle, -120, {});
  const int next = current();
  EXPECT_NE(next, start);
  QTest::keyClick(view.get(), Qt::Key_Left);
  EXPECT_EQ(current(), start);
  QTest::keyClick(view.get(), Qt::Key_Right);
  EXPECT_EQ(current(), next);
  Wheel(middle, 120, {});
  EXPECT_EQ(current(), start);
  // Half notches (touch pads) add up to one step.
  Wheel(middle, -60, {});
  EXPECT_EQ(current(), start);
  Wheel(middle, -60, {});
  EXPECT_EQ(current(), next);

  Wheel(middle, 240, Qt::ControlModifier);
  EXPECT_TRUE(view->IsZoomed());
  EXPECT_EQ(current(), next);
  // Zoomed, the wheel still turns rather than scrolls.
  const QPoint scrolled = Scroll();
  Wheel(middle, 120, {});
  EXPECT_EQ(current(), start);
  EXPECT_EQ(Scroll(), scrolled);
}
