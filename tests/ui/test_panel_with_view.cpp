// The control panel inside the real main frame, turning a real view.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include "core/viewer/panel_rules.h"
#include "ui/app/main_frame.h"
#include "ui/common/control_id.h"
#include "ui/res/resource_ids.h"
#include "ui/viewer/angle_dial.h"
#include "ui/viewer/control_panel.h"
#include "ui/viewer/number_edit.h"
#include "view_fixture.h"

namespace {

class PanelWithViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    frame = std::make_unique<CMainFrame>(&info);
    view = new CTurnsightView(&info, frame.get());
    view->SetDocument(&doc);
    frame->SetView(view);
    panel = frame->ControlPanel();
    ASSERT_NE(panel, nullptr);
    // Slot 0: one picture; slot 1 (25 degrees): 36 frames at 10-degree steps.
    auto runs = TiltRuns({0}, 360);
    for (auto f : TiltRuns({25}, 10)) runs.push_back(f);
    doc.Fill(info, runs, 16, 12);
    view->OnInitialUpdate();
  }
  template <typename T>
  T* Control(int id) {
    return panel->findChild<T*>(ControlName(id));
  }
  QSlider* Slider() { return Control<QSlider>(IDC_FRAME_SLIDER); }

  ViewerInfo info;
  TestDocument doc;
  std::unique_ptr<CMainFrame> frame;
  CTurnsightView* view = nullptr;
  CControlPanel* panel = nullptr;
};

TEST_F(PanelWithViewTest, LoadingFillsThePanel) {
  EXPECT_TRUE(panel->IsDataReady());
  EXPECT_TRUE(Control<QPushButton>(IDC_TILT_0)->isEnabled());
  EXPECT_TRUE(Control<QPushButton>(IDC_TILT_0 + 1)->isEnabled());
  EXPECT_FALSE(Control<QPushButton>(IDC_TILT_0 + 2)->isEnabled());
  EXPECT_EQ(Slider()->maximum(), 36);
  EXPECT_EQ(Slider()->value(), 18);
}

TEST_F(PanelWithViewTest, StepsSliderTypedAngleAndPlaybackTurnTheObject) {
  QTest::mouseClick(Control<QPushButton>(IDC_TILT_0 + 1), Qt::LeftButton);
  ASSERT_EQ(view->SelectedTilt(), 1);

  // A step: the view turns, and its notices come back to the dial and slider.
  QTest::mouseClick(Control<QWidget>(IDC_STEP_FORWARD), Qt::LeftButton);
  EXPECT_EQ(info.tiltSlots[1].current, 2);
  EXPECT_DOUBLE_EQ(view->DisplayAngle(), 350.0);
  // The dial shows the stage angle.
  EXPECT_EQ(panel->DialValue(), 1000);
  EXPECT_EQ(panel->Dial()->GetEditText(), "10.00");
  EXPECT_EQ(Slider()->value(), 19);

  // The slider: position 30 is frame 12 of the slot (120 degrees).
  Slider()->setValue(30);
  EXPECT_EQ(info.tiltSlots[1].current, 13);
  EXPECT_DOUBLE_EQ(view->DisplayAngle(), 240.0);
  EXPECT_EQ(panel->DialValue(), 12000);

  // A typed angle.
  CNumberEdit* entry = panel->Dial()->Edit();
  entry->clear();
  QTest::keyClicks(entry, "200");
  QTest::keyClick(entry, Qt::Key_Return);
  EXPECT_EQ(info.tiltSlots[1].current, 21);
  EXPECT_DOUBLE_EQ(view->DisplayAngle(), 160.0);
  EXPECT_EQ(panel->DialValue(), 20000);

  // Playback, tick by tick.
  QTest::mouseClick(Control<QWidget>(IDC_PLAY_BACK), Qt::LeftButton);
  panel->PlaybackTick();
  panel->PlaybackTick();
  EXPECT_EQ(info.tiltSlots[1].current, 19);
  EXPECT_DOUBLE_EQ(view->DisplayAngle(), 180.0);
  EXPECT_EQ(Slider()->value(), 36);
  QTest::mouseClick(Control<QWidget>(IDC_STOP), Qt::LeftButton);
  panel->PlaybackTick();
  EXPECT_EQ(info.tiltSlots[1].current, 19);
}

TEST_F(PanelWithViewTest, TypedAngleGoesRoundTheStageAndTheFieldShowsWhereItWent) {
  QTest::mouseClick(Control<QPushButton>(IDC_TILT_0 + 1), Qt::LeftButton);
  CNumberEdit* entry = panel->Dial()->Edit();
  struct Case {
    const char* typed;
    int current;  // frames 1..36 are at 0, 10, ..., 350 degrees
    const char* shown;
  } cases[] = {
      {"725", 2, "10.00"},  // two turns and 5 degrees: on to the frame at 10
      {"355", 1, "0.00"},   // past the last frame: on round to the first
      {"-90", 28, "270.00"},
      {"", 28, "270.00"},  // nothing typed: the field shows the angle again
  };
  for (const Case& c : cases) {
    entry->clear();
    QTest::keyClicks(entry, c.typed);
    QTest::keyClick(entry, Qt::Key_Return);
    EXPECT_EQ(info.tiltSlots[1].current, c.current) << c.typed;
    EXPECT_EQ(entry->text().toStdString(), c.shown) << c.typed;
  }
}

TEST_F(PanelWithViewTest, ZeroTiltTurnsTheOnePicture) {
  ASSERT_EQ(view->SelectedTilt(), 0);
  QTest::mouseClick(Control<QWidget>(IDC_STEP_FORWARD), Qt::LeftButton);
  EXPECT_EQ(info.tiltSlots[1].current, 2);  // the reference slot steps
  EXPECT_DOUBLE_EQ(view->DisplayAngle(), 350.0);
  CNumberEdit* entry = panel->Dial()->Edit();
  entry->clear();
  QTest::keyClicks(entry, "90");
  QTest::keyClick(entry, Qt::Key_Return);
  EXPECT_DOUBLE_EQ(view->DisplayAngle(), 270.0);
  EXPECT_EQ(panel->DialValue(), 9000);
}

}  // namespace

TEST_F(PanelWithViewTest, SliderFollowsEveryFrameTheViewShows) {
  auto* tilt25 = Control<QPushButton>(IDC_TILT_0 + 1);
  QTest::mouseClick(tilt25, Qt::LeftButton);
  // Five steps at 25 degrees: the slider follows.
  for (int i = 0; i < 5; ++i) QTest::mouseClick(Control<QWidget>(IDC_STEP_FORWARD), Qt::LeftButton);
  EXPECT_EQ(Slider()->value(), 18 + 5);
  // Back to 0 degrees and on to 25 again: the slider shows the 25-degree frame.
  QTest::mouseClick(Control<QPushButton>(IDC_TILT_0), Qt::LeftButton);
  Slider()->setValue(2);  // moved while at 0 degrees
  const int current = info.tiltSlots[1].current;
  QTest::mouseClick(tilt25, Qt::LeftButton);
  EXPECT_EQ(Slider()->value(), SliderPositionOfFrame(info.tiltSlots[1], current));
  // A typed angle: the slider shows the frame it went to.
  auto* edit = panel->findChild<CNumberEdit*>(ControlName(IDC_DIAL_EDIT));
  edit->setText(QStringLiteral("90"));
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_EQ(info.frames[size_t(info.tiltSlots[1].current)].angle, 90);
  EXPECT_EQ(Slider()->value(), SliderPositionOfFrame(info.tiltSlots[1], info.tiltSlots[1].current));
  // The next slider move continues from there instead of jumping.
  const int before = info.tiltSlots[1].current;
  Slider()->setValue(Slider()->value() + 1);
  EXPECT_EQ(info.tiltSlots[1].current, before + 1);
}

TEST_F(PanelWithViewTest, NewEmptyDocumentReturnsThePanelToNoData) {
  QTest::mouseClick(Control<QPushButton>(IDC_TILT_0 + 1), Qt::LeftButton);
  QTest::mouseClick(Control<QWidget>(IDC_STEP_FORWARD), Qt::LeftButton);
  info = ViewerInfo{};
  doc.frameCount = 0;
  view->OnInitialUpdate();
  EXPECT_FALSE(panel->IsDataReady());
  for (int s = 0; s < 5; ++s) EXPECT_FALSE(Control<QPushButton>(IDC_TILT_0 + s)->isEnabled());
  EXPECT_TRUE(Control<QPushButton>(IDC_TILT_0)->isChecked());
  EXPECT_EQ(panel->DialValue(), 0);
  EXPECT_TRUE(Control<QPlainTextEdit>(IDC_INFO)->toPlainText().isEmpty());
  // Clicks over the empty view change nothing and show no old frame.
  QTest::mouseClick(Control<QWidget>(IDC_STEP_FORWARD), Qt::LeftButton);
  Slider()->setValue(3);
  EXPECT_EQ(panel->DialValue(), 0);
  const QImage shot = view->RenderClient(QSize(40, 30));
  for (int y = 0; y < 30; y += 7)
    for (int x = 0; x < 40; x += 9) EXPECT_EQ(Rgb(shot, x, y), 0u) << x << "," << y;
}

TEST(PanelWithViewStart, DataWithoutZeroTiltStartsOnItsFirstTilt) {
  ViewerInfo info;
  TestDocument doc;
  CMainFrame frame(&info);
  auto* view = new CTurnsightView(&info, &frame);
  view->SetDocument(&doc);
  frame.SetView(view);
  auto runs = TiltRuns({25}, 10);
  for (auto f : TiltRuns({35}, 10)) runs.push_back(f);
  doc.Fill(info, runs, 16, 12);
  view->OnInitialUpdate();
  CControlPanel* panel = frame.ControlPanel();
  auto tilt = [&](int s) { return panel->findChild<QPushButton*>(ControlName(IDC_TILT_0 + s)); };
  EXPECT_EQ(view->SelectedTilt(), 1);
  EXPECT_TRUE(tilt(1)->isChecked());
  EXPECT_TRUE(tilt(1)->isEnabled());
  EXPECT_FALSE(tilt(0)->isChecked());
  // Right steps the 25-degree frames upright instead of turning one in the plane.
  QTest::keyClick(view, Qt::Key_Right);
  EXPECT_EQ(info.tiltSlots[1].current, 1);
  EXPECT_DOUBLE_EQ(view->DisplayAngle(), 350.0);
}
