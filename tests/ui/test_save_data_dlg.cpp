// The data save dialog drives the save job on its timers; the save-data-as
// and conversion commands ask for their files and options and run it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

#include "core/datafile/save_data_job.h"
#include "core/platform/message_hook.h"
#include "demo_fixture.h"
#include "texts_fit.h"
#include "ui/app/main_frame.h"
#include "ui/app/turnsight_app.h"
#include "ui/common/control_id.h"
#include "ui/datafile/save_data_dlg.h"
#include "ui/export/save_as_dlg.h"
#include "ui/res/resource_ids.h"

namespace {

// Looks up a child widget by the object name ControlName gives for the id, or returns null if
// there is none, which callers check with ASSERT before use.
template <typename T>
T* Control(QWidget& dlg, int id) {
  return dlg.findChild<T*>(ControlName(id));
}

// Converts the path to the local 8-bit file name encoding with QFile::encodeName, the std::string
// form the save job and ListImageChunks take.
std::string Local(const QString& path) {
  return QFile::encodeName(path).toStdString();
}

// Answers the next modal dialogs, one handler each, as they come up.
class ModalAnswers {
 public:
  // Polls every 5 ms from the event loop, so it must be built before the command that opens the
  // modal; the modal's own exec loop keeps the timer firing. Each newly active modal gets the next
  // handler in order, and once every handler is used, later modals are left alone.
  explicit ModalAnswers(std::vector<std::function<void(QWidget*)>> answers)
      : m_answers(std::move(answers)) {
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      // Skipping the modal answered last keeps a dialog that is still closing from taking a second
      // handler.
      if (!modal || modal == m_last || m_next >= m_answers.size()) return;
      m_last = modal;
      m_answers[m_next++](modal);
    });
    m_timer.start(5);
  }
  // Counts the handlers run, so a test can check that exactly the expected number of dialogs came
  // up.
  size_t Answered() const { return m_next; }

 private:
  std::vector<std::function<void(QWidget*)>> m_answers;
  size_t m_next = 0;
  QWidget* m_last = nullptr;
  QTimer m_timer;
};

// Picks path in a file dialog (an existing file is taken without a prompt).
std::function<void(QWidget*)> Choose(const QString& path,
                                     const std::function<void(CSaveAsDlg*)>& options = {}) {
  // DontConfirmOverwrite keeps an existing file from raising its own confirmation modal, which
  // would use up the next handler. The options callback runs only for a CSaveAsDlg and before the
  // file is selected, so it sees the preset values.
  return [path, options](QWidget* w) {
    auto* dlg = qobject_cast<QFileDialog*>(w);
    // A failing ASSERT here returns from this handler only, leaving the dialog open.
    ASSERT_NE(dlg, nullptr);
    dlg->setOption(QFileDialog::DontConfirmOverwrite, true);
    if (auto* saveAs = qobject_cast<CSaveAsDlg*>(w); saveAs && options) options(saveAs);
    dlg->selectFile(path);
    QMetaObject::invokeMethod(dlg, "accept");
  };
}

class SaveDataDlgTest : public ::testing::Test {
 protected:
  // The delay override is reset to -1 in TearDown and the previous message hook is put back, so
  // neither carries into other tests. The hook records each message text in m_messages instead of
  // showing it.
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    CStepJobDialog::SetFirstDelayOverride(0);
    m_previousHook = SetMessageHook([this](const std::string& text, const std::string&,
                                           MessageIcon) { m_messages.push_back(text); });
    m_data = MakeDemo(m_dir.path());
    // A separate work directory, which later checks expect to be left empty once a job ends or is
    // cancelled.
    m_workDir = m_dir.filePath(QStringLiteral("work"));
    QDir().mkpath(m_workDir);
  }
  void TearDown() override {
    CStepJobDialog::SetFirstDelayOverride(-1);
    SetMessageHook(m_previousHook);
  }

  QTemporaryDir m_dir;
  QString m_data;
  QString m_workDir;
  std::vector<std::string> m_messages;
  MessageHook m_previousHook;
};

}  // namespace

TEST_F(SaveDataDlgTest, RunsToTheEndAndEnterDoesNothing) {
  const std::string dest = Local(m_dir.filePath(QStringLiteral("out.lum")));
  SaveDataJob job(Local(m_data), dest, Local(m_workDir), {2, 2, 0, 0});
  CSaveDataDlg dlg(job, nullptr);
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("データの保存"));
  EXPECT_EQ(dlg.property("ctrlId").toInt(), IDD_SAVE_DATA);
  auto* progress = Control<QProgressBar>(dlg, IDC_SAVE_DATA_PROGRESS);
  auto* text = Control<QLabel>(dlg, IDC_SAVE_DATA_TEXT);
  auto* cancel = Control<QPushButton>(dlg, IDCANCEL);
  auto* ok = Control<QPushButton>(dlg, IDOK);
  ASSERT_TRUE(progress && text && cancel && ok);
  EXPECT_EQ(cancel->text(), QStringLiteral("ｷｬﾝｾﾙ"));
  EXPECT_FALSE(ok->isEnabled());

  bool stillOpen = true;
  // stepDone carries the number of steps done; the checks run once, at step 3, while the job is
  // still mid-run. The count text pads both numbers to three places, as in "  3 /  49".
  QObject::connect(&dlg, &CStepJobDialog::stepDone, [&](int steps) {
    if (steps == 3) {
      EXPECT_TRUE(ok->isHidden());
      // Return and Enter must not close the dialog; stillOpen records whether it survived both
      // without cancelling the job.
      QTest::keyClick(&dlg, Qt::Key_Return);
      QTest::keyClick(cancel, Qt::Key_Enter);  // not even with Cancel focused
      stillOpen = dlg.isVisible() && !job.IsCancelled();
      EXPECT_EQ(text->text(), QStringLiteral("  3 /  49"));
      EXPECT_EQ(progress->value(), 3);
      textsfit::ExpectTextsFit(dlg);
    }
  });
  // Accepted is what exec returns when the job runs to its end without a cancel.
  EXPECT_EQ(dlg.exec(), QDialog::Accepted);
  EXPECT_TRUE(stillOpen);
  EXPECT_TRUE(job.IsFinished());
  EXPECT_EQ(job.Written(), 49u);
  EXPECT_EQ(progress->maximum(), 49);
  EXPECT_EQ(text->text(), QStringLiteral(" 49 /  49"));
}

TEST_F(SaveDataDlgTest, CancelKeepsWholeChunksAndAFailureIsToldOnce) {
  const std::string dest = Local(m_dir.filePath(QStringLiteral("out.lum")));
  {
    SaveDataJob job(Local(m_data), dest, Local(m_workDir), {1, 0, 0, 0});
    CSaveDataDlg dlg(job, nullptr);
    QObject::connect(&dlg, &CStepJobDialog::stepDone, [&](int steps) {
      // Cancelling after 10 steps must leave a destination with exactly 10 readable image chunks
      // and nothing in the work directory.
      if (steps == 10) QTest::mouseClick(dlg.CancelButton(), Qt::LeftButton);
    });
    EXPECT_EQ(dlg.exec(), QDialog::Rejected);
    DataInfo info;
    std::vector<ImageChunkInfo> images;
    ASSERT_EQ(ListImageChunks(dest, 0, info, images), LumReader::Status::Ok);
    EXPECT_EQ(images.size(), 10u);
    EXPECT_TRUE(QDir(m_workDir).isEmpty());
  }
  // An unreadable source: no progress, the dialog waits for Cancel, then the
  // user is told, once.
  SaveDataJob job(Local(m_dir.filePath(QStringLiteral("missing.lum"))), dest, Local(m_workDir),
                  {1, 0, 0, 0});
  // With an unreadable source the dialog comes up with no progress and an empty count, and waits
  // for Cancel; SourceUnreadable must then be reported exactly once through the hook.
  ModalAnswers answers({[](QWidget* w) {
    auto* dlg = qobject_cast<CSaveDataDlg*>(w);
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->ProgressBar()->value(), 0);
    EXPECT_TRUE(dlg->CountText()->text().isEmpty());
    QTest::mouseClick(dlg->CancelButton(), Qt::LeftButton);
  }});
  RunSaveDataDialog(job, nullptr);
  EXPECT_EQ(answers.Answered(), 1u);
  EXPECT_EQ(m_messages, std::vector<std::string>{Text(MessageId::SourceUnreadable)});
}

TEST_F(SaveDataDlgTest, CommandsAskForFilesAndOptionsAndRefuseTheSource) {
  // Test mode keeps QStandardPaths away from the user's real locations.
  QStandardPaths::setTestModeEnabled(true);
  CTurnsightApp app;
  app.Info().workDir = Local(m_workDir);
  app.CreateDocumentWindows();
  CMainFrame* frame = app.MainFrame();
  EXPECT_FALSE(frame->Action(ID_SAVE_DATA_AS)->isEnabled());  // no frame yet
  EXPECT_TRUE(frame->Action(ID_DATA_CONVERT)->isEnabled());
  ASSERT_TRUE(app.OpenDocumentFile(m_data));
  frame->UpdateCommandUI();
  EXPECT_TRUE(frame->Action(ID_SAVE_DATA_AS)->isEnabled());

  // Save as: presets from the open data, "640 x 480" and PNG chosen.
  const QString saved = m_dir.filePath(QStringLiteral("saved.lum"));
  {
    // Format index 2 and 160 x 120 are the presets taken from the open demo data; size index 2 and
    // format index 1 are then chosen and read back from the written header as 640 x 480, format 1.
    ModalAnswers answers({Choose(saved, [](CSaveAsDlg* dlg) {
      EXPECT_EQ(dlg->windowTitle(), QStringLiteral("ＬＵＭデータの保存"));
      EXPECT_EQ(dlg->FormatCombo()->currentIndex(), 2);
      EXPECT_EQ(dlg->ResizeXEdit()->text(), QStringLiteral("160"));
      EXPECT_EQ(dlg->ResizeYEdit()->text(), QStringLiteral("120"));
      dlg->SizeCombo()->setCurrentIndex(2);
      dlg->FormatCombo()->setCurrentIndex(1);
    })});
    frame->RunCommand(ID_SAVE_DATA_AS);
    EXPECT_EQ(answers.Answered(), 1u);
  }
  DataInfo info;
  std::vector<ImageChunkInfo> images;
  ASSERT_EQ(ListImageChunks(Local(saved), 0, info, images), LumReader::Status::Ok);
  EXPECT_EQ(images.size(), 49u);
  EXPECT_EQ(info.width, 640);
  EXPECT_EQ(info.height, 480);
  EXPECT_EQ(info.format, 1);
  EXPECT_EQ(uint16_t{info.upright}, 1);

  // Conversion of the saved file: presets from its header, typed size.
  const QString converted = m_dir.filePath(QStringLiteral("converted.lum"));
  {
    // Conversion opens two modals in order: the source picker, answered first, then the
    // destination CSaveAsDlg, whose presets come from the saved file's header.
    auto source = [&](QWidget* w) {
      EXPECT_EQ(w->windowTitle(), QStringLiteral("変化元ＬＵＭデータ"));
      Choose(saved)(w);
    };
    ModalAnswers answers({source, Choose(converted, [](CSaveAsDlg* dlg) {
                            EXPECT_EQ(dlg->windowTitle(), QStringLiteral("変化先ＬＵＭデータ"));
                            EXPECT_EQ(dlg->FormatCombo()->currentIndex(), 1);
                            EXPECT_EQ(dlg->ResizeXEdit()->text(), QStringLiteral("640"));
                            dlg->SizeCombo()->setCurrentIndex(1);
                            dlg->ResizeXEdit()->setText(QStringLiteral("320"));
                            dlg->ResizeYEdit()->setText(QStringLiteral("240"));
                          })});
    frame->RunCommand(ID_DATA_CONVERT);
    EXPECT_EQ(answers.Answered(), 2u);
  }
  ASSERT_EQ(ListImageChunks(Local(converted), 0, info, images), LumReader::Status::Ok);
  EXPECT_EQ(images.size(), 49u);
  EXPECT_EQ(info.width, 320);
  EXPECT_EQ(info.height, 240);
  EXPECT_TRUE(m_messages.empty());

  // A destination that is the source, or the data the viewer has open, is
  // refused before anything is written.
  const QByteArray savedBytes = [&] {
    QFile f(saved);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }();
  const QByteArray openBytes = [&] {
    QFile f(m_data);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }();
  {
    // The first run picks the saved file as both source and destination, the second picks the open
    // data as destination. Both objects poll at once, but the first has used both handlers by the
    // second run and ignores its modals.
    ModalAnswers answers({Choose(saved), Choose(saved)});
    frame->RunCommand(ID_DATA_CONVERT);
    ModalAnswers again({Choose(saved), Choose(m_data)});
    frame->RunCommand(ID_DATA_CONVERT);
  }
  EXPECT_EQ(m_messages, (std::vector<std::string>{Text(MessageId::DestIsSource),
                                                  Text(MessageId::DestIsOpenData)}));
  QFile s(saved), o(m_data);
  ASSERT_TRUE(s.open(QIODevice::ReadOnly) && o.open(QIODevice::ReadOnly));
  EXPECT_EQ(s.readAll(), savedBytes);
  EXPECT_EQ(o.readAll(), openBytes);
  // The refused runs must leave no .png files in the work directory.
  EXPECT_TRUE(QDir(m_workDir).entryList(QDir::Files).filter(QStringLiteral(".png")).isEmpty());
}

TEST_F(SaveDataDlgTest, ASelfExtractingProcessOffersNeither) {
  // With selfExtract set, both commands stay disabled even though a view is in place and no
  // document is open.
  ViewerInfo info;
  info.selfExtract = true;
  CMainFrame frame(&info);
  auto* view = new CTurnsightView(&info, &frame);
  frame.SetView(view);
  frame.UpdateCommandUI();
  EXPECT_FALSE(frame.Action(ID_SAVE_DATA_AS)->isEnabled());
  EXPECT_FALSE(frame.Action(ID_DATA_CONVERT)->isEnabled());
}
