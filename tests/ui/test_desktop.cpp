// Desktop behaviour of the viewer: Qt's standard dialogs in Japanese, files
// handed over by a later process, full screen and the playback rate.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLocalSocket>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

#include "core/platform/message_hook.h"
#include "demo_fixture.h"
#include "ui/app/hand_off.h"
#include "ui/app/main_frame.h"
#include "ui/app/turnsight_app.h"
#include "ui/common/control_id.h"
#include "ui/res/resource_ids.h"
#include "ui/viewer/control_panel.h"
#include "view_fixture.h"

TEST(StandardDialogs, SpeakJapaneseAfterStartUp) {
  if (!CTurnsightApp::InstallStandardTranslations())
    GTEST_SKIP() << "qtbase_ja is not installed (scripts/deps.sh installs it)";
  QMessageBox box(QMessageBox::Warning, "Turnsight", "x", QMessageBox::Ok | QMessageBox::Cancel);
  EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), QString::fromUtf8("キャンセル"));
  QFileDialog dialog;
  const QLabel* lookIn = dialog.findChild<QLabel*>(QStringLiteral("lookInLabel"));
  ASSERT_NE(lookIn, nullptr);  // Qt's own dialog, not the desktop's
  EXPECT_NE(lookIn->text(), QStringLiteral("Look in:"));
  EXPECT_TRUE(lookIn->text().contains(QRegularExpression(QStringLiteral("[\\x{3040}-\\x{9fff}]"))))
      << lookIn->text().toStdString();
}

namespace {

// The running viewer's end of a hand-off, in this process, with its socket
// in a private runtime directory of the test's own.
class HandOffTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.path()));
    previousHook = SetMessageHook([this](const std::string& text, const std::string&, MessageIcon) {
      messages.push_back(text);
    });
    app = std::make_unique<CTurnsightApp>();
    app->Info().workDir = (dir.path() + "/work").toStdString();
    app->CreateDocumentWindows();
    app->MainFrame()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app->MainFrame()));
    ASSERT_TRUE(app->ListenForHandOff());
  }
  void TearDown() override {
    app.reset();
    SetMessageHook(previousHook);
    qputenv("XDG_RUNTIME_DIR", oldRuntime);
  }

  QTemporaryDir dir;
  QByteArray oldRuntime;
  MessageHook previousHook;
  std::vector<std::string> messages;
  std::unique_ptr<CTurnsightApp> app;
};

}  // namespace

TEST_F(HandOffTest, OpensAFileAndRefusesWhatIsNoDataFile) {
  const QString data = MakeDemo(dir.path());
  ASSERT_TRUE(HandOffToRunningViewer(data));
  ASSERT_TRUE(QTest::qWaitFor([&] { return app->Info().frames.size() == 49; }));
  EXPECT_EQ(app->MainFrame()->ShownTitle(), QStringLiteral("data.lum - Turnsight"));
  EXPECT_TRUE(messages.empty());

  // A folder gets the message a folder gets from File > Open.
  ASSERT_TRUE(HandOffToRunningViewer(dir.path()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.empty(); }));
  EXPECT_EQ(messages.back(), std::string("ファイルを開けませんでした。\n") +
                                 QFile::encodeName(dir.path()).toStdString() +
                                 "\n指定されたのはフォルダーです。");
  EXPECT_EQ(app->Info().frames.size(), 49u);  // the open data stays

  // A message announcing more than a path's length is not read at all.
  QLocalSocket socket;
  socket.connectToServer(app->HandOff()->SocketPath());
  ASSERT_TRUE(socket.waitForConnected(5000));
  socket.write(QByteArray("\x00\x00\x01\x00", 4) + QByteArray(100, 'a'));
  ASSERT_TRUE(socket.waitForBytesWritten(5000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return messages.size() == 2; }));
  EXPECT_EQ(messages.back().rfind("ファイルを開けませんでした。\n\n", 0), 0u) << messages.back();
}

namespace {

class DesktopFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    frame = std::make_unique<CMainFrame>(&info);
    hub.forward = frame.get();
    view = new CTurnsightView(&info, &hub);
    view->SetDocument(&doc);
    frame->SetView(view);
    doc.Fill(info, TiltRuns({25}, 30), 32, 24);
    view->OnInitialUpdate();
    frame->resize(700, 500);
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    QTest::qWait(0);  // the panel is shown once the frame is exposed
  }

  ViewerInfo info;
  TestDocument doc;
  RecordingHub hub;
  std::unique_ptr<CMainFrame> frame;
  CTurnsightView* view = nullptr;
};

}  // namespace

TEST_F(DesktopFrameTest, F11GivesTheViewTheWholeScreenWithThePanelOnIt) {
  CControlPanel* panel = frame->ControlPanel();
  ASSERT_TRUE(QTest::qWaitFor([&] { return panel->isVisible(); }));
  frame->statusBar()->hide();                    // a bar hidden before stays hidden after
  QTest::keyClick(frame.get(), Qt::Key_Escape);  // nothing outside full screen
  EXPECT_FALSE(frame->isFullScreen());

  QTest::keyClick(frame.get(), Qt::Key_F11);
  EXPECT_TRUE(frame->IsFullScreenView());
  EXPECT_TRUE(frame->isFullScreen());
  EXPECT_FALSE(frame->menuBar()->isVisible());
  EXPECT_FALSE(frame->findChild<QToolBar*>()->isVisible());
  const QRect screen = frame->screen()->geometry();
  ASSERT_TRUE(QTest::qWaitFor([&] { return frame->geometry() == screen; }));
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->size() == screen.size(); }));
  // The panel stays on screen, in the view's bottom-right corner.
  QTest::qWait(0);
  EXPECT_TRUE(panel->isVisible());
  EXPECT_TRUE(screen.contains(panel->frameGeometry()));
  EXPECT_EQ(panel->frameGeometry().right(), screen.right() - 20);

  QTest::keyClick(frame.get(), Qt::Key_Escape);
  EXPECT_FALSE(frame->IsFullScreenView());
  EXPECT_FALSE(frame->isFullScreen());
  EXPECT_TRUE(frame->menuBar()->isVisible());
  EXPECT_TRUE(frame->findChild<QToolBar*>()->isVisible());
  EXPECT_FALSE(frame->statusBar()->isVisible());
  EXPECT_TRUE(panel->isVisible());

  QTest::keyClick(frame.get(), Qt::Key_F11);  // F11 also leaves
  QTest::keyClick(frame.get(), Qt::Key_F11);
  EXPECT_FALSE(frame->isFullScreen());
}

TEST_F(DesktopFrameTest, PlaybackShowsTheRateOfFramesThatReachTheScreen) {
  CControlPanel* panel = frame->ControlPanel();
  QStatusBar* bar = frame->statusBar();
  const QString idle = bar->currentMessage();
  const QRegularExpression rate(QString::fromUtf8("^再生速度 [0-9]+\\.[0-9] fps$"));
  view->viewport()->repaint();  // not a playback frame
  QTest::mouseClick(panel->findChild<QWidget*>(ControlName(IDC_PLAY_FORWARD)), Qt::LeftButton);
  // Steps that are never painted are no frames achieved.
  panel->PlaybackTick();
  panel->PlaybackTick();
  EXPECT_EQ(info.tiltSlots[1].current, 2);
  EXPECT_EQ(bar->currentMessage(), idle);
  view->viewport()->repaint();
  EXPECT_EQ(bar->currentMessage(), idle);  // one frame is no rate yet
  panel->PlaybackTick();
  view->viewport()->repaint();
  EXPECT_TRUE(rate.match(bar->currentMessage()).hasMatch()) << bar->currentMessage().toStdString();

  QTest::mouseClick(panel->findChild<QWidget*>(ControlName(IDC_STOP)), Qt::LeftButton);
  panel->PlaybackTick();  // the pending tick ends playback
  EXPECT_EQ(bar->currentMessage(), idle);
  // Paints after playback report nothing.
  hub.OnViewerNotify(VN_VIEW, ViewerNotice{VT_STEP_FORWARD, 0, 0, 0});
  view->viewport()->repaint();
  hub.OnViewerNotify(VN_VIEW, ViewerNotice{VT_STEP_FORWARD, 0, 0, 0});
  view->viewport()->repaint();
  EXPECT_EQ(bar->currentMessage(), idle);
}
