// The floating control panel. The main frame creates it and the hub calls the
// five operations below; everything the panel wants done goes out as a
// VN_VIEW notice through the hub.
#pragma once
#include <QWidget>

class ViewerHub;
struct ViewerInfo;

class CControlPanel : public QWidget {
  Q_OBJECT
 public:
  // owner: the main frame window; hub: where notices go; info: the shared record.
  CControlPanel(QWidget* owner, ViewerHub* hub, ViewerInfo* info);
  ~CControlPanel() override;

  void SetDialAngle(int value);
  void EnableTiltButton(int slot);
  void OnDataReady();
  void SyncFrameSlider();
  void CheckTiltButton(int slot);

 private:
  ViewerHub* m_pHub;
  ViewerInfo* m_pInfo;
};
