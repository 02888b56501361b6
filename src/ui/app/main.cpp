// The viewer's entry point.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QMainWindow window;
  window.setWindowTitle(QStringLiteral("Turnsight"));
  window.setCentralWidget(new QLabel(QStringLiteral("Turnsight")));
  window.resize(1280, 1024);
  window.show();
  return app.exec();
}
