// The notice that the view and the control panel send each other through the
// main frame's hub. The hub is a synchronous, re-entrant call in place of a
// window message: notices nest, and the record lives on the sender's stack.
#pragma once
#include <cstdint>

constexpr unsigned WM_VIEWER_NOTIFY = 0x8000 + 1;  // the application message + 1

struct ViewerNotice {
  int32_t type = 0;
  int32_t angle = 0;
  int32_t tilt = 0;
  int32_t frame = 0;
};
static_assert(sizeof(ViewerNotice) == 16);

// wParam: who receives the notice.
enum : int {
  VN_VIEW = 0,
  VN_PANEL_ANGLE = 1,
  VN_PANEL_ENABLE_TILT = 2,
  VN_PANEL_DATA_READY = 3,
  VN_PANEL_FRAME = 4,
  VN_PANEL_CHECK_TILT = 5,
};

// type of a VN_VIEW notice.
enum : int {
  VT_STEP_BACK = 0,
  VT_STEP_FORWARD = 1,
  VT_SELECT_TILT = 2,
  VT_GO_TO = 4,
};

// The receiver of notices (the main frame). Always returns 0.
class ViewerHub {
 public:
  virtual ~ViewerHub() = default;
  virtual int OnViewerNotify(int wParam, const ViewerNotice& notice) = 0;
};
