// Dialog 140, "色調設定": four sliders (hue, saturation, brightness,
// contrast) and a 320 x 240 preview of the tone on a thumbnail of the current
// picture; beside each slider's name stands the value it sets. "All update"
// ends it with ID_ALL_UPDATE_RESULT, after which the
// caller bakes the tone into every frame.
#pragma once
#include <QDialog>
#include <memory>

#include "core/imaging/color_tone.h"

class CFrameSurface;
class QLabel;
class QPushButton;
class QSlider;
class QWidget;

class CColorToneDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CColorToneDlg(QWidget* parent = nullptr);
  ~CColorToneDlg() override;

  // The unadjusted thumbnail; the caller fills it before the dialog opens.
  CFrameSurface* Thumbnail() { return m_thumbnail.get(); }
  // The adjusted thumbnail that is painted.
  const CFrameSurface* Preview() const { return m_preview.get(); }
  const ColorTone& Tone() const { return m_tone; }
  // Where the preview is painted (control 1018's rectangle).
  QRect PreviewRect() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void OnSliderChanged();
  void OnReset();
  // Preview = thumbnail with the current tone applied.
  void RecomputePreview();
  void InvalidatePreview();
  // The four texts beside the slider names show the tone's values.
  void ShowToneValues();

  std::unique_ptr<CFrameSurface> m_thumbnail;
  std::unique_ptr<CFrameSurface> m_preview;
  ColorTone m_tone;
  QSlider* m_pContrast;
  QSlider* m_pBrightness;
  QSlider* m_pSaturation;
  QSlider* m_pHue;
  QWidget* m_pPreviewFrame;
  QLabel* m_pValueTexts[4] = {};  // hue, saturation, brightness, contrast
  bool m_bOpened = false;
};
