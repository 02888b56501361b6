// The application's commands over a real data file, in process.
#include <gtest/gtest.h>

#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "app/main_frame.h"
#include "app/turnsight_app.h"
#include "demo_fixture.h"
#include "res/resource_ids.h"
#include "viewer/turnsight_view.h"

namespace {

QByteArray ReadFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool Drop(QWidget* target, const QString& path) {
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(path)});
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, {});
  QCoreApplication::sendEvent(target, &enter);
  if (!enter.isAccepted()) return false;
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, {});
  QCoreApplication::sendEvent(target, &drop);
  return true;
}

}  // namespace

TEST(TurnsightApp, OpenSaveNewAndDropOverRealData) {
  QStandardPaths::setTestModeEnabled(true);
  QTemporaryDir dir;
  const QString data = MakeDemo(dir.path());
  const QByteArray original = ReadFile(data);
  ASSERT_FALSE(original.isEmpty());

  CTurnsightApp app;
  app.Info().workDir = (dir.path() + "/work").toStdString();
  app.CreateDocumentWindows();
  CMainFrame* frame = app.MainFrame();
  frame->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
  ASSERT_TRUE(app.OpenDocumentFile(data));
  EXPECT_EQ(app.Info().frames.size(), 49u);
  EXPECT_EQ(frame->windowTitle(), QStringLiteral("data.lum - Turnsight"));
  EXPECT_EQ(app.RecentFiles().value(0), data);
  EXPECT_EQ(frame->statusBar()->findChild<QLabel*>("id61446")->text(), QStringLiteral("MEM"));

  frame->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
  // Save must never write the document's empty contents over the data file.
  frame->RunCommand(ID_FILE_SAVE);
  QTest::keyClick(app.View(), Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(ReadFile(data), original);

  // New empties the document.
  QTest::keyClick(app.View(), Qt::Key_N, Qt::ControlModifier);
  EXPECT_EQ(frame->windowTitle(), QString::fromUtf8("無題 - Turnsight"));
  EXPECT_EQ(frame->statusBar()->findChild<QLabel*>("id61446")->text(), QStringLiteral("  ---  "));

  // Only .lum files are taken from a drop.
  EXPECT_FALSE(Drop(frame, dir.path() + "/picture.png"));
  EXPECT_TRUE(Drop(frame, data));
  EXPECT_EQ(frame->windowTitle(), QStringLiteral("data.lum - Turnsight"));
  EXPECT_EQ(app.Info().frames.size(), 49u);
  EXPECT_EQ(app.ExitInstance(0), 0);
  EXPECT_FALSE(QFile::exists(dir.path() + "/work"));
}
