// The document as the viewer's windows see it: CTurnsightDoc (the work area,
// the frame store and opening) with the expansion shown in its dialog.
#pragma once
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/datafile/turnsight_doc.h"
#include "ui/viewer/turnsight_view.h"

struct ViewerInfo;
class QWidget;

class DocumentHost : public ViewDocument {
 public:
  // workArea: the work area in which the document makes (and at the end
  // removes) its own work directory.
  DocumentHost(ViewerInfo* info, const std::string& workArea);
  ~DocumentHost() override;

  FrameStore* Store() override { return &m_pDoc->Store(); }
  uint32_t FrameSize() const override { return m_pDoc->FrameSize(); }
  uint32_t FrameCount() const override { return m_pDoc->FrameCount(); }
  CTurnsightDoc& Doc() { return *m_pDoc; }

  // Reads the data file into the frame store, the expansion dialog running
  // modally over parent; false when the file is refused.
  bool Open(const QString& path, QWidget* parent);
  // Empties the document as a new document does.
  void New();
  const QString& DataPath() const { return m_strDataPath; }

  // The modified flag (CTurnsightDoc's): set when the frames are rewritten,
  // cleared by a save of the whole data and when the data is given up.
  void NoteFramesChanged() override;
  bool IsModified() const override { return m_pDoc->IsModified(); }
  void NoteSaved();
  // Called after anything that may have changed the flag (the title shows it).
  void SetModifiedListener(std::function<void()> listener) { m_onModified = std::move(listener); }

 private:
  void TellModified();

  std::unique_ptr<CTurnsightDoc> m_pDoc;
  QWidget* m_pParent = nullptr;
  QString m_strDataPath;
  std::function<void()> m_onModified;
};
