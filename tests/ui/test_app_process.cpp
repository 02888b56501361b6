// The real viewer program, started as a process on the offscreen platform.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>

#include "demo_fixture.h"

namespace {

// A copy of the viewer in a folder of its own, so its work directory and
// its lock and settings are private to the test.
class ViewerProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    exe = dir.path() + "/turnsight";
    ASSERT_TRUE(QFile::copy(QStringLiteral(TS_BIN_DIR "/turnsight"), exe));
    QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_RUNTIME_DIR", dir.path());
    env.insert("XDG_CONFIG_HOME", dir.path() + "/config");
    env.insert("HOME", dir.path());
  }
  void TearDown() override {
    for (QProcess* p : started) {
      if (p->state() != QProcess::NotRunning) {
        p->kill();
        p->waitForFinished(5000);
      }
      delete p;
    }
  }
  QProcess* Start(const QStringList& args, const QProcessEnvironment& e) {
    auto* p = new QProcess;
    started.push_back(p);
    p->setProcessEnvironment(e);
    p->start(exe, args);
    EXPECT_TRUE(p->waitForStarted(5000));
    return p;
  }
  // True once some process holds the single-instance lock.
  bool LockHeld() const {
    const QByteArray path = (dir.path() + "/PX-2000_TurnsightApp.lock").toLocal8Bit();
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    if (!held) ::flock(fd, LOCK_UN);
    ::close(fd);
    return held;
  }

  QTemporaryDir dir;
  QString exe;
  QProcessEnvironment env;
  std::vector<QProcess*> started;
};

}  // namespace

TEST_F(ViewerProcessTest, EmptyStartShowsTheWindowAtTheInitialSize) {
  QProcessEnvironment e = env;
  e.insert("TURNSIGHT_SCREENSHOT", dir.path() + "/empty.png");
  QProcess* viewer = Start({}, e);
  ASSERT_TRUE(viewer->waitForFinished(30000));
  EXPECT_EQ(viewer->exitCode(), 0);
  const QString out = QString::fromUtf8(viewer->readAllStandardOutput());
  EXPECT_TRUE(out.startsWith("loaded 0 frames")) << out.toStdString();
  EXPECT_TRUE(out.contains(QString::fromUtf8("無題 - Turnsight"))) << out.toStdString();
  const QImage shot(dir.path() + "/empty.png");
  ASSERT_FALSE(shot.isNull());
  // The offscreen screen is smaller than 1280 x 1024: the window takes the
  // whole work area.
  const QSize area = QGuiApplication::primaryScreen()->availableGeometry().size();
  ASSERT_LE(area.width(), 1280);
  EXPECT_EQ(shot.size(), area);
  // The work directory went with the document.
  EXPECT_FALSE(QFile::exists(dir.path() + "/$ts_temp"));
}

TEST_F(ViewerProcessTest, SecondInstanceEndsSilentlyWithoutAWindow) {
  QProcess* first = Start({}, env);
  for (int i = 0; i < 200 && !LockHeld(); ++i) QThread::msleep(50);
  ASSERT_TRUE(LockHeld());

  QProcessEnvironment e = env;
  e.insert("TURNSIGHT_SCREENSHOT", dir.path() + "/second.png");
  QProcess* second = Start({}, e);
  ASSERT_TRUE(second->waitForFinished(20000));
  EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second->exitCode(), 0);
  EXPECT_TRUE(second->readAllStandardOutput().isEmpty());
  EXPECT_FALSE(QFile::exists(dir.path() + "/second.png"));  // no window was ever shown
  EXPECT_EQ(first->state(), QProcess::Running);             // and the first is undisturbed
}

TEST_F(ViewerProcessTest, OpensTheFileNamedOnTheCommandLineAndShowsIt) {
  const QString data = MakeDemo(dir.path());
  for (const char* store : {"MEM", "HDD"}) {
    SCOPED_TRACE(store);
    QProcessEnvironment e = env;
    const QString shotPath = dir.path() + "/" + store + ".png";
    e.insert("TURNSIGHT_SCREENSHOT", shotPath);
    if (QByteArray(store) == "HDD") e.insert("TURNSIGHT_MEMORY_BUDGET", "1");
    QProcess* viewer = Start({data}, e);
    ASSERT_TRUE(viewer->waitForFinished(60000));
    EXPECT_EQ(viewer->exitCode(), 0);
    const QString out = QString::fromUtf8(viewer->readAllStandardOutput());
    // One top-down image and twelve stage positions at each of four tilts.
    EXPECT_EQ(out.trimmed(), QStringLiteral("loaded 49 frames 160x120 store %1 tilts 0x1f "
                                            "title data.lum - Turnsight")
                                 .arg(store))
        << out.toStdString();
    const QImage shot(shotPath);
    ASSERT_FALSE(shot.isNull());
    // The picture fills the middle of the window: not the black of an empty view.
    const QColor middle = shot.pixelColor(shot.width() / 2, shot.height() / 2);
    EXPECT_GT(middle.red() + middle.green() + middle.blue(), 60);
    EXPECT_FALSE(QFile::exists(dir.path() + "/$ts_temp"));
  }
}
