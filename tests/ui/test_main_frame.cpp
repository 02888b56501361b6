// The main frame: bars, menu, commands, the hub and the panel placement.
#include <gtest/gtest.h>

#include <QDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSlider>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

#include "command_fixture.h"
#include "texts_fit.h"
#include "ui/app/about_dlg.h"
#include "ui/app/main_frame.h"
#include "ui/common/control_id.h"
#include "ui/res/images.h"
#include "ui/res/resource_ids.h"
#include "view_fixture.h"

namespace {

// Fixture that builds a frame over the shared ViewerInfo and sets the recording hub's forward
// target to that frame. It then gives the frame a view built on the heap with the test document,
// so commands, notices and panel events can be traced end to end.
class FrameTest : public ::testing::Test {
 protected:
  // The hub's forward target is set before the view is built with the hub, so any notice the view
  // raises goes on to the frame. The document is attached before SetView.
  void SetUp() override {
    frame = std::make_unique<CMainFrame>(&info);
    hub.forward = frame.get();
    view = new CTurnsightView(&info, &hub);
    view->SetDocument(&doc);
    frame->SetView(view);
  }
  // Fills the document with the given runs, then runs the view's first update. The notices raised
  // while loading are cleared, so each test sees only the notices its own steps cause.
  void Load(const std::vector<std::pair<int, int>>& frames) {
    doc.Fill(info, frames, 32, 24);
    view->OnInitialUpdate();
    hub.notices.clear();
  }
  // Looks up a command's action by its ControlName object name anywhere under the frame; the tests
  // dereference the result directly.
  QAction* Act(int id) { return frame->findChild<QAction*>(ControlName(id)); }

  // Shared by the frame and the view, so flags set here (selfExtract, tiltSlots) are seen by both.
  ViewerInfo info;
  TestDocument doc;
  // Records every notice with its depth; nested notices raised while one is handled get a higher
  // depth.
  RecordingHub hub;
  std::unique_ptr<CMainFrame> frame;
  // Raw pointer; SetView hands the view to the frame.
  CTurnsightView* view = nullptr;
};

// Collects the texts of visible entries only, with "-" for separators. Hidden entries leave no
// gap, so the indices tests use shift when recent files appear.
QStringList MenuTexts(QMenu* menu) {
  QStringList texts;
  for (QAction* a : menu->actions())
    if (a->isVisible()) texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
  return texts;
}

}  // namespace

// 1280 x 1024 where it fits the work area, else the whole work area: never
// larger than the screen's usable part.
TEST(InitialSize, FixedSizeWhereItFitsElseTheWorkArea) {
  // Pairs of work area and expected size. The fixed size is used only when both sides fit;
  // otherwise the whole area is used, not a per-side minimum. For example, 1920 x 1050 gives 1280
  // x 1024, while 1920 x 1000 is one row too short in height and gives 1920 x 1000.
  const std::pair<QSize, QSize> cases[] = {
      {{1280, 1024}, {1280, 1024}}, {{1920, 1050}, {1280, 1024}}, {{1280, 1025}, {1280, 1024}},
      {{1366, 768}, {1366, 768}},   {{1281, 700}, {1281, 700}},   {{1920, 1000}, {1920, 1000}},
      {{1024, 768}, {1024, 768}},   {{800, 600}, {800, 600}}};
  // The width is streamed so a failure names its case.
  for (auto [area, size] : cases) EXPECT_EQ(CMainFrame::InitialSize(area), size) << area.width();
}

TEST_F(FrameTest, ToolBarEntriesWithIdsAndImages) {
  QToolBar* bar = frame->findChild<QToolBar*>(QStringLiteral("toolBar128"));
  ASSERT_NE(bar, nullptr);
  QList<int> ids;
  // Separators become 0 and other entries their command id from the action's data, so the list
  // checks both order and grouping.
  for (QAction* a : bar->actions()) ids << (a->isSeparator() ? 0 : a->data().toInt());
  EXPECT_EQ(ids,
            (QList<int>{ID_FILE_OPEN, 0, ID_SAVE_DATA_AS, 0, ID_SAVE_IMAGE_AS, 0, ID_COLOR_TONE, 0,
                        ID_VIEW_CROSSHAIR, ID_VIEW_FIT, 0, ID_STEREO_TOGGLE, 0, ID_VIEW_MEASURE}));
  // Every tool bar picture is 35 x 15; the loop below checks the drawn images match that size.
  EXPECT_EQ(bar->iconSize(), QSize(35, 15));
  EXPECT_EQ(frame->ToolBarImage(ID_VIEW_FIT).toImage(), DrawToolBarImage(TI_FIT).toImage());
  // Each of the TI_COUNT images must have more than 30 non-transparent pixels, so none of them is
  // drawn blank.
  for (int i = 0; i < TI_COUNT; ++i) {
    const QImage image = DrawToolBarImage(i).toImage();
    EXPECT_EQ(image.size(), QSize(35, 15));
    int opaque = 0;
    for (int y = 0; y < 15; ++y)
      for (int x = 0; x < 35; ++x) opaque += qAlpha(image.pixel(x, y)) > 0;
    EXPECT_GT(opaque, 30) << "image " << i;
  }
  // The tool tip and the status-bar text are separate strings for the same command.
  EXPECT_EQ(Act(ID_FILE_OPEN)->toolTip(), QString::fromUtf8("開く"));
  EXPECT_EQ(Act(ID_FILE_OPEN)->statusTip(), QString::fromUtf8("既存のﾌｧｲﾙを開く"));
  EXPECT_EQ(Act(ID_COLOR_TONE)->toolTip(), QString::fromUtf8("色調の設定をします"));
}

TEST_F(FrameTest, MenuTextsAndRecentFiles) {
  QList<QMenu*> menus;
  // One menu per top-level action of the menu bar; exactly three are expected.
  for (QAction* a : frame->menuBar()->actions()) menus << a->menu();
  ASSERT_EQ(menus.size(), 3);
  EXPECT_EQ(menus[0]->title(), QString::fromUtf8("ﾌｧｲﾙ(&F)"));
  EXPECT_EQ(menus[1]->title(), QString::fromUtf8("表示(&V)"));
  EXPECT_EQ(menus[2]->title(), QString::fromUtf8("ﾍﾙﾌﾟ(&H)"));
  const QStringList file = {QString::fromUtf8("開く(&O)...\tCtrl+O"),
                            "-",
                            QString::fromUtf8("名前を付けて保存(&A)"),
                            QString::fromUtf8("画像に名前を付けて保存(&C)"),
                            "-",
                            QString::fromUtf8("データの変換(&V)"),
                            QString::fromUtf8("画像データの一括出力(&T)"),
                            QString::fromUtf8("自己展開データの作成(&E)"),
                            QString::fromUtf8("Web ページとして出力(&W)"),
                            QString::fromUtf8("動画として保存(&M)"),
                            "-",
                            QString::fromUtf8("最近使ったﾌｧｲﾙ"),
                            "-",
                            QString::fromUtf8("ｱﾌﾟﾘｹｰｼｮﾝの終了(&X)")};
  EXPECT_EQ(MenuTexts(menus[0]), file);
  EXPECT_EQ(MenuTexts(menus[1]), (QStringList{QString::fromUtf8("ﾂｰﾙ ﾊﾞｰ(&T)"),
                                              QString::fromUtf8("ｽﾃｰﾀｽ ﾊﾞｰ(&S)"),
                                              "-",
                                              QString::fromUtf8("色調(&C)..."),
                                              QString::fromUtf8("十字線(&R)"),
                                              QString::fromUtf8("ｳｨﾝﾄﾞｳに合わせる(&F)"),
                                              "-",
                                              QString::fromUtf8("拡大(&I)"),
                                              QString::fromUtf8("縮小(&O)"),
                                              QString::fromUtf8("拡大率を戻す(&Z)"),
                                              QString::fromUtf8("全画面表示(&U)"),
                                              "-",
                                              QString::fromUtf8("ﾏｳｽ ﾎｲｰﾙで回転(&W)"),
                                              "-",
                                              QString::fromUtf8("ステレオ(&E)"),
                                              "-",
                                              QString::fromUtf8("校正(&L)..."),
                                              QString::fromUtf8("スケールバー(&B)"),
                                              QString::fromUtf8("スケールバーの位置(&P)"),
                                              QString::fromUtf8("測定(&M)")}));
  EXPECT_EQ(MenuTexts(menus[2]),
            (QStringList{QString::fromUtf8("Turnsight のﾊﾞｰｼﾞｮﾝ情報(&A)...")}));
  // With no recent files yet, the first recent-file slot is shown but disabled.
  EXPECT_FALSE(Act(ID_FILE_MRU_FIRST)->isEnabled());

  int opened = -1;
  // Each of the four slots gets a handler that records its index; i is captured by value so each
  // handler keeps its own number.
  for (int i = 0; i < 4; ++i)
    frame->SetCommandHandler(ID_FILE_MRU_FIRST + i, {[&opened, i] { opened = i; }, {}, {}});
  // The ampersand in "b&c" must come out doubled so it is not read as a mnemonic, and each entry
  // is numbered &1, &2.
  frame->SetRecentFiles({"/data/b&c.lum", "/data/a.lum"});
  QStringList texts = MenuTexts(menus[0]);
  // The two files take the place of the placeholder at index 11, and the separator follows at 13.
  EXPECT_EQ(texts[11], QStringLiteral("&1 /data/b&&c.lum"));
  EXPECT_EQ(texts[12], QStringLiteral("&2 /data/a.lum"));
  EXPECT_EQ(texts[13], QStringLiteral("-"));
  // Triggering the second slot runs the handler bound to ID_FILE_MRU_FIRST + 1, which records 1.
  Act(ID_FILE_MRU_FIRST + 1)->trigger();
  EXPECT_EQ(opened, 1);
}

TEST_F(FrameTest, StatusBarPanes) {
  QStatusBar* bar = frame->statusBar();
  // With no message shown, the status bar shows its idle text.
  EXPECT_EQ(bar->currentMessage(), QString::fromUtf8("ﾚﾃﾞｨ"));
  // Each indicator pane is a QLabel named by ControlName of its id, with its starting text.
  const std::pair<int, const char*> panes[] = {{ID_INDICATOR_STORE, "  ---  "},
                                               {ID_INDICATOR_KANA, "ｶﾅ"},
                                               {ID_INDICATOR_CAPS, "CAP"},
                                               {ID_INDICATOR_NUM, "NUM"},
                                               {ID_INDICATOR_SCRL, "SCRL"}};
  for (auto [id, text] : panes) {
    auto* label = bar->findChild<QLabel*>(ControlName(id));
    ASSERT_NE(label, nullptr) << id;
    EXPECT_EQ(label->text(), QString::fromUtf8(text));
  }
  // Clearing a temporary message brings the idle text back rather than leaving the bar empty.
  bar->showMessage("prompt");
  bar->clearMessage();
  EXPECT_EQ(bar->currentMessage(), QString::fromUtf8("ﾚﾃﾞｨ"));
  // Loading data changes the store pane from its dashes to MEM.
  Load(TiltRuns({25}, 90));
  EXPECT_EQ(bar->findChild<QLabel*>(ControlName(ID_INDICATOR_STORE))->text(),
            QStringLiteral("MEM"));
}

TEST_F(FrameTest, CommandsWithoutHandlersStayDisabled) {
  // These commands have no handler yet, so they start disabled.
  for (int id : {ID_SAVE_IMAGE_AS, ID_SAVE_DATA_AS, ID_EDIT_COPY, ID_EDIT_CUT, ID_EDIT_PASTE,
                 ID_EDIT_UNDO, ID_NEXT_PANE, ID_PREV_PANE})
    EXPECT_FALSE(Act(id)->isEnabled()) << id;
  // Undo answers to two key sequences.
  EXPECT_EQ(Act(ID_EDIT_UNDO)->shortcuts().size(), 2);
  // These commands are enabled from the start without any handler set in this test.
  for (int id : {ID_VIEW_FIT, ID_VIEW_CROSSHAIR, ID_FILE_PRINT, ID_VIEW_TOOLBAR, ID_BATCH_EXPORT,
                 ID_COLOR_TONE, ID_CREATE_SELF_EXTRACT, ID_DATA_CONVERT})
    EXPECT_TRUE(Act(id)->isEnabled()) << id;

  // A handler enables its command, except the data commands of a bundle.
  bool ran = false;
  // Setting a handler enables its command at once, before any explicit UpdateCommandUI.
  frame->SetCommandHandler(ID_SAVE_DATA_AS, {[&ran] { ran = true; }, {}, {}});
  frame->SetCommandHandler(ID_SAVE_IMAGE_AS, {[] {}, {}, {}});
  EXPECT_TRUE(Act(ID_SAVE_DATA_AS)->isEnabled());
  // With selfExtract set, UpdateCommandUI disables the data commands even though a handler exists.
  // The image command stays enabled.
  info.selfExtract = true;
  frame->UpdateCommandUI();
  EXPECT_FALSE(Act(ID_SAVE_DATA_AS)->isEnabled());
  EXPECT_FALSE(Act(ID_CREATE_SELF_EXTRACT)->isEnabled());
  EXPECT_TRUE(Act(ID_SAVE_IMAGE_AS)->isEnabled());
  // Running a disabled command directly does not call its handler.
  frame->RunCommand(ID_SAVE_DATA_AS);
  EXPECT_FALSE(ran);
}

TEST_F(FrameTest, ToggleButtonsAndBarsShowTheirState) {
  // Bars report isVisible only once their window is shown, so the frame is shown and exposed
  // first.
  frame->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
  // Fit starts on and crosshair off; each trigger flips both the view's state and the entry's
  // check mark.
  EXPECT_TRUE(Act(ID_VIEW_FIT)->isChecked());
  EXPECT_FALSE(Act(ID_VIEW_CROSSHAIR)->isChecked());
  Act(ID_VIEW_FIT)->trigger();
  Act(ID_VIEW_CROSSHAIR)->trigger();
  EXPECT_FALSE(view->IsFit());
  EXPECT_TRUE(view->IsCrosshair());
  EXPECT_FALSE(Act(ID_VIEW_FIT)->isChecked());
  EXPECT_TRUE(Act(ID_VIEW_CROSSHAIR)->isChecked());

  // The tool bar is found by its object name, as in the tool bar test.
  QToolBar* bar = frame->findChild<QToolBar*>(QStringLiteral("toolBar128"));
  EXPECT_TRUE(Act(ID_VIEW_TOOLBAR)->isChecked());
  // Hiding a bar must also uncheck its menu entry; showing it again re-checks it.
  Act(ID_VIEW_TOOLBAR)->trigger();
  EXPECT_FALSE(bar->isVisible());
  EXPECT_FALSE(Act(ID_VIEW_TOOLBAR)->isChecked());
  Act(ID_VIEW_STATUS_BAR)->trigger();
  EXPECT_FALSE(frame->statusBar()->isVisible());
  EXPECT_FALSE(Act(ID_VIEW_STATUS_BAR)->isChecked());
  Act(ID_VIEW_TOOLBAR)->trigger();
  EXPECT_TRUE(bar->isVisible());
  EXPECT_TRUE(Act(ID_VIEW_TOOLBAR)->isChecked());
}

TEST_F(FrameTest, AcceleratorsReachTheirCommands) {
  frame->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
  // Window shortcuts fire only in the active window, so the test waits for activation before
  // sending keys.
  frame->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
  int news = 0;
  frame->SetCommandHandler(ID_FILE_NEW, {[&news] { ++news; }, {}, {}});
  // The key is sent to the view, not the frame, and must still reach the frame's command exactly
  // once.
  QTest::keyClick(view, Qt::Key_N, Qt::ControlModifier);
  EXPECT_EQ(news, 1);
}

namespace {
// The visible menu-bar entry of a command, found as a user would find it.
QAction* MenuEntry(QMenuBar* bar, int id) {
  // Searches only the first level of each top-level menu, skipping hidden entries and separators.
  // Returns null when no visible entry carries the id.
  for (QAction* top : bar->actions()) {
    if (!top->menu()) continue;
    for (QAction* a : top->menu()->actions())
      if (a->isVisible() && !a->isSeparator() && a->data().toInt() == id) return a;
  }
  return nullptr;
}
}  // namespace

TEST_F(FrameTest, MenuBarReachesEveryViewCommandWithTheToolBarHidden) {
  // A fixed size keeps the menu and panel layout the same on each run.
  frame->resize(800, 600);
  frame->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
  frame->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
  Load(TiltRuns({25}, 90));
  QMenuBar* bar = frame->menuBar();
  // Uses EXPECT rather than ASSERT because ASSERT macros need a void function, and this lambda
  // returns the action.
  auto entry = [bar](int id) {
    QAction* a = MenuEntry(bar, id);
    EXPECT_NE(a, nullptr) << id;
    EXPECT_TRUE(a && a->isEnabled()) << id;
    return a;
  };
  // The tool bar is hidden first, so every command below is reached only through the menu bar.
  entry(ID_VIEW_TOOLBAR)->trigger();
  ASSERT_TRUE(frame->findChild<QToolBar*>(QStringLiteral("toolBar128"))->isHidden());

  // The menu shows each key beside its entry.
  const std::pair<int, QKeySequence> keys[] = {{ID_VIEW_ZOOM_IN, Qt::CTRL | Qt::Key_Plus},
                                               {ID_VIEW_ZOOM_OUT, Qt::CTRL | Qt::Key_Minus},
                                               {ID_VIEW_ZOOM_RESET, Qt::CTRL | Qt::Key_0},
                                               {ID_VIEW_FULL_SCREEN, Qt::Key_F11}};
  // Each shortcut must be set on the visible menu entry itself, which is how the menu shows it
  // beside the text.
  for (const auto& [id, key] : keys) EXPECT_EQ(entry(id)->shortcut(), key) << id;

  entry(ID_VIEW_CROSSHAIR)->trigger();
  EXPECT_TRUE(view->IsCrosshair());
  EXPECT_TRUE(entry(ID_VIEW_CROSSHAIR)->isChecked());
  // Zoom out must lower the zoom reached by one zoom in; reset then leaves zoom off.
  entry(ID_VIEW_ZOOM_IN)->trigger();
  ASSERT_TRUE(view->IsZoomed());
  const double zoomed = view->Zoom();
  entry(ID_VIEW_ZOOM_OUT)->trigger();
  EXPECT_LT(view->Zoom(), zoomed);
  entry(ID_VIEW_ZOOM_RESET)->trigger();
  EXPECT_FALSE(view->IsZoomed());
  // After reset the fit entry shows as checked again; triggering it turns fit off.
  EXPECT_TRUE(entry(ID_VIEW_FIT)->isChecked());
  entry(ID_VIEW_FIT)->trigger();
  EXPECT_FALSE(view->IsFit());
  EXPECT_FALSE(entry(ID_VIEW_FIT)->isChecked());
  // The keys run the same commands.
  QTest::keyClick(view, Qt::Key_Plus, Qt::ControlModifier);
  EXPECT_TRUE(view->IsZoomed());
  QTest::keyClick(view, Qt::Key_0, Qt::ControlModifier);
  EXPECT_FALSE(view->IsZoomed());

  bool toneShown = false;
  // The callback rejects the first QDialog it is given, so the colour-tone dialog's modal loop
  // ends. It returns false for widgets that are not dialogs.
  WhenModal([&toneShown](QWidget* modal) {
    auto* dialog = qobject_cast<QDialog*>(modal);
    if (!dialog) return false;
    toneShown = true;
    dialog->reject();
    return true;
  });
  entry(ID_COLOR_TONE)->trigger();
  EXPECT_TRUE(toneShown);

  // Full screen hides the menu bar, so F11 on the view is the only way back; the menu bar shows
  // again afterwards.
  entry(ID_VIEW_FULL_SCREEN)->trigger();
  EXPECT_TRUE(frame->IsFullScreenView());
  EXPECT_TRUE(bar->isHidden());
  QTest::keyClick(view, Qt::Key_F11);
  EXPECT_FALSE(frame->IsFullScreenView());
  EXPECT_FALSE(bar->isHidden());
}

// Every menu, the one-item Help menu too, is drawn alike: items inside a
// raised edge that stays visible while an item is highlighted.
TEST_F(FrameTest, EveryMenuDrawsItsRaisedEdge) {
  // The first item of each menu enabled, so that it can be highlighted.
  for (int id : {ID_FILE_OPEN, ID_APP_ABOUT}) frame->SetCommandHandler(id, {[] {}, {}, {}});
  // Showing the frame first lets the menus pop up at a point on its screen.
  frame->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
  QList<QMenu*> menus;
  for (QAction* a : frame->menuBar()->actions()) menus << a->menu();
  ASSERT_EQ(menus.size(), 3);
  for (QMenu* menu : menus) {
    // All menus, the one-item Help menu too, must share the first menu's style and window flags.
    EXPECT_EQ(menu->style(), menus[0]->style()) << menu->title().toStdString();
    EXPECT_EQ(menu->windowFlags(), menus[0]->windowFlags()) << menu->title().toStdString();
    menu->popup(frame->mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    QAction* first = menu->actions().constFirst();
    // The first item is highlighted so the grab shows whether the highlight covers the edge.
    menu->setActiveAction(first);
    const QImage shot = menu->grab().toImage();
    const QPalette pal = menu->palette();
    const int w = shot.width(), h = shot.height();
    // Outer edge: top and left rows Light, bottom and right Shadow. The second rows inside are
    // Midlight at the top and Dark at the right, giving a two-pixel raised border.
    const std::pair<QPoint, QPalette::ColorRole> edge[] = {
        {{w / 2, 0}, QPalette::Light},      {{0, h / 2}, QPalette::Light},
        {{w / 2, h - 1}, QPalette::Shadow}, {{w - 1, h / 2}, QPalette::Shadow},
        {{w / 2, 1}, QPalette::Midlight},   {{w - 2, h / 2}, QPalette::Dark}};
    for (const auto& [at, role] : edge)
      EXPECT_EQ(shot.pixel(at), pal.color(role).rgb())
          << menu->title().toStdString() << " at " << at.x() << "," << at.y();
    // Items start inside the two-pixel edge.
    EXPECT_EQ(menu->actionGeometry(first).topLeft(), QPoint(2, 2));
    // Row 3 lies inside the highlighted first item, so it is Highlight while rows 0 and 1 above
    // keep the edge colours.
    EXPECT_EQ(shot.pixel(w / 2, 3), pal.color(QPalette::Highlight).rgb());
    // Each menu is hidden before the next one pops up.
    menu->hide();
  }
}

TEST_F(FrameTest, WheelChoiceIsOffByDefaultAndRemembered) {
  const QString key = QStringLiteral("View/WheelTurnsObject");
  // The stored choice is removed so the default, off, is what the first frame sees.
  QSettings().remove(key);
  // Builds a view with the fixture's info, hub and document and gives it to the given frame.
  auto newView = [this](CMainFrame& f) {
    auto* v = new CTurnsightView(&info, &hub);
    v->SetDocument(&doc);
    f.SetView(v);
    return v;
  };
  {
    // The first frame is destroyed at the end of this block, before the second is built. The
    // second can therefore only learn the choice from stored settings.
    CMainFrame first(&info);
    CTurnsightView* v = newView(first);
    QAction* entry = MenuEntry(first.menuBar(), ID_VIEW_WHEEL_TURNS);
    ASSERT_NE(entry, nullptr);
    EXPECT_FALSE(v->WheelTurns());
    EXPECT_FALSE(entry->isChecked());
    entry->trigger();
    EXPECT_TRUE(v->WheelTurns());
    EXPECT_TRUE(entry->isChecked());
  }
  CMainFrame second(&info);
  // A new frame and view start with the remembered choice, both in the view and in the check mark.
  EXPECT_TRUE(newView(second)->WheelTurns());
  EXPECT_TRUE(second.Action(ID_VIEW_WHEEL_TURNS)->isChecked());
  // Removed again so later tests start from the default.
  QSettings().remove(key);
}

TEST_F(FrameTest, HubRoutesViewNoticesAndTheyNest) {
  Load(TiltRuns({0, 25}, 30));  // slot 0: 0..11, slot 1: 12..23

  // A panel step comes back as angle and frame notices inside the call.
  hub.OnViewerNotify(VN_VIEW, ViewerNotice{VT_STEP_FORWARD, 0, 0, 0});
  ASSERT_EQ(hub.notices.size(), 3u);
  EXPECT_EQ(hub.notices[0].wParam, VN_VIEW);
  EXPECT_EQ(hub.notices[1].wParam, VN_PANEL_ANGLE);
  EXPECT_EQ(hub.notices[1].depth, 1);
  // One step from slot 1's frame 12 to 13 reports an angle of 3000, matching the panel dial's
  // hundredths of a degree.
  EXPECT_EQ(hub.notices[1].notice.angle, 3000);
  EXPECT_EQ(hub.notices[2].wParam, VN_PANEL_FRAME);
  EXPECT_EQ(hub.notices[2].depth, 1);
  EXPECT_EQ(hub.notices[2].notice.frame, 0);  // slot 0's own current frame
  EXPECT_EQ(info.tiltSlots[1].current, 13);

  // Go-to: with tilt 0 the angle counts, otherwise the frame.
  EXPECT_EQ(frame->OnViewerNotify(VN_VIEW, ViewerNotice{VT_GO_TO, 90, 0, 20}), 0);
  EXPECT_DOUBLE_EQ(view->DisplayAngle(), 90.0);
  frame->OnViewerNotify(VN_VIEW, ViewerNotice{VT_SELECT_TILT, 0, 1, 0});
  EXPECT_EQ(view->SelectedTilt(), 1);
  // With tilt 1 the frame field 20 is used instead. 20 is eight frames past slot 1's first frame
  // 12; at 30 each that is 240, shown as 360 - 240 = 120.
  frame->OnViewerNotify(VN_VIEW, ViewerNotice{VT_GO_TO, 90, 1, 20});
  EXPECT_DOUBLE_EQ(view->DisplayAngle(), 360.0 - 240.0);
  frame->OnViewerNotify(VN_VIEW, ViewerNotice{VT_STEP_BACK, 0, 0, 0});
  // A step back from 13 returns to slot 1's first frame.
  EXPECT_EQ(info.tiltSlots[1].current, 12);

  // Unknown receivers and a closed panel: nothing, and 0.
  hub.notices.clear();
  // Receivers outside the known set are ignored and answered with 0.
  EXPECT_EQ(frame->OnViewerNotify(6, ViewerNotice{}), 0);
  EXPECT_EQ(frame->OnViewerNotify(-1, ViewerNotice{}), 0);
  ASSERT_NE(frame->ControlPanel(), nullptr);
  // Deleting the panel must leave the frame reporting no panel, not a dangling pointer.
  delete frame->ControlPanel();
  EXPECT_EQ(frame->ControlPanel(), nullptr);
  // Every panel receiver answers 0 once the panel is gone.
  for (int w = VN_PANEL_ANGLE; w <= VN_PANEL_CHECK_TILT; ++w)
    EXPECT_EQ(frame->OnViewerNotify(w, ViewerNotice{}), 0);
  // The view still steps without a panel to report to.
  frame->OnViewerNotify(VN_VIEW, ViewerNotice{VT_STEP_FORWARD, 0, 0, 0});
  EXPECT_EQ(info.tiltSlots[1].current, 13);
}

TEST_F(FrameTest, PanelClicksTurnTheViewAndComeBackToThePanel) {
  frame->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
  Load(TiltRuns({0, 25}, 30));  // slot 0: 0..11, slot 1: 12..23
  CControlPanel* panel = frame->ControlPanel();
  ASSERT_TRUE(panel->IsDataReady());
  textsfit::ExpectTextsFit(*panel);  // with the data's information shown
  // IDC_TILT_0 + 1 is the button of the second slot, the 25 run.
  auto* tilt25 = panel->findChild<QAbstractButton*>(ControlName(IDC_TILT_0 + 1));
  auto* forward = panel->findChild<QAbstractButton*>(ControlName(IDC_STEP_FORWARD));
  auto* slider = panel->findChild<QSlider*>(ControlName(IDC_FRAME_SLIDER));
  ASSERT_TRUE(tilt25 && forward && slider);
  EXPECT_TRUE(tilt25->isEnabled());

  QTest::mouseClick(tilt25, Qt::LeftButton);
  EXPECT_EQ(view->SelectedTilt(), 1);
  // Two steps from frame 12 give 14. That is 2 x 30 = 60, shown in the view as 360 - 60 = 300 and
  // on the dial as 6000.
  QTest::mouseClick(forward, Qt::LeftButton);
  QTest::mouseClick(forward, Qt::LeftButton);
  EXPECT_EQ(info.tiltSlots[1].current, 14);
  EXPECT_DOUBLE_EQ(view->DisplayAngle(), 300.0);
  EXPECT_EQ(panel->DialValue(), 6000);  // came back through the hub
  EXPECT_EQ(slider->value(), 2 + 6);    // frame 2 of 12, the first frame at the middle

  // A vertical stroke in the view checks the panel's tilt button.
  view->viewport()->repaint();
  const QPoint centre(view->viewport()->width() / 2, view->viewport()->height() / 2);
  // An upward stroke of 6 pixels from the viewport centre selects tilt 0 in the view. The view
  // then checks the matching panel button.
  QTest::mousePress(view->viewport(), Qt::LeftButton, {}, centre);
  QTest::mouseMove(view->viewport(), centre - QPoint(0, 6));
  QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, centre - QPoint(0, 6));
  EXPECT_EQ(view->SelectedTilt(), 0);
  EXPECT_TRUE(panel->findChild<QAbstractButton*>(ControlName(IDC_TILT_0))->isChecked());
}

TEST_F(FrameTest, PanelKeepsItsPlaceAtTheBottomRight) {
  // The offscreen screen is 800 x 600; every frame here lies on it.
  frame->resize(600, 500);
  frame->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
  CControlPanel* panel = frame->ControlPanel();
  ASSERT_NE(panel, nullptr);
  // The panel may appear after the frame, so the test waits for it.
  QTRY_VERIFY(panel->isVisible());
  const QSize panelSize = panel->frameGeometry().size();
  // After pending events run, the panel's bottom-right corner sits 20 pixels left of and 40 pixels
  // above the frame's bottom-right corner, and the panel keeps its size. The corner is the frame's
  // global origin plus its width and height.
  auto check = [&] {
    QCoreApplication::processEvents();
    const QPoint client = frame->mapToGlobal(QPoint(0, 0));
    const QPoint corner = client + QPoint(frame->width(), frame->height());
    const QRect r = panel->frameGeometry();
    EXPECT_EQ(r.x() + r.width(), corner.x() - 20);
    EXPECT_EQ(r.y() + r.height(), corner.y() - 40);
    EXPECT_EQ(r.size(), panelSize);
  };
  check();
  // A move, a resize, and a move after the user dragged the panel each bring the panel back to the
  // same place.
  frame->move(60, 30);
  check();
  frame->resize(700, 560);
  check();
  panel->move(5, 5);  // dragged away by the user; the next move puts it back
  frame->move(70, 40);
  check();
}

TEST_F(FrameTest, PanelStaysOnTheScreenAndTheFrameHoldsIt) {
  frame->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
  CControlPanel* panel = frame->ControlPanel();
  QTRY_VERIFY(panel->isVisible());
  // The smallest frame still holds the panel below its bars.
  frame->resize(300, 200);
  QCoreApplication::processEvents();
  const QSize p = panel->frameGeometry().size();
  // The frame's minimum size keeps room for the panel and its 20 and 40 pixel margins below the
  // menu bar.
  EXPECT_GE(frame->width(), p.width() + 20);
  EXPECT_GE(frame->height(), p.height() + 40 + frame->menuBar()->height());
  // A frame pushed past the screen's edges leaves the panel on the screen.
  const QRect area = frame->screen()->availableGeometry();
  // One position pushes the frame mostly off the top left; the other puts it near the bottom right
  // of the work area.
  for (QPoint at : {QPoint(-frame->width() + 50, -frame->height() + 50),
                    QPoint(area.right() - 40, area.bottom() - 40)}) {
    frame->move(at);
    QCoreApplication::processEvents();
    // In both positions the panel is kept inside the available area even though the frame is not.
    EXPECT_TRUE(area.contains(panel->frameGeometry())) << at.x() << "," << at.y();
  }
}

TEST_F(FrameTest, WorkDirectoryIsLeftToTheDocument) {
  // The document alone decides on the work directory and makes it; the frame
  // creates nothing, so an unusable folder it was handed stays untouched.
  QTemporaryDir dir;
  ViewerInfo other;
  // The work directory is two folders deep under folders that do not exist.
  other.workDir = (dir.path() + "/a/b/$ts_temp").toStdString();
  CMainFrame second(&other);
  // Building the frame must not create the missing parent folders.
  EXPECT_FALSE(QFileInfo::exists(dir.path() + "/a"));
}

TEST(AboutBox, TextsOfDialog100) {
  CAboutDlg dialog;
  EXPECT_EQ(dialog.objectName(), ControlName(IDD_ABOUTBOX));
  EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("Turnsightのﾊﾞｰｼﾞｮﾝ情報"));
  QStringList texts;
  for (QLabel* label : dialog.findChildren<QLabel*>()) texts << label->text();
  // One of the dialog's labels must carry the exact version text.
  EXPECT_TRUE(texts.contains(QStringLiteral("Turnsight Version 2.00A")));
  auto* ok = dialog.findChild<QPushButton*>(ControlName(IDOK));
  ASSERT_NE(ok, nullptr);
  // OK is the default button.
  EXPECT_TRUE(ok->isDefault());
  dialog.show();
  // The texts are checked only after the dialog is shown, once layout has sized the labels.
  textsfit::ExpectTextsFit(dialog);
  // Clicking OK ends the dialog as accepted.
  QTest::mouseClick(ok, Qt::LeftButton);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST(ViewCursors, HandsAreBlackAndWhite32x32) {
  // Each cursor image is 32 x 32 and holds only pure black or pure white opaque pixels.
  for (int id : {IDR_CURSOR_TILT, IDR_CURSOR_HAND, IDR_CURSOR_GRAB}) {
    const QImage image = ViewCursorImage(id);
    EXPECT_EQ(image.size(), QSize(32, 32));
    int black = 0, white = 0;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        const QRgb p = image.pixel(x, y);
        // Transparent pixels are skipped; qGray of 0 counts as black and anything else as white.
        if (qAlpha(p) == 0) continue;
        (qGray(p) == 0 ? black : white)++;
        EXPECT_TRUE(p == qRgb(0, 0, 0) || p == qRgb(255, 255, 255));
      }
    // More than 40 black and 100 white pixels, so neither colour is missing.
    EXPECT_GT(black, 40);
    EXPECT_GT(white, 100);
    // All three cursors have their hot spot at the top-left pixel.
    EXPECT_EQ(ViewCursor(id).hotSpot(), QPoint(0, 0));
  }
  // Each of these pairs must be different pictures.
  EXPECT_NE(ViewCursorImage(IDR_CURSOR_TILT), ViewCursorImage(IDR_CURSOR_HAND));
  EXPECT_NE(ViewCursorImage(IDR_CURSOR_GRAB), ViewCursorImage(IDR_CURSOR_HAND));
}
