// For tests of the main frame's commands that open modal dialogs: a frame
// with a view over generated frames in a real store, the messages shown, and
// a way to answer the modal windows that come up.
#pragma once
#include <QAction>
#include <QApplication>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

#include "core/platform/message_hook.h"
#include "ui/app/main_frame.h"
#include "ui/common/control_id.h"
#include "ui/common/step_job_dialog.h"
#include "view_fixture.h"

// Runs act on each modal window that comes up until it returns true.
inline void WhenModal(const std::function<bool(QWidget*)>& act) {
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && act(modal)) timer->deleteLater();
  });
  timer->start(0);
}

// Progress dialogs step at once; the messages shown are collected.
class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CStepJobDialog::SetFirstDelayOverride(0);
    frame = std::make_unique<CMainFrame>(&info);
    hub.forward = frame.get();
    view = new CTurnsightView(&info, &hub);
    view->SetDocument(&doc);
    frame->SetView(view);
    previous = SetMessageHook([this](const std::string& text, const std::string&, MessageIcon) {
      messages << QString::fromStdString(text);
    });
  }
  void TearDown() override {
    SetMessageHook(previous);
    CStepJobDialog::SetFirstDelayOverride(-1);
  }
  // The frame's action of a command.
  QAction* Command(int id) { return frame->findChild<QAction*>(ControlName(id)); }

  ViewerInfo info;
  TestDocument doc;
  RecordingHub hub;
  std::unique_ptr<CMainFrame> frame;
  CTurnsightView* view = nullptr;
  MessageHook previous;
  QStringList messages;
  QTemporaryDir dir;
};
