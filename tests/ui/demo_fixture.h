// Demo data made by lumtool for the tests that open real data files.
#pragma once
#include <gtest/gtest.h>

#include <QProcess>
#include <QString>
#include <QStringList>

// A 160 x 120 PNG demo set (every pixel known): one top-down image and twelve
// stage positions at each of four tilts, 49 images.
inline QString MakeDemo(const QString& dir) {
  const QString path = dir + "/data.lum";
  QProcess lumtool;
  lumtool.start(QStringLiteral(TS_BIN_DIR "/lumtool"),
                {"demo", path, "--size", "160x120", "--step", "30", "--format", "png"});
  EXPECT_TRUE(lumtool.waitForFinished(60000));
  EXPECT_EQ(lumtool.exitCode(), 0) << lumtool.readAllStandardError().toStdString();
  return path;
}
