// CSaveAsDlg: the save-file dialog (Qt's own, non-native, with an overwrite
// prompt) with the image options panel of template 150 below its controls:
// size combo 1020 ("No resize", "Resize ", four fixed sizes), format combo
// 1021 ("BMP", "JPG", "PNG") and the X and Y edits 1024 and 1025, enabled only
// for "Resize ". Without the panel it is the plain save dialog.
//
// Use:
//   CSaveAsDlg dlg(parent, title, "LUM Files (*.lum)|*.lum||", "lum");
//   dlg.m_nFormat = info.format;      // presets
//   dlg.m_nResizeX = info.width;
//   dlg.m_nResizeY = info.height;
//   if (dlg.exec() != QDialog::Accepted) return;
//   dlg.PathName(), dlg.m_nFormat, dlg.m_nSizeChoice (a kOutputSizes row) and,
//   for size choice 1, dlg.m_nResizeX and dlg.m_nResizeY.
// Every run starts at "No resize"; the edits are read back when the dialog
// closes, on OK and on Cancel alike (text that is not a number reads as 0).
#pragma once
#include <QFileDialog>
#include <QStringList>
#include <functional>

class QComboBox;
class QLineEdit;
class QWidget;

// Name filters from a filter in the "Name (*.ext)|*.ext|...||" form.
QStringList NameFiltersFromPairs(const QString& filter);
// The signed decimal number in an edit; 0 for text that is not one.
int EditNumber(const QLineEdit* edit);

class CSaveAsDlg : public QFileDialog {
  Q_OBJECT
 public:
  // title empty: the dialog's default title. defaultExt without the dot; it
  // follows the selected filter's extension when the filter changes.
  CSaveAsDlg(QWidget* parent, const QString& title, const QString& filter,
             const QString& defaultExt, bool withOptions = true);

  // The chosen path (valid after OK).
  QString PathName() const;

  // A name the command cannot take: check returns what to tell the user
  // (empty for a name it takes). A refused name is told and the dialog
  // stays open for another.
  void SetNameCheck(std::function<QString(const QString& path)> check) {
    m_nameCheck = std::move(check);
  }

  int m_nFormat = 0;
  int m_nSizeChoice = 0;
  int m_nResizeX = 0;
  int m_nResizeY = 0;

  // The options panel and its controls (null without the panel).
  QWidget* OptionsPanel() const { return m_pPanel; }
  QComboBox* SizeCombo() const { return m_pSize; }
  QComboBox* FormatCombo() const { return m_pFormat; }
  QLineEdit* ResizeXEdit() const { return m_pResizeX; }
  QLineEdit* ResizeYEdit() const { return m_pResizeY; }

 public slots:
  void done(int result) override;

 protected:
  void accept() override;
  void showEvent(QShowEvent* event) override;

 private:
  void BuildPanel();
  // Fills the panel from the members, as each run begins.
  void InitPanel();

  QWidget* m_pPanel = nullptr;
  QComboBox* m_pSize = nullptr;
  QComboBox* m_pFormat = nullptr;
  QLineEdit* m_pResizeX = nullptr;
  QLineEdit* m_pResizeY = nullptr;
  std::function<QString(const QString&)> m_nameCheck;
};
