// The stereo view: the modes chosen through View > Stereo and the tool-bar
// toggle paint the core's composition of the shown frame's pair, follow the
// turn, explain the plain picture at tilt 0, and are remembered.
#include <gtest/gtest.h>

#include <QMenu>
#include <QSettings>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>

#include "core/imaging/frame_surface.h"
#include "core/imaging/stereo_picture.h"
#include "core/viewer/stereo_pair.h"
#include "ui/app/main_frame.h"
#include "ui/common/control_id.h"
#include "ui/res/resource_ids.h"
#include "view_fixture.h"

namespace {

// Index of a parallax in the menu's choices (2, 3, 4, 5, 6, 8, 10, 12, 15, 20).
constexpr int kParallax6 = 4, kParallax10 = 6, kParallax20 = 9;

class StereoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QSettings().remove(QStringLiteral("Stereo"));
    Make();
    // 5-degree steps at tilt 25, so the parallax chooses how far apart the eyes are.
    std::vector<std::pair<int, int>> frames = TiltRuns({0}, 30);
    for (auto f : TiltRuns({25}, 5)) frames.push_back(f);
    doc.Fill(info, frames, 32, 24);
    view->OnInitialUpdate();
  }
  void TearDown() override { QSettings().remove(QStringLiteral("Stereo")); }
  void Make() {
    view = nullptr;
    frame = std::make_unique<CMainFrame>(&info);
    hub.forward = frame.get();
    view = new CTurnsightView(&info, &hub);
    view->SetDocument(&doc);
    frame->SetView(view);
  }
  QAction* Act(int id) { return frame->findChild<QAction*>(ControlName(id)); }
  DibBuffer Frame(int i) {
    DibBuffer dib(doc.frameSize);
    EXPECT_TRUE(doc.store.ReadFrame(uint32_t(i), doc.frameSize, dib.data()));
    return dib;
  }
  // The core's picture of the pair of the frame shown at tilt 25.
  DibBuffer Expected(StereoMode mode, double parallax) {
    const StereoPair pair = StereoPairAt(info, 1, info.tiltSlots[1].current, parallax);
    EXPECT_EQ(pair.status, StereoPairStatus::Ok);
    return ComposeStereo(mode, Frame(pair.left), Frame(pair.right));
  }
  // Every pixel of the picture, painted at actual size at the top left,
  // against the DIB.
  void ExpectPainted(const DibBuffer& dib) {
    const BitmapInfoHeader& h = DibHeader(dib.data());
    const int w = int(h.width), ht = int(h.height);
    const QImage shot = view->RenderClient(QSize(w + 8, ht + 8));
    const size_t stride = size_t(Stride24(uint64_t(w)));
    int wrong = 0;
    for (int y = 0; y < ht; ++y)
      for (int x = 0; x < w; ++x) {
        const uint8_t* p = dib.data() + 40 + size_t(ht - 1 - y) * stride + 3 * size_t(x);
        const uint32_t want = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
        wrong += Rgb(shot, x, y) != want;
      }
    EXPECT_EQ(wrong, 0) << w << "x" << ht;
  }

  ViewerInfo info;
  TestDocument doc;
  RecordingHub hub;
  std::unique_ptr<CMainFrame> frame;
  CTurnsightView* view = nullptr;
};

// Each mode and parallax chosen through the menu paints exactly the core's
// composition of the two frames, and keeps doing so as the keys turn the
// object and after a zoom is reset.
TEST_F(StereoTest, MenuModesPaintTheCoreCompositionAsTheObjectTurns) {
  view->SelectTilt(1);
  view->OnViewFit();  // actual size: one picture pixel per screen pixel
  ASSERT_FALSE(view->IsFit());
  const struct {
    int id;
    StereoMode mode;
    int parallaxIndex;
    double parallax;
    int width;
  } cases[] = {{ID_STEREO_MODE_FIRST, StereoMode::Anaglyph, kParallax6, 6, 32},
               {ID_STEREO_MODE_FIRST + 1, StereoMode::GreyAnaglyph, kParallax10, 10, 32},
               {ID_STEREO_MODE_FIRST + 2, StereoMode::Parallel, kParallax20, 20, 64},
               {ID_STEREO_MODE_FIRST + 3, StereoMode::CrossEyed, kParallax6, 6, 64}};
  for (const auto& c : cases) {
    SCOPED_TRACE(StereoModeName(c.mode));
    Act(c.id)->trigger();
    Act(ID_STEREO_PARALLAX_FIRST + c.parallaxIndex)->trigger();
    EXPECT_TRUE(Act(c.id)->isChecked());
    EXPECT_FALSE(Act(ID_STEREO_OFF)->isChecked());
    EXPECT_TRUE(Act(ID_STEREO_PARALLAX_FIRST + c.parallaxIndex)->isChecked());
    ASSERT_NE(view->StereoPicture(), nullptr);
    EXPECT_EQ(view->StereoPicture()->Width(), c.width);
    ExpectPainted(Expected(c.mode, c.parallax));

    QTest::keyClick(view, Qt::Key_Right);
    QTest::keyClick(view, Qt::Key_Right);
    ExpectPainted(Expected(c.mode, c.parallax));
    view->ZoomBy(2, QPoint(4, 4));
    view->ResetZoom();
    ExpectPainted(Expected(c.mode, c.parallax));
  }
  // Off paints the frame alone again.
  Act(ID_STEREO_OFF)->trigger();
  EXPECT_EQ(view->StereoPicture(), nullptr);
  ExpectPainted(Frame(info.tiltSlots[1].current));
}

// The tool-bar button switches between off and the mode chosen last.
TEST_F(StereoTest, ToolBarButtonTogglesTheLastMode) {
  view->SelectTilt(1);
  auto* button = frame->findChild<QToolBar*>(QStringLiteral("toolBar128"))
                     ->findChild<QWidget*>(QStringLiteral("button%1").arg(ID_STEREO_TOGGLE));
  ASSERT_NE(button, nullptr);
  EXPECT_FALSE(Act(ID_STEREO_TOGGLE)->isChecked());
  Act(ID_STEREO_MODE_FIRST + 2)->trigger();  // parallel
  EXPECT_TRUE(Act(ID_STEREO_TOGGLE)->isChecked());
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_FALSE(frame->IsStereo());
  EXPECT_TRUE(Act(ID_STEREO_OFF)->isChecked());
  EXPECT_FALSE(Act(ID_STEREO_TOGGLE)->isChecked());
  EXPECT_EQ(view->StereoPicture(), nullptr);
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_TRUE(Act(ID_STEREO_MODE_FIRST + 2)->isChecked());
  ASSERT_NE(view->StereoPicture(), nullptr);
  EXPECT_EQ(view->StereoPicture()->Width(), 64);
}

// At tilt 0 the turn has no depth: the plain picture, and the status bar says
// why until a tilt with depth is shown or stereo is turned off.
TEST_F(StereoTest, TiltZeroShowsThePlainPictureAndSaysWhy) {
  const QString ready = QString::fromUtf8("ﾚﾃﾞｨ");
  ASSERT_EQ(view->SelectedTilt(), 0);
  EXPECT_EQ(frame->statusBar()->currentMessage(), ready);
  Act(ID_STEREO_MODE_FIRST)->trigger();
  EXPECT_EQ(view->StereoPicture(), nullptr);
  const QString why = frame->statusBar()->currentMessage();
  EXPECT_TRUE(why.contains(QStringLiteral("チルト 0"))) << why.toStdString();

  QTest::keyClick(view, Qt::Key_Down);  // one tilt down the stage: 25
  ASSERT_EQ(view->SelectedTilt(), 1);
  EXPECT_NE(view->StereoPicture(), nullptr);
  EXPECT_EQ(frame->statusBar()->currentMessage(), ready);

  QTest::keyClick(view, Qt::Key_Up);
  EXPECT_EQ(frame->statusBar()->currentMessage(), why);
  Act(ID_STEREO_OFF)->trigger();
  EXPECT_EQ(frame->statusBar()->currentMessage(), ready);
}

// Mode, on or off and parallax come back in the next window.
TEST_F(StereoTest, ChoicesAreRemembered) {
  Act(ID_STEREO_MODE_FIRST + 1)->trigger();  // grey
  Act(ID_STEREO_PARALLAX_FIRST + kParallax10)->trigger();
  Make();
  EXPECT_TRUE(frame->IsStereo());
  EXPECT_TRUE(Act(ID_STEREO_MODE_FIRST + 1)->isChecked());
  EXPECT_TRUE(Act(ID_STEREO_PARALLAX_FIRST + kParallax10)->isChecked());
  EXPECT_TRUE(view->IsStereo());

  Act(ID_STEREO_TOGGLE)->trigger();
  Make();
  EXPECT_FALSE(frame->IsStereo());
  EXPECT_TRUE(Act(ID_STEREO_OFF)->isChecked());
  // The toggle brings back the mode last chosen.
  Act(ID_STEREO_TOGGLE)->trigger();
  EXPECT_TRUE(Act(ID_STEREO_MODE_FIRST + 1)->isChecked());
}

}  // namespace
