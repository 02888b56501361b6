/*
 * Drives the control panel through real key, mouse and slider events and checks both its widgets
 * and the notices it sends to a recording hub. Each test builds a fresh panel in SetUp over its
 * own ViewerInfo. Tests that need frames fill that info and then call Load, which repeats what the
 * view does after new data: disable every tilt button, enable those in tiltMask, then call
 * OnDataReady. Slider moves, typed angles, tilt clicks and playback ticks all show up as entries
 * in hub.notices. Most tests therefore clear that list before an action and read hub.Last() after
 * it.
 */
#include <gtest/gtest.h>

#include <QtTest/qtestspontaneevent.h>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QWindow>
#include <cstdlib>

#include "panel_test_util.h"
#include "ui/common/control_id.h"
#include "ui/res/dialog_units.h"
#include "ui/res/resource_ids.h"
#include "ui/viewer/angle_dial.h"
#include "ui/viewer/control_panel.h"
#include "ui/viewer/hover_button.h"
#include "ui/viewer/number_edit.h"

namespace {

using panel_test::AddTiltFrames;
using panel_test::PanelHub;

// Each test gets its own owner, hub, info and panel; the panel is given pointers to them, so
// filling info later and calling Load is what the panel sees.
class ControlPanelTest : public ::testing::Test {
 protected:
  void SetUp() override { panel = new CControlPanel(&owner, &hub, &info); }

  // Looks up a child by the object name ControlName gives the id; a missing control fails the test
  // with the id printed but still returns null, so callers that need the widget assert on it as
  // well.
  template <typename T>
  T* Control(int id) {
    T* w = panel->findChild<T*>(ControlName(id));
    EXPECT_NE(w, nullptr) << id;
    return w;
  }
  QSlider* Slider() { return Control<QSlider>(IDC_FRAME_SLIDER); }
  QPushButton* Tilt(int s) { return Control<QPushButton>(IDC_TILT_0 + s); }
  // The dial's number entry is reached through the dial rather than by id.
  CNumberEdit* Entry() { return panel->Dial()->Edit(); }

  // What the view does with newly loaded data, through the hub.
  void Load() {
    // -1 clears every tilt button before the enabled ones are set again; TiltButtonsEnableAndCheck
    // shows it also puts the check back on button 0.
    panel->EnableTiltButton(-1);
    for (int s = 0; s < 5; ++s) {
      // Bit s of tiltMask stands for tilt slot s; only slots 0 to 4 have buttons.
      if (info.tiltMask & (1u << s)) panel->EnableTiltButton(s);
    }
    panel->OnDataReady();
  }
  // The user moves the slider to p (a real change of the control's value).
  void MoveSlider(int p) {
    // QSlider emits valueChanged only when the value really differs, so moving to the current
    // position would send nothing; this assert keeps every case a real move.
    ASSERT_NE(Slider()->value(), p);
    Slider()->setValue(p);
    ASSERT_EQ(Slider()->value(), p);
  }
  // Replaces the entry text with key clicks and finishes with Return, which is what makes the
  // panel act on it.
  void TypeAngle(const char* text) {
    Entry()->clear();
    QTest::keyClicks(Entry(), QString::fromLatin1(text));
    QTest::keyClick(Entry(), Qt::Key_Return);
  }

  QWidget owner;
  PanelHub hub;
  ViewerInfo info;
  CControlPanel* panel = nullptr;
};

TEST_F(ControlPanelTest, LaidOutFromTheTemplate) {
  // Template coordinates are dialog units; du converts them with the dialog font, so the
  // expectations hold at any font size.
  const DialogUnits du(DialogFont());
  // The template's client area sits below the panel's own small caption.
  auto* client = panel->findChild<QWidget*>(QStringLiteral("panelClient"));
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(client->size(), du.Size(135, 194));
  // The client's geometry is relative to the panel, so it is moved by the panel position before
  // the containment check.
  EXPECT_TRUE(panel->geometry().contains(client->geometry().translated(panel->pos())));
  EXPECT_EQ(panel->property("ctrlId").toInt(), IDD_CONTROL_PANEL);
  EXPECT_FALSE(panel->windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_TRUE(panel->windowFlags() & Qt::Tool);
  EXPECT_FALSE(panel->isVisible());

  struct Expect {
    int id, x, y, w, h;
  };
  // x, y, w and h are template units converted by du.Rect.
  for (const Expect e :
       {Expect{IDC_DIAL, 4, 5, 80, 87}, Expect{IDC_FRAME_SLIDER, 4, 93, 80, 23},
        Expect{IDC_TILT_0 + 3, 93, 74, 32, 15}, Expect{IDC_INFO, 2, 162, 130, 30}}) {
    QWidget* w = Control<QWidget>(e.id);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->property("ctrlId").toInt(), e.id);
    EXPECT_EQ(w->geometry(), du.Rect(e.x, e.y, e.w, e.h)) << e.id;
  }
  // Picture buttons sit at their template place and are exactly as large as
  // their pictures, so no outline column is cut.
  for (const Expect e :
       {Expect{IDC_STEP_BACK, 4, 118, 60, 38}, Expect{IDC_STEP_FORWARD, 50, 118, 60, 38},
        Expect{IDC_PLAY_BACK, 4, 146, 30, 19}, Expect{IDC_STOP, 21, 146, 30, 19},
        Expect{IDC_PLAY_FORWARD, 38, 146, 30, 19}}) {
    QWidget* w = Control<QWidget>(e.id);
    ASSERT_NE(w, nullptr);
    // Position in dialog units but size in plain pixels, the pictures' own size, not a template
    // size.
    EXPECT_EQ(w->geometry(), QRect(QPoint(du.X(e.x), du.Y(e.y)), QSize(e.w, e.h))) << e.id;
  }
  // Neither a tilt button nor the dial's entry field is a tab stop.
  for (int s = 0; s < 5; ++s) EXPECT_FALSE(Tilt(s)->focusPolicy() & Qt::TabFocus) << s;
  auto* entry = panel->findChild<QWidget*>(ControlName(IDC_DIAL_EDIT));
  ASSERT_NE(entry, nullptr);
  EXPECT_FALSE(entry->focusPolicy() & Qt::TabFocus);

  const char* texts[5] = {"0度", "25度", "35度", "45度", "55度"};
  for (int s = 0; s < 5; ++s) {
    EXPECT_EQ(Tilt(s)->text(), QString::fromUtf8(texts[s]));
    EXPECT_TRUE(Tilt(s)->isCheckable());
    EXPECT_FALSE(Tilt(s)->isEnabled());
    // Only the 0-degree button starts checked, and every button stays disabled until data arrives.
    EXPECT_EQ(Tilt(s)->isChecked(), s == 0);
  }
  auto* interval = Control<QComboBox>(IDC_INTERVAL);
  QStringList items;
  for (int i = 0; i < interval->count(); ++i) items << interval->itemText(i);
  // Intervals in milliseconds; index 0 is the 1 ms that PlaybackRunsOnTheTimer relies on.
  EXPECT_EQ(items.join(','), "1,10,30,50,100,200,300,400,500");
  EXPECT_EQ(interval->currentIndex(), 0);
  // The interval's unit stands beside its list, inside the panel.
  auto* unit = panel->findChild<QLabel*>(QStringLiteral("intervalUnit"));
  ASSERT_NE(unit, nullptr);
  EXPECT_EQ(unit->text(), QStringLiteral("ms"));
  // The unit label must start right of the list and overlap it vertically, stay within the client
  // width and end above the information box.
  EXPECT_GT(unit->x(), interval->geometry().right());
  EXPECT_LT(unit->y(), interval->geometry().bottom());
  EXPECT_LE(unit->geometry().right(), client->width());
  EXPECT_LT(unit->geometry().bottom(), Control<QWidget>(IDC_INFO)->y());
  auto* infoBox = Control<QPlainTextEdit>(IDC_INFO);
  EXPECT_TRUE(infoBox->isReadOnly());
  EXPECT_TRUE(infoBox->toPlainText().isEmpty());
  for (int id : {IDC_STEP_BACK, IDC_STEP_FORWARD, IDC_PLAY_BACK, IDC_STOP, IDC_PLAY_FORWARD}) {
    auto* b = Control<CHoverButton>(id);
    EXPECT_TRUE(b->HasBitmaps()) << id;
    EXPECT_TRUE(b->m_bDrawFocus);
    EXPECT_TRUE(b->isEnabled());
  }
  // Before any data the slider spans 0 to 359 with the thumb in the middle at 180.
  EXPECT_EQ(Slider()->minimum(), 0);
  EXPECT_EQ(Slider()->maximum(), 359);
  EXPECT_EQ(Slider()->value(), 180);
  // The dial counts hundredths of a degree, 0 to 35999.
  EXPECT_EQ(panel->Dial()->maximum(), 35999);
  EXPECT_EQ(Entry()->text(), "0.00");
  EXPECT_EQ(Entry()->property("ctrlId").toInt(), IDC_DIAL_EDIT);
  EXPECT_FALSE(panel->IsDataReady());
  EXPECT_TRUE(hub.notices.empty());
}

TEST_F(ControlPanelTest, SetDialAngleNormalises) {
  struct Case {
    int in, shown;
    const char* text;
  };
  // Angles are hundredths of a degree taken modulo 36000 into 0..35999: -1 becomes 35999, shown as
  // 359.99, while 36000 and -36000 both become 0.
  for (const Case c : {Case{36000, 0, "0.00"}, Case{-1, 35999, "359.99"}, Case{-36000, 0, "0.00"},
                       Case{9000, 9000, "90.00"}}) {
    panel->SetDialAngle(c.in);
    EXPECT_EQ(panel->DialValue(), c.shown) << c.in;
    EXPECT_EQ(panel->Dial()->Angle(), c.shown) << c.in;
    EXPECT_EQ(Entry()->text(), c.text) << c.in;
  }
}

TEST_F(ControlPanelTest, TiltButtonsEnableAndCheck) {
  panel->EnableTiltButton(1);
  panel->EnableTiltButton(3);
  panel->EnableTiltButton(7);  // ignored
  EXPECT_TRUE(Tilt(1)->isEnabled());
  EXPECT_TRUE(Tilt(3)->isEnabled());
  EXPECT_FALSE(Tilt(0)->isEnabled());
  panel->CheckTiltButton(3);
  EXPECT_TRUE(Tilt(3)->isChecked());
  EXPECT_FALSE(Tilt(0)->isChecked());
  panel->CheckTiltButton(9);  // no such button: the selection stays
  EXPECT_TRUE(Tilt(3)->isChecked());
  // -1 disables all five buttons and returns the check to button 0.
  panel->EnableTiltButton(-1);
  for (int s = 0; s < 5; ++s) EXPECT_FALSE(Tilt(s)->isEnabled());
  EXPECT_TRUE(Tilt(0)->isChecked());

  panel->EnableTiltButton(2);
  // A click on an enabled button checks it and sends exactly one VT_SELECT_TILT notice under
  // VN_VIEW carrying the slot.
  QTest::mouseClick(Tilt(2), Qt::LeftButton);
  EXPECT_TRUE(Tilt(2)->isChecked());
  ASSERT_EQ(hub.notices.size(), 1u);
  EXPECT_EQ(hub.notices[0].first, VN_VIEW);
  EXPECT_EQ(hub.Last().type, VT_SELECT_TILT);
  EXPECT_EQ(hub.Last().tilt, 2);
}

TEST_F(ControlPanelTest, DataReadySetsSliderAndInformation) {
  // TZ is saved, pinned to a fixed zone and restored at the end, so the formatted capture time is
  // the same on every machine and later tests see the old zone again.
  const std::string oldTz = std::getenv("TZ") ? std::getenv("TZ") : "";
  const bool hadTz = std::getenv("TZ") != nullptr;
  setenv("TZ", "JST-9", 1);
  // tzset makes the C library reread TZ after the change.
  tzset();
  // Slot 0 gets one frame per 360 degrees, slot 1 one frame per 10 degrees.
  AddTiltFrames(info, 0, 360);
  AddTiltFrames(info, 1, 10);
  info.captureTime = 1700000000;
  info.width = 1600;
  info.height = 1200;
  info.magnification = "x50";
  info.comment = "歯車 A";
  Load();
  EXPECT_TRUE(panel->IsDataReady());
  // The range follows the 10-degree slot: 360 / 10 = 36, with the thumb in the middle at 18;
  // positions 0 and 36 stand for the same frame.
  EXPECT_EQ(Slider()->maximum(), 36);
  EXPECT_EQ(Slider()->value(), 18);
  // Each line is a label followed by its value; the fixed TZ decides the hour shown.
  EXPECT_EQ(Control<QPlainTextEdit>(IDC_INFO)->toPlainText(),
            QString::fromUtf8("撮影日時: 2023/11/15 07:13\n画像サイズ: 1600 x 1200\n"
                              "倍率　　　: x50\nコメント ： 歯車 A"));
  EXPECT_TRUE(Tilt(0)->isEnabled());
  EXPECT_TRUE(Tilt(1)->isEnabled());
  EXPECT_FALSE(Tilt(2)->isEnabled());
  EXPECT_TRUE(hub.notices.empty());  // setting the slider is not a move
  if (hadTz)
    setenv("TZ", oldTz.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST_F(ControlPanelTest, WithoutReferenceSlotNothingMoves) {
  AddTiltFrames(info, 0, 10);  // only 0-degree frames
  Load();
  // With only slot 0 filled the panel does not count as ready, and slider range and information
  // box keep their initial state.
  EXPECT_FALSE(panel->IsDataReady());
  EXPECT_EQ(Slider()->maximum(), 359);
  EXPECT_EQ(Slider()->value(), 180);
  EXPECT_TRUE(Control<QPlainTextEdit>(IDC_INFO)->toPlainText().isEmpty());
  // The slider move, the typed angle and SyncFrameSlider all send nothing, and the slider stays
  // where the user put it.
  MoveSlider(10);
  TypeAngle("20");
  panel->SyncFrameSlider();
  EXPECT_EQ(Slider()->value(), 10);
  EXPECT_TRUE(hub.notices.empty());
}

TEST_F(ControlPanelTest, SliderMovesSelectFramesWithWrapAround) {
  AddTiltFrames(info, 1, 10);  // frames 0..35 at 0, 10 ... 350
  Load();
  panel->CheckTiltButton(1);
  struct Case {
    int position, frame;
  };
  // The middle position 18 is frame 0, so frame = (position + 18) mod 36: 36 and 0 both give 18, 1
  // gives 19 and 17 gives 35.
  for (const Case c : {Case{36, 18}, Case{0, 18}, Case{1, 19}, Case{18, 0}, Case{17, 35}}) {
    hub.notices.clear();
    MoveSlider(c.position);
    ASSERT_FALSE(hub.notices.empty()) << c.position;
    const ViewerNotice& n = hub.Last();
    EXPECT_EQ(n.type, VT_GO_TO);
    EXPECT_EQ(n.tilt, 1);
    EXPECT_EQ(n.frame, c.frame) << c.position;
    // The notice carries 360 minus the frame's angle: frame 19 at 190 degrees is sent as 170.
    EXPECT_EQ(n.angle, 360 - info.frames[static_cast<size_t>(c.frame)].angle);
    // A move also stores the chosen frame as the slot's current one.
    EXPECT_EQ(info.tiltSlots[1].current, c.frame);
  }
  // Keyboard moves are moves too.
  hub.notices.clear();
  // After the last case at 17, Right moves to 18, which is frame 0.
  QTest::keyClick(Slider(), Qt::Key_Right);
  ASSERT_EQ(hub.notices.size(), 1u);
  EXPECT_EQ(hub.Last().frame, 0);

  // The reverse mapping: the current frame puts the slider where it belongs.
  hub.notices.clear();
  // Reverse mapping is position = (frame + 18) mod 36, with 0 shown as 36: frame 18 sets 36, frame
  // 0 sets 18, frame 19 sets 1.
  for (const Case c : {Case{18, 0}, Case{36, 18}, Case{1, 19}}) {
    info.tiltSlots[1].current = c.frame;
    panel->SyncFrameSlider();
    EXPECT_EQ(Slider()->value(), c.position) << c.frame;
  }
  // SyncFrameSlider moves the thumb without sending, unlike a user move.
  EXPECT_TRUE(hub.notices.empty());
}

TEST_F(ControlPanelTest, SingleFrameSlotAlwaysSelectsItsFrame) {
  AddTiltFrames(info, 2, 360);  // one frame
  Load();
  panel->CheckTiltButton(2);
  // With one frame the slider still has two positions, and both pick frame 0.
  EXPECT_EQ(Slider()->maximum(), 1);
  for (int p : {1, 0}) {
    MoveSlider(p);
    ASSERT_FALSE(hub.notices.empty());
    EXPECT_EQ(hub.Last().frame, 0);
  }
}

TEST_F(ControlPanelTest, ZeroTiltWorksOnTheReferenceSlot) {
  AddTiltFrames(info, 0, 360);  // slot 0: one picture, frame 0
  AddTiltFrames(info, 1, 10);   // slot 1 (25 degrees): frames 1..36
  Load();
  ASSERT_TRUE(Tilt(0)->isChecked());
  MoveSlider(20);  // o = 2
  ASSERT_EQ(hub.notices.size(), 1u);
  EXPECT_EQ(hub.Last().tilt, 0);
  // Position 20 is 2 steps past the middle; slot 1 starts at frame 1, so it is frame 1 + 2 = 3 at
  // 20 degrees, sent as 340 under tilt 0, while only slot 1's current changes.
  EXPECT_EQ(hub.Last().frame, 3);
  EXPECT_EQ(hub.Last().angle, 340);
  EXPECT_EQ(info.tiltSlots[1].current, 3);
  EXPECT_EQ(info.tiltSlots[0].current, 0);

  // A typed angle at tilt 0 carries the angle; the frame is not used.
  TypeAngle("90");
  EXPECT_EQ(hub.Last().type, VT_GO_TO);
  EXPECT_EQ(hub.Last().tilt, 0);
  EXPECT_EQ(hub.Last().frame, 0);
  EXPECT_EQ(hub.Last().angle, 270);
  // 90 degrees is 9 steps into slot 1, so its current becomes frame 1 + 9 = 10.
  EXPECT_EQ(info.tiltSlots[1].current, 10);
}

TEST_F(ControlPanelTest, TypedAngleOnEnter) {
  AddTiltFrames(info, 1, 10);
  AddTiltFrames(info, 2, 10);  // frames 36..71
  Load();
  panel->CheckTiltButton(2);
  struct Case {
    const char* text;
    int frame;  // -1: nothing is sent
    int angle;
  };
  // Slot 2 starts at frame 36, 10 degrees per frame, and a typed angle is rounded to a frame: 95
  // is 9.5 steps giving frame 46 at 100 degrees (260), 355 rounds to 36 steps and wraps to frame
  // 36 (360), and 725 is 5 after taking off 720, half a step, giving frame 37 (350).
  for (const Case c :
       {Case{"90", 45, 270}, Case{"95", 46, 260}, Case{"355", 36, 360}, Case{"725", 37, 350}}) {
    hub.notices.clear();
    TypeAngle(c.text);
    ASSERT_EQ(hub.notices.size(), 1u) << c.text;
    EXPECT_EQ(hub.Last().type, VT_GO_TO);
    EXPECT_EQ(hub.Last().tilt, 2);
    EXPECT_EQ(hub.Last().frame, c.frame);
    EXPECT_EQ(hub.Last().angle, c.angle);
    EXPECT_EQ(info.tiltSlots[2].current, c.frame);
  }
  // Typing moves nothing until Enter; the pointer stays where SetDialAngle put it.
  hub.notices.clear();
  Entry()->clear();
  QTest::keyClicks(Entry(), "120");
  EXPECT_TRUE(hub.notices.empty());
  EXPECT_EQ(panel->Dial()->Angle(), 0);

  // Enter typed on any control of the panel reads the entry field.
  for (int id : {IDC_FRAME_SLIDER, IDC_INTERVAL, IDC_INFO, IDC_STEP_FORWARD}) {
    hub.notices.clear();
    Entry()->setText(QStringLiteral("120"));
    // Return on the slider, the interval list, the information box or a step button sends the
    // entry's 120 degrees, which is frame 36 + 12 = 48.
    QTest::keyClick(Control<QWidget>(id), Qt::Key_Return);
    ASSERT_EQ(hub.notices.size(), 1u) << id;
    EXPECT_EQ(hub.Last().frame, 48) << id;
  }
  // An empty entry does nothing.
  hub.notices.clear();
  Entry()->clear();
  QTest::keyClick(Entry(), Qt::Key_Enter);
  EXPECT_TRUE(hub.notices.empty());
}

TEST_F(ControlPanelTest, EnterPutsTheShownAngleBackInTheField) {
  // Only 0-degree frames: there is no reference slot, so no angle is found.
  AddTiltFrames(info, 0, 10);
  Load();
  // 4000 hundredths is 40 degrees, the text each failed entry is put back to.
  panel->SetDialAngle(4000);
  for (const char* typed : {"90", "725", ""}) {
    hub.notices.clear();
    TypeAngle(typed);
    EXPECT_TRUE(hub.notices.empty()) << typed;
    // No notice goes out for any of the texts, and afterwards the field shows the dial's angle
    // again.
    EXPECT_EQ(Entry()->text().toStdString(), "40.00") << typed;
  }
}

TEST_F(ControlPanelTest, EnterAndEscapeNeverClose) {
  owner.show();
  panel->show();
  // Key events reach the panel only once its window is exposed.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
  QTest::keyClick(panel, Qt::Key_Escape);
  QTest::keyClick(Entry(), Qt::Key_Escape);
  QTest::keyClick(panel, Qt::Key_Return);
  EXPECT_TRUE(panel->isVisible());
  // A close request from the window system (as for Alt+F4) is refused too.
  QCloseEvent close;
  // Marks the close event as coming from the window system, so the panel treats it like a user's
  // close rather than a programmatic one.
  QSpontaneKeyEvent::setSpontaneous(&close);
  // Sent to the QWindow, the way a platform close request arrives.
  QApplication::sendEvent(panel->windowHandle(), &close);
  EXPECT_TRUE(panel->isVisible());
}

TEST_F(ControlPanelTest, StepButtonsAndFastDoubleClick) {
  owner.show();
  panel->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
  QTest::mouseClick(Control<QWidget>(IDC_STEP_BACK), Qt::LeftButton);
  EXPECT_EQ(hub.Count(VT_STEP_BACK), 1);
  // A real double click as the window system delivers it: press, release,
  // press, double click, release.
  QWidget* forward = Control<QWidget>(IDC_STEP_FORWARD);
  // The button's centre is mapped into panel coordinates because the events go to the panel's
  // window, not to the button.
  QTest::mouseDClick(panel->windowHandle(), Qt::LeftButton, {},
                     forward->mapTo(panel, forward->rect().center()));
  // The double-click event counts as a second click, so one double click gives two steps.
  EXPECT_EQ(hub.Count(VT_STEP_FORWARD), 2);
}

TEST_F(ControlPanelTest, PlaybackTicks) {
  auto* interval = Control<QComboBox>(IDC_INTERVAL);
  interval->setCurrentIndex(4);  // 100 ms
  QTest::mouseClick(Control<QWidget>(IDC_PLAY_FORWARD), Qt::LeftButton);
  // Play only arms the timer and records the direction, 1 for forward; no step is sent yet.
  EXPECT_EQ(panel->PlayDirection(), 1);
  EXPECT_TRUE(panel->PlayTimer().isActive());
  EXPECT_EQ(panel->PlayTimer().interval(), 100);
  EXPECT_TRUE(hub.notices.empty());  // nothing until the first tick

  // Ticks are called directly so that these checks do not depend on timing.
  panel->PlaybackTick();
  EXPECT_EQ(hub.Count(VT_STEP_FORWARD), 1);
  // The interval selected at the tick arms the next one.
  interval->setCurrentIndex(8);
  panel->PlaybackTick();
  EXPECT_EQ(hub.Count(VT_STEP_FORWARD), 2);
  // The timer is a one-shot re-armed on every tick with the interval selected at that moment:
  // index 8 is 500 ms.
  EXPECT_EQ(panel->PlayTimer().interval(), 500);
  EXPECT_TRUE(panel->PlayTimer().isActive());

  // Stop then Play within one interval: one pending tick, one step per tick.
  QTest::mouseClick(Control<QWidget>(IDC_STOP), Qt::LeftButton);
  EXPECT_EQ(panel->PlayDirection(), 0);
  EXPECT_TRUE(panel->PlayTimer().isActive());  // the pending tick ends playback
  QTest::mouseClick(Control<QWidget>(IDC_PLAY_FORWARD), Qt::LeftButton);
  // Play again before the pending tick fires: that single tick sends one step, not two.
  panel->PlaybackTick();
  EXPECT_EQ(hub.Count(VT_STEP_FORWARD), 3);

  // Play backward switches direction.
  QTest::mouseClick(Control<QWidget>(IDC_PLAY_BACK), Qt::LeftButton);
  // Play backward changes the direction used by the pending tick.
  panel->PlaybackTick();
  EXPECT_EQ(hub.Count(VT_STEP_BACK), 1);
  EXPECT_EQ(hub.Count(VT_STEP_FORWARD), 3);

  // Stop: the next tick sends nothing and does not re-arm.
  QTest::mouseClick(Control<QWidget>(IDC_STOP), Qt::LeftButton);
  panel->PlaybackTick();
  EXPECT_FALSE(panel->PlayTimer().isActive());
  // Three forward steps and one back; the last tick added nothing.
  EXPECT_EQ(hub.notices.size(), 4u);
}

TEST_F(ControlPanelTest, PlaybackRunsOnTheTimer) {
  // The real one-shot timer at 1 ms: each tick is one step.
  QTest::mouseClick(Control<QWidget>(IDC_PLAY_BACK), Qt::LeftButton);
  // Interval index 0 is 1 ms, so three steps come quickly.
  ASSERT_TRUE(QTest::qWaitFor([&] { return hub.Count(VT_STEP_BACK) >= 3; }, 5000));
  QTest::mouseClick(Control<QWidget>(IDC_STOP), Qt::LeftButton);
  // Stop leaves one tick pending; waiting until the timer is idle means that tick has already run.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->PlayTimer().isActive(); }, 5000));
  const size_t sent = hub.notices.size();
  // Any late event would add a notice here; the count must not change.
  QCoreApplication::processEvents();
  EXPECT_EQ(hub.notices.size(), sent);
}

}  // namespace
