// The real viewer program, started as a process on the offscreen platform.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>

#include "core/datafile/lum_format.h"
#include "core/platform/startup.h"
#include "demo_fixture.h"

namespace {

// A copy of the viewer in a folder of its own, so its work directory and
// its lock and settings are private to the test.
QString ReadText(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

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
  // The work file of a running viewer, reached through the viewer's open
  // descriptor (its name is removed as soon as it is open); empty while
  // there is none.
  QString WorkFileOfAViewer() const {
    for (QProcess* p : started) {
      const std::string fds = "/proc/" + std::to_string(p->processId()) + "/fd";
      DIR* dir = ::opendir(fds.c_str());
      if (!dir) continue;
      QString found;
      while (dirent* e = ::readdir(dir)) {
        const std::string link = fds + "/" + e->d_name;
        char target[4096];
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        const std::string t(target, size_t(n));
        if (t.find("/$ts_temp/view-") != std::string::npos &&
            t.find("/$view.dat") != std::string::npos)
          found = QString::fromStdString(link);
      }
      ::closedir(dir);
      if (!found.isEmpty()) return found;
    }
    return {};
  }
  qint64 WorkFileSize() const {
    struct stat st {};
    const QString work = WorkFileOfAViewer();
    return !work.isEmpty() && ::stat(QFile::encodeName(work).constData(), &st) == 0 ? st.st_size
                                                                                    : 0;
  }
  // The own folder of a running viewer in the work area beside the program;
  // empty while there is none.
  QString WorkFolderOfAViewer() const {
    const QDir area(dir.path() + "/$ts_temp");
    const QStringList folders = area.entryList({"view-*"}, QDir::Dirs);
    return folders.isEmpty() ? QString() : area.filePath(folders.first());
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

  // Runs a bundle with its picture saved at shot and the output in out.txt;
  // the first process ends with 0 once it has started its relaunch.
  void RunBundle(const QString& program, const QString& shot) {
    QProcessEnvironment e = env;
    e.insert("TURNSIGHT_SCREENSHOT", shot);
    auto* p = new QProcess;
    started.push_back(p);
    p->setProcessEnvironment(e);
    // The relaunched process writes to the same file after the first is gone.
    p->setStandardOutputFile(dir.path() + "/out.txt");
    p->start(program, {});
    ASSERT_TRUE(p->waitForFinished(20000));
    EXPECT_EQ(p->exitCode(), 0);
  }
  // out.txt once the relaunched process has written its line.
  QString RelaunchedLine() const {
    QString out;
    for (int i = 0; i < 600 && !out.contains('\n'); ++i) {
      QThread::msleep(50);
      out = ReadText(dir.path() + "/out.txt");
    }
    return out;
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
  EXPECT_FALSE(QImage(dir.path() + "/empty.png").isNull());
  // The offscreen screen is smaller than 1280 x 1024: the window, frame
  // included, takes the whole work area, at the top-left corner.
  const QSize area = QGuiApplication::primaryScreen()->availableGeometry().size();
  ASSERT_LE(area.width(), 1280);
  EXPECT_TRUE(
      out.contains(QStringLiteral("window %1x%2 at 0,0").arg(area.width()).arg(area.height())))
      << out.toStdString();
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
    EXPECT_TRUE(
        out.startsWith(QStringLiteral("loaded 49 frames 160x120 store %1 tilts 0x1f ").arg(store)))
        << out.toStdString();
    EXPECT_TRUE(out.trimmed().endsWith("title data.lum - Turnsight")) << out.toStdString();
    const QImage shot(shotPath);
    ASSERT_FALSE(shot.isNull());
    // The picture fills the middle of the window: not the black of an empty view.
    const QColor middle = shot.pixelColor(shot.width() / 2, shot.height() / 2);
    EXPECT_GT(middle.red() + middle.green() + middle.blue(), 60);
    EXPECT_FALSE(QFile::exists(dir.path() + "/$ts_temp"));
  }
}

// A file named on the command line that cannot be opened: the message box
// says why with its fixed text and names the file below it, stderr says the
// same, no window comes up and the viewer ends with status 1. The box waits
// for a user; here the termination signal ends its loop as a closing session
// would, and the start-up goes on as after OK.
TEST_F(ViewerProcessTest, AFileOnTheCommandLineThatCannotBeOpenedEndsWithStatusOne) {
  const QString junk = dir.path() + "/notes.lum";
  QFile text(junk);
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("these are notes, not rotation data\n");
  text.close();
  const struct {
    QString file;
    QString told;  // the message: fixed text, the file, and what else it says
  } cases[] = {
      {junk, QString::fromUtf8("ヘッダー情報が読み取れませんでした。\n") + junk},
      {dir.path() + "/missing.lum",
       QString::fromUtf8("ファイルを開けませんでした。\n") + dir.path() +
           QString::fromUtf8("/missing.lum\nファイルが見つかりません。")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.toStdString());
    QProcessEnvironment e = env;
    e.insert("TURNSIGHT_SCREENSHOT", dir.path() + "/shot.png");
    QProcess* viewer = Start({c.file}, e);
    QString err;
    for (int i = 0; i < 120 && !err.contains(c.told); ++i) {
      viewer->waitForReadyRead(500);
      err += QString::fromUtf8(viewer->readAllStandardError());
    }
    ASSERT_TRUE(err.contains(QStringLiteral("turnsight: ") + c.told)) << err.toStdString();
    viewer->terminate();
    ASSERT_TRUE(viewer->waitForFinished(20000));
    EXPECT_EQ(viewer->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(viewer->exitCode(), 1);
    EXPECT_TRUE(viewer->readAllStandardOutput().isEmpty());
    EXPECT_FALSE(QFile::exists(dir.path() + "/shot.png"));  // no window was shown
    EXPECT_FALSE(QFile::exists(dir.path() + "/$ts_temp"));
  }
}

TEST_F(ViewerProcessTest, TerminationSignalWhileTheStartUpExpandsEndsTheViewerCleanly) {
  // A long set (3,000 small images), so the expansion is surely running when
  // the signal comes.
  QImage picture(64, 48, QImage::Format_RGB888);
  picture.fill(Qt::darkCyan);
  QByteArray png;
  QBuffer buffer(&png);
  ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
  ASSERT_TRUE(picture.save(&buffer, "PNG"));
  DataInfo info = NewDataInfo();
  info.format = 2;
  info.width = 64;
  info.height = 48;
  info.imageCount = 3000;
  info.tiltMask = 0x02;
  const QString data = dir.path() + "/long.lum";
  LumWriter writer;
  ASSERT_TRUE(writer.Create(data.toStdString(), info));
  for (int i = 0; i < 3000; ++i)
    ASSERT_TRUE(writer.AddImage(25, uint16_t(i % 360),
                                reinterpret_cast<const uint8_t*>(png.constData()),
                                size_t(png.size())));
  ASSERT_TRUE(writer.Close());

  QProcessEnvironment e = env;
  e.insert("TURNSIGHT_MEMORY_BUDGET", "1");  // frames in the work file, where they can be seen
  e.insert("TURNSIGHT_SCREENSHOT", dir.path() + "/shot.png");
  QProcess* viewer = Start({data}, e);
  // The expansion has placed frames once the (sparse) work file holds data.
  auto framesWritten = [&] {
    struct stat st {};
    const QString work = WorkFileOfAViewer();
    return !work.isEmpty() && ::stat(QFile::encodeName(work).constData(), &st) == 0 &&
           st.st_blocks > 0;
  };
  for (int i = 0; i < 2000 && !framesWritten(); ++i) QThread::msleep(5);
  ASSERT_TRUE(framesWritten());
  viewer->terminate();
  ASSERT_TRUE(viewer->waitForFinished(20000));
  EXPECT_EQ(viewer->exitStatus(), QProcess::NormalExit);
  // It ended as at any other time: no window with part of the data.
  EXPECT_TRUE(viewer->readAllStandardOutput().isEmpty());
  EXPECT_FALSE(QFile::exists(dir.path() + "/shot.png"));
  EXPECT_FALSE(QFile::exists(dir.path() + "/$ts_temp"));
  EXPECT_FALSE(LockHeld());
}

TEST_F(ViewerProcessTest, BundleRelaunchesItselfAndShowsItsOwnData) {
  // The stub (the viewer as the build strips it) followed by the marker and
  // a data file, as the bundle command writes it.
  const QString data = MakeDemo(dir.path());
  ASSERT_TRUE(QFile::remove(exe));
  ASSERT_TRUE(QFile::copy(QStringLiteral(TS_BIN_DIR "/Turnsee.exe"), exe));
  QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  QFile bundle(exe);
  ASSERT_TRUE(bundle.open(QIODevice::Append));
  ASSERT_LT(bundle.size(), 1048560);
  // Made at run time (in another letter case), so no built program holds it.
  const auto marker = NarrowMarker();
  QByteArray bytes(marker.data(), int(marker.size()));
  bundle.write(bytes.toUpper());
  QFile lum(data);
  ASSERT_TRUE(lum.open(QIODevice::ReadOnly));
  bundle.write(lum.readAll());
  bundle.close();

  ASSERT_NO_FATAL_FAILURE(RunBundle(exe, dir.path() + "/bundle.png"));
  const QString out = RelaunchedLine();
  EXPECT_TRUE(out.startsWith("loaded 49 frames 160x120 store MEM tilts 0x1f "))
      << out.toStdString();
  EXPECT_TRUE(out.trimmed().endsWith("title turnsight - Turnsight")) << out.toStdString();
  EXPECT_FALSE(QImage(dir.path() + "/bundle.png").isNull());
}

namespace {

// True while some process runs the program file at path (a relaunched
// bundle is not our child, so it is found through /proc).
// The processes running the program at path.
QList<pid_t> ProgramProcesses(const QString& path) {
  const QByteArray wanted = QFile::encodeName(QFileInfo(path).canonicalFilePath());
  QList<pid_t> found;
  for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    if (pid.isEmpty() || !pid[0].isDigit()) continue;
    char target[4096];
    const QByteArray link = QFile::encodeName(QStringLiteral("/proc/%1/exe").arg(pid));
    const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
    if (n > 0 && QByteArray(target, int(n)) == wanted) found.push_back(pid_t(pid.toInt()));
  }
  return found;
}

bool ProgramRunning(const QString& path) {
  return !ProgramProcesses(path).isEmpty();
}

// Waits up to 30 s for every process of the program at path (a relaunched
// bundle, which no QProcess holds) to end, then kills what is left, so no
// test leaves one behind. True when they ended by themselves.
bool ProgramEnds(const QString& path) {
  for (int i = 0; i < 600 && ProgramRunning(path); ++i) QThread::msleep(50);
  const QList<pid_t> left = ProgramProcesses(path);
  for (pid_t pid : left) ::kill(pid, SIGKILL);
  return left.isEmpty();
}

// Builds a bundle of data at path with the stub the build made, by lumtool.
void BuildBundle(const QString& data, const QString& path) {
  QProcess lumtool;
  lumtool.start(QStringLiteral(TS_BIN_DIR "/lumtool"), {"bundle", data, path});
  ASSERT_TRUE(lumtool.waitForFinished(60000));
  ASSERT_EQ(lumtool.exitCode(), 0) << lumtool.readAllStandardError().toStdString();
}

}  // namespace

TEST_F(ViewerProcessTest, BundleFromTheRealStubOpensItsDataFromAnyFolder) {
  const QString data = MakeDemo(dir.path());
  // A blank, a quote, Japanese and "/self=" in the folder's path.
  const QString folder = dir.path() + QString::fromUtf8("/self=3 データ \"q\"");
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString bundle = folder + "/bundle.exe";
  BuildBundle(data, bundle);

  ASSERT_NO_FATAL_FAILURE(RunBundle(bundle, folder + "/shot.png"));
  const QString out = RelaunchedLine();
  EXPECT_TRUE(out.startsWith("loaded 49 frames 160x120 store MEM tilts 0x1f "))
      << out.toStdString();
  // The restarted process is in self-extract mode.
  EXPECT_TRUE(out.contains(" commands 32782:off ")) << out.toStdString();
  for (int id : {32783, 32784, 32785}) {
    EXPECT_FALSE(out.contains(QStringLiteral(" %1:on").arg(id))) << id << out.toStdString();
  }
  EXPECT_TRUE(out.trimmed().endsWith("title bundle.exe - Turnsight")) << out.toStdString();
  EXPECT_FALSE(QImage(folder + "/shot.png").isNull());
  // It ends cleanly: no work directory, no lock left behind.
  for (int i = 0; i < 600 && ProgramRunning(bundle); ++i) QThread::msleep(50);
  EXPECT_FALSE(ProgramRunning(bundle));
  EXPECT_FALSE(QFile::exists(folder + "/$ts_temp"));
  EXPECT_FALSE(LockHeld());
}

TEST_F(ViewerProcessTest, PlainDataInAFolderNamedSelfOpensNormally) {
  ASSERT_TRUE(QDir().mkpath(dir.path() + "/self=5"));
  const QString data = dir.path() + "/self=5/data.lum";
  ASSERT_TRUE(QFile::rename(MakeDemo(dir.path()), data));
  QProcessEnvironment e = env;
  e.insert("TURNSIGHT_SCREENSHOT", dir.path() + "/shot.png");
  QProcess* viewer = Start({data}, e);
  ASSERT_TRUE(viewer->waitForFinished(60000));
  EXPECT_EQ(viewer->exitCode(), 0);
  const QString out = QString::fromUtf8(viewer->readAllStandardOutput());
  EXPECT_TRUE(out.startsWith("loaded 49 frames 160x120 store MEM tilts 0x1f "))
      << out.toStdString();
  EXPECT_TRUE(out.trimmed().endsWith("title data.lum - Turnsight")) << out.toStdString();
  // Not a bundle: the data commands are offered (those built in).
  EXPECT_TRUE(out.contains(" commands 32782:on ")) << out.toStdString();
  for (int id : {32783, 32784, 32785}) {
    EXPECT_FALSE(out.contains(QStringLiteral(" %1:off").arg(id))) << id << out.toStdString();
  }
}

TEST_F(ViewerProcessTest, BundleStartedWhileAViewerRunsShowsItsDataInItsOwnWindow) {
  const QString data = MakeDemo(dir.path());
  ASSERT_TRUE(QDir().mkpath(dir.path() + "/b"));
  const QString bundle = dir.path() + "/b/bundle.exe";
  BuildBundle(data, bundle);
  QProcess* viewer = Start({}, env);
  for (int i = 0; i < 200 && !LockHeld(); ++i) QThread::msleep(50);
  ASSERT_TRUE(LockHeld());

  ASSERT_NO_FATAL_FAILURE(RunBundle(bundle, dir.path() + "/second.png"));
  const QString out = RelaunchedLine();
  EXPECT_TRUE(out.startsWith("loaded 49 frames 160x120 store MEM tilts 0x1f "))
      << out.toStdString();
  EXPECT_TRUE(out.trimmed().endsWith("title bundle.exe - Turnsight")) << out.toStdString();
  EXPECT_FALSE(QImage(dir.path() + "/second.png").isNull());
  EXPECT_TRUE(ProgramEnds(bundle));
  // The viewer that ran is undisturbed and still the one that takes files.
  EXPECT_EQ(viewer->state(), QProcess::Running);
  EXPECT_TRUE(LockHeld());
}

namespace {

// Reads a process's output until it holds text; false when the process ends
// or goes quiet for long without it.
bool WaitForOutput(QProcess* p, const QString& text, QString* out) {
  for (int i = 0; i < 120 && !out->contains(text); ++i) {
    p->waitForReadyRead(500);
    *out += QString::fromUtf8(p->readAllStandardOutput());
  }
  return out->contains(text);
}

}  // namespace

TEST_F(ViewerProcessTest, AViewerThatStartsAndEndsBesideAnotherLeavesItsWorkFileAlone) {
  // Two viewers that do not know of each other (other runtime folders: other
  // users of one installation, a script) on the same work area.
  const QString data = MakeDemo(dir.path());
  QProcessEnvironment hdd = env;
  hdd.insert("TURNSIGHT_MEMORY_BUDGET", "1");
  QProcessEnvironment reporting = hdd;
  reporting.insert("TURNSIGHT_REPORT_HANDOFF", "1");
  QProcess* first = Start({}, reporting);
  for (int i = 0; i < 200 && !LockHeld(); ++i) QThread::msleep(50);
  ASSERT_TRUE(LockHeld());
  QProcess* handing = Start({data}, env);  // the first reports when its data is in
  ASSERT_TRUE(handing->waitForFinished(30000));
  QString out;
  ASSERT_TRUE(WaitForOutput(first, "handed over: loaded 49 frames", &out)) << out.toStdString();
  const QString work = WorkFileOfAViewer();
  ASSERT_FALSE(work.isEmpty());
  QFile before(work);
  ASSERT_TRUE(before.open(QIODevice::ReadOnly));
  const QByteArray frames = before.readAll();
  ASSERT_GT(frames.size(), 49 * 160 * 120 * 3);

  QTemporaryDir otherRuntime;
  QProcessEnvironment e = hdd;
  e.insert("XDG_RUNTIME_DIR", otherRuntime.path());
  e.insert("TURNSIGHT_SCREENSHOT", dir.path() + "/second.png");
  QProcess* second = Start({data}, e);
  ASSERT_TRUE(second->waitForFinished(60000));
  EXPECT_EQ(second->exitCode(), 0);
  EXPECT_TRUE(QString::fromUtf8(second->readAllStandardOutput()).startsWith("loaded 49 frames"));

  QFile after(work);
  ASSERT_TRUE(after.open(QIODevice::ReadOnly));
  EXPECT_TRUE(after.readAll() == frames);  // not truncated, not removed
  EXPECT_EQ(first->state(), QProcess::Running);
}

TEST_F(ViewerProcessTest, FileOfASecondProcessOpensInTheRunningViewer) {
  const QString dataA = MakeDemo(dir.path());
  ASSERT_TRUE(QDir().mkpath(dir.path() + "/b"));
  const QString dataB = dir.path() + "/b/b.lum";
  ASSERT_TRUE(QFile::rename(MakeDemo(dir.path() + "/b"), dataB));
  const QString socket = dir.path() + "/PX-2000_TurnsightApp.socket";

  QProcessEnvironment reporting = env;
  reporting.insert("TURNSIGHT_REPORT_HANDOFF", "1");
  QProcess* first = Start({dataA}, reporting);
  for (int i = 0; i < 200 && !(LockHeld() && QFile::exists(socket)); ++i) QThread::msleep(50);
  ASSERT_TRUE(LockHeld());
  ASSERT_TRUE(QFile::exists(socket));
  // Only this user may reach the socket.
  EXPECT_EQ(QFile::permissions(socket) &
                (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
            QFile::Permissions());

  // Started with a relative path from its own folder, as a shell would.
  QProcessEnvironment e = env;
  e.insert("TURNSIGHT_SCREENSHOT", dir.path() + "/second.png");
  auto* second = new QProcess;
  started.push_back(second);
  second->setProcessEnvironment(e);
  second->setWorkingDirectory(dir.path() + "/b");
  second->start(exe, {"b.lum"});
  ASSERT_TRUE(second->waitForFinished(30000));
  EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second->exitCode(), 0);
  EXPECT_TRUE(second->readAllStandardOutput().isEmpty());
  EXPECT_FALSE(QFile::exists(dir.path() + "/second.png"));  // no window of its own

  QString out;
  ASSERT_TRUE(WaitForOutput(first, "title b.lum - Turnsight", &out)) << out.toStdString();
  EXPECT_TRUE(out.contains("handed over: loaded 49 frames 160x120 title b.lum - Turnsight"))
      << out.toStdString();

  // A bundle that runs beside it shows its own data in its own window and
  // takes no files: the next report is the one of the plain process started
  // while the bundle runs.
  const QString bundle = dir.path() + "/b/bundle.exe";
  BuildBundle(dataB, bundle);
  QProcessEnvironment own = env;
  own.insert("TURNSIGHT_SCREENSHOT", dir.path() + "/own.png");
  own.insert("TURNSIGHT_SCREENSHOT_DELAY_MS", "3000");
  auto* relaunching = new QProcess;
  started.push_back(relaunching);
  relaunching->setProcessEnvironment(own);
  relaunching->start(bundle, {});
  ASSERT_TRUE(relaunching->waitForFinished(30000));
  for (int i = 0; i < 200 && !ProgramRunning(bundle); ++i) QThread::msleep(50);
  ASSERT_TRUE(ProgramRunning(bundle));
  QProcess* third = Start({dataA}, env);
  ASSERT_TRUE(third->waitForFinished(30000));
  EXPECT_EQ(third->exitCode(), 0);
  out.clear();
  ASSERT_TRUE(WaitForOutput(first, "\n", &out)) << out.toStdString();
  EXPECT_EQ(out.trimmed(), "handed over: loaded 49 frames 160x120 title data.lum - Turnsight");
  EXPECT_EQ(first->state(), QProcess::Running);
  EXPECT_TRUE(ProgramEnds(bundle));  // after its screenshot
}

// Names that are not UTF-8 (a CP932 folder, stray bytes) reach the viewer as
// bytes: it opens one named on its command line, keeps it in the recent
// files, and opens one a second process hands over. The shell makes the
// names, since QProcess passes its arguments as text.
TEST_F(ViewerProcessTest, NamesThatAreNotUtf8OpenFromTheCommandLineAndTheHandOff) {
  const QString data = MakeDemo(dir.path());
  const std::string root = QFile::encodeName(dir.path()).toStdString();
  ASSERT_EQ(::mkdir((root + "/\x83\x65\x83\x58\x83\x67").c_str(), 0700), 0);
  const std::string bad = root + "/\x83\x65\x83\x58\x83\x67/bad\xff\xfe.lum";
  ASSERT_EQ(::link(QFile::encodeName(data).constData(), bad.c_str()), 0);
  const QString script =
      QStringLiteral("exec \"$0\" \"$(printf '\\203e\\203X\\203g/bad\\377\\376.lum')\"");
  auto startWithTheName = [&](const QProcessEnvironment& e) {
    auto* p = new QProcess;
    started.push_back(p);
    p->setProcessEnvironment(e);
    p->setWorkingDirectory(dir.path());
    p->start("sh", {"-c", script, exe});
    return p;
  };

  QProcessEnvironment shot = env;
  shot.insert("TURNSIGHT_SCREENSHOT", dir.path() + "/bad.png");
  QProcess* alone = startWithTheName(shot);
  ASSERT_TRUE(alone->waitForFinished(60000));
  EXPECT_EQ(alone->exitCode(), 0);
  const QString out = QString::fromUtf8(alone->readAllStandardOutput());
  EXPECT_TRUE(out.startsWith("loaded 49 frames 160x120 store MEM")) << out.toStdString();
  EXPECT_TRUE(out.contains("title bad")) << out.toStdString();
  // The recent files hold the name's bytes.
  EXPECT_TRUE(QFile::exists(dir.path() + "/config/Kelvo/Turnsight.conf"));
  EXPECT_TRUE(ReadText(dir.path() + "/config/Kelvo/Turnsight.conf")
                  .contains("\\x83\\x65\\x83X\\x83g/bad\\xff\\xfe.lum"))
      << ReadText(dir.path() + "/config/Kelvo/Turnsight.conf").toStdString();

  QProcessEnvironment reporting = env;
  reporting.insert("TURNSIGHT_REPORT_HANDOFF", "1");
  QProcess* first = Start({data}, reporting);
  const QString socket = dir.path() + "/PX-2000_TurnsightApp.socket";
  for (int i = 0; i < 200 && !(LockHeld() && QFile::exists(socket)); ++i) QThread::msleep(50);
  ASSERT_TRUE(LockHeld());
  QProcess* second = startWithTheName(env);
  ASSERT_TRUE(second->waitForFinished(30000));
  EXPECT_EQ(second->exitCode(), 0);
  QString handed;
  EXPECT_TRUE(WaitForOutput(first, "handed over: loaded 49 frames 160x120 title bad", &handed))
      << handed.toStdString();
}

TEST_F(ViewerProcessTest, SocketOfAKilledViewerBlocksNothing) {
  const QString data = MakeDemo(dir.path());
  const QString socket = dir.path() + "/PX-2000_TurnsightApp.socket";
  QProcess* killed = Start({}, env);
  for (int i = 0; i < 200 && !QFile::exists(socket); ++i) QThread::msleep(50);
  ASSERT_TRUE(QFile::exists(socket));
  killed->kill();  // SIGKILL: nothing is cleaned up
  ASSERT_TRUE(killed->waitForFinished(10000));
  ASSERT_TRUE(QFile::exists(socket));
  ASSERT_FALSE(LockHeld());

  // The next viewer with a file is the first one again and opens it itself.
  QProcessEnvironment reporting = env;
  reporting.insert("TURNSIGHT_REPORT_HANDOFF", "1");
  QProcess* viewer = Start({}, reporting);
  for (int i = 0; i < 200 && !LockHeld(); ++i) QThread::msleep(50);
  ASSERT_TRUE(LockHeld());
  // And it listens on a fresh socket: a later file reaches it.
  QProcess* second = Start({data}, env);
  ASSERT_TRUE(second->waitForFinished(30000));
  EXPECT_EQ(second->exitCode(), 0);
  QString out;
  EXPECT_TRUE(WaitForOutput(viewer, "title data.lum - Turnsight", &out)) << out.toStdString();
}

TEST_F(ViewerProcessTest, ViewerKilledWithItsDataOpenStopsNoViewerStartedMeanwhile) {
  const QString data = MakeDemo(dir.path());
  const QString work = dir.path() + "/$ts_temp";
  const QString socket = dir.path() + "/PX-2000_TurnsightApp.socket";
  QProcessEnvironment hdd = env;
  hdd.insert("TURNSIGHT_MEMORY_BUDGET", "1");
  QProcess* killed = Start({data}, hdd);
  for (int i = 0; i < 400 && !(LockHeld() && QFile::exists(socket) && WorkFileSize() > 0); ++i)
    QThread::msleep(50);
  ASSERT_TRUE(LockHeld());
  // A temporary image as a killed expansion may leave it.
  QFile stale(WorkFolderOfAViewer() + "/0007_25_120.jpg");
  ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
  stale.write("half an image");
  stale.close();

  // SIGKILL, and the next viewer started at once, before the first is reaped.
  killed->kill();
  QProcessEnvironment e = hdd;
  e.insert("TURNSIGHT_SCREENSHOT", dir.path() + "/next.png");
  QProcess* next = Start({data}, e);
  ASSERT_TRUE(next->waitForFinished(60000));
  EXPECT_EQ(next->exitCode(), 0);
  const QString out = QString::fromUtf8(next->readAllStandardOutput());
  EXPECT_TRUE(out.startsWith("loaded 49 frames 160x120 store HDD ")) << out.toStdString();
  EXPECT_FALSE(QImage(dir.path() + "/next.png").isNull());
  // The next viewer worked in a folder of its own; the killed one's folder,
  // leftovers and all, went in a cleanup, and the area with the last folder.
  EXPECT_FALSE(QFile::exists(work));
  EXPECT_FALSE(LockHeld());
}

TEST_F(ViewerProcessTest, ViewerThatMeetsTheLockOfAnEndingViewerWaitsForIt) {
  const QString data = MakeDemo(dir.path());
  // This test holds the lock as a viewer that is being killed would: it
  // holds it, but no longer answers on the socket.
  const QByteArray lockPath = (dir.path() + "/PX-2000_TurnsightApp.lock").toLocal8Bit();
  const int lock = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  const int watch = ::inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, lockPath.constData(), IN_OPEN), 0);

  QProcessEnvironment e = env;
  e.insert("TURNSIGHT_SCREENSHOT", dir.path() + "/shot.png");
  QProcess* viewer = Start({data}, e);
  // The viewer has tried the lock and found it held: now the holder ends.
  struct pollfd ready {
    watch, POLLIN, 0
  };
  ASSERT_EQ(::poll(&ready, 1, 30000), 1);
  ::close(watch);
  ::close(lock);

  ASSERT_TRUE(viewer->waitForFinished(60000));
  EXPECT_EQ(viewer->exitCode(), 0);
  const QString out = QString::fromUtf8(viewer->readAllStandardOutput());
  EXPECT_TRUE(out.startsWith("loaded 49 frames 160x120 ")) << out.toStdString();
  EXPECT_FALSE(QImage(dir.path() + "/shot.png").isNull());
}

// No runtime folder, no home, and the fixed fallback folder under /tmp taken
// by another user: there is no private place for the lock, and the viewer
// says so and runs alone rather than ending without a word. The planted
// folder lives in a private mount namespace, so no other program sees it.
TEST_F(ViewerProcessTest, WithNoPrivatePlaceForTheLockTheViewerSaysSoAndRuns) {
  if (::geteuid() != 0 || std::system("unshare -m true 2>/dev/null") != 0)
    GTEST_SKIP() << "no private mount namespace here";
  const QString taken = dir.path() + "/taken";
  ASSERT_TRUE(QDir().mkpath(taken));
  ASSERT_EQ(::chown(QFile::encodeName(taken).constData(), 65534, 65534), 0);
  const QString fallback = QStringLiteral("/tmp/turnsight-%1").arg(::geteuid());
  QProcessEnvironment e = env;
  e.remove("XDG_RUNTIME_DIR");
  e.remove("XDG_CACHE_HOME");
  e.remove("HOME");
  e.insert("TURNSIGHT_SCREENSHOT", dir.path() + "/alone.png");
  auto* p = new QProcess;
  started.push_back(p);
  p->setProcessEnvironment(e);
  p->start("unshare", {"-m", "sh", "-c",
                       QStringLiteral("mkdir -p '%1' && mount --bind '%2' '%1' && exec '%3'")
                           .arg(fallback, taken, exe)});
  ASSERT_TRUE(p->waitForFinished(30000));
  EXPECT_EQ(p->exitCode(), 0);
  const QString err = QString::fromUtf8(p->readAllStandardError());
  EXPECT_TRUE(err.contains("no private folder for the single-instance lock")) << err.toStdString();
  EXPECT_FALSE(QImage(dir.path() + "/alone.png").isNull());  // the window was shown
}

// A folder or a link where the lock file belongs: no viewer can hold that
// lock, so none is waited for; the viewer names it and runs alone.
TEST_F(ViewerProcessTest, ALockNameTakenByAnythingButALockFileIsToldAndTheViewerRuns) {
  const QString data = MakeDemo(dir.path());
  const QString lock = dir.path() + "/PX-2000_TurnsightApp.lock";
  for (const char* kind : {"folder", "link"}) {
    SCOPED_TRACE(kind);
    QFile::remove(lock);
    QDir().rmdir(lock);
    if (QByteArray(kind) == "folder")
      ASSERT_TRUE(QDir().mkdir(lock));
    else
      ASSERT_EQ(::symlink("/nonexistent/elsewhere", QFile::encodeName(lock).constData()), 0);
    QProcessEnvironment e = env;
    e.insert("TURNSIGHT_SCREENSHOT", dir.path() + "/alone.png");
    QFile::remove(dir.path() + "/alone.png");
    QProcess* p = Start({data}, e);
    ASSERT_TRUE(p->waitForFinished(30000));
    EXPECT_EQ(p->exitCode(), 0);
    const QString err = QString::fromUtf8(p->readAllStandardError());
    EXPECT_TRUE(err.contains("the single-instance lock '" + lock + "' cannot be opened"))
        << err.toStdString();
    EXPECT_TRUE(QString::fromUtf8(p->readAllStandardOutput()).startsWith("loaded 49 frames"));
  }
}

// The locale chooses the language, TURNSIGHT_LANG overrides it; the
// screenshot line names the menus that are up.
TEST_F(ViewerProcessTest, LocaleAndTurnsightLangChooseTheLanguage) {
  const struct {
    const char* lang;
    const char* forced;
    const char* menus;
    const char* title;
  } cases[] = {
      {"en_US.UTF-8", nullptr, " menus File,View,Help ", "Untitled - Turnsight"},
      {"ja_JP.UTF-8", nullptr, " menus ﾌｧｲﾙ,表示,ﾍﾙﾌﾟ ", "無題 - Turnsight"},
      {"ja_JP.UTF-8", "en", " menus File,View,Help ", "Untitled - Turnsight"},
      {"en_US.UTF-8", "ja", " menus ﾌｧｲﾙ,表示,ﾍﾙﾌﾟ ", "無題 - Turnsight"},
  };
  for (const auto& c : cases) {
    QProcessEnvironment e = env;
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "TURNSIGHT_LANG"}) e.remove(name);
    e.insert("LANG", c.lang);
    if (c.forced) e.insert("TURNSIGHT_LANG", c.forced);
    e.insert("TURNSIGHT_SCREENSHOT", dir.path() + "/lang.png");
    QProcess* viewer = Start({}, e);
    ASSERT_TRUE(viewer->waitForFinished(30000));
    const QString out = QString::fromUtf8(viewer->readAllStandardOutput());
    EXPECT_TRUE(out.contains(QString::fromUtf8(c.menus))) << c.lang << "\n" << out.toStdString();
    EXPECT_TRUE(out.contains(QString::fromUtf8(c.title))) << c.lang << "\n" << out.toStdString();
  }
}

TEST_F(ViewerProcessTest, HelpTellsHowTheLanguageIsChosen) {
  QProcess* viewer = Start({"--help"}, env);
  ASSERT_TRUE(viewer->waitForFinished(30000));
  EXPECT_TRUE(viewer->readAllStandardOutput().contains("TURNSIGHT_LANG=ja|en"));
}
