// lumtool: the viewer's data jobs without a window.
#include <clocale>
#include <cstdio>
#include <cstring>

#include "commands.h"

const std::vector<Command>& AllCommands() {
  static const std::vector<Command> commands = {
      {"info", "print a data file's header and image summary",
       "usage: lumtool info FILE.lum [--offset N]\n"
       "Prints the header fields (comment and magnification converted from CP932,\n"
       "capture time in local time), the image chunks actually present with their\n"
       "tilts and stage angles, and whether the file is readable.\n"
       "  --offset N   read the data starting at byte N (a self-extracting file's\n"
       "               marker offset + 16); without it a bundle is found by its marker\n",
       CmdInfo},
  };
  return commands;
}

bool WantsHelp(const Args& args) {
  for (const auto& a : args)
    if (a == "-h" || a == "--help") return true;
  return false;
}

static void PrintHelp() {
  std::printf("usage: lumtool COMMAND [ARGS...]\n\nCommands:\n");
  for (const auto& c : AllCommands()) std::printf("  %-10s %s\n", c.name, c.summary);
  std::printf("\n'lumtool COMMAND --help' describes a command.\n");
}

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  if (argc < 2 || !std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "--help")) {
    PrintHelp();
    return argc < 2 ? 2 : 0;
  }
  Args args(argv + 2, argv + argc);
  for (const auto& c : AllCommands()) {
    if (c.name == std::string(argv[1])) {
      if (WantsHelp(args)) {
        std::fputs(c.usage, stdout);
        return 0;
      }
      return c.run(args);
    }
  }
  std::fprintf(stderr, "lumtool: unknown command '%s' (see 'lumtool --help')\n", argv[1]);
  return 2;
}
