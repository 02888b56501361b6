// lumtool: the viewer's data jobs without a window.
#include <CLI/CLI.hpp>
#include <clocale>
#include <cstdio>

#include "commands.h"
#include "core/platform/messages.h"
#include "core/platform/text_encoding.h"
#include "core/platform/version.h"
#include "progress_bar.h"

// The list is built once, on the first call. Its order is the order both PrintHelp and the
// completion script list the commands in.
const std::vector<Command>& AllCommands() {
  static const std::vector<Command> commands = {
      {"info", "print a data file's header and image summary", CmdInfo},
      {"demo", "write a synthetic demo data set", CmdDemo},
      {"expand", "expand a data file's images into frames and write them as BMP", CmdExpand},
      {"convert", "convert a data file into a new one with another image format or size",
       CmdConvert},
      {"pack", "build a data file from image files named NNNN_TT_AAA.ext", CmdPack},
      {"tone", "bake a colour tone into every image and write a new data file", CmdTone},
      {"bundle", "build a self-extracting bundle: the viewer stub, the marker and a data file",
       CmdBundle},
      {"export", "write every image of a data file into a folder as image files", CmdExport},
      {"thumbnail", "write a small PNG picture of a data file, for file managers", CmdThumbnail},
      {"animate", "write turns as an animated GIF, a WebM or an MP4 video", CmdAnimate},
      {"web", "write a web page that turns the data set in any browser", CmdWeb},
      {"stack", "write one turn as a multi-page TIFF that stack viewers open", CmdStack},
      {"stereo", "write a stereo picture of one view: an anaglyph or a side-by-side pair",
       CmdStereo},
  };
  return commands;
}

static void PrintHelp() {
  std::printf(
      "usage: lumtool COMMAND [ARGS...]\n"
      "       lumtool --version\n"
      "       lumtool --completion bash\n"
      "The viewer's data jobs without a window: reading, writing and converting LUM\n"
      "rotation data files.\n\nCommands:\n");
  // %-10s pads each name to ten columns, so the summaries line up.
  for (const auto& c : AllCommands()) std::printf("  %-10s %s\n", c.name, c.summary);
  std::printf(
      "\n'lumtool COMMAND --help' describes a command; '--' ends a command's options.\n"
      "'lumtool --completion bash' prints the bash completion of every command\n"
      "(installed as share/bash-completion/completions/lumtool). Exit status: 0 on\n"
      "success, 1 when the job failed, 2 for a mistake on the command line, 128 +\n"
      "the signal's number after SIGINT, SIGTERM or SIGHUP (130, 143, 129): the job\n"
      "stops between two steps and removes its unfinished outputs and work folders.\n"
      "Every output is written under a private name beside it and put in place\n"
      "whole; only a missing name or a regular file is ever replaced.\n"
      "For tests: TURNSIGHT_TEST_PAUSE_AFTER_STEP=N holds each job after its step\n"
      "N until a signal arrives (SIGUSR1 lets it go on).\n");
}

int main(int argc, char** argv) {
  // Everything but numbers follows the user's locale.
  std::setlocale(LC_ALL, "");
  // Numbers are read and written with a point whatever the locale says.
  std::setlocale(LC_NUMERIC, "C");
  // Job messages in the language the viewer would use.
  SetLanguage(LanguageFromEnvironment());
  // A bare "lumtool" gets the help, but exit status 2, because no command was given.
  if (argc < 2) {
    PrintHelp();
    return 2;
  }
  // Before the command: --help, --version or --completion; the command's
  // name and everything after it are left for the command.
  CLI::App top("", "lumtool");
  bool version = false;
  std::string shell;
  top.set_help_flag("-h,--help");
  top.add_flag("--version", version);
  top.add_option("--completion", shell)->check(CLI::IsMember({"bash"}));
  // Parsing stops at the first word that is not one of these options. That word and all after it
  // go to remaining() untouched, so "lumtool info --help" reaches the info command rather than
  // this parser.
  top.prefix_command();
  try {
    top.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    PrintHelp();
    return 0;
  } catch (const CLI::ParseError& e) {
    const std::string what = e.what();
    // Any parse error that names --completion, whether its value is missing or not "bash", is
    // reworded to the one accepted value. Other errors are printed with control characters
    // escaped.
    std::fprintf(stderr, "lumtool: %s (see 'lumtool --help')\n",
                 what.find("--completion") != std::string::npos ? "--completion takes bash"
                                                                : EscapeControls(what).c_str());
    return 2;
  }
  std::vector<std::string> rest = top.remaining();
  // --version and --completion stand alone: "lumtool --version info" is refused with 2.
  if ((version || !shell.empty()) && !rest.empty()) {
    std::fprintf(stderr, "lumtool: unexpected argument '%s' (see 'lumtool --help')\n",
                 EscapeControls(rest.front()).c_str());
    return 2;
  }
  if (version) {
    std::printf("%s\n", VersionLine().c_str());
    return 0;
  }
  if (!shell.empty()) {
    std::fputs(BashCompletion().c_str(), stdout);
    return 0;
  }
  // An empty name matches no command and ends in the unknown-command message.
  const std::string name = rest.empty() ? std::string() : rest.front();
  for (const auto& c : AllCommands()) {
    if (c.name != name) continue;
    // The command gets only the words after its own name.
    CommandLine line(c.name, Args(rest.begin() + 1, rest.end()));
    // Stop signals are caught only around the job. Once the job returns after a stop, 128 plus the
    // signal number replaces its own status, so SIGTERM (15) gives 143.
    CatchStopSignals();
    const int status = c.run(line);
    if (const int sig = StopSignal()) {
      std::fprintf(stderr, "lumtool %s: stopped by signal %d; nothing unfinished is left\n", c.name,
                   sig);
      return 128 + sig;
    }
    return status;
  }
  std::fprintf(stderr, "lumtool: unknown command '%s' (see 'lumtool --help')\n",
               EscapeControls(name).c_str());
  return 2;
}
