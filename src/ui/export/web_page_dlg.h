// The command "Web ページとして出力": collects the output folder, the picture
// size and whether the pictures go inside the page, then writes the web page
// of the open data one picture per timer step (the core WebPageJob does the
// work) from the frames in the store, so the page shows what the view shows.
#pragma once
#include <QString>
#include <string>

#include "core/viewer/shown_pictures.h"
#include "ui/common/step_job_dialog.h"

class CTurnsightView;
class ViewDocument;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class WebPageJob;
struct ViewerInfo;

class CWebPageDlg : public CStepJobDialog {
  Q_OBJECT
 public:
  static constexpr int kFirstDelay = 100;

  CWebPageDlg(WebPageJob& job, QWidget* parent);

  QLineEdit* FolderEdit() const { return m_pFolder; }
  QPushButton* BrowseButton() const { return m_pBrowse; }
  // Item 0 fits the pictures into 1280 x 960; then the fixed sizes; the last
  // keeps the data's own size.
  QComboBox* SizeCombo() const { return m_pSize; }
  QCheckBox* SingleFileCheck() const { return m_pSingle; }
  QProgressBar* ProgressBar() const { return m_pProgress; }
  QLabel* ProgressText() const { return m_pText; }
  QPushButton* OkButton() const { return m_pOk; }

 protected:
  void OnStepDone() override;

 private:
  void OnOk();
  // "failed" and the job's own words.
  std::string FailureText() const;

  WebPageJob& m_web;
  int m_nDataWidth;
  int m_nDataHeight;
  QLineEdit* m_pFolder;
  QPushButton* m_pBrowse;
  QComboBox* m_pSize;
  QCheckBox* m_pSingle;
  QLabel* m_pText;
  QProgressBar* m_pProgress;
  QPushButton* m_pOk;
};

// The command: runs the dialog on the open data. Returns the folder written
// when the page was made, else empty.
QString OnWebPageExport(CTurnsightView* view, const ViewerInfo& info);
// The command's enabling: the view has a document with frames.
bool CanExportWebPage(const CTurnsightView& view);
// The document's frames as they are in the store: upright, with the colour
// tone baked in (for the web page and the video).
UprightFrameSource StoreFrames(ViewDocument& doc);
