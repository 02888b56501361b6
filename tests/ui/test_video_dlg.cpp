// The video command of the File menu: the dialog answered as a user would,
// the job run in its progress dialog over the frames in the store at the
// view's tilt; ffprobe reads what was written.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

#include "command_fixture.h"
#include "core/export/video_job.h"
#include "core/imaging/stereo_picture.h"
#include "core/platform/message_hook.h"
#include "core/viewer/stereo_pair.h"
#include "ui/app/main_frame.h"
#include "ui/export/video_dlg.h"
#include "ui/res/resource_ids.h"
#include "ui/viewer/control_panel.h"

namespace {

// The output of a program, or empty when it cannot run.
QByteArray Run(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit) return {};
  return p.readAllStandardOutput();
}

QString Probe(const QString& path) {
  return QString::fromUtf8(Run(
      QStringLiteral("ffprobe"),
      {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_frames"),
       QStringLiteral("-select_streams"), QStringLiteral("v:0"), QStringLiteral("-show_entries"),
       QStringLiteral("stream=codec_name,width,height,nb_read_frames:format=duration"),
       QStringLiteral("-of"), QStringLiteral("default=noprint_wrappers=1"), path}));
}

// The mean red of the first decoded picture.
double FirstPictureRed(const QString& path, int w, int h) {
  const QByteArray rgb =
      Run(QStringLiteral("ffmpeg"),
          {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
           QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-f"),
           QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"), QStringLiteral("rgb24"),
           QStringLiteral("-")});
  if (rgb.size() < w * h * 3) return -1;
  double sum = 0;
  for (int i = 0; i < w * h; ++i) sum += uint8_t(rgb[3 * i]);
  return sum / (w * h);
}

class VideoCommandTest : public CommandTest {
 protected:
  QAction* Act() { return Command(ID_EXPORT_VIDEO); }
  // Tilts 25 and 45, four frames each, 32 x 24, the view at tilt 45.
  void Open() {
    doc.Fill(info, TiltRuns({25, 45}, 90), 32, 24);
    view->OnInitialUpdate();
    view->SelectTilt(3);
    frame->UpdateCommandUI();
  }
};

}  // namespace

TEST_F(VideoCommandTest, EnabledWithDataAndNotInABundle) {
  frame->UpdateCommandUI();
  EXPECT_FALSE(Act()->isEnabled());  // no data yet
  Open();
  EXPECT_TRUE(Act()->isEnabled());
  info.selfExtract = true;
  frame->UpdateCommandUI();
  EXPECT_FALSE(Act()->isEnabled());
}

// Each format by the file's extension: one turn at the view's tilt (4
// pictures), at the size and interval given; an odd size is padded to even
// sides in the videos and kept in the GIF.
TEST_F(VideoCommandTest, WritesOneTurnAtTheViewsTiltInTheFormatOfTheName) {
  Open();
  auto* panelInterval =
      frame->ControlPanel()->findChild<QComboBox*>(QStringLiteral("id%1").arg(IDC_INTERVAL));
  ASSERT_NE(panelInterval, nullptr);
  panelInterval->setCurrentText(QStringLiteral("300"));
  struct Case {
    const char* name;
    int w, h;
    QString expected;  // ffprobe's lines
  };
  const Case cases[] = {
      {"turn.mp4", 32, 24,
       "codec_name=h264\nwidth=32\nheight=24\nnb_read_frames=4\nduration=0.800000\n"},
      {"turn.WebM", 21, 15,
       "codec_name=vp9\nwidth=22\nheight=16\nnb_read_frames=4\nduration=0.800000\n"},
      {"turn.gif", 21, 15,
       "codec_name=gif\nwidth=21\nheight=15\nnb_read_frames=4\nduration=0.800000\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    messages.clear();
    const QString out = dir.filePath(QString::fromUtf8(c.name));
    QString title, tilt;
    int interval = 0, width = 0, height = 0;
    WhenModal([&](QWidget* modal) {
      auto* dlg = qobject_cast<CVideoDlg*>(modal);
      if (!dlg) return false;
      title = dlg->windowTitle();
      tilt = dlg->TiltLabel()->text();
      interval = dlg->IntervalSpin()->value();
      width = dlg->WidthSpin()->value();
      height = dlg->HeightSpin()->value();
      QTest::mouseClick(dlg->OkButton(), Qt::LeftButton);  // no file yet: told, stays
      dlg->FileEdit()->setText(dir.filePath(QStringLiteral("turn.avi")));
      QTest::mouseClick(dlg->OkButton(), Qt::LeftButton);  // not a video name: told, stays
      dlg->FileEdit()->setText(out);
      dlg->IntervalSpin()->setValue(200);
      dlg->WidthSpin()->setValue(c.w);
      dlg->HeightSpin()->setValue(c.h);
      QTest::mouseClick(dlg->OkButton(), Qt::LeftButton);
      return true;
    });
    frame->RunCommand(ID_EXPORT_VIDEO);
    EXPECT_EQ(title, QStringLiteral("動画として保存"));
    EXPECT_EQ(tilt, QStringLiteral("45 度"));
    EXPECT_EQ(interval, 300);  // the panel's
    EXPECT_EQ(width, 32);
    EXPECT_EQ(height, 24);
    EXPECT_EQ(messages, (QStringList{QStringLiteral("ファイル名が指定されていません."),
                                     QStringLiteral("ファイル名の拡張子は .mp4、.webm、.gif "
                                                    "のいずれかです.")}));
    EXPECT_EQ(Probe(out), c.expected);
    // The first picture is the first frame at 45 (store frame 4, red 167),
    // not the one at 25 (red 7).
    const double red = FirstPictureRed(out, c.w, c.h);
    EXPECT_NEAR(red, 167, 12);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(),
              int(&c - cases) + 1);  // no private file left beside
  }
}

// The dialog starts at the panel's interval from 40 ms on, otherwise at
// lumtool's 100 ms (the panel starts at 1 ms). A GIF name with an interval
// shorter than GIFs are shown at says that it is raised, and the GIF is
// written so.
TEST_F(VideoCommandTest, StartsAtAShowableIntervalAndSaysWhenAGifIntervalIsRaised) {
  Open();
  auto* panelInterval =
      frame->ControlPanel()->findChild<QComboBox*>(QStringLiteral("id%1").arg(IDC_INTERVAL));
  ASSERT_NE(panelInterval, nullptr);
  const struct {
    const char* panel;
    int dialog;
  } starts[] = {{"1", 100}, {"30", 100}, {"50", 50}, {"500", 500}};
  for (const auto& c : starts) {
    SCOPED_TRACE(c.panel);
    panelInterval->setCurrentText(QString::fromUtf8(c.panel));
    int interval = 0;
    WhenModal([&](QWidget* modal) {
      auto* dlg = qobject_cast<CVideoDlg*>(modal);
      if (!dlg) return false;
      interval = dlg->IntervalSpin()->value();
      dlg->reject();
      return true;
    });
    frame->RunCommand(ID_EXPORT_VIDEO);
    EXPECT_EQ(interval, c.dialog);
  }

  const QString out = dir.filePath(QStringLiteral("turn.gif"));
  struct Seen {
    QString file;
    int interval;
    bool shown;
  };
  QList<Seen> seen;
  WhenModal([&](QWidget* modal) {
    auto* dlg = qobject_cast<CVideoDlg*>(modal);
    if (!dlg) return false;
    const auto look = [&] {
      seen.append({dlg->FileEdit()->text(), dlg->IntervalSpin()->value(),
                   !dlg->IntervalNote()->isHidden()});
    };
    dlg->FileEdit()->setText(out);
    look();
    dlg->IntervalSpin()->setValue(10);
    look();
    dlg->FileEdit()->setText(dir.filePath(QStringLiteral("turn.mp4")));
    look();
    dlg->IntervalSpin()->setValue(15);
    dlg->FileEdit()->setText(out);
    look();
    dlg->IntervalSpin()->setValue(14);
    look();
    EXPECT_EQ(dlg->IntervalNote()->text().toStdString(), GifRaisedNotice(14));
    QTest::mouseClick(dlg->OkButton(), Qt::LeftButton);
    return true;
  });
  frame->RunCommand(ID_EXPORT_VIDEO);
  ASSERT_EQ(seen.size(), 5);
  const bool shown[] = {false, true, false, false, true};
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(seen[i].shown, shown[i]) << seen[i].file.toStdString() << " " << seen[i].interval;
  EXPECT_TRUE(messages.isEmpty());
  // Four pictures of 2 hundredths each.
  EXPECT_NE(Probe(out).indexOf(QStringLiteral("duration=0.080000")), -1)
      << Probe(out).toStdString();
}

// Cancel before OK writes nothing; Cancel while the job runs removes what it
// wrote; a destination that is a folder fails, told, and stays.
TEST_F(VideoCommandTest, CancelAndFailureLeaveNothing) {
  Open();
  const QString out = dir.filePath(QStringLiteral("turn.mp4"));
  WhenModal([&](QWidget* modal) {
    auto* dlg = qobject_cast<CVideoDlg*>(modal);
    if (!dlg) return false;
    dlg->FileEdit()->setText(out);
    dlg->reject();
    return true;
  });
  frame->RunCommand(ID_EXPORT_VIDEO);

  int stepsAtCancel = 0;
  WhenModal([&](QWidget* modal) {
    auto* dlg = qobject_cast<CVideoDlg*>(modal);
    if (!dlg) return false;
    dlg->FileEdit()->setText(out);
    QObject::connect(dlg, &CStepJobDialog::stepDone, dlg, [dlg, &stepsAtCancel](int steps) {
      if (steps == 2) {
        stepsAtCancel = steps;
        dlg->reject();
      }
    });
    QTest::mouseClick(dlg->OkButton(), Qt::LeftButton);
    return true;
  });
  frame->RunCommand(ID_EXPORT_VIDEO);
  EXPECT_EQ(stepsAtCancel, 2);
  EXPECT_TRUE(messages.isEmpty());
  EXPECT_TRUE(
      QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());

  const QString folder = dir.filePath(QStringLiteral("folder.gif"));
  ASSERT_TRUE(QDir().mkdir(folder));
  WhenModal([&](QWidget* modal) {
    auto* dlg = qobject_cast<CVideoDlg*>(modal);
    if (!dlg) return false;
    dlg->FileEdit()->setText(folder);
    QTest::mouseClick(dlg->OkButton(), Qt::LeftButton);
    return true;
  });
  frame->RunCommand(ID_EXPORT_VIDEO);
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages[0].startsWith(QStringLiteral("動画を保存できませんでした。")));
  EXPECT_TRUE(QFileInfo(folder).isDir());
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{QStringLiteral("folder.gif")});
}

// With stereo on, the video takes the view's mode and parallax: each picture
// is the stereo picture of its frame's pair, at the composed size.
TEST_F(VideoCommandTest, WithStereoOnTheVideoIsTheViewsStereoPicture) {
  Open();
  frame->SetStereo(true, StereoMode::Parallel, 6);
  const QString out = dir.filePath(QStringLiteral("pair.webm"));
  int width = 0, height = 0;
  WhenModal([&](QWidget* modal) {
    auto* dlg = qobject_cast<CVideoDlg*>(modal);
    if (!dlg) return false;
    width = dlg->WidthSpin()->value();
    height = dlg->HeightSpin()->value();
    dlg->FileEdit()->setText(out);
    QTest::mouseClick(dlg->OkButton(), Qt::LeftButton);
    return true;
  });
  frame->RunCommand(ID_EXPORT_VIDEO);
  frame->SetStereo(false, StereoMode::Anaglyph, 6);
  QSettings().remove(QStringLiteral("Stereo"));
  EXPECT_EQ(width, 64);  // the pair side by side
  EXPECT_EQ(height, 24);
  EXPECT_EQ(Probe(out), QStringLiteral("codec_name=vp9\nwidth=64\nheight=24\nnb_read_frames=4\n"
                                       "duration=0.400000\n"));
  // The first picture: the first frame at 45 and the one a step on.
  const StereoPair pair = StereoPairAt(info, 3, info.tiltSlots[3].first, 6);
  ASSERT_EQ(pair.status, StereoPairStatus::Ok);
  DibBuffer left(doc.frameSize), right(doc.frameSize);
  ASSERT_TRUE(doc.store.ReadFrame(uint32_t(pair.left), doc.frameSize, left.data()));
  ASSERT_TRUE(doc.store.ReadFrame(uint32_t(pair.right), doc.frameSize, right.data()));
  const DibBuffer composed = ComposeStereo(StereoMode::Parallel, left, right);
  const QByteArray rgb =
      ::Run(QStringLiteral("ffmpeg"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), out,
             QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-f"),
             QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"), QStringLiteral("rgb24"),
             QStringLiteral("-")});
  ASSERT_EQ(rgb.size(), 64 * 24 * 3);
  double error = 0;
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 64; ++x)
      for (int c = 0; c < 3; ++c) {
        const uint8_t want = composed[40 + size_t(23 - y) * 192 + 3 * size_t(x) + size_t(2 - c)];
        error += std::abs(int(uint8_t(rgb[(y * 64 + x) * 3 + c])) - int(want));
      }
  EXPECT_LT(error / (64 * 24 * 3), 4.0);
}
