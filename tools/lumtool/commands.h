// lumtool's commands: each declares how it is called on the CommandLine it
// is given (command_line.h) and runs its job when the line parses.
#pragma once
#include <string>
#include <vector>

#include "command_line.h"

struct Command {
  const char* name;
  const char* summary;  // the line "lumtool --help" lists
  int (*run)(CommandLine& line);
};

int CmdInfo(CommandLine& line);
int CmdDemo(CommandLine& line);
int CmdExpand(CommandLine& line);
int CmdTone(CommandLine& line);
int CmdConvert(CommandLine& line);
int CmdPack(CommandLine& line);
int CmdBundle(CommandLine& line);
int CmdExport(CommandLine& line);
int CmdThumbnail(CommandLine& line);
int CmdAnimate(CommandLine& line);
int CmdWeb(CommandLine& line);
int CmdStack(CommandLine& line);
int CmdStereo(CommandLine& line);

// Every command, in the order "lumtool --help" lists them.
const std::vector<Command>& AllCommands();

// The bash completion of every command, made from their declarations: the
// script "lumtool --completion bash" prints.
std::string BashCompletion();
