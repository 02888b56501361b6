// Widget tests: GoogleTest cases driving real widgets with Qt Test events
// under the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The tests check the Japanese texts, whatever the user's locale; those
  // that need English say so. Viewers they start inherit the choice.
  if (qEnvironmentVariableIsEmpty("TURNSIGHT_LANG")) qputenv("TURNSIGHT_LANG", "ja");
  // Each run keeps its settings to itself: runs side by side never meet in
  // one settings file, and the user's own is left alone.
  const QTemporaryDir config;
  qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
