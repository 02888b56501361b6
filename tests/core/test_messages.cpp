// The core's texts in both languages, the choice of language from the
// environment, and lumtool's job messages in the chosen language.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>

#include "core/datafile/turnsight_doc.h"
#include "core/platform/messages.h"
#include "test_util.h"

namespace {

// Sets the language for one test and restores it.
class LanguageScope {
 public:
  // Reads the current language before changing it. The destructor puts it back when the scope
  // ends, and it does so even when a failed ASSERT returns early from the test.
  explicit LanguageScope(Language language) : m_previous(CurrentLanguage()) {
    SetLanguage(language);
  }
  ~LanguageScope() { SetLanguage(m_previous); }

 private:
  Language m_previous;
};

// Fake environment read by FakeGetenv. Each environment case replaces it whole, so no variable
// from one case leaks into the next.
std::map<std::string, std::string> g_env;
const char* FakeGetenv(const char* name) {
  const auto it = g_env.find(name);
  // As with getenv, an unset name gives nullptr. The returned pointer stays valid only until g_env
  // is next changed.
  return it == g_env.end() ? nullptr : it->second.c_str();
}

}  // namespace

TEST(Messages, EveryIdHasBothTextsWithTheSameFormatFields) {
  // Ids are taken as the integers from 0 up to Count_ - 1, so every enumerator declared before
  // Count_ is checked.
  for (int i = 0; i < int(MessageId::Count_); ++i) {
    const auto id = MessageId(i);
    const std::string ja = Text(id, Language::Japanese), en = Text(id, Language::English);
    EXPECT_FALSE(ja.empty()) << i;
    EXPECT_FALSE(en.empty()) << i;
    // Fails when a Japanese slot still holds the English text.
    EXPECT_NE(ja, en) << i;
    // The same printf fields in the same order, or a translation reads the
    // wrong argument.
    auto fields = [](const std::string& s) {
      std::string f;
      // Records the character after each '%' and resumes the search two characters later. For
      // example, "Of %u images, %u can be shown." gives "uu", and a "%%" counts once, as '%'. A
      // '%' at the very end reads the string's terminating null.
      for (size_t p = s.find('%'); p != std::string::npos; p = s.find('%', p + 2)) f += s[p + 1];
      return f;
    };
    EXPECT_EQ(fields(ja), fields(en)) << i;
  }
}

// Each id says what it is meant to say: a text put under the wrong id, or two
// texts swapped, fails here. A new id needs its row.
TEST(Messages, EveryIdHasItsOwnEnglishText) {
  const std::map<MessageId, std::string> expected = {
      {MessageId::HeaderUnreadable, "The header could not be read."},
      {MessageId::CannotOpen, "The file could not be opened."},
      {MessageId::NotFound, "The file does not exist."},
      {MessageId::AccessDenied, "Access to the file was denied."},
      {MessageId::IsFolder, "The name given is a folder."},
      {MessageId::NotAFile, "This is not a regular file."},
      {MessageId::UnknownFormat,
       "The image format of this data (%u) is not supported, so it cannot be opened."},
      {MessageId::TooLarge,
       "The data is too large to be expanded into memory or into a work file."},
      {MessageId::NoWorkFile,
       "The work file could not be created, so the data cannot be expanded."},
      {MessageId::SomeShown, "Of %u images, %u can be shown."},
      {MessageId::NoneShown, "None of the %u images could be shown."},
      {MessageId::WhyUndecodable, "Images that cannot be read: %u"},
      {MessageId::WhyMissing, "Images missing because the file ends early: %u"},
      {MessageId::WhyWrongSize, "Images whose size differs from the header (%u x %u): %u"},
      {MessageId::WhyStoreWrite, "Images that could not be written to the work file: %u"},
      {MessageId::WhyTempFile, "Images for which no temporary file could be created: %u"},
      {MessageId::WhyNoMemory, "Images not expanded for lack of memory: %u"},
      {MessageId::Surplus, "Beyond the header's image count (%u), %u images were not expanded."},
      {MessageId::DestIsSource,
       "The data cannot be saved over its source file. Please give another file name."},
      {MessageId::DestIsOpenData,
       "The data cannot be saved over the data file on display. Please give another file name."},
      {MessageId::DestIsWorkFile,
       "The data cannot be saved over a work file. Please give another file name."},
      {MessageId::SourceUnreadable,
       "The source data could not be read. The data has not been saved."},
      {MessageId::DestNotCreated,
       "The destination file could not be created. The data has not been saved."},
      {MessageId::DestNotWritten,
       "The destination file could not be written to the end. The data has not been saved."},
      {MessageId::DestDiskFull,
       "There is no space left on the disk, so the data has not been saved. The destination file "
       "is as it was."},
      {MessageId::ImagesWritten, "%u of %u images were saved."},
      {MessageId::SaveUndecodable, "%u images could not be read and have not been saved."},
      {MessageId::SaveNotCopied,
       "%u images have not been saved because no temporary file could be created."},
      {MessageId::SaveCutShort,
       "%u images have not been saved because the source data is cut short."},
      {MessageId::SaveMissing,
       "%u images named in the header are not in the source data and have not been saved."},
      {MessageId::SaveNoMemory, "%u images have not been saved for lack of memory."},
      {MessageId::SaveNotRead,
       "%u images have not been saved because their frames could not be read."},
      {MessageId::SaveNotScaled,
       "%u images have not been saved because they could not be scaled to the size given."},
      {MessageId::SaveNotCreated,
       "%u images have not been saved because their image files could not be created."},
      {MessageId::SaveNotEncoded,
       "%u images have not been saved because their image files could not be written."},
      {MessageId::SaveNotAppended,
       "%u images have not been saved because the destination could not be written."},
      {MessageId::SeekError, "Seek error"},
      {MessageId::NotSupported, "Not supported"},
      {MessageId::InfoTaken, "Taken: "},
      {MessageId::InfoImageSize, "Image size: "},
      {MessageId::InfoMagnification, "Magnification: "},
      {MessageId::InfoComment, "Comment: "},
      {MessageId::NoRoom,
       "The work file's disk has %u MB of free space; expanding the data needs %u MB."},
      {MessageId::FolderBusy, "another export is writing this folder"},
      {MessageId::CalibrationLine, "Line %u: "},
      {MessageId::CalibrationNotANumber, "The value is not a number."},
      {MessageId::CalibrationNotPositive, "The value must be greater than 0."},
      {MessageId::CalibrationNotFinite, "The value is too large."},
      {MessageId::CalibrationLineTooShort,
       "The line is too short. Please draw a line at least %u pixels long."},
      {MessageId::CalibrationNoVersion,
       "This is not a calibration file (its first line is not \"turnsight-calibration 1\")."},
      {MessageId::CalibrationUnknownVersion,
       "This version of the calibration file is not supported."},
      {MessageId::CalibrationBadText,
       "The magnification text is not well formed (it is written in double quotes, like \"x50\")."},
      {MessageId::CalibrationNoValue,
       "The micrometres per pixel are missing after the magnification."},
      {MessageId::CalibrationExtraText, "There is more text after the value."},
      {MessageId::CalibrationDuplicate, "This magnification is already given on an earlier line."},
      {MessageId::CalibrationNotUtf8, "The text is not UTF-8."},
      {MessageId::MeasurePlaneNote, "Tilt %d°: lengths are in the picture's plane."},
      {MessageId::FrameUnreadable, "frame %u cannot be read"},
      {MessageId::FrameMissing, "frame %u is not in the data (the file ends early)"},
      {MessageId::FrameUndecodable, "frame %u does not decode"},
      {MessageId::FrameWrongSize, "frame %u is not of the header's picture size"},
      {MessageId::PictureTooLarge,
       "a picture of %u x %u is too large to be made (at most %u MB a picture)"},
      {MessageId::GifIntervalRaised,
       "browsers and viewers show GIF pictures of less than 20 ms for 100 ms, so %u ms is written "
       "as %u ms"},
  };
  for (int i = 0; i < int(MessageId::Count_); ++i) {
    const auto it = expected.find(MessageId(i));
    if (it == expected.end()) {
      // The failure is recorded and the loop goes on, so every id without a row is reported in one
      // run rather than only the first.
      ADD_FAILURE() << "message id " << i << " has no row here";
      continue;
    }
    // Asks for English explicitly instead of using the current language, so this check does not
    // depend on the language the test run starts in.
    EXPECT_EQ(Text(MessageId(i), Language::English), it->second) << "message id " << i;
  }
}

// CannotOpenMessage joins three parts with newlines: the heading, the path, and the reason for the
// errno value. Here ENOENT gives the NotFound text, in whichever language is current.
TEST(Messages, TextFollowsTheCurrentLanguage) {
  {
    // The inner block ends this scope first, so its restore runs before the Japanese scope is set
    // below.
    LanguageScope scope(Language::English);
    EXPECT_EQ(CannotOpenMessage("/x/a.lum", ENOENT),
              "The file could not be opened.\n/x/a.lum\nThe file does not exist.");
  }
  LanguageScope scope(Language::Japanese);
  EXPECT_EQ(CannotOpenMessage("/x/a.lum", ENOENT),
            "ファイルを開けませんでした。\n/x/a.lum\nファイルが見つかりません。");
}

TEST(Messages, LanguageFromEnvironment) {
  struct Case {
    std::map<std::string, std::string> env;
    Language expected;
  };
  // The rows show the order of choice. TURNSIGHT_LANG decides when it is ja or en. Otherwise
  // LANGUAGE's first entry decides, unless the locale is C. Otherwise LC_ALL, then LC_MESSAGES,
  // then LANG decide, with English when nothing names Japanese. The jam_JM row shows the language
  // code is compared whole, not as a prefix.
  const Case cases[] = {
      {{}, Language::English},
      {{{"LANG", "ja_JP.UTF-8"}}, Language::Japanese},
      {{{"LANG", "en_US.UTF-8"}}, Language::English},
      {{{"LANG", "C.UTF-8"}}, Language::English},
      {{{"LANG", "de_DE.UTF-8"}}, Language::English},
      {{{"LANG", "jam_JM"}}, Language::English},  // another language that starts with "ja"
      {{{"LANG", "ja"}}, Language::Japanese},
      // LC_ALL before LC_MESSAGES before LANG.
      {{{"LANG", "ja_JP.UTF-8"}, {"LC_ALL", "en_GB.UTF-8"}}, Language::English},
      {{{"LANG", "en_US.UTF-8"}, {"LC_MESSAGES", "ja_JP.UTF-8"}}, Language::Japanese},
      {{{"LC_ALL", "ja_JP.UTF-8"}, {"LC_MESSAGES", "en_US.UTF-8"}}, Language::Japanese},
      // LANGUAGE's first entry, unless the locale is C.
      {{{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "ja:en"}}, Language::Japanese},
      {{{"LANG", "ja_JP.UTF-8"}, {"LANGUAGE", "fr:ja"}}, Language::English},
      {{{"LANG", "C"}, {"LANGUAGE", "ja"}}, Language::English},
      // TURNSIGHT_LANG overrides; another value leaves the choice to the locale.
      {{{"LANG", "en_US.UTF-8"}, {"TURNSIGHT_LANG", "ja"}}, Language::Japanese},
      {{{"LANG", "ja_JP.UTF-8"}, {"TURNSIGHT_LANG", "en"}}, Language::English},
      {{{"LANG", "ja_JP.UTF-8"}, {"TURNSIGHT_LANG", "xx"}}, Language::Japanese},
  };
  for (const Case& c : cases) {
    g_env = c.env;
    std::string where;
    // Lists the case's variables for the failure message, since the loop has no other label for a
    // failing row.
    for (const auto& [k, v] : c.env) where += k + "=" + v + " ";
    EXPECT_EQ(LanguageFromEnvironment(FakeGetenv), c.expected) << where;
  }
  // Cleared so that FakeGetenv finds no variable in any later use.
  g_env.clear();
}

// Runs the real lumtool binary on a file that does not exist. Its job fails with the CannotOpen
// heading in the language that the child's environment picks.
TEST(Messages, LumtoolTellsJobMessagesInTheUsersLanguage) {
  TempDir dir;
  const std::string missing = dir.File("missing.lum");
  // The paths are single-quoted because RunCommand passes the command through a shell.
  const std::string command = "expand '" + missing + "' '" + dir.File("out") + "'";
  // In the first two rows, env -u drops every variable that outranks LANG, so LANG alone decides.
  // The third row shows TURNSIGHT_LANG winning over LC_ALL.
  const struct {
    const char* env;
    const char* expected;
  } cases[] = {
      {"env -u TURNSIGHT_LANG -u LANGUAGE -u LC_ALL -u LC_MESSAGES LANG=en_US.UTF-8",
       "The file could not be opened."},
      {"env -u TURNSIGHT_LANG -u LANGUAGE -u LC_ALL -u LC_MESSAGES LANG=ja_JP.UTF-8",
       "ファイルを開けませんでした。"},
      {"env LC_ALL=ja_JP.UTF-8 TURNSIGHT_LANG=en", "The file could not be opened."},
  };
  for (const auto& c : cases) {
    std::string out;
    // Exit status 1 marks the failed job. The message is searched for anywhere in the combined
    // output.
    EXPECT_EQ(RunCommand(std::string(c.env) + " '" + LumtoolPath() + "' " + command, &out), 1);
    EXPECT_NE(out.find(c.expected), std::string::npos) << c.env << "\n" << out;
    // lumtool's own words stay English.
    EXPECT_NE(out.find("lumtool expand: "), std::string::npos) << out;
  }
}
