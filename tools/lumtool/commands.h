// lumtool's commands: each takes the arguments after its name.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

using Args = std::vector<std::string>;

struct Command {
  const char* name;
  const char* summary;
  const char* usage;  // full help text of the command
  int (*run)(const Args& args);
};

int CmdInfo(const Args& args);
int CmdDemo(const Args& args);
int CmdExpand(const Args& args);
int CmdTone(const Args& args);
int CmdConvert(const Args& args);
int CmdPack(const Args& args);
int CmdBundle(const Args& args);
int CmdExport(const Args& args);
int CmdThumbnail(const Args& args);
int CmdAnimate(const Args& args);
int CmdWeb(const Args& args);
int CmdStack(const Args& args);
int CmdStereo(const Args& args);

// Every command, in the order "lumtool --help" lists them.
const std::vector<Command>& AllCommands();

// Says on stderr how the command is called (the first line of its help text)
// and returns 2, the exit status of a mistake on the command line.
int UsageError(const char* name);

// A byte offset given with --offset: a whole number, 0 or more, in decimal
// digits only. False for anything else.
bool ParseOffset(const std::string& text, int64_t& out);
// Says on stderr that --offset takes such a number, then how the command is
// called; returns 2.
int OffsetError(const char* name);
