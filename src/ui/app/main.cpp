// The viewer's entry point.
#include <QApplication>

#include "app/turnsight_app.h"

int main(int argc, char** argv) {
  QApplication qtApp(argc, argv);
  CTurnsightApp app;
  return app.Run(argc, argv);
}
