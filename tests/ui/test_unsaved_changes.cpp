// A colour tone baked into the open data is not lost without a question:
// the title shows it, and every way of leaving the data asks Save / Discard /
// Cancel. The real application over real data files, in process.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSlider>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "command_fixture.h"
#include "core/datafile/lum_format.h"
#include "core/imaging/frame_store.h"
#include "core/imaging/stored_image.h"
#include "core/platform/messages.h"
#include "demo_fixture.h"
#include "ui/app/hand_off.h"
#include "ui/app/main_frame.h"
#include "ui/app/turnsight_app.h"
#include "ui/datafile/save_data_dlg.h"
#include "ui/export/save_as_dlg.h"
#include "ui/res/resource_ids.h"
#include "ui/viewer/color_tone_dlg.h"
#include "ui/viewer/turnsight_view.h"

namespace {

// What the question is answered with; Save then answers the save dialog
// with a name (empty: Cancel there). A save that cannot start waits for
// Cancel in its progress dialog.
struct Answer {
  QMessageBox::StandardButton button;
  QString saveAs;
  bool saveCannotStart = false;
};

// Answers the save dialogs of one save; true once they are done with.
bool AnswerSaveDialogs(QWidget* modal, const Answer& answer) {
  if (auto* save = qobject_cast<CSaveAsDlg*>(modal)) {
    if (answer.saveAs.isEmpty()) {
      save->reject();
      return true;
    }
    save->selectFile(answer.saveAs);
    static_cast<QDialog*>(save)->accept();
    return !answer.saveCannotStart;
  }
  if (auto* progress = qobject_cast<CSaveDataDlg*>(modal); progress && answer.saveCannotStart) {
    progress->reject();
    return true;
  }
  return false;
}

class UnsavedToneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QStandardPaths::setTestModeEnabled(true);
    QGuiApplication::setQuitOnLastWindowClosed(false);  // Exit is seen as the frame closing
    CStepJobDialog::SetFirstDelayOverride(0);
    previous = SetMessageHook([this](const std::string& text, const std::string&, MessageIcon) {
      messages << QString::fromStdString(text);
    });
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.path()));
    data = MakeDemo(dir.path());
    other = dir.filePath("other.lum");
    ASSERT_TRUE(QFile::copy(data, other));

    app = std::make_unique<CTurnsightApp>();
    app->Info().workDir = (dir.path() + "/work").toStdString();
    app->CreateDocumentWindows();
    frame = app->MainFrame();
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    ASSERT_TRUE(app->OpenDocumentFile(data));
  }
  void TearDown() override {
    app.reset();
    qunsetenv("XDG_RUNTIME_DIR");
    SetMessageHook(previous);
    CStepJobDialog::SetFirstDelayOverride(-1);
    QGuiApplication::setQuitOnLastWindowClosed(true);
  }

  // "All update" with the hue turned: every frame is rewritten.
  void BakeTone() {
    WhenModal([](QWidget* modal) {
      auto* dlg = qobject_cast<CColorToneDlg*>(modal);
      if (!dlg) return false;
      dlg->findChild<QSlider*>(ControlName(IDC_TONE_HUE))->setValue(300);
      QTest::mouseClick(dlg->findChild<QPushButton*>(ControlName(IDC_TONE_ALL_UPDATE)),
                        Qt::LeftButton);
      return true;
    });
    frame->RunCommand(ID_COLOR_TONE);
    baked = Frame(0);
  }
  std::vector<uint8_t> Frame(uint32_t i) {
    ViewDocument* doc = app->View()->Document();
    std::vector<uint8_t> bytes(doc->FrameSize());
    doc->Store()->ReadFrame(i, doc->FrameSize(), bytes.data());
    return bytes;
  }
  // Answers each question that comes up with the next answer, and the save
  // dialogs a Save brings; the texts asked are kept. onQuestion runs while
  // a question is open.
  void WhenAsked(std::vector<Answer> answers, std::function<void()> onQuestion = {}) {
    auto left = std::make_shared<std::vector<Answer>>(std::move(answers));
    auto saving = std::make_shared<std::optional<Answer>>();
    WhenModal([this, left, saving, onQuestion](QWidget* modal) {
      if (left->empty() && !*saving) return true;
      if (*saving) {
        if (!AnswerSaveDialogs(modal, **saving)) return false;
        saving->reset();
        return left->empty();
      }
      auto* box = qobject_cast<QMessageBox*>(modal);
      if (!box) return false;
      questions << box->text();
      const Answer answer = left->front();
      left->erase(left->begin());
      if (answer.button == QMessageBox::Save) *saving = answer;
      if (onQuestion) onQuestion();
      box->button(answer.button)->click();
      return left->empty() && !*saving;
    });
  }
  // Answers the save dialog of the save-data-as command.
  void WhenSaving(const QString& path) {
    WhenModal([path](QWidget* modal) { return AnswerSaveDialogs(modal, Answer{{}, path}); });
  }
  QString Title() const { return frame->ShownTitle(); }

  QTemporaryDir dir;
  QString data, other;
  std::unique_ptr<CTurnsightApp> app;
  CMainFrame* frame = nullptr;
  std::vector<uint8_t> baked;
  QStringList questions;
  QStringList messages;
  MessageHook previous;
};

bool Drop(QWidget* target, const QString& path) {
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(path)});
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, {});
  QCoreApplication::sendEvent(target, &enter);
  if (!enter.isAccepted()) return false;
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, {});
  QCoreApplication::sendEvent(target, &drop);
  return drop.isAccepted();
}

}  // namespace

TEST_F(UnsavedToneTest, TitleShowsTheChangeUntilTheDataIsSaved) {
  EXPECT_EQ(Title(), QStringLiteral("data.lum - Turnsight"));
  EXPECT_FALSE(frame->isWindowModified());
  BakeTone();
  EXPECT_TRUE(frame->isWindowModified());
  EXPECT_EQ(Title(), QStringLiteral("data.lum* - Turnsight"));

  // Saving all of it under a new name clears the mark; the open data stays.
  WhenSaving(dir.filePath("toned.lum"));
  frame->RunCommand(ID_SAVE_DATA_AS);
  EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
  EXPECT_FALSE(frame->isWindowModified());
  EXPECT_EQ(Title(), QStringLiteral("data.lum - Turnsight"));
  // Nothing asked on leaving now.
  frame->RunCommand(ID_APP_EXIT);
  EXPECT_FALSE(frame->isVisible());
  EXPECT_TRUE(questions.isEmpty());
}

TEST_F(UnsavedToneTest, ExitAndNewAskAndCancelKeepsTheToneDiscardGoesOn) {
  BakeTone();
  WhenAsked({{QMessageBox::Cancel, {}}});
  frame->RunCommand(ID_APP_EXIT);
  EXPECT_TRUE(frame->isVisible());
  ASSERT_EQ(questions.size(), 1);
  EXPECT_EQ(questions[0],
            QString::fromUtf8("data.lum の色調の変更は保存されていません。保存しますか?"));
  EXPECT_EQ(Frame(0), baked);
  EXPECT_EQ(app->Info().frames.size(), 49u);
  EXPECT_EQ(Title(), QStringLiteral("data.lum* - Turnsight"));

  // The close box asks the same.
  WhenAsked({{QMessageBox::Cancel, {}}});
  EXPECT_FALSE(frame->close());
  EXPECT_EQ(questions.size(), 2);

  WhenAsked({{QMessageBox::Cancel, {}}});
  frame->RunCommand(ID_FILE_NEW);
  EXPECT_EQ(app->Info().frames.size(), 49u);
  EXPECT_EQ(Frame(0), baked);

  WhenAsked({{QMessageBox::Discard, {}}});
  frame->RunCommand(ID_APP_EXIT);
  EXPECT_FALSE(frame->isVisible());
  EXPECT_EQ(questions.size(), 4);
}

TEST_F(UnsavedToneTest, OpenRecentFileAndDropAsk) {
  BakeTone();
  // Open: the file is chosen, then the question; Cancel keeps the data.
  auto openOther = [this] {
    WhenModal([this](QWidget* modal) {
      auto* dlg = qobject_cast<QFileDialog*>(modal);
      if (!dlg) return false;
      dlg->selectFile(other);
      static_cast<QDialog*>(dlg)->accept();
      return true;
    });
  };
  openOther();
  WhenAsked({{QMessageBox::Cancel, {}}});
  frame->RunCommand(ID_FILE_OPEN);
  ASSERT_EQ(questions.size(), 1);
  EXPECT_EQ(Title(), QStringLiteral("data.lum* - Turnsight"));
  EXPECT_EQ(Frame(0), baked);

  // A recent file: Cancel keeps the data and the list as it was.
  app->AddToRecentFiles(other);
  const QStringList recent = app->RecentFiles();
  WhenAsked({{QMessageBox::Cancel, {}}});
  frame->RunCommand(ID_FILE_MRU_FIRST);
  EXPECT_EQ(questions.size(), 2);
  EXPECT_EQ(Title(), QStringLiteral("data.lum* - Turnsight"));
  EXPECT_EQ(app->RecentFiles(), recent);

  // A drop: Discard goes on and opens the dropped file.
  WhenAsked({{QMessageBox::Discard, {}}});
  EXPECT_TRUE(Drop(frame, other));
  EXPECT_EQ(questions.size(), 3);
  EXPECT_EQ(Title(), QStringLiteral("other.lum - Turnsight"));
  EXPECT_FALSE(frame->isWindowModified());
  EXPECT_NE(Frame(0), baked);

  // Open again, after another bake: Discard opens the chosen file.
  BakeTone();
  openOther();
  WhenAsked({{QMessageBox::Discard, {}}});
  frame->RunCommand(ID_FILE_OPEN);
  EXPECT_EQ(questions.size(), 4);
  EXPECT_EQ(questions[3],
            QString::fromUtf8("other.lum の色調の変更は保存されていません。保存しますか?"));
  EXPECT_FALSE(frame->isWindowModified());
  EXPECT_NE(Frame(0), baked);
}

TEST_F(UnsavedToneTest, SaveGoesOnOnlyWhenTheSaveSucceeded) {
  BakeTone();
  // Save, then Cancel in the save dialog: the drop does not go on.
  WhenAsked({{QMessageBox::Save, {}}});
  EXPECT_TRUE(Drop(frame, other));
  EXPECT_EQ(Title(), QStringLiteral("data.lum* - Turnsight"));
  EXPECT_EQ(Frame(0), baked);

  // Save into a folder that does not exist: told, and no further.
  WhenAsked({{QMessageBox::Save, dir.filePath("gone/toned.lum"), true}});
  EXPECT_TRUE(Drop(frame, other));
  EXPECT_EQ(messages.size(), 1);
  EXPECT_EQ(Title(), QStringLiteral("data.lum* - Turnsight"));
  EXPECT_EQ(Frame(0), baked);

  // A save that succeeds lets the dropped file open; the toned frames are in
  // the saved file.
  const QString saved = dir.filePath("toned.lum");
  WhenAsked({{QMessageBox::Save, saved}});
  EXPECT_TRUE(Drop(frame, other));
  EXPECT_EQ(Title(), QStringLiteral("other.lum - Turnsight"));
  EXPECT_FALSE(frame->isWindowModified());
  LumReader reader;
  ASSERT_EQ(reader.OpenForImages(saved.toStdString(), 0), LumReader::Status::Ok);
  EXPECT_EQ(uint32_t{reader.Info().imageCount}, 49u);
  ChunkHeader chunk;
  std::vector<uint8_t> image;
  ASSERT_TRUE(reader.NextImage(chunk));
  ASSERT_TRUE(reader.ReadPayload(chunk.length, image));
  const QString first = dir.filePath("first.png");
  std::FILE* fp = std::fopen(first.toLocal8Bit().constData(), "w+b");
  ASSERT_NE(fp, nullptr);
  std::fwrite(image.data(), 1, image.size(), fp);
  std::rewind(fp);
  DibBuffer decoded;
  const bool ok = DecodeStoredImage(fp, reader.Info().format, decoded);
  std::fclose(fp);
  ASSERT_TRUE(ok);
  ASSERT_EQ(decoded.size(), baked.size());
  EXPECT_TRUE(std::equal(decoded.begin() + 40, decoded.end(), baked.begin() + 40));
}

TEST_F(UnsavedToneTest, AHandOverAsksAndWaitsWhileTheQuestionIsOpen) {
  ASSERT_TRUE(app->ListenForHandOff());
  BakeTone();
  // A file handed over while the question of Exit is open waits for it.
  QString titleWhileAsked;
  WhenAsked({{QMessageBox::Cancel, {}}, {QMessageBox::Discard, {}}}, [&] {
    if (questions.size() != 1) return;
    emit app->HandOff()->OpenRequested(other);
    titleWhileAsked = Title();
  });
  frame->RunCommand(ID_APP_EXIT);
  EXPECT_TRUE(frame->isVisible());
  EXPECT_EQ(titleWhileAsked, QStringLiteral("data.lum* - Turnsight"));
  // Then it asks for itself; Discard opens it.
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return Title() == QStringLiteral("other.lum - Turnsight"); }, 5000))
      << Title().toStdString();
  EXPECT_EQ(questions.size(), 2);
}

TEST_F(UnsavedToneTest, TheQuestionSpeaksTheUsersLanguage) {
  BakeTone();
  struct Case {
    Language language;
    const char* text;
    QStringList buttons;  // Save, Discard, Cancel
  } cases[] = {
      {Language::English,
       "The colour tone changes to data.lum have not been saved. Save them?",
       {"Save", "Discard", "Cancel"}},
      {Language::Japanese,
       "data.lum の色調の変更は保存されていません。保存しますか?",
       {"保存", "変更を破棄", "キャンセル"}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(CTurnsightApp::InstallTranslations(c.language));
    QStringList buttons;
    QString text;
    WhenModal([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      if (!box) return false;
      text = box->text();
      for (auto b : {QMessageBox::Save, QMessageBox::Discard, QMessageBox::Cancel})
        buttons << box->button(b)->text().remove('&');
      box->button(QMessageBox::Cancel)->click();
      return true;
    });
    frame->RunCommand(ID_APP_EXIT);
    EXPECT_EQ(text, QString::fromUtf8(c.text));
    EXPECT_EQ(buttons, c.buttons);
  }
  CTurnsightApp::InstallTranslations(Language::Japanese);
}
