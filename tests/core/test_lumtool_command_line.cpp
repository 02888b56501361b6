// lumtool's command lines: refusals, --help, --version, the bash completion
// and info --json, all made from each command's one declaration.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>

#include "core/datafile/demo_data.h"
#include "core/datafile/lum_format.h"
#include "core/platform/version.h"
#include "lum_test_data.h"
#include "test_util.h"

namespace {
// Splits the text at newlines with getline, so a trailing newline adds no empty last line, while
// blank lines inside the text stay as empty strings.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The commands "lumtool --help" lists.
std::vector<std::string> Commands() {
  std::string out;
  EXPECT_EQ(RunCommand(LumtoolPath() + " --help", &out), 0) << out;
  std::vector<std::string> commands;
  // on turns true at the "Commands:" heading. From then on, each line indented exactly two spaces,
  // with a non-space third character, yields its first word. The first line of any other shape
  // ends the list, so deeper-indented description text and later sections are never taken.
  bool on = false;
  for (const std::string& line : Lines(out)) {
    if (line == "Commands:") {
      on = true;
    } else if (on && line.rfind("  ", 0) == 0 && line.size() > 2 && line[2] != ' ') {
      // The name runs from column 2 to the next space; if the line has no further space, find
      // gives npos and substr takes the rest of the line.
      commands.push_back(line.substr(2, line.find(' ', 2) - 2));
    } else if (on) {
      break;
    }
  }
  return commands;
}

// The long options a command's --help names.
std::set<std::string> HelpOptions(const std::string& command) {
  std::string out;
  EXPECT_EQ(RunCommand(LumtoolPath() + " " + command + " --help", &out), 0) << out;
  std::set<std::string> options;
  // Matches every lowercase long option anywhere in the help text, in the usage line and the
  // descriptions alike. Short options such as -h never match, which is why the completion test
  // lets "-h" through on its own.
  const std::regex option("--[a-z][a-z-]*");
  for (std::sregex_iterator it(out.begin(), out.end(), option), end; it != end; ++it)
    options.insert(it->str());
  return options;
}

// What the installed completion offers for the words typed, the last one
// being completed.
std::set<std::string> Offered(const std::string& script, const std::string& words) {
  std::string out;
  // The script path becomes $0 of bash -c, so the completion is sourced and _lumtool called in a
  // fresh shell. COMP_CWORD points at the last word, the one being completed, and each COMPREPLY
  // entry is printed on its own line. The words sit inside single quotes, so they must hold none,
  // and "" stands for an empty word.
  EXPECT_EQ(RunCommand("bash -c 'source \"$0\"; COMP_WORDS=(" + words +
                           "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _lumtool; "
                           "printf \"%s\\n\" \"${COMPREPLY[@]}\"' " +
                           script,
                       &out),
            0)
      << out;
  std::set<std::string> offered;
  // Empty lines are dropped, so an empty COMPREPLY yields an empty set.
  for (const std::string& line : Lines(out))
    if (!line.empty()) offered.insert(line);
  return offered;
}
}  // namespace

// Every kind of mistake, across the commands: status 2, why on the first
// line (or only the usage line where arguments are missing), and the usage
// line that the command's --help begins with.
TEST(LumtoolCommandLine, RefusesMistakesWithTheCommandsUsageLine) {
  struct Case {
    const char* args;
    const char* why;  // empty: only the usage line
  };
  // A case with an empty why lacks a required argument: its whole output must be the usage line
  // alone.
  const Case cases[] = {
      {"info a.lum --bogus", "lumtool info: unknown option '--bogus'"},
      {"stack --bogus", "lumtool stack: unknown option '--bogus'"},
      {"info a.lum b.lum", "lumtool info: unexpected argument 'b.lum'"},
      {"info", "lumtool info: no file given"},
      {"expand a.lum", ""},
      {"pack o.lum", ""},
      {"info a.lum --json=1", "lumtool info: --json takes no value"},
      {"stack a.lum o.tif --offset", "lumtool stack: --offset needs a value"},
      {"info a.lum --offset -1", "lumtool info: --offset takes a whole number of bytes, 0 or more"},
      {"thumbnail a.lum o.png --offset 1e3",
       "lumtool thumbnail: --offset takes a whole number of bytes, 0 or more"},
      {"stack a.lum o.tif --tilt 7", "lumtool stack: --tilt is one of 0, 25, 35, 45, 55"},
      {"export a.lum d --format tif", "lumtool export: unknown format 'tif' (bmp, jpg or png)"},
      {"demo o.lum --quality 101", "lumtool demo: JPEG quality must be 1 to 100"},
      {"convert a.lum b.lum --threads 0", "lumtool convert: --threads takes 1 or 2"},
      {"tone a.lum b.lum --hue 181",
       "lumtool tone: --hue '181' is not a whole number from -179 to 180"},
      {"thumbnail a.lum o.png --size 0",
       "lumtool thumbnail: --size takes a number of pixels, 1 to 65535"},
      {"animate a.lum o.gif --turns 101", "lumtool animate: --turns is 1 to 100"},
      {"animate a.lum o.gif --tilt 25 --all-tilts",
       "lumtool animate: --tilt and --all-tilts exclude each other"},
      {"web a.lum d --quality 0", "lumtool web: --quality is 1 to 100"},
      {"stereo a.lum o.png --parallax 1", "lumtool stereo: --parallax is 2 to 20 degrees"},
      {"bundle a.lum", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    // The command is the first word of args, e.g. "stack" from "stack a.lum o.tif --tilt 7", and
    // its --help supplies the usage line expected last.
    const std::string command = std::string(c.args).substr(0, std::string(c.args).find(' '));
    std::string help, out;
    ASSERT_EQ(RunCommand(LumtoolPath() + " " + command + " --help", &help), 0);
    EXPECT_EQ(RunCommand(LumtoolPath() + " " + c.args, &out), 2);
    const std::vector<std::string> lines = Lines(out);
    // Two lines when a reason is expected, one otherwise; the ASSERT ends the case before lines[0]
    // is compared in output of the wrong shape.
    ASSERT_EQ(lines.size(), std::string(c.why).empty() ? 1u : 2u) << out;
    if (lines.size() == 2) {
      EXPECT_EQ(lines[0], c.why);
    }
    // For "info", the last line must be the first line of "lumtool info --help" followed by " (see
    // 'lumtool info --help')".
    EXPECT_EQ(lines.back(), Lines(help).front() + " (see 'lumtool " + command + " --help')");
  }
}

// "--" ends the options: a name beginning with '-' after it is a file.
TEST(LumtoolCommandLine, DoubleDashMakesADashedWordAnArgument) {
  TempDir dir;
  std::string out;
  // In the empty temporary directory -x.lum does not exist, so status 1, a failure to open a file,
  // is told apart from status 2, the command-line mistake checked below.
  EXPECT_EQ(
      RunCommand("cd '" + dir.Path().string() + "' && " + LumtoolPath() + " info -- -x.lum", &out),
      1);
  EXPECT_NE(out.find("cannot open '-x.lum'"), std::string::npos) << out;
  out.clear();
  EXPECT_EQ(RunCommand(LumtoolPath() + " info -x.lum", &out), 2);
  EXPECT_NE(out.find("unknown option '-x.lum'"), std::string::npos) << out;
}

TEST(LumtoolCommandLine, VersionIsTheBuildsVersion) {
  std::string out;
  EXPECT_EQ(RunCommand(LumtoolPath() + " --version", &out), 0);
  // The output must be exactly the version line and one newline.
  EXPECT_EQ(out, VersionLine() + "\n");
  // An unknown top-level option, an argument after --version and an unsupported completion shell
  // are each a command-line mistake, with status 2 and the hint.
  for (const char* args : {"--bogus", "--version info", "--completion zsh"}) {
    out.clear();
    EXPECT_EQ(RunCommand(LumtoolPath() + " " + args, &out), 2) << args;
    EXPECT_NE(out.find("see 'lumtool --help'"), std::string::npos) << out;
  }
}

// The completion offers every command, every option of each command's
// help, the words an option takes, and files after "--".
TEST(LumtoolCommandLine, CompletionOffersEveryCommandAndOption) {
  TempDir dir;
  const std::string script = dir.File("lumtool");
  // The generated script is saved as lumtool in the temporary directory and sourced from there.
  ASSERT_EQ(RunCommand(LumtoolPath() + " --completion bash > '" + script + "'"), 0);
  const std::vector<std::string> commands = Commands();
  // A lower bound guards the loops below: if Commands() parsed nothing, they would pass without
  // checking anything.
  ASSERT_GE(commands.size(), 13u);
  const std::set<std::string> top = Offered(script, "lumtool \"\"");
  for (const std::string& c : commands) {
    EXPECT_TRUE(top.count(c)) << c;
    // Completing a word that begins with "--" must offer every long option the command's --help
    // names.
    const std::set<std::string> offered = Offered(script, "lumtool " + c + " --");
    for (const std::string& option : HelpOptions(c))
      EXPECT_TRUE(offered.count(option)) << c << " " << option;
    // Nothing the help does not name.
    for (const std::string& option : offered)
      EXPECT_TRUE(option == "-h" || HelpOptions(c).count(option)) << c << " " << option;
  }
  // An option's values are offered once the option is the word before the empty word being
  // completed.
  EXPECT_EQ(Offered(script, "lumtool stack a.lum --tilt \"\""),
            (std::set<std::string>{"0", "25", "35", "45", "55"}));
  EXPECT_EQ(Offered(script, "lumtool export a.lum d --format \"\""),
            (std::set<std::string>{"bmp", "jpg", "png"}));
  // Only -odd.lum begins with '-', so exactly that name must come back. This shows that after "--"
  // a dashed word completes as a file name rather than as an option.
  WriteAll(dir.File("-odd.lum"), {1});
  WriteAll(dir.File("other.txt"), {1});
  std::string out;
  // The script is sourced by a relative path, hence the cd. ${COMPREPLY[*]} joins the entries with
  // spaces, so any second match would show on the single line.
  ASSERT_EQ(RunCommand("cd '" + dir.Path().string() + "' && bash -c 'source ./lumtool; " +
                           "COMP_WORDS=(lumtool info -- -); COMP_CWORD=3; _lumtool; "
                           "echo \"${COMPREPLY[*]}\"'",
                       &out),
            0);
  EXPECT_EQ(out, "-odd.lum\n");
}

// info --json is one JSON object a script can read, with the data's texts as
// valid UTF-8 whatever bytes they hold.
TEST(LumtoolCommandLine, InfoJsonIsValidJsonWithEveryImage) {
  TempDir dir;
  DataInfo info = NewDataInfo();
  info.format = 2;
  info.width = 32;
  info.height = 24;
  info.imageCount = 4;
  info.tiltMask = 0x03;
  // A quote, a backslash, control bytes, a byte no text encoding has and
  // Japanese in CP932.
  SetFieldText(info.comment, sizeof info.comment,
               std::string("q\"b\\\x01\x1b[31m\t\xff") + "\x8e\x8e\x97\xbf");
  SetFieldText(info.magnification, sizeof info.magnification, "x50");
  // The file name holds byte 0xfe, which is not valid UTF-8, so the "file" field must still come
  // out as decodable JSON text.
  const std::string path = dir.File("bad\xfe name.lum");
  LumWriter w;
  ASSERT_TRUE(w.Create(path, info));
  const std::vector<uint8_t> png = EncodeImageFile(TestPicture(32, 24, 1), 2, 90);
  const uint8_t junk = 0;
  ASSERT_TRUE(w.AddImage(0, 0, png.data(), png.size()));
  ASSERT_TRUE(w.AddImage(25, 0, png.data(), png.size()));
  // The third image is a single zero byte, which no decoder takes; the other three share one PNG.
  ASSERT_TRUE(w.AddImage(25, 90, &junk, 1));
  ASSERT_TRUE(w.AddImage(25, 180, png.data(), png.size()));
  ASSERT_TRUE(w.Close());
  // Python decodes stdin strictly as UTF-8, so any invalid byte in the output fails the run with a
  // nonzero status. ascii() prints the texts with every non-ASCII character escaped, which makes
  // them comparable here.
  const std::string check =
      "import json,sys\n"
      "d = json.loads(sys.stdin.buffer.read().decode('utf-8'))\n"
      "h = d['header']\n"
      "print(h['width'], h['height'], h['imageCount'], h['formatName'], h['magnification'])\n"
      "print(ascii(h['comment']))\n"
      "print(ascii(d['file'][-13:]))\n"
      "print([(t['tilt'], t['images'], t['angles']) for t in d['tilts']])\n"
      "print([(i['serial'], i['tilt'], i['angle'], i['state']) for i in d['images']])\n"
      "r = d['readable']\n"
      "print(r['verdict'], r['images'], r['declared'], r['undecodable'])\n";
  std::string out;
  // The regex turns each ' into '\'' so the script survives the shell's single quotes. stderr is
  // discarded, so only the JSON reaches Python.
  ASSERT_EQ(RunCommand(LumtoolPath() + " info --json '" + path + "' 2>/dev/null | python3 -c '" +
                           std::regex_replace(check, std::regex("'"), "'\\''") + "'",
                       &out),
            0)
      << out;
  const std::vector<std::string> lines = Lines(out);
  ASSERT_EQ(lines.size(), 6u) << out;
  EXPECT_EQ(lines[0], "32 24 4 PNG x50");
  // The control bytes escaped, the byte CP932 lacks as '?', the Japanese kept.
  EXPECT_EQ(lines[1], "'q\"b\\\\\\x01\\x1b[31m\\t?\\u8a66\\u6599'");
  // The last 13 characters are "bad", the replacement character standing for 0xfe, and "
  // name.lum": 3 + 1 + 9.
  EXPECT_EQ(lines[2], "'bad\\ufffd name.lum'");
  // Tilt 0 holds one image; tilt 25 holds three, at angles 0, 90 and 180 in the order they were
  // added.
  EXPECT_EQ(lines[3], "[(0, 1, [0]), (25, 3, [0, 90, 180])]");
  EXPECT_EQ(lines[4],
            "[(1, 0, 0, 'readable'), (2, 25, 0, 'readable'), (3, 25, 90, 'undecodable'), "
            "(4, 25, 180, 'readable')]");
  // 3 of the 4 declared images decode, and the junk one is the 1 undecodable, so the verdict is
  // partly.
  EXPECT_EQ(lines[5], "partly 3 4 1");
}
