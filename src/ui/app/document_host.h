// The document as the viewer's windows see it: the frame store with the size
// and number of its frames, opening a data file and starting empty.
#pragma once
#include <QString>
#include <cstdint>

#include "imaging/frame_store.h"
#include "viewer/turnsight_view.h"

struct ViewerInfo;
class QWidget;

class DocumentHost : public ViewDocument {
 public:
  explicit DocumentHost(ViewerInfo* info);
  ~DocumentHost() override;

  FrameStore* Store() override { return &m_store; }
  uint32_t FrameSize() const override { return m_nFrameSize; }
  uint32_t FrameCount() const override { return m_nFrameCount; }

  // Reads the data file into the frame store (the expansion runs modally
  // over parent); false when the file is refused.
  bool Open(const QString& path, QWidget* parent);
  // Empties the document as a new document does.
  void New();
  const QString& DataPath() const { return m_strDataPath; }

 private:
  ViewerInfo* m_pInfo;
  FrameStore m_store;
  uint32_t m_nFrameSize = 0;
  uint32_t m_nFrameCount = 0;
  QString m_strDataPath;
};
