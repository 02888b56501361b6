/*
 * Creates a control panel with two null arguments, owned by a plain widget, and sets its dial
 * angle.
 */
#include <gtest/gtest.h>

#include "viewer/control_panel.h"

TEST(ControlPanelShell, CanBeCreatedWithoutAHub) {
  QWidget owner;
  auto* panel = new CControlPanel(&owner, nullptr, nullptr);
  panel->SetDialAngle(100);
  SUCCEED();
}
