#include "ui/export/save_image.h"

#include <QCoreApplication>
#include <algorithm>

#include "core/datafile/viewer_info.h"
#include "core/imaging/frame_surface.h"
#include "core/imaging/image_writer.h"
#include "core/platform/message_hook.h"
#include "ui/export/save_as_dlg.h"
#include "ui/viewer/turnsight_view.h"

bool CanSaveImage(const CTurnsightView& view) {
  return view.HasFrame() && view.Surface() != nullptr;
}

void OnSaveImageAs(const CTurnsightView& view, const ViewerInfo& info) {
  CSaveAsDlg dlg(nullptr, QString(),
                 QStringLiteral("BMP File (*.bmp)|*.bmp|JPEG File (*.jpg)|*.jpg|PNG File "
                                "(*.png)|*.png||"),
                 QStringLiteral("bmp"), false);
  if (dlg.exec() != QDialog::Accepted) return;
  const CFrameSurface* surface = view.Surface();
  if (!surface) return;
  const std::string path = dlg.PathName().toStdString();
  // The filters stand in the order of the format codes: BMP, JPEG, PNG.
  const int filterFormat = std::max(0, int(dlg.nameFilters().indexOf(dlg.selectedNameFilter())));
  const int format = ImageFormatForSave(path, filterFormat);
  if (WriteSurfaceImage(*surface, info.width, info.height, path, format) != kWriteOk)
    ShowMessage(QCoreApplication::translate("SaveImage", "画像ファイルを保存出来ませんでした.")
                    .toStdString());
}
