// The web page job: the pictures it writes are the ones the view shows, the
// page lists them per tilt, and a failed or cancelled job leaves the folder
// as it was. The page's behaviour in a browser is tested by
// tests/web/web_page_test.py.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/export/web_page_job.h"
#include "core/imaging/codecs.h"
#include "core/imaging/stored_image.h"
#include "core/viewer/shown_pictures.h"
#include "core/viewer/view_rules.h"
#include "io_failure.h"
#include "test_util.h"

namespace fs = std::filesystem;

namespace {

// A demo set of 160 x 120 pictures, four stage positions a tilt.
std::string MakeDemo(const TempDir& dir, const std::string& tilts) {
  return MakeLumtoolDemo(dir, "--size 160x120 --step 90 --tilts " + tilts);
}

std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

DibBuffer ReadJpegFile(const std::string& path) {
  DibBuffer dib;
  if (std::FILE* fp = std::fopen(path.c_str(), "rb")) {
    dib = ReadJpeg(fp);
    std::fclose(fp);
  }
  return dib;
}

// Mean absolute difference per byte of two pictures of one size.
double MeanDifference(const DibBuffer& a, const DibBuffer& b) {
  if (a.size() != b.size() || a.size() <= 40) return 1e9;
  double sum = 0;
  for (size_t i = 40; i < a.size(); ++i) sum += std::abs(int(a[i]) - int(b[i]));
  return sum / double(a.size() - 40);
}

struct Fixture {
  TempDir dir;
  std::string data;
  DataOutline outline;
  explicit Fixture(const std::string& tilts) : data(MakeDemo(dir, tilts)) {
    outline = ReadDataOutline(data, 0);
  }
  // Reads upright frames from the data; frame `broken` cannot be read.
  UprightFrameSource Source(int broken = -1) {
    auto reader = std::make_shared<UprightFrameReader>(data, 0);
    return [reader, broken](int frame, DibBuffer& out) {
      return frame == broken ? FrameRead::Unreadable : reader->Read(frame, out);
    };
  }
};

}  // namespace

TEST(WebPageJob, WritesTheShownPicturesOfEveryTiltAndThePage) {
  Fixture f("0,25,45");
  const std::string folder = f.dir.File("page");  // made by the job
  WebPageJob job(f.outline.view, f.Source(), {folder, 0, 0, 95, false});
  ASSERT_EQ(RunStepJob(job), StepRunResult::Finished);
  ASSERT_FALSE(job.Failed()) << job.Error();
  EXPECT_EQ(job.Tilts(), (std::vector<int>{0, 25, 45}));
  EXPECT_EQ(job.Width(), 160);
  const std::vector<std::string> names = Listing(folder);
  ASSERT_EQ(names.size(), 13u);  // the page and 3 turns of 4, nothing hidden left over
  EXPECT_EQ(names.front(), "index.html");

  UprightFrameReader reader(f.data, 0);
  const int slots[] = {0, 1, 3};
  for (int slot : slots) {
    const std::vector<ShownFrame> turn = FullTurn(f.outline.view, slot);
    ASSERT_EQ(turn.size(), 4u);
    for (size_t i = 0; i < turn.size(); ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "/t%02d_%04zu.jpg", kTiltAngles[slot], i);
      DibBuffer upright;
      ASSERT_EQ(reader.Read(turn[i].frame, upright), FrameRead::Ok);
      const DibBuffer expected = ShownPicture(upright, turn[i]);
      const DibBuffer written = ReadJpegFile(folder + name);
      EXPECT_LT(MeanDifference(written, expected), 2.5) << name;
      // The top-down picture is turned: it must not pass for the unturned one.
      if (slot == 0 && i == 1) {
        EXPECT_GT(MeanDifference(written, upright), 10) << name;
      }
    }
  }
  const std::vector<uint8_t> bytes = ReadAll(folder + "/index.html");
  const std::string page(bytes.begin(), bytes.end());
  EXPECT_NE(page.find("{\"tilt\":0,\"first\":0,\"count\":4,\"follow\":1}"), std::string::npos);
  EXPECT_NE(page.find("{\"tilt\":45,\"first\":8,\"count\":4,\"follow\":-1}"), std::string::npos);
  EXPECT_NE(page.find("\"t45_0003.jpg\""), std::string::npos);
  EXPECT_EQ(page.find("<!--TS-DATA-->"), std::string::npos);
  // Nothing is fetched from elsewhere.
  EXPECT_EQ(page.find("http://"), std::string::npos);
  EXPECT_EQ(page.find("https://"), std::string::npos);
}

TEST(WebPageJob, SingleFileEmbedsThePicturesAndEscapesTheTexts) {
  Fixture f("25");
  f.outline.view.comment = "a </script><b>\"quoted\"</b>\n line";
  const std::string folder = f.dir.File("single");
  fs::create_directory(folder);
  WebPageJob job(f.outline.view, f.Source(), {folder, 80, 60, 85, true});
  ASSERT_EQ(RunStepJob(job), StepRunResult::Finished);
  ASSERT_FALSE(job.Failed()) << job.Error();
  EXPECT_EQ(Listing(folder), std::vector<std::string>{"index.html"});
  const std::vector<uint8_t> bytes = ReadAll(folder + "/index.html");
  const std::string page(bytes.begin(), bytes.end());
  size_t count = 0;
  for (size_t at = page.find("data:image/jpeg;base64,"); at != std::string::npos;
       at = page.find("data:image/jpeg;base64,", at + 1))
    ++count;
  EXPECT_EQ(count, 4u);
  EXPECT_NE(page.find("\"a \\u003c/script>\\u003cb>\\\"quoted\\\"\\u003c/b>\\n line\""),
            std::string::npos);
  EXPECT_EQ(page.find("</script><b>"), std::string::npos);
  EXPECT_NE(page.find("\"width\":80,\"height\":60"), std::string::npos);
}

TEST(WebPageJob, FailureOrCancelLeavesTheFolderAsItWas) {
  Fixture f("0,25");
  const std::string existing = f.dir.File("existing");
  fs::create_directory(existing);
  WriteAll(existing + "/index.html", {'o', 'l', 'd'});
  const std::string fresh = f.dir.File("fresh");
  struct Case {
    const char* what;
    std::string folder;
    int broken;         // frame the source cannot read
    uint32_t cancelAt;  // steps before a cancel; 0 runs to the end
  };
  const Case cases[] = {
      {"unreadable frame, existing folder", existing, 2, 0},
      {"unreadable frame, new folder", fresh, 3, 0},
      {"cancel, existing folder", existing, -1, 3},
      {"cancel, new folder", fresh, -1, 5},
  };
  for (const Case& c : cases) {
    for (bool single : {false, true}) {
      WebPageJob job(f.outline.view, f.Source(c.broken), {c.folder, 0, 0, 85, single});
      if (c.cancelAt) {
        EXPECT_EQ(RunStepJobFor(job, c.cancelAt), StepRunResult::Cancelled) << c.what;
      } else {
        RunStepJob(job);
        EXPECT_TRUE(job.Failed()) << c.what;
        EXPECT_EQ(job.Error(),
                  "フレーム " + std::to_string(c.broken + 1) + " を読み出せません。 (tilt 25)");
      }
      if (c.folder == existing) {
        EXPECT_EQ(Listing(existing), std::vector<std::string>{"index.html"}) << c.what;
        EXPECT_EQ(ReadAll(existing + "/index.html").size(), 3u) << c.what;
      } else {
        EXPECT_FALSE(fs::exists(fresh)) << c.what;
      }
    }
  }
}

TEST(WebPageJob, RefusesWhatItCannotMake) {
  Fixture f("25");
  const std::string file = f.dir.File("plain");
  WriteAll(file, {'x'});
  struct Case {
    const char* what;
    WebPageOptions options;
    const char* error;
  };
  const Case cases[] = {
      {"folder whose parent is missing",
       {f.dir.File("no/such/folder"), 0, 0, 85, false},
       "cannot create the folder"},
      {"a file where the folder should be", {file, 0, 0, 85, false}, "cannot create the folder"},
      {"size too large", {f.dir.File("big"), 65535, 65535, 85, false}, "cannot be made"},
      {"quality 0", {f.dir.File("q"), 0, 0, 0, false}, "quality"},
  };
  for (const Case& c : cases) {
    WebPageJob job(f.outline.view, f.Source(), c.options);
    EXPECT_EQ(RunStepJob(job), StepRunResult::StartFailed) << c.what;
    EXPECT_NE(job.Error().find(c.error), std::string::npos) << c.what << ": " << job.Error();
    EXPECT_FALSE(fs::exists(f.dir.File("big")));
  }
  ViewerInfo empty;
  ScanTiltSlots(empty, nullptr);
  WebPageJob none(empty, f.Source(), {f.dir.File("none"), 0, 0, 85, false});
  EXPECT_FALSE(none.Start());
  EXPECT_FALSE(fs::exists(f.dir.File("none")));
}

TEST(WebPictureSize, FitsIntoTheDefaultWithoutEnlarging) {
  struct Case {
    int w, h, optW, optH, wantW, wantH;
  };
  const Case cases[] = {
      {1600, 1200, 0, 0, 1280, 960},    {800, 600, 0, 0, 800, 600},
      {2000, 500, 0, 0, 1280, 320},     {600, 1800, 0, 0, 320, 960},
      {1600, 1200, 640, 480, 640, 480}, {320, 240, 1024, 100, 1024, 100},
  };
  for (const Case& c : cases) {
    int w = 0, h = 0;
    WebPictureSize({"", c.optW, c.optH, 85, false}, c.w, c.h, w, h);
    EXPECT_EQ(w, c.wantW) << c.w << "x" << c.h;
    EXPECT_EQ(h, c.wantH) << c.w << "x" << c.h;
  }
}

TEST(LumtoolWeb, ExitCodes) {
  TempDir dir;
  const std::string data = MakeDemo(dir, "25");
  const std::string junk = dir.File("junk.lum");
  WriteAll(junk, {'n', 'o', 't'});
  struct Case {
    std::string args;
    int status;
  };
  const Case cases[] = {
      {"'" + data + "' '" + dir.File("ok") + "' --size 80x60 --quality 70", 0},
      {"'" + data + "' '" + dir.File("single") + "' --single-file", 0},
      {"'" + data + "'", 2},
      {"'" + data + "' '" + dir.File("a") + "' --size 80", 2},
      {"'" + data + "' '" + dir.File("a") + "' --size no", 2},
      {"'" + data + "' '" + dir.File("a") + "' --quality 101", 2},
      {"'" + data + "' '" + dir.File("a") + "' --frames 3", 2},
      {"'" + junk + "' '" + dir.File("a") + "'", 1},
      {"'" + dir.File("missing.lum") + "' '" + dir.File("a") + "'", 1},
      {"'" + data + "' '" + dir.File("no/such/dir") + "'", 1},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(RunCommand(LumtoolPath() + " web " + c.args, &out), c.status) << c.args << "\n"
                                                                            << out;
  }
  EXPECT_TRUE(fs::exists(dir.File("ok/t25_0003.jpg")));
  EXPECT_FALSE(fs::exists(dir.File("a")));
  std::string help;
  EXPECT_EQ(RunCommand(LumtoolPath() + " web --help", &help), 0);
  EXPECT_NE(help.find("--single-file"), std::string::npos);
}

// A link, a fifo or a folder planted at the page's name or a picture's name
// is never replaced or written through: the job refuses, whether the name is
// there at the start or appears while the pictures are written.
TEST(WebPageJob, NameTakenByANonFileIsLeftAlone) {
  Fixture f("0,25");
  const std::string victim = f.dir.File("victim");
  WriteAll(victim, {'v'});
  struct Case {
    const char* what;
    const char* name;
    char kind;  // 'l' link to the victim, 'p' fifo, 'd' folder
  };
  const Case cases[] = {
      {"link at the page", "index.html", 'l'},      {"fifo at the page", "index.html", 'p'},
      {"link at a picture", "t00_0001.jpg", 'l'},   {"fifo at a picture", "t25_0002.jpg", 'p'},
      {"folder at a picture", "t25_0000.jpg", 'd'},
  };
  int made = 0;
  for (const Case& c : cases) {
    for (bool single : {false, true}) {
      if (single && c.name[0] != 'i') continue;
      for (bool late : {false, true}) {
        SCOPED_TRACE(std::string(c.what) + (single ? ", one file" : "") + (late ? ", late" : ""));
        const std::string folder = f.dir.File("out" + std::to_string(++made));
        fs::create_directory(folder);
        const std::string planted = folder + "/" + c.name;
        auto plant = [&] {
          if (c.kind == 'l') fs::create_symlink(victim, planted);
          if (c.kind == 'p') {
            ASSERT_EQ(::mkfifo(planted.c_str(), 0666), 0);
          }
          if (c.kind == 'd') fs::create_directory(planted);
        };
        if (!late) plant();
        WebPageJob job(f.outline.view, f.Source(), {folder, 0, 0, 85, single});
        if (late) {
          ASSERT_TRUE(job.Start());
          plant();
          while (job.Step()) {
          }
        } else {
          RunStepJob(job);
        }
        EXPECT_TRUE(job.Failed());
        EXPECT_NE(job.Error().find("not a regular file"), std::string::npos) << job.Error();
        EXPECT_EQ(Listing(folder), std::vector<std::string>{c.name});
        const fs::file_status st = fs::symlink_status(planted);
        EXPECT_EQ(st.type(), c.kind == 'l'   ? fs::file_type::symlink
                             : c.kind == 'p' ? fs::file_type::fifo
                                             : fs::file_type::directory);
        EXPECT_EQ(ReadAll(victim), std::vector<uint8_t>{'v'});
      }
    }
  }
}

// The page and its pictures are one unit: a sync or a rename that fails at
// any point, the last move of the page included, leaves a folder holding an
// earlier export byte for byte as it was. Each run fails one more call, up
// to the run in which no call fails and the new page is in place whole.
TEST(WebPageJob, AFailedSyncOrRenameAtAnyPointLeavesTheEarlierExportAsItWas) {
  Fixture f("0,25");
  for (const bool single : {false, true}) {
    for (const auto call : {ScopedIoFailure::Call::Fsync, ScopedIoFailure::Call::Rename}) {
      const bool sync = call == ScopedIoFailure::Call::Fsync;
      SCOPED_TRACE(std::string(single ? "one file, " : "") + (sync ? "fsync" : "rename"));
      const std::string folder =
          f.dir.File(std::string(single ? "one-" : "many-") + (sync ? "sync" : "rename"));
      {
        // An earlier export of another size, and a file of the user's own.
        WebPageJob earlier(f.outline.view, f.Source(), {folder, 80, 60, 85, single});
        ASSERT_EQ(RunStepJob(earlier), StepRunResult::Finished) << earlier.Error();
        WriteAll(folder + "/notes.txt", {'n'});
      }
      const auto before = FolderSnapshot(folder);
      int failures = 0;
      for (int nth = 0;; ++nth) {
        WebPageJob job(f.outline.view, f.Source(), {folder, 0, 0, 85, single});
        ScopedIoFailure failure(call, nth);
        RunStepJob(job);
        if (!failure.Failed()) {
          EXPECT_FALSE(job.Failed()) << job.Error();
          break;
        }
        ++failures;
        EXPECT_TRUE(job.Failed()) << "call " << nth;
        EXPECT_EQ(FolderSnapshot(folder), before) << "call " << nth << ": " << job.Error();
        ASSERT_LT(nth, 100);
      }
      // Every picture and the page were synced before they were moved, and
      // each move (old file aside, new file in) failed once.
      const int pictures = single ? 0 : 8;
      EXPECT_GE(failures, sync ? pictures + 1 : 2 * (pictures + 1)) << failures;
      // The new page is in place, with no earlier picture and nothing hidden left.
      auto after = FolderSnapshot(folder);
      std::vector<std::string> names, namesBefore;
      for (const auto& e : after) names.push_back(e.first);
      for (const auto& e : before) namesBefore.push_back(e.first);
      EXPECT_EQ(names, namesBefore);
      const std::string page(after["index.html"].begin(), after["index.html"].end());
      EXPECT_NE(page.find("\"width\":160,\"height\":120"), std::string::npos);
      if (!single) {
        const DibBuffer picture = ReadJpegFile(folder + "/t25_0003.jpg");
        ASSERT_GT(picture.size(), 40u);
        EXPECT_EQ(DibHeader(picture.data()).width, 160);
      }
      EXPECT_EQ(after["notes.txt"], std::vector<uint8_t>{'n'});
    }
  }
}
