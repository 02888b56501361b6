// The command "動画として保存": collects the file (its extension picks MP4,
// WebM or GIF), the interval and the size, then writes one turn at the view's
// tilt one picture per timer step (the core VideoJob does the work) from the
// frames in the store, so the video shows what the view shows: with the
// view's stereo on, its stereo picture in the view's mode and parallax.
#pragma once
#include <QString>
#include <string>

#include "ui/common/step_job_dialog.h"

class CTurnsightView;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class VideoJob;
struct ViewerInfo;

class CVideoDlg : public CStepJobDialog {
  Q_OBJECT
 public:
  static constexpr int kFirstDelay = 100;
  // The interval's range in milliseconds: at most 100 pictures a second.
  static constexpr int kMinInterval = 10;
  static constexpr int kMaxInterval = 655350;

  // tiltDegrees: the tilt the turn is taken at, shown to the user.
  CVideoDlg(VideoJob& job, int tiltDegrees, QWidget* parent);

  QLineEdit* FileEdit() const { return m_pFile; }
  QPushButton* BrowseButton() const { return m_pBrowse; }
  QLabel* TiltLabel() const { return m_pTilt; }
  QSpinBox* IntervalSpin() const { return m_pInterval; }
  // Says that a GIF's interval is raised to what GIFs are shown at; hidden
  // for other names and intervals.
  QLabel* IntervalNote() const { return m_pIntervalNote; }
  QSpinBox* WidthSpin() const { return m_pWidth; }
  QSpinBox* HeightSpin() const { return m_pHeight; }
  QProgressBar* ProgressBar() const { return m_pProgress; }
  QLabel* ProgressText() const { return m_pText; }
  QPushButton* OkButton() const { return m_pOk; }

 protected:
  void OnStepDone() override;

 private:
  void OnOk();
  void OnBrowse();
  void UpdateIntervalNote();
  // "failed" and the job's own words.
  std::string FailureText() const;

  VideoJob& m_video;
  QLineEdit* m_pFile;
  QPushButton* m_pBrowse;
  QLabel* m_pTilt;
  QSpinBox* m_pInterval;
  QLabel* m_pIntervalNote;
  QSpinBox* m_pWidth;
  QSpinBox* m_pHeight;
  QLabel* m_pText;
  QProgressBar* m_pProgress;
  QPushButton* m_pOk;
};

// The command: runs the dialog on the open data at the view's tilt,
// starting at the interval FirstVideoIntervalMs gives for playbackMs (the
// panel's playback interval). Returns the file written when the video was
// made, else empty.
QString OnVideoExport(CTurnsightView* view, const ViewerInfo& info, int playbackMs);
// The command's enabling: the view has a document with frames.
bool CanExportVideo(const CTurnsightView& view);
