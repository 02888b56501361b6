#include "ui/export/save_image.h"

#include <QCoreApplication>
#include <algorithm>

#include "core/datafile/viewer_info.h"
#include "core/imaging/frame_surface.h"
#include "core/imaging/image_writer.h"
#include "core/imaging/scale_bar.h"
#include "core/platform/message_hook.h"
#include "ui/app/file_names.h"
#include "ui/common/last_folder.h"
#include "ui/export/save_as_dlg.h"
#include "ui/viewer/turnsight_view.h"

bool CanSaveImage(const CTurnsightView& view) {
  return view.HasFrame() && view.Surface() != nullptr;
}

QString OnSaveImageAs(const CTurnsightView& view, const ViewerInfo& info) {
  CSaveAsDlg dlg(nullptr, QString(),
                 QStringLiteral("BMP File (*.bmp)|*.bmp|JPEG File (*.jpg)|*.jpg|PNG File "
                                "(*.png)|*.png||"),
                 QStringLiteral("bmp"), false);
  // The filters stand in the order of the format codes: BMP, JPEG, PNG.
  auto filterFormat = [&dlg] {
    return std::max(0, int(dlg.nameFilters().indexOf(dlg.selectedNameFilter())));
  };
  // A name whose extension says another format is refused; the dialog stays.
  dlg.SetNameCheck([&](const QString& path) {
    const std::string name = NameBytes(path);
    if (ImageFormatForSave(name, filterFormat()) >= 0) return QString();
    return QCoreApplication::translate(
               "SaveImage",
               "%1 はここでは書き出せません。.bmp、.jpg または .png を使ってください。")
        .arg(QString::fromStdString(UnwrittenFormatName(name)));
  });
  UseLastFolder(dlg, FolderKind::SavePicture);
  if (dlg.exec() != QDialog::Accepted) return {};
  const CFrameSurface* surface = view.Surface();
  if (!surface) return {};
  int width = info.width, height = info.height;
  // A stereo picture shown is saved as it is composed: the anaglyph at the
  // frames' size, a side-by-side pair twice as wide.
  if (const CFrameSurface* stereo = view.StereoPicture()) {
    surface = stereo;
    width = stereo->Width();
    height = stereo->Height();
  }
  const std::string path = NameBytes(dlg.PathName());
  const int format = ImageFormatForSave(path, filterFormat());
  if (format < 0) return {};  // refused by the dialog already
  // The scale bar shown over the view goes into the picture, laid out for
  // the picture's own size and pixels.
  const std::optional<double> um = view.UmPerPixel();
  int result = kWriteFailed;
  if (view.IsScaleBar() && um) {
    DibBuffer dib = SurfaceToDib(*surface, width, height);
    if (!dib.empty()) {
      DrawScaleBar(dib, *um, view.ScaleBarChoice());
      result = WriteImageFile(path, dib.data(), format);
    }
  } else {
    result = WriteSurfaceImage(*surface, width, height, path, format);
  }
  if (result != kWriteOk) {
    ShowMessage(QCoreApplication::translate("SaveImage", "画像ファイルを保存出来ませんでした.")
                    .toStdString());
    return {};
  }
  return dlg.PathName();
}
