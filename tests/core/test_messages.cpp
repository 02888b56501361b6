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
  explicit LanguageScope(Language language) : m_previous(CurrentLanguage()) {
    SetLanguage(language);
  }
  ~LanguageScope() { SetLanguage(m_previous); }

 private:
  Language m_previous;
};

std::map<std::string, std::string> g_env;
const char* FakeGetenv(const char* name) {
  const auto it = g_env.find(name);
  return it == g_env.end() ? nullptr : it->second.c_str();
}

}  // namespace

TEST(Messages, EveryIdHasBothTextsWithTheSameFormatFields) {
  for (int i = 0; i < int(MessageId::Count_); ++i) {
    const auto id = MessageId(i);
    const std::string ja = Text(id, Language::Japanese), en = Text(id, Language::English);
    EXPECT_FALSE(ja.empty()) << i;
    EXPECT_FALSE(en.empty()) << i;
    EXPECT_NE(ja, en) << i;
    // The same printf fields in the same order, or a translation reads the
    // wrong argument.
    auto fields = [](const std::string& s) {
      std::string f;
      for (size_t p = s.find('%'); p != std::string::npos; p = s.find('%', p + 2)) f += s[p + 1];
      return f;
    };
    EXPECT_EQ(fields(ja), fields(en)) << i;
  }
}

TEST(Messages, TextFollowsTheCurrentLanguage) {
  {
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
    for (const auto& [k, v] : c.env) where += k + "=" + v + " ";
    EXPECT_EQ(LanguageFromEnvironment(FakeGetenv), c.expected) << where;
  }
  g_env.clear();
}

TEST(Messages, LumtoolTellsJobMessagesInTheUsersLanguage) {
  TempDir dir;
  const std::string missing = dir.File("missing.lum");
  const std::string command = "expand '" + missing + "' '" + dir.File("out") + "'";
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
    EXPECT_EQ(RunCommand(std::string(c.env) + " '" + LumtoolPath() + "' " + command, &out), 1);
    EXPECT_NE(out.find(c.expected), std::string::npos) << c.env << "\n" << out;
    // lumtool's own words stay English.
    EXPECT_NE(out.find("lumtool expand: "), std::string::npos) << out;
  }
}
