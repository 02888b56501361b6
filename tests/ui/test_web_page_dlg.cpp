// The web page command of the File menu: the dialog answered as a user
// would, the job run in its progress dialog over the frames in the store.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <functional>

#include "command_fixture.h"
#include "core/imaging/codecs.h"
#include "core/platform/message_hook.h"
#include "ui/app/main_frame.h"
#include "ui/common/control_id.h"
#include "ui/export/web_page_dlg.h"
#include "ui/res/resource_ids.h"

namespace {

// Gives each test the QAction of the web page command, so its enabled state can be read before and
// after the data is filled.
class WebPageCommandTest : public CommandTest {
 protected:
  QAction* Act() { return Command(ID_EXPORT_WEB_PAGE); }
};

// Decodes a written JPEG back into a DIB buffer for comparison with a store frame. A file that
// cannot be opened leaves the buffer default-constructed, so the size check below fails instead of
// reading anything.
DibBuffer ReadJpegFile(const QString& path) {
  DibBuffer dib;
  if (std::FILE* fp = std::fopen(path.toLocal8Bit().constData(), "rb")) {
    dib = ReadJpeg(fp);
    std::fclose(fp);
  }
  return dib;
}

}  // namespace

// The command stays disabled until frames are filled and the command UI is updated. It turns
// disabled again once the data is marked self-extracting.
TEST_F(WebPageCommandTest, WritesThePageOfTheOpenDataFromTheStore) {
  EXPECT_FALSE(Act()->isEnabled());  // no data yet
  doc.Fill(info, TiltRuns({25, 45}, 90), 32, 24);
  view->OnInitialUpdate();
  frame->UpdateCommandUI();
  ASSERT_TRUE(Act()->isEnabled());

  const QString out = dir.filePath(QStringLiteral("page"));
  QString title;
  WhenModal([&](QWidget* modal) {
    auto* dlg = qobject_cast<CWebPageDlg*>(modal);
    if (!dlg) return false;
    title = dlg->windowTitle();
    // The first OK comes with the folder still empty: the dialog reports it and stays open, which
    // is the single entry expected in messages.
    QTest::mouseClick(dlg->OkButton(), Qt::LeftButton);  // no folder yet: told, stays
    dlg->FolderEdit()->setText(out);
    // The last size entry keeps the data's own 32 x 24 size, so each written JPEG has the same
    // byte length as a store frame.
    dlg->SizeCombo()->setCurrentIndex(dlg->SizeCombo()->count() - 1);  // the data's own size
    QTest::mouseClick(dlg->OkButton(), Qt::LeftButton);
    return true;
  });
  frame->RunCommand(ID_EXPORT_WEB_PAGE);
  EXPECT_EQ(title, QStringLiteral("Web ページとして出力"));
  EXPECT_EQ(messages, QStringList{QStringLiteral("出力先フォルダが指定されていません.")});
  const QStringList files = QDir(out).entryList(QDir::Files, QDir::Name);
  ASSERT_EQ(files.size(), 9) << files.join(' ').toStdString();
  // With a 90-degree step each of the two tilts has four angles, numbered 0 to 3, so t45_0003.jpg
  // sorts last.
  EXPECT_EQ(files.last(), QStringLiteral("t45_0003.jpg"));
  // The third picture at 45 degrees is store frame 6 as it is.
  const DibBuffer picture = ReadJpegFile(out + QStringLiteral("/t45_0002.jpg"));
  std::vector<uint8_t> frame6(doc.frameSize);
  ASSERT_TRUE(doc.store.ReadFrame(6, doc.frameSize, frame6.data()));
  ASSERT_EQ(picture.size(), frame6.size());
  double sum = 0;
  // The first 40 bytes are the DIB header (the fixture's frame size is 40 plus the pixel rows), so
  // only pixel bytes are compared. A mean difference under 6 allows for JPEG loss.
  for (size_t i = 40; i < picture.size(); ++i) sum += std::abs(int(picture[i]) - int(frame6[i]));
  EXPECT_LT(sum / double(picture.size() - 40), 6.0);

  info.selfExtract = true;
  frame->UpdateCommandUI();
  EXPECT_FALSE(Act()->isEnabled());
}

// Rejecting after a folder was typed must neither create that folder nor show a message.
TEST_F(WebPageCommandTest, CancelInTheOptionsLeavesNothing) {
  doc.Fill(info, TiltRuns({25}, 90), 32, 24);
  view->OnInitialUpdate();
  const QString out = dir.filePath(QStringLiteral("never"));
  WhenModal([&](QWidget* modal) {
    auto* dlg = qobject_cast<CWebPageDlg*>(modal);
    if (!dlg) return false;
    dlg->FolderEdit()->setText(out);
    dlg->reject();
    return true;
  });
  frame->RunCommand(ID_EXPORT_WEB_PAGE);
  EXPECT_FALSE(QDir(out).exists());
  EXPECT_TRUE(messages.isEmpty());
}
