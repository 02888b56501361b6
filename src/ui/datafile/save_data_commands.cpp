/*
 * Runs the save-data and convert commands. Each asks for the destination and options in CSaveAsDlg
 * seeded with presets, builds a SaveDataJob, checks the destination before any progress dialog,
 * and then runs the job modally. Each returns the destination's name on success, and an empty
 * string on cancel, refusal or failure.
 */
#include "ui/datafile/save_data_commands.h"

#include <QCoreApplication>
#include <QFileDialog>

#include "core/datafile/save_data_job.h"
#include "core/datafile/viewer_info.h"
#include "core/platform/message_hook.h"
#include "ui/app/document_host.h"
#include "ui/app/file_names.h"
#include "ui/common/last_folder.h"
#include "ui/datafile/save_data_dlg.h"
#include "ui/export/save_as_dlg.h"
#include "ui/viewer/turnsight_view.h"

namespace {
// Description and pattern joined by bars, in the pair form that both CSaveAsDlg and
// NameFiltersFromPairs are given.
const char* const kLumFilter = "LUM Files (*.lum)|*.lum||";

std::string LocalPath(const QString& path) {
  return NameBytes(path);
}

// The save dialog with the options panel; false on Cancel.
bool AskDestination(CTurnsightView* view, const QString& title, const SaveDataOptions& presets,
                    std::string& dest, SaveDataOptions& options) {
  CSaveAsDlg dlg(view, title, QString::fromUtf8(kLumFilter), QStringLiteral("lum"));
  dlg.m_nFormat = presets.format;
  dlg.m_nResizeX = presets.resizeX;
  dlg.m_nResizeY = presets.resizeY;
  UseLastFolder(dlg, FolderKind::SaveData);
  if (dlg.exec() != QDialog::Accepted) return false;
  dest = LocalPath(dlg.PathName());
  options.format = dlg.m_nFormat;
  options.sizeChoice = dlg.m_nSizeChoice;
  // Only the typed size (choice 1) carries X and Y; other choices leave the options' own resize
  // values.
  if (dlg.m_nSizeChoice == 1) {
    options.resizeX = dlg.m_nResizeX;
    options.resizeY = dlg.m_nResizeY;
  }
  return true;
}

// A destination whose creation would destroy data in use is refused before
// the progress dialog; otherwise the job runs in it. True when the job ran
// to its end without a failure.
bool RunUnlessRefused(SaveDataJob& job, CTurnsightView* view) {
  if (job.CheckDestination() != SaveDataJob::StartFailure::None) {
    job.Start();  // refuses again without touching anything, and names the reason
    ShowMessage(SaveDataFailureMessage(job), "Turnsight", MessageIcon::Warning);
    return false;
  }
  RunSaveDataDialog(job, view);
  // A cancelled run, or one with failures, counts as not done.
  return job.IsFinished() && !job.IsCancelled() && !job.HasFailures();
}

DocumentHost* HostOf(CTurnsightView* view) {
  // Null for a missing view, or for a document that is not a DocumentHost.
  return view ? dynamic_cast<DocumentHost*>(view->Document()) : nullptr;
}
}  // namespace

bool CanSaveData(const CTurnsightView& view) {
  return view.HasFrame();
}

QString OnSaveDataAs(CTurnsightView* view, const ViewerInfo& info) {
  DocumentHost* host = HostOf(view);
  if (!host) return {};
  // The viewer's current format and size seed the dialog.
  const SaveDataOptions presets{int(info.format), 0, int(info.width), int(info.height)};
  std::string dest;
  SaveDataOptions options;
  if (!AskDestination(view, QCoreApplication::translate("SaveDataCommands", "ＬＵＭデータの保存"),
                      presets, dest, options))
    return {};
  SaveDataJob job(host->Doc(), dest, options);
  if (!RunUnlessRefused(job, view)) return {};
  // Reached only when the job ran to its end without a failure.
  host->NoteSaved();
  return NameFromBytes(dest);
}

QString OnDataConvert(CTurnsightView* view, const ViewerInfo& info) {
  QFileDialog open(view, QCoreApplication::translate("SaveDataCommands", "変化元ＬＵＭデータ"));
  open.setOption(QFileDialog::DontUseNativeDialog, true);
  open.setAcceptMode(QFileDialog::AcceptOpen);
  open.setFileMode(QFileDialog::ExistingFile);
  open.setNameFilters(NameFiltersFromPairs(QString::fromUtf8(kLumFilter)));
  UseLastFolder(open, FolderKind::Open);
  // Cancel or an empty selection ends the command before any destination is asked for.
  if (open.exec() != QDialog::Accepted || open.selectedFiles().isEmpty()) return {};
  const std::string source = LocalPath(open.selectedFiles().constFirst());

  std::string dest;
  SaveDataOptions options;
  // The presets come from the source file rather than from the viewer.
  if (!AskDestination(view, QCoreApplication::translate("SaveDataCommands", "変化先ＬＵＭデータ"),
                      ConversionPresets(source), dest, options))
    return {};
  // A conversion reads from the source path and uses the viewer's work folder.
  SaveDataJob job(source, dest, info.workDir, options);
  // The open document's data and work-file paths are given to the job; without a host, none are
  // given.
  if (DocumentHost* host = HostOf(view)) {
    job.SetOpenDataPath(host->Doc().DataPath());
    job.SetWorkFilePath(host->Doc().WorkFilePath());
  }
  // A conversion leaves the open data as it was.
  return RunUnlessRefused(job, view) ? NameFromBytes(dest) : QString();
}
