#include "app/document_host.h"

#include "datafile/viewer_info.h"

DocumentHost::DocumentHost(ViewerInfo* info) : m_pInfo(info) {}
DocumentHost::~DocumentHost() = default;

bool DocumentHost::Open(const QString&, QWidget*) {
  return false;
}

void DocumentHost::New() {
  m_store.Reset();
  m_nFrameSize = 0;
  m_nFrameCount = 0;
  m_strDataPath.clear();
}
