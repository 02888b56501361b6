// One output file put in place whole: what is found at the destination when
// the file is committed decides, not what was there when it was opened.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/platform/atomic_output.h"
#include "test_util.h"

namespace fs = std::filesystem;

// A link or a fifo put at the name between Open and Commit is never replaced
// or written through: the commit is refused, the planted name stays as it
// is, and the private file goes. Whether or not a file was there at Open.
TEST(AtomicOutput, ANameTakenBetweenOpenAndCommitIsLeftAlone) {
  TempDir dir;
  const std::string victim = dir.File("victim");
  WriteAll(victim, {'v'});
  const std::string dest = dir.File("out.dat");
  struct Kind {
    const char* name;
    std::function<void()> plant;
    fs::file_type type;
  };
  const Kind kinds[] = {
      {"link", [&] { fs::create_symlink(victim, dest); }, fs::file_type::symlink},
      {"fifo", [&] { ASSERT_EQ(::mkfifo(dest.c_str(), 0666), 0); }, fs::file_type::fifo},
  };
  for (const Kind& kind : kinds) {
    for (const bool fileAtOpen : {false, true}) {
      SCOPED_TRACE(std::string(kind.name) + (fileAtOpen ? " over a file" : " at an absent name"));
      if (fileAtOpen) WriteAll(dest, {'o', 'l', 'd'});
      AtomicOutput out;
      ASSERT_TRUE(out.Open(dest));
      ASSERT_EQ(::write(out.Fd(), "new", 3), 3);
      fs::remove(dest);
      kind.plant();
      EXPECT_FALSE(out.Commit());
      EXPECT_EQ(out.GetProblem(), AtomicOutput::Problem::NotAFile);
      EXPECT_EQ(fs::symlink_status(dest).type(), kind.type);
      EXPECT_EQ(ReadAll(victim), std::vector<uint8_t>{'v'});
      EXPECT_EQ(Names(dir.Path()), (std::set<std::string>{"out.dat", "victim"}));
      fs::remove(dest);
    }
  }
}
