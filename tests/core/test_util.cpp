/*
 * Helpers shared by the core tests: temporary folders, whole-file reads and writes, shell runs of
 * lumtool with their output captured, folder listings and snapshots, a chunk walk over data files,
 * and user switching for permission checks. Loading this file sets TURNSIGHT_LANG to ja unless it
 * is already set, and every lumtool started through RunCommand inherits it. MessageLog swaps in a
 * hook that collects texts and puts the previous hook back when destroyed, so logs nest in stack
 * order.
 */
#include "test_util.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "core/datafile/lum_format.h"

namespace {
// The tests check the Japanese texts, whatever the user's locale; those that
// need English say so. The lumtool runs they start inherit the choice.
const bool g_japaneseTexts = [] { return ::setenv("TURNSIGHT_LANG", "ja", 0) == 0; }();
}  // namespace

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "ts_test_XXXXXX").string();
  // mkdtemp fills the XXXXXX of tmpl in place; when it fails, the unmade template name is kept.
  char* made = ::mkdtemp(tmpl.data());
  m_path = made ? made : tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(m_path, ec);
}

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // istreambuf_iterator copies every byte, whitespace included; a missing file gives an empty
  // vector.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

int RunCommand(const std::string& commandLine, std::string* out) {
  // Merging stderr into stdout puts error messages into out as well.
  std::string full = commandLine + " 2>&1";
  FILE* p = ::popen(full.c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
    if (out) out->append(buf, n);
  int status = ::pclose(p);
  // A child ended by a signal gives -1, the same as a popen failure.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string MakeLumtoolDemo(const TempDir& dir, const std::string& options) {
  const std::string path = dir.File("demo.lum");
  std::string out;
  EXPECT_EQ(RunCommand(LumtoolPath() + " demo '" + path + "' --format png " + options, &out), 0)
      << out;
  return path;
}

bool BecomeUser(unsigned uid) {
  return ::setgroups(0, nullptr) == 0 && ::setgid(gid_t(uid)) == 0 && ::setuid(uid_t(uid)) == 0;
}

bool UserCanEnter(unsigned uid, const std::string& path) {
  // Switching to another user needs root, so for anyone else the answer is false without a check.
  if (::geteuid() != 0) return false;
  const pid_t pid = ::fork();
  // The check runs in a forked child so the test process keeps its own user; _exit leaves the
  // parent's exit handlers unrun.
  if (pid == 0) ::_exit(BecomeUser(uid) && ::access(path.c_str(), X_OK) == 0 ? 0 : 1);
  int status = 0;
  return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

std::string LumtoolPath() {
  const char* env = std::getenv("TS_LUMTOOL");
  return env ? env : std::string(TS_BIN_DIR) + "/lumtool";
}

MessageLog::MessageLog()
    : m_previous(SetMessageHook([this](const std::string& text, const std::string&, MessageIcon) {
        texts.push_back(text);
      })) {}

MessageLog::~MessageLog() {
  SetMessageHook(m_previous);
}

std::set<std::string> Names(const std::string& dir) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    names.insert(e.path().filename().string());
  return names;
}

std::map<std::string, std::vector<uint8_t>> FolderSnapshot(const std::string& dir) {
  namespace fs = std::filesystem;
  std::map<std::string, std::vector<uint8_t>> all;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(dir, ec)) {
    const std::string name = fs::relative(e.path(), dir).string();
    // Links are tested first because is_regular_file follows them; a non-file is stored as its
    // type in one byte, so a change of kind still shows.
    if (e.is_symlink() || !e.is_regular_file())
      all[name] = {uint8_t(e.symlink_status().type())};
    else
      all[name] = ReadAll(e.path());
  }
  return all;
}

bool HoldsWholeChunks(const std::string& path, uint32_t* images) {
  const std::vector<uint8_t> bytes = ReadAll(path);
  uint64_t pos = 0;
  uint32_t count = 0;
  while (pos + sizeof(ChunkHeader) <= bytes.size()) {
    ChunkHeader h;
    std::memcpy(&h, bytes.data() + pos, sizeof h);
    if (h.type == kChunkImage) ++count;
    // pos is 64-bit, so a huge length cannot wrap it. If the last chunk is cut short, or fewer
    // header bytes remain than a ChunkHeader needs, pos ends off the file size and the result is
    // false.
    pos += sizeof h + h.length;
  }
  if (images) *images = count;
  return pos == bytes.size();
}
