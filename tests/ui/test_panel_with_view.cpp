// The control panel inside the real main frame, turning a real view.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include "app/main_frame.h"
#include "res/resource_ids.h"
#include "view_fixture.h"
#include "viewer/angle_dial.h"
#include "viewer/control_panel.h"
#include "viewer/number_edit.h"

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
    return panel->findChild<T*>(QStringLiteral("id%1").arg(id));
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
