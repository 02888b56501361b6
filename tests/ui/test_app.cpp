// The application's commands over a real data file, in process.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QSettings>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include "core/datafile/demo_data.h"
#include "core/datafile/lum_format.h"
#include "core/imaging/frame_surface.h"
#include "core/imaging/packed_dib.h"
#include "core/platform/message_hook.h"
#include "demo_fixture.h"
#include "ui/app/file_names.h"
#include "ui/app/main_frame.h"
#include "ui/app/turnsight_app.h"
#include "ui/common/control_id.h"
#include "ui/common/step_job_dialog.h"
#include "ui/res/resource_ids.h"
#include "ui/viewer/control_panel.h"
#include "ui/viewer/turnsight_view.h"

namespace {

QByteArray ReadFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool Drop(QWidget* target, const QUrl& url) {
  QMimeData mime;
  mime.setUrls({url});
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
  EXPECT_EQ(frame->ShownTitle(), QStringLiteral("data.lum - Turnsight"));
  EXPECT_EQ(app.RecentFiles().value(0), data);
  EXPECT_EQ(frame->statusBar()->findChild<QLabel*>(ControlName(ID_INDICATOR_STORE))->text(),
            QStringLiteral("MEM"));

  frame->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
  // Save must never write the document's empty contents over the data file.
  frame->RunCommand(ID_FILE_SAVE);
  QTest::keyClick(app.View(), Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(ReadFile(data), original);

  // New empties the document.
  QTest::keyClick(app.View(), Qt::Key_N, Qt::ControlModifier);
  EXPECT_EQ(frame->ShownTitle(), QString::fromUtf8("無題 - Turnsight"));
  EXPECT_EQ(frame->statusBar()->findChild<QLabel*>(ControlName(ID_INDICATOR_STORE))->text(),
            QStringLiteral("  ---  "));

  // Only .lum files are taken from a drop.
  EXPECT_FALSE(Drop(frame, QUrl::fromLocalFile(dir.path() + "/picture.png")));
  EXPECT_TRUE(Drop(frame, QUrl::fromLocalFile(data)));
  EXPECT_EQ(frame->ShownTitle(), QStringLiteral("data.lum - Turnsight"));
  EXPECT_EQ(app.Info().frames.size(), 49u);
  EXPECT_EQ(app.ExitInstance(0), 0);
  EXPECT_FALSE(QFile::exists(dir.path() + "/work"));
}

TEST(TurnsightApp, DataThatFailsToOpenLeavesNoDataAndTheRecentFiles) {
  QStandardPaths::setTestModeEnabled(true);
  CStepJobDialog::SetFirstDelayOverride(0);
  QTemporaryDir dir;
  const QString data = MakeDemo(dir.path());
  // Data whose three images no decoder takes.
  const QString broken = dir.path() + "/broken.lum";
  {
    DataInfo info = NewDataInfo();
    info.format = 2;
    info.width = 160;
    info.height = 120;
    info.imageCount = 3;
    LumWriter writer;
    ASSERT_TRUE(writer.Create(broken.toStdString(), info));
    const uint8_t junk[4] = {'j', 'u', 'n', 'k'};
    for (int a : {0, 30, 60}) ASSERT_TRUE(writer.AddImage(25, uint16_t(a), junk, sizeof junk));
    ASSERT_TRUE(writer.Close());
  }
  const QString missing = dir.path() + "/missing.lum";
  std::vector<std::string> messages;
  MessageHook previous = SetMessageHook(
      [&](const std::string& text, const std::string&, MessageIcon) { messages.push_back(text); });

  CTurnsightApp app;
  app.Info().workDir = (dir.path() + "/work").toStdString();
  app.CreateDocumentWindows();
  CMainFrame* frame = app.MainFrame();
  frame->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
  ASSERT_TRUE(app.OpenDocumentFile(data));
  ASSERT_EQ(app.Info().frames.size(), 49u);

  // Chosen from the recent files, the broken data is told once, the windows
  // show no data, and the entry leaves the list.
  app.AddToRecentFiles(broken);
  ASSERT_EQ(app.RecentFiles(), (QStringList{broken, data}));
  frame->RunCommand(ID_FILE_MRU_FIRST);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "3 枚の画像を 1 枚も表示できませんでした。\n" + broken.toStdString() +
                             "\n\n読み取れない画像: 3 枚");
  EXPECT_EQ(app.RecentFiles(), QStringList{data});
  EXPECT_TRUE(app.Info().frames.empty());
  EXPECT_EQ(frame->ShownTitle(), QString::fromUtf8("無題 - Turnsight"));
  EXPECT_EQ(frame->statusBar()->findChild<QLabel*>(ControlName(ID_INDICATOR_STORE))->text(),
            QStringLiteral("  ---  "));
  // The panel is back in its state before data.
  CControlPanel* panel = frame->ControlPanel();
  EXPECT_FALSE(panel->IsDataReady());
  EXPECT_EQ(panel->DialValue(), 0);
  for (int s = 0; s < 5; ++s)
    EXPECT_FALSE(panel->findChild<QWidget*>(ControlName(IDC_TILT_0 + s))->isEnabled());

  // A file that is gone: its reason is told and it leaves the list too.
  messages.clear();
  app.AddToRecentFiles(missing);
  frame->RunCommand(ID_FILE_MRU_FIRST);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("ファイルが見つかりません。"), std::string::npos) << messages[0];
  EXPECT_EQ(app.RecentFiles(), QStringList{data});

  EXPECT_EQ(app.ExitInstance(0), 0);
  SetMessageHook(previous);
  CStepJobDialog::SetFirstDelayOverride(-1);
}

// A 3 KB file whose header declares 30000 x 30000 pictures: four 16 x 16
// JPEG images, whose own headers say 16 x 16 or, patched, 30000 x 30000 too.
// The viewer refuses it, or is left without frames after a cancel, and its
// display surface stays at the default size instead of the header's 3.6 GB.
TEST(TurnsightApp, AHeaderDeclaringHugePicturesCostsNoMemoryWithoutThem) {
  QStandardPaths::setTestModeEnabled(true);
  QTemporaryDir dir;
  auto write = [&](const QString& path, bool picturesClaimIt) {
    DataInfo info = NewDataInfo();
    info.format = 1;
    info.width = info.height = 30000;
    info.imageCount = 4;
    info.upright = 1;
    info.tiltMask = 0x02;
    std::vector<uint8_t> jpeg = EncodeImageFile(MakeDib24(16, 16), 1, 90);
    if (picturesClaimIt) {
      // The frame header (SOF0): marker, length, precision, then height and
      // width, big-endian.
      for (size_t i = 0; i + 9 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
          for (size_t at : {i + 5, i + 7}) {
            jpeg[at] = 30000 >> 8;
            jpeg[at + 1] = 30000 & 0xFF;
          }
          break;
        }
    }
    LumWriter writer;
    ASSERT_TRUE(writer.Create(path.toStdString(), info));
    for (int a : {0, 90, 180, 270})
      ASSERT_TRUE(writer.AddImage(25, uint16_t(a), jpeg.data(), jpeg.size()));
    ASSERT_TRUE(writer.Close());
  };
  const QString sizeOnlyInHeader = dir.path() + "/header.lum";
  const QString sizeInPictures = dir.path() + "/pictures.lum";
  write(sizeOnlyInHeader, false);
  write(sizeInPictures, true);
  std::vector<std::string> messages;
  MessageHook previous = SetMessageHook(
      [&](const std::string& text, const std::string&, MessageIcon) { messages.push_back(text); });

  CTurnsightApp app;
  app.Info().workDir = (dir.path() + "/work").toStdString();
  app.CreateDocumentWindows();
  app.MainFrame()->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(app.MainFrame()));
  auto expectSmallSurface = [&] {
    const CFrameSurface* surface = app.View()->Surface();
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->Width(), 1600);
    EXPECT_EQ(surface->Height(), 1200);
  };
  struct Case {
    const char* name;
    QString path;
    bool cancel;       // the expansion is cancelled before its first step
    const char* told;  // the refusal's reason, "" for none
  };
  const Case cases[] = {
      {"size only in the header", sizeOnlyInHeader, false,
       "画像サイズがヘッダー (30000 x 30000) と異なる画像: 4 枚"},
      {"size in the pictures too", sizeInPictures, false, "読み取れない画像: 4 枚"},
      {"cancelled", sizeOnlyInHeader, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    messages.clear();
    if (c.cancel) {
      // Runs once the expansion dialog is up, before its first step.
      QTimer::singleShot(0, [] {
        if (auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dlg->reject();
      });
    }
    EXPECT_EQ(app.OpenDocumentFile(c.path), c.cancel);
    EXPECT_TRUE(app.Info().frames.empty());
    if (*c.told) {
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_NE(messages[0].find(c.told), std::string::npos) << messages[0];
    } else {
      EXPECT_TRUE(messages.empty());
    }
    expectSmallSurface();
  }
  EXPECT_EQ(app.ExitInstance(0), 0);
  SetMessageHook(previous);
}

// Names are bytes: one that is not UTF-8 survives the trip through the
// viewer's strings, and UTF-8 text is read as text.
TEST(FileNames, EveryByteSequenceComesBackAsItWas) {
  const std::string cases[] = {
      "/tmp/plain.lum",
      "/tmp/\xe5\x86\x99\xe7\x9c\x9f/\xf0\x9f\x93\xb7.lum",  // UTF-8, one outside the BMP
      "/tmp/bad\xff\xfe.lum",
      "/tmp/\x83\x65\x83\x58\x83\x67.lum",  // CP932
      "/tmp/\xc0\xaf-overlong",
      "/tmp/\xed\xa0\x80-surrogate",
      "/tmp/cut\xe5\x86",
      "/tmp/\xf4\x90\x80\x80-past-the-last",
      std::string("\x80\xbf\xc2", 3),
  };
  for (const std::string& bytes : cases) {
    EXPECT_EQ(NameBytes(NameFromBytes(bytes)), bytes) << bytes;
    // Text that is UTF-8 is read as text; nothing else reads as text.
    const bool utf8 = QString::fromUtf8(bytes).toUtf8().toStdString() == bytes;
    EXPECT_EQ(NameFromBytes(bytes) == QString::fromUtf8(bytes), utf8) << bytes;
  }
  EXPECT_EQ(NameFromBytes("bad\xff"), QStringLiteral("bad") + QChar(0xDCFF));
}

TEST(FileNames, RelativeNamesAreMadeAbsoluteOnTheirBytes) {
  QTemporaryDir dir;
  const std::string folder = dir.path().toStdString() + "/d\xff";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  const QString before = QDir::currentPath();
  ASSERT_EQ(::chdir(folder.c_str()), 0);
  EXPECT_EQ(NameBytes(AbsoluteName(NameFromBytes("./x/../bad\xfe.lum"))), folder + "/bad\xfe.lum");
  EXPECT_EQ(NameBytes(AbsoluteName(NameFromBytes("/a/./b\xfe/../c"))), "/a/c");
  ASSERT_TRUE(QDir::setCurrent(before));
}

// Data whose name is not UTF-8 opens, stays in the recent files across a
// restart and opens from there, and comes in by a drop.
TEST(TurnsightApp, NameThatIsNotUtf8OpensAndStaysInTheRecentFiles) {
  QStandardPaths::setTestModeEnabled(true);
  QTemporaryDir dir;
  const std::string folder = dir.path().toStdString() + "/\x83\x65\x83\x58\x83\x67";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  const std::string bad = folder + "/bad\xff\xfe.lum";
  ASSERT_EQ(std::rename(MakeDemo(dir.path()).toStdString().c_str(), bad.c_str()), 0);
  {
    CTurnsightApp app;
    app.Info().workDir = (dir.path() + "/work").toStdString();
    app.CreateDocumentWindows();
    app.MainFrame()->show();  // its title as the window shows it
    ASSERT_TRUE(app.OpenDocumentFile(NameFromBytes(bad)));
    EXPECT_EQ(app.Info().frames.size(), 49u);
    EXPECT_EQ(app.MainFrame()->ShownTitle(),
              QStringLiteral("bad") + QChar(0xDCFF) + QChar(0xDCFE) + ".lum - Turnsight");
    ASSERT_FALSE(app.RecentFiles().isEmpty());
    EXPECT_EQ(NameBytes(app.RecentFiles()[0]), bad);
    app.OnFileNew();
    // Dropped by a file manager, which sends the name's bytes percent-encoded.
    EXPECT_TRUE(Drop(
        app.MainFrame(),
        QUrl::fromEncoded(QByteArray::fromStdString("file://" + bad).toPercentEncoding("/:"))));
    EXPECT_EQ(app.Info().frames.size(), 49u);
    EXPECT_EQ(app.ExitInstance(0), 0);
  }
  // The profile holds the name's bytes.
  const QString profile = QSettings().fileName();
  EXPECT_TRUE(ReadFile(profile).contains("/bad\\xff\\xfe.lum")) << ReadFile(profile).toStdString();

  CTurnsightApp app;
  app.Info().workDir = (dir.path() + "/work").toStdString();
  app.CreateDocumentWindows();
  app.LoadRecentFiles();
  ASSERT_FALSE(app.RecentFiles().isEmpty());
  EXPECT_EQ(NameBytes(app.RecentFiles()[0]), bad);
  app.MainFrame()->SetRecentFiles(app.RecentFiles());
  app.MainFrame()->RunCommand(ID_FILE_MRU_FIRST);
  EXPECT_EQ(app.Info().frames.size(), 49u);
  EXPECT_EQ(app.ExitInstance(0), 0);
}
