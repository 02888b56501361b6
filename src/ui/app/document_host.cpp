/*
 * Wraps the document, runs its expansions in a dialog parented on the window passed to Open, and
 * reports through one listener every change that may touch the modified flag.
 */
#include "ui/app/document_host.h"

#include "core/datafile/viewer_info.h"
#include "ui/app/file_names.h"
#include "ui/datafile/expand_dlg.h"

DocumentHost::DocumentHost(ViewerInfo* info, const std::string& workArea)
    : m_pDoc(std::make_unique<CTurnsightDoc>(*info, workArea)) {
  // m_pParent is set only for the length of Open, so an expansion started at any other time gets
  // nullptr as its parent.
  m_pDoc->SetExpansionRunner([this](ExpandJob& job) { RunExpandDialog(job, m_pParent); });
}

DocumentHost::~DocumentHost() = default;

bool DocumentHost::Open(const QString& path, QWidget* parent) {
  m_pParent = parent;
  const bool ok = m_pDoc->OnOpenDocument(NameBytes(path));
  m_pParent = nullptr;
  if (ok) m_strDataPath = path;
  // The listener is told on failure too, so the title follows whatever state the document is left
  // in.
  TellModified();
  return ok;
}

void DocumentHost::New() {
  m_pDoc->OnNewDocument();
  m_strDataPath.clear();
  TellModified();
}

void DocumentHost::NoteFramesChanged() {
  m_pDoc->NoteFramesChanged();
  TellModified();
}

void DocumentHost::NoteSaved() {
  m_pDoc->SetModifiedFlag(false);
  TellModified();
}

void DocumentHost::TellModified() {
  if (m_onModified) m_onModified();
}
