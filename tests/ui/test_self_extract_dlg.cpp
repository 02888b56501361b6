// The self-extract command: its two file dialogs, the copy dialog driving the
// bundle job on its timers, and what the user is told when nothing is built.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <deque>
#include <functional>

#include "core/datafile/self_extract_job.h"
#include "core/datafile/viewer_info.h"
#include "core/platform/message_hook.h"
#include "core/platform/startup.h"
#include "texts_fit.h"
#include "ui/app/main_frame.h"
#include "ui/common/control_id.h"
#include "ui/datafile/self_extract_dlg.h"
#include "ui/res/resource_ids.h"

namespace {

// Makes deterministic bytes from a seed. The seed is scrambled once, then each byte takes the top
// 8 bits of a linear congruential step. Seeds 1 and 2 give the stub and the data different
// contents, so a misplaced copy shows up in the comparisons.
QByteArray Pattern(int size, uint32_t seed) {
  QByteArray bytes(size, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (char& b : bytes) {
    x = x * 1664525u + 1013904223u;
    b = char(x >> 24);
  }
  return bytes;
}

// Types a name into a file dialog and presses Enter, as a user would.
void TypeAndEnter(QFileDialog* d, const QString& path) {
  // Found by its object name, which the widget-based file dialog gives its name field. ASSERT_NE
  // only returns from this helper, so the caller goes on after a failure.
  auto* edit = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  ASSERT_NE(edit, nullptr);
  edit->setFocus();
  edit->setText(path);
  QTest::keyClick(edit, Qt::Key_Return);
}

// Answers the modal dialogs as they open, one action per dialog, in order.
class ModalAnswers {
 public:
  using Action = std::function<void(QWidget*)>;
  // A 0 ms timer checks for the active modal widget on every pass of the event loop, so each
  // nested exec() is seen as soon as it opens.
  explicit ModalAnswers(std::deque<Action> actions) : m_actions(std::move(actions)) {
    m_timer.setInterval(0);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      // A modal already answered is skipped, so each action is used on a new dialog. Dialogs that
      // open after the list is used up are left alone.
      if (!modal || modal == m_last || m_actions.empty()) return;
      m_last = modal;
      // The action is moved out before it is popped, so the deque no longer holds it once it runs.
      Action action = std::move(m_actions.front());
      m_actions.pop_front();
      // Run outside this timer's slot, so a dialog the action opens (a
      // confirmation) is answered too: a timer never fires inside its own slot.
      QTimer::singleShot(0, modal, [action, modal] { action(modal); });
    });
    m_timer.start();
  }
  // The tests expect 0 here to show that every expected dialog opened, in order.
  size_t Left() const { return m_actions.size(); }

 private:
  std::deque<Action> m_actions;
  QTimer m_timer;
  // A QPointer becomes null when its dialog is deleted. A later dialog created at the same address
  // is then still seen as new.
  QPointer<QWidget> m_last;
};

class SelfExtractUiTest : public ::testing::Test {
 protected:
  // A first delay of 0 lets the copy dialog start its steps at once. The hook collects message
  // texts instead of showing message boxes, and the hook it replaces is kept for TearDown.
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    CStepJobDialog::SetFirstDelayOverride(0);
    previousHook = SetMessageHook([this](const std::string& text, const std::string&, MessageIcon) {
      messages.push_back(QString::fromStdString(text));
    });
  }
  void TearDown() override {
    // With -1 the dialog uses its own first delay, which the first test shows is 500.
    CStepJobDialog::SetFirstDelayOverride(-1);
    SetMessageHook(previousHook);
  }
  // Writes the stub as Turnsee.exe and the data as data.lum in the temporary folder. Every test
  // uses these two files.
  void Make(int stubSize, int dataSize) {
    stub = Pattern(stubSize, 1);
    data = Pattern(dataSize, 2);
    Write(Path("Turnsee.exe"), stub);
    Write(Path("data.lum"), data);
  }
  QString Path(const QString& name) const { return dir.filePath(name); }
  static void Write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  static QByteArray Read(const QString& path) {
    QFile f(path);
    // A file that cannot be opened reads as an empty array, so comparing it with non-empty
    // expected bytes fails.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  // Picks a file in an open or save dialog, checking its title first.
  static ModalAnswers::Action Pick(const QString& title, const QString& path) {
    // Both file dialogs are expected to open without a parent widget.
    return [title, path](QWidget* w) {
      auto* d = qobject_cast<QFileDialog*>(w);
      ASSERT_NE(d, nullptr);
      EXPECT_EQ(d->windowTitle(), title);
      EXPECT_EQ(d->parentWidget(), nullptr);
      TypeAndEnter(d, path);
    };
  }
  static ModalAnswers::Action Refuse() {
    // Rejects the modal, as Cancel would, so the call that opened it returns.
    return [](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); };
  }
  static ModalAnswers::Action LetRun() {
    // Only checks that the modal is the copy dialog and leaves it to run its steps and close
    // itself. On failure the message names the widget's class and title.
    return [](QWidget* w) {
      EXPECT_EQ(w->property("ctrlId").toInt(), IDD_SELF_EXTRACT)
          << w->metaObject()->className() << " " << w->windowTitle().toStdString();
    };
  }

  QTemporaryDir dir;
  QByteArray stub, data;
  std::vector<QString> messages;
  MessageHook previousHook;
};

const QString kOpenTitle = QStringLiteral("ＬＵＭデータの選択");
const QString kSaveTitle = QStringLiteral("自己展開ＬＵＭデータの作成");

}  // namespace

TEST_F(SelfExtractUiTest, DialogShowsPathCounterAndBarAndClosesItselfAtTheEnd) {
  // The bundle is the stub, 16 more bytes and the data: 400000 + 16 + 2500000 = 2900016. The
  // counter and the bar use this total.
  Make(400000, 2500000);
  SelfExtractJob job(Path("data.lum").toStdString(), Path("out.exe").toStdString(),
                     Path("Turnsee.exe").toStdString());
  CSelfExtractDlg dlg(job, nullptr);
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("自己展開データの作成"));
  EXPECT_EQ(dlg.property("ctrlId").toInt(), IDD_SELF_EXTRACT);
  // The override is cleared briefly to read the default delay, then set back to 0 so exec() below
  // starts at once.
  CStepJobDialog::SetFirstDelayOverride(-1);
  EXPECT_EQ(dlg.FirstDelay(), 500);
  CStepJobDialog::SetFirstDelayOverride(0);
  // One button only: Cancel.
  const auto buttons = dlg.findChildren<QPushButton*>();
  ASSERT_EQ(buttons.size(), 1);
  EXPECT_EQ(buttons[0]->text(), QStringLiteral("ｷｬﾝｾﾙ"));
  EXPECT_EQ(buttons[0]->property("ctrlId").toInt(), IDCANCEL);
  auto* path = dlg.findChild<QLabel*>(ControlName(IDC_SELF_EXTRACT_PATH));
  auto* count = dlg.findChild<QLabel*>(ControlName(IDC_SELF_EXTRACT_COUNT));
  auto* bar = dlg.findChild<QProgressBar*>(ControlName(IDC_SELF_EXTRACT_PROGRESS));
  ASSERT_TRUE(path && count && bar);

  std::vector<QString> counts;
  // stepDone fires once per step, so this keeps the counter text as each step ends.
  QObject::connect(&dlg, &CStepJobDialog::stepDone, [&] { counts.push_back(count->text()); });
  // Accepted means the dialog closed itself after the last step.
  EXPECT_EQ(dlg.exec(), QDialog::Accepted);
  EXPECT_EQ(path->text(), Path("out.exe"));
  textsfit::ExpectTextsFit(dlg);
  EXPECT_TRUE(path->alignment() & Qt::AlignLeft);
  EXPECT_TRUE(count->alignment() & Qt::AlignHCenter);
  // The first count is 0 and the second is 400000, which is the whole stub, so the stub is copied
  // in one step.
  ASSERT_EQ(counts.size(), 10u);
  EXPECT_EQ(counts.front(), QStringLiteral("0/2900016"));
  EXPECT_EQ(counts[1], QStringLiteral("400000/2900016"));
  EXPECT_EQ(counts.back(), QStringLiteral("2900016/2900016"));
  EXPECT_EQ(bar->maximum(), 2900016);
  EXPECT_EQ(bar->value(), bar->maximum());
  EXPECT_EQ(QFileInfo(Path("out.exe")).size(), 2900016);
}

// A path longer than its line keeps its file name in sight, whole and with
// its underscore, and gives the whole path as the tip.
TEST_F(SelfExtractUiTest, LongPathLosesItsMiddleNotItsName) {
  Make(4000, 5000);
  // The folder is "xxx" followed by eight levels of "/long_folder_name", which is long enough that
  // the path cannot fit on the label's line.
  const QString folder = Path(QString(3, 'x') + QStringLiteral("/long_folder_name").repeated(8));
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString dest = folder + QStringLiteral("/demo_bundle.exe");
  SelfExtractJob job(Path("data.lum").toStdString(), dest.toStdString(),
                     Path("Turnsee.exe").toStdString());
  CSelfExtractDlg dlg(job, nullptr);
  EXPECT_EQ(dlg.exec(), QDialog::Accepted);
  auto* path = dlg.findChild<QLabel*>(ControlName(IDC_SELF_EXTRACT_PATH));
  ASSERT_NE(path, nullptr);
  EXPECT_TRUE(path->text().endsWith(QStringLiteral("/demo_bundle.exe")))
      << path->text().toStdString();
  // U+2026 is the ellipsis that stands in for the elided middle of the path.
  EXPECT_TRUE(path->text().contains(QChar(0x2026)));
  EXPECT_EQ(path->toolTip(), dest);
  textsfit::ExpectTextsFit(dlg);
}

TEST_F(SelfExtractUiTest, EnterDoesNothingAndCancelKeepsThePartialBundle) {
  Make(400001, 5000);
  SelfExtractJob job(Path("data.lum").toStdString(), Path("out.exe").toStdString(),
                     Path("Turnsee.exe").toStdString());
  CSelfExtractDlg dlg(job, nullptr);
  // After step 1, Return and Enter must leave the dialog open, since it has no default button that
  // accepts. After step 3, Cancel is clicked.
  QObject::connect(&dlg, &CStepJobDialog::stepDone, [&](int steps) {
    if (steps == 1) {
      QTest::keyClick(&dlg, Qt::Key_Return);
      QTest::keyClick(&dlg, Qt::Key_Enter);
      EXPECT_TRUE(dlg.isVisible());
    }
    if (steps == 3) QTest::mouseClick(dlg.CancelButton(), Qt::LeftButton);
  });
  // Cancel stops the job after the step that was running, so exactly 3 steps are counted.
  EXPECT_EQ(dlg.exec(), QDialog::Rejected);
  EXPECT_EQ(dlg.StepsDone(), 3);
  EXPECT_TRUE(job.IsCancelled());
  // The stub was copied; the destination stays with it.
  EXPECT_EQ(Read(Path("out.exe")), stub);
}

TEST_F(SelfExtractUiTest, CommandAsksForDataAndNameAndBuildsTheBundle) {
  // With a 3000-byte stub, the data starts at 3000 + 16 = 3016 in the bundle.
  Make(3000, 9000);
  {
    // Dialogs open in this order: choose the data, name the bundle, then the copy dialog runs.
    ModalAnswers answers(
        {Pick(kOpenTitle, Path("data.lum")), Pick(kSaveTitle, Path("bundle")), LetRun()});
    CreateSelfExtractData(Path("Turnsee.exe"));
    EXPECT_EQ(answers.Left(), 0u);
  }
  // ".exe" is added while the bundle filter is chosen.
  EXPECT_EQ(FindMarkerInFile(Path("bundle.exe").toStdString()), 3000);
  // The 16 bytes after the stub hold the marker, and the data follows unchanged.
  EXPECT_EQ(Read(Path("bundle.exe")).mid(3016), data);
  EXPECT_TRUE(QFileInfo(Path("bundle.exe")).isExecutable());
  EXPECT_TRUE(messages.empty());

  // With "every file" chosen the name stays as typed.
  auto checkFiltersAndPickAll = [this](QWidget* w) {
    auto* d = qobject_cast<QFileDialog*>(w);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->nameFilters(), QStringList({QStringLiteral("自己展開ファイル (*.exe)"),
                                             QStringLiteral("すべてのファイル (*)")}));
    EXPECT_EQ(d->defaultSuffix(), QStringLiteral("exe"));
    auto* types = d->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    ASSERT_NE(types, nullptr);
    types->setFocus();
    // Down selects the second filter, "every file", and this clears the default suffix, so the
    // typed name gets no ".exe".
    QTest::keyClick(types, Qt::Key_Down);
    EXPECT_EQ(d->defaultSuffix(), QString());
    TypeAndEnter(d, Path("plain name"));
  };
  auto checkOpen = [this](QWidget* w) {
    auto* d = qobject_cast<QFileDialog*>(w);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->nameFilters(), QStringList({QStringLiteral("LUM File (*.lum)")}));
    EXPECT_EQ(d->defaultSuffix(), QStringLiteral("lum"));
    TypeAndEnter(d, Path("data.lum"));
  };
  {
    // Same order of dialogs as before, but the save dialog's filters are checked and the "every
    // file" filter is chosen.
    ModalAnswers answers({checkOpen, checkFiltersAndPickAll, LetRun()});
    CreateSelfExtractData(Path("Turnsee.exe"));
    EXPECT_EQ(answers.Left(), 0u);
  }
  EXPECT_EQ(FindMarkerInFile(Path("plain name").toStdString()), 3000);
  EXPECT_FALSE(QFile::exists(Path("plain name.exe")));
  // No marker file is ever written beside the stub or the program.
  EXPECT_FALSE(QFile::exists(Path("Header.dat")));
  EXPECT_FALSE(QFile::exists(QCoreApplication::applicationDirPath() + "/Header.dat"));
}

TEST_F(SelfExtractUiTest, CancelInEitherFileDialogBuildsNothing) {
  Make(3000, 9000);
  // The list of files before any dialog. After each refusal it must be exactly the same.
  const QDir before(dir.path());
  const QStringList files = before.entryList(QDir::Files);
  // Pass 0 refuses the open dialog. Pass 1 chooses the data and then refuses the save dialog.
  for (int refused = 0; refused < 2; ++refused) {
    SCOPED_TRACE(refused);
    std::deque<ModalAnswers::Action> actions;
    if (refused == 1) actions.push_back(Pick(kOpenTitle, Path("data.lum")));
    actions.push_back(Refuse());
    ModalAnswers answers(actions);
    CreateSelfExtractData(Path("Turnsee.exe"));
    EXPECT_EQ(answers.Left(), 0u);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), files);
    // Refusing is silent: no message is shown.
    EXPECT_TRUE(messages.empty());
  }
}

TEST_F(SelfExtractUiTest, WhatCannotBeBuiltIsToldAndLeavesNoFile) {
  Make(3000, 9000);
  struct Case {
    const char* name;
    QString stub, source, dest, message;
  };
  // Each case must give exactly one message: the reason followed by the path concerned.
  const Case cases[] = {
      {"no stub", Path("none.exe"), Path("data.lum"), Path("out.exe"),
       QStringLiteral("自己展開ファイルの元になる実行ファイルが見つかりませんでした。\n") +
           Path("none.exe")},
      {"destination is the data", Path("Turnsee.exe"), Path("data.lum"), Path("data.lum"),
       QStringLiteral("作成するファイルに、元のデータや実行中のプログラムは指定できません。\n") +
           Path("data.lum")},
      {"no folder", Path("Turnsee.exe"), Path("data.lum"), Path("gone/out.exe"),
       QStringLiteral("自己展開ファイルを作成できませんでした。\n") + Path("gone/out.exe")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    messages.clear();
    // Left must reach 0, so the copy dialog opens even when the build then fails.
    ModalAnswers answers({LetRun()});
    EXPECT_FALSE(BuildSelfExtractData(c.source, c.dest, c.stub));
    EXPECT_EQ(answers.Left(), 0u);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], c.message);
    // No bundle is left behind, and the data file is untouched even when it was named as the
    // destination.
    EXPECT_FALSE(QFile::exists(Path("out.exe")));
    EXPECT_EQ(Read(Path("data.lum")), data);
  }
}

TEST_F(SelfExtractUiTest, TheMainFrameRunsTheCommandExceptInABundle) {
  // selfExtract starts false, so the command runs and opens the data dialog, which is refused.
  ViewerInfo info;
  CMainFrame frame(&info);
  {
    ModalAnswers answers({[](QWidget* w) {
      EXPECT_EQ(w->windowTitle(), kOpenTitle);
      qobject_cast<QDialog*>(w)->reject();
    }});
    frame.RunCommand(ID_CREATE_SELF_EXTRACT);
    EXPECT_EQ(answers.Left(), 0u);
  }
  info.selfExtract = true;
  // In a bundle the action is disabled and the command opens nothing. No answers are set up,
  // because a dialog would block here.
  frame.RunCommand(ID_CREATE_SELF_EXTRACT);  // disabled: no dialog, so no wait
  EXPECT_FALSE(frame.Action(ID_CREATE_SELF_EXTRACT)->isEnabled());
}
