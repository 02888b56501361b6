/*
 * Remembers, for each FolderKind, the folder of what a file dialog last accepted, in QSettings
 * under "Folders/<kind>", and starts the next dialog of that kind there.
 */
#include "ui/common/last_folder.h"

#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QSettings>

namespace {

QString KeyOf(FolderKind kind) {
  // Indexed by the enum's value, so the names must stay in FolderKind's order; Bundle, for
  // example, gives "Folders/Bundle".
  static const char* const names[] = {"Open",    "SavePicture", "SaveData", "Export",
                                      "WebPage", "Video",       "Bundle"};
  return QStringLiteral("Folders/") + QLatin1String(names[static_cast<int>(kind)]);
}

}  // namespace

QString LastFolder(FolderKind kind) {
  return QSettings().value(KeyOf(kind)).toString();
}

void UseLastFolder(QFileDialog& dialog, FolderKind kind) {
  const QString folder = LastFolder(kind);
  if (!folder.isEmpty() && QDir(folder).exists()) dialog.setDirectory(folder);
  QObject::connect(&dialog, &QDialog::accepted, &dialog, [&dialog, kind] {
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return;
    const QFileInfo info(chosen.first());
    const bool isFolder = dialog.fileMode() == QFileDialog::Directory;
    // A chosen file keeps only its folder: accepting /data/a.lum stores /data.
    QSettings().setValue(KeyOf(kind), isFolder ? info.absoluteFilePath() : info.absolutePath());
  });
}
