// Small helpers shared by the core tests.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/platform/message_hook.h"

// A fresh directory under the system temp folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& Path() const { return m_path; }
  std::string File(const std::string& name) const { return (m_path / name).string(); }

 private:
  std::filesystem::path m_path;
};

std::vector<uint8_t> ReadAll(const std::string& path);
void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes);

// Runs a shell command line and returns its exit status; stdout and stderr
// are captured into out when given.
int RunCommand(const std::string& commandLine, std::string* out = nullptr);
// The names in a folder (none when it cannot be read).
std::set<std::string> Names(const std::string& dir);
// Everything below a folder, hidden names and subfolders included: each path
// relative to it with its bytes, or for anything but a regular file its kind.
std::map<std::string, std::vector<uint8_t>> FolderSnapshot(const std::string& dir);
// Walks a data file chunk by chunk: true when it ends exactly after a whole
// chunk (also when it is empty or missing); the image chunks are counted
// into images when given.
bool HoldsWholeChunks(const std::string& path, uint32_t* images = nullptr);

// Path of the built lumtool.
std::string LumtoolPath();

// A PNG demo set "demo.lum" in dir made by `lumtool demo` with the given
// options (such as "--size 160x120 --step 30 --tilts 0,25"); its path.
std::string MakeLumtoolDemo(const TempDir& dir, const std::string& options);

// Becomes user uid in a child process just forked: its group too, and no
// supplementary group of the parent's. False when that was refused.
bool BecomeUser(unsigned uid);
// Whether user uid may enter the folder path: every folder on the way must
// let it pass (a clone in a private home folder does not). Only root can
// tell; false for anyone else.
bool UserCanEnter(unsigned uid, const std::string& path);

// Collects the text of every message raised while it lives, then puts the
// hook it replaced back.
class MessageLog {
 public:
  MessageLog();
  ~MessageLog();
  MessageLog(const MessageLog&) = delete;
  MessageLog& operator=(const MessageLog&) = delete;
  std::vector<std::string> texts;

 private:
  MessageHook m_previous;
};
