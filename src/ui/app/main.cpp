// The viewer's entry point.
#include <QApplication>
#include <cstdio>
#include <cstring>

#include "core/platform/version.h"
#include "ui/app/turnsight_app.h"

namespace {
// Printed as it stands by --help; the keys, options and environment variables it lists are not
// read from this text, so it has to be kept in step with the code that handles them.
const char kUsage[] =
    "usage: turnsight [FILE.lum]\n"
    "       turnsight --version | --help\n"
    "Opens a LUM rotation data file in the viewer: drag around the picture to turn\n"
    "the object, drag through its centre to change the tilt, or use the floating\n"
    "control panel. Without FILE the viewer starts empty; when FILE cannot be\n"
    "opened, the viewer says why (also on stderr) and ends with status 1. One\n"
    "viewer runs at a time: a second start hands its FILE to the viewer that runs\n"
    "and ends.\n"
    "Keys: Left/Right step, Up/Down change the tilt, Ctrl+wheel or Ctrl +/-/0\n"
    "zoom (middle button pans), F11 full screen.\n"
    "\n"
    "Options:\n"
    "  --version   print the version and exit\n"
    "  -h, --help  print this help and exit\n"
    "\n"
    "Environment: TURNSIGHT_MEMORY_BUDGET (bytes) lowers the memory the frames may\n"
    "take before they go to a work file on disk; TURNSIGHT_SCREENSHOT (path) saves\n"
    "the window as a PNG once the file is loaded and quits; TURNSIGHT_LANG=ja|en\n"
    "chooses the language (otherwise Japanese under a Japanese locale - LANGUAGE,\n"
    "LC_ALL, LC_MESSAGES, LANG - and English under any other).\n"
    "\n"
    "Turnsee.exe, installed beside turnsight, is a stripped copy of the viewer that\n"
    "self-extracting bundles start with: a bundle started runs it on its own data.\n"
    "lumtool runs the viewer's data jobs without a window ('lumtool --help').\n";
}  // namespace

// Only a single argument of exactly --version, --help or -h is answered here, before QApplication
// exists, so those answers need no display; any other argument list, including these words beside
// a file name, goes to the viewer unchanged.
int main(int argc, char** argv) {
  // Answered before any window system is needed.
  if (argc == 2 && !std::strcmp(argv[1], "--version")) {
    std::printf("%s\n", VersionLine().c_str());
    return 0;
  }
  if (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // qtApp stays alive on the stack until Run returns, and Run's result becomes the process's exit
  // status.
  QApplication qtApp(argc, argv);
  CTurnsightApp app;
  return app.Run(argc, argv);
}
