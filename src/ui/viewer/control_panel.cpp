#include "viewer/control_panel.h"

// An empty shell until the panel's controls are built.
CControlPanel::CControlPanel(QWidget* owner, ViewerHub* hub, ViewerInfo* info)
    : QWidget(owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_pHub(hub),
      m_pInfo(info) {
  setAttribute(Qt::WA_DeleteOnClose);
  resize(220, 330);
}

CControlPanel::~CControlPanel() = default;

void CControlPanel::SetDialAngle(int) {}
void CControlPanel::EnableTiltButton(int) {}
void CControlPanel::OnDataReady() {}
void CControlPanel::SyncFrameSlider() {}
void CControlPanel::CheckTiltButton(int) {}
