// File dialogs start in the folder last used for their kind of file.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QSettings>
#include <QTemporaryDir>

#include "ui/common/last_folder.h"

namespace {

// The remembered folders go with the test.
struct FreshFolders {
  FreshFolders() { QSettings().remove(QStringLiteral("Folders")); }
  ~FreshFolders() { QSettings().remove(QStringLiteral("Folders")); }
};

QString StartFolder(FolderKind kind) {
  QFileDialog dialog;
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  UseLastFolder(dialog, kind);
  return dialog.directory().absolutePath();
}

}  // namespace

TEST(LastFolder, EachKindStartsWhereItsLastChoiceWas) {
  FreshFolders fresh;
  QTemporaryDir dir;
  for (const char* sub : {"a", "b", "c", "c/inner"}) ASSERT_TRUE(QDir(dir.path()).mkpath(sub));
  for (const char* file : {"a/p.png", "b/x.lum"}) {
    QFile f(dir.filePath(QString::fromLatin1(file)));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  const struct {
    FolderKind kind;
    QFileDialog::FileMode mode;
    const char* chosen;
    const char* folder;  // remembered
  } cases[] = {{FolderKind::SavePicture, QFileDialog::ExistingFile, "a/p.png", "a"},
               {FolderKind::SaveData, QFileDialog::ExistingFile, "b/x.lum", "b"},
               {FolderKind::Export, QFileDialog::Directory, "c/inner", "c/inner"}};
  for (const auto& c : cases) {
    EXPECT_TRUE(LastFolder(c.kind).isEmpty());
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setFileMode(c.mode);
    UseLastFolder(dialog, c.kind);
    dialog.selectFile(dir.filePath(QString::fromLatin1(c.chosen)));
    static_cast<QDialog&>(dialog).accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted) << c.chosen;
  }
  // Each kind opens where its own choice was, whatever was chosen after it.
  for (const auto& c : cases)
    EXPECT_EQ(StartFolder(c.kind), dir.filePath(QString::fromLatin1(c.folder))) << c.chosen;

  // A cancelled dialog changes nothing; a folder gone since is not used.
  {
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    UseLastFolder(dialog, FolderKind::SavePicture);
    dialog.selectFile(dir.filePath(QStringLiteral("b/x.lum")));
    dialog.reject();
  }
  EXPECT_EQ(StartFolder(FolderKind::SavePicture), dir.filePath(QStringLiteral("a")));
  ASSERT_TRUE(QDir(dir.filePath(QStringLiteral("c"))).removeRecursively());
  EXPECT_NE(StartFolder(FolderKind::Export), dir.filePath(QStringLiteral("c/inner")));
}
