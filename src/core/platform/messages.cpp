/*
 * Holds a Japanese and an English text for every MessageId in one table, and a process-wide
 * language setting that picks between them. Text reads the table by the id's numeric value, so the
 * compile-time checks below, one row per id and in id order, are what keep an id from landing on
 * another message's row. Format fills up to four unsigned fields into a chosen text.
 * LanguageFromEnvironment works out a language from environment variables, SetLanguage stores one,
 * and every later Text(id) without a language uses the stored value.
 */
#include "core/platform/messages.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// One row of the table; id is only read by InIdOrder, which checks that each row sits at the index
// of its own id.
struct Entry {
  MessageId id;
  const char* japanese;
  const char* english;
};

// In the order of MessageId (checked where the table is read).
constexpr Entry kEntries[] = {
    {MessageId::HeaderUnreadable, "ヘッダー情報が読み取れませんでした。",
     "The header could not be read."},
    {MessageId::CannotOpen, "ファイルを開けませんでした。", "The file could not be opened."},
    {MessageId::NotFound, "ファイルが見つかりません。", "The file does not exist."},
    {MessageId::AccessDenied, "ファイルへのアクセスが拒否されました。",
     "Access to the file was denied."},
    {MessageId::IsFolder, "指定されたのはフォルダーです。", "The name given is a folder."},
    {MessageId::NotAFile, "通常のファイルではありません。", "This is not a regular file."},
    {MessageId::UnknownFormat, "このデータの画像形式 (%u) には対応していないため、開けません。",
     "The image format of this data (%u) is not supported, so it cannot be opened."},
    {MessageId::TooLarge, "データが大きすぎるため、メモリにも作業ファイルにも展開できません。",
     "The data is too large to be expanded into memory or into a work file."},
    {MessageId::NoRoom,
     "作業ファイルのディスクの空き容量 (%u MB) が、データの展開に必要な %u MB に足りません。",
     "The work file's disk has %u MB of free space; expanding the data needs %u MB."},
    {MessageId::NoWorkFile, "作業ファイルを作成できなかったため、データを展開できません。",
     "The work file could not be created, so the data cannot be expanded."},
    {MessageId::SomeShown, "%u 枚の画像のうち、表示できるのは %u 枚です。",
     "Of %u images, %u can be shown."},
    {MessageId::NoneShown, "%u 枚の画像を 1 枚も表示できませんでした。",
     "None of the %u images could be shown."},
    {MessageId::WhyUndecodable, "読み取れない画像: %u 枚", "Images that cannot be read: %u"},
    {MessageId::WhyMissing, "ファイルが途中で終わっているため欠けている画像: %u 枚",
     "Images missing because the file ends early: %u"},
    {MessageId::WhyWrongSize, "画像サイズがヘッダー (%u x %u) と異なる画像: %u 枚",
     "Images whose size differs from the header (%u x %u): %u"},
    {MessageId::WhyStoreWrite, "作業ファイルへの書き込みに失敗した画像: %u 枚",
     "Images that could not be written to the work file: %u"},
    {MessageId::WhyTempFile, "一時ファイルを作成できなかった画像: %u 枚",
     "Images for which no temporary file could be created: %u"},
    {MessageId::WhyNoMemory, "メモリが足りないため展開できなかった画像: %u 枚",
     "Images not expanded for lack of memory: %u"},
    {MessageId::Surplus, "ヘッダーの画像枚数 (%u) を超える %u 枚の画像は展開されませんでした。",
     "Beyond the header's image count (%u), %u images were not expanded."},
    {MessageId::DestIsSource,
     "変換元のデータファイルには保存できません。別のファイル名を指定してください。",
     "The data cannot be saved over its source file. Please give another file name."},
    {MessageId::DestIsOpenData,
     "表示中のデータファイルには保存できません。別のファイル名を指定してください。",
     "The data cannot be saved over the data file on display. Please give another file name."},
    {MessageId::DestIsWorkFile,
     "作業ファイルには保存できません。別のファイル名を指定してください。",
     "The data cannot be saved over a work file. Please give another file name."},
    {MessageId::SourceUnreadable,
     "変換元のデータが読み取れませんでした。データは保存されていません。",
     "The source data could not be read. The data has not been saved."},
    {MessageId::DestNotCreated,
     "保存先のファイルを作成できませんでした。データは保存されていません。",
     "The destination file could not be created. The data has not been saved."},
    {MessageId::DestNotWritten,
     "保存先のファイルを書き終えることができませんでした。データは保存されていません。",
     "The destination file could not be written to the end. The data has not been saved."},
    {MessageId::DestDiskFull,
     "ディスクの空き容量が足りないため、データは保存されていません。"
     "保存先のファイルは元のままです。",
     "There is no space left on the disk, so the data has not been saved. The destination file "
     "is as it was."},
    {MessageId::ImagesWritten, "%u / %u 枚の画像を保存しました。", "%u of %u images were saved."},
    {MessageId::SaveUndecodable, "%u 枚の画像は読み取れないため、保存されていません。",
     "%u images could not be read and have not been saved."},
    {MessageId::SaveNotCopied, "%u 枚の画像は一時ファイルを作成できないため、保存されていません。",
     "%u images have not been saved because no temporary file could be created."},
    {MessageId::SaveCutShort,
     "%u 枚の画像は変換元のデータが途中で切れているため、保存されていません。",
     "%u images have not been saved because the source data is cut short."},
    {MessageId::SaveMissing,
     "ヘッダーにある %u 枚の画像は変換元のデータにないため、保存されていません。",
     "%u images named in the header are not in the source data and have not been saved."},
    {MessageId::SaveNoMemory, "%u 枚の画像はメモリが足りないため、保存されていません。",
     "%u images have not been saved for lack of memory."},
    {MessageId::SaveNotRead, "%u 枚の画像はフレームを読み出せないため、保存されていません。",
     "%u images have not been saved because their frames could not be read."},
    {MessageId::SaveNotScaled, "%u 枚の画像は指定のサイズに変換できないため、保存されていません。",
     "%u images have not been saved because they could not be scaled to the size given."},
    {MessageId::SaveNotCreated, "%u 枚の画像は画像ファイルを作成できないため、保存されていません。",
     "%u images have not been saved because their image files could not be created."},
    {MessageId::SaveNotEncoded, "%u 枚の画像は画像ファイルを書き込めないため、保存されていません。",
     "%u images have not been saved because their image files could not be written."},
    {MessageId::SaveNotAppended, "%u 枚の画像は保存先に書き込めないため、保存されていません。",
     "%u images have not been saved because the destination could not be written."},
    {MessageId::SeekError, "シークエラー", "Seek error"},
    {MessageId::NotSupported, "サポートされていません", "Not supported"},
    {MessageId::FolderBusy, "別の出力がこのフォルダーに書き込んでいます",
     "another export is writing this folder"},
    {MessageId::InfoTaken, "撮影日時: ", "Taken: "},
    {MessageId::InfoImageSize, "画像サイズ: ", "Image size: "},
    {MessageId::InfoMagnification, "倍率　　　: ", "Magnification: "},
    {MessageId::InfoComment, "コメント ： ", "Comment: "},
    {MessageId::CalibrationLine, "%u 行目: ", "Line %u: "},
    {MessageId::CalibrationNotANumber, "値が数ではありません。", "The value is not a number."},
    {MessageId::CalibrationNotPositive, "値は 0 より大きくしてください。",
     "The value must be greater than 0."},
    {MessageId::CalibrationNotFinite, "値が大きすぎます。", "The value is too large."},
    {MessageId::CalibrationLineTooShort,
     "線が短すぎます。%u ピクセル以上の長さの線を引いてください。",
     "The line is too short. Please draw a line at least %u pixels long."},
    {MessageId::CalibrationNoVersion,
     "校正ファイルではありません (最初の行が \"turnsight-calibration 1\" ではありません)。",
     "This is not a calibration file (its first line is not \"turnsight-calibration 1\")."},
    {MessageId::CalibrationUnknownVersion, "この版の校正ファイルには対応していません。",
     "This version of the calibration file is not supported."},
    {MessageId::CalibrationBadText,
     "倍率の文字列が正しく書かれていません (\"x50\" のように \"\" で囲みます)。",
     "The magnification text is not well formed (it is written in double quotes, like \"x50\")."},
    {MessageId::CalibrationNoValue, "倍率の後に 1 ピクセルあたりのマイクロメートル数がありません。",
     "The micrometres per pixel are missing after the magnification."},
    {MessageId::CalibrationExtraText, "値の後に余分な文字があります。",
     "There is more text after the value."},
    {MessageId::CalibrationDuplicate, "この倍率は前の行ですでに指定されています。",
     "This magnification is already given on an earlier line."},
    {MessageId::CalibrationNotUtf8, "UTF-8 の文字列ではありません。", "The text is not UTF-8."},
    {MessageId::MeasurePlaneNote, "傾斜 %d° の画像のため、長さは画像面内の値です。",
     "Tilt %d°: lengths are in the picture's plane."},
    {MessageId::FrameUnreadable, "フレーム %u を読み出せません。", "frame %u cannot be read"},
    {MessageId::FrameMissing,
     "フレーム %u の画像がデータにありません (ファイルが途中で終わっています)。",
     "frame %u is not in the data (the file ends early)"},
    {MessageId::FrameUndecodable, "フレーム %u の画像を復号できません。",
     "frame %u does not decode"},
    {MessageId::FrameWrongSize, "フレーム %u の画像サイズがヘッダーと異なります。",
     "frame %u is not of the header's picture size"},
    {MessageId::PictureTooLarge, "%u x %u の画像は大きすぎるため作れません (1 枚 %u MB まで)。",
     "a picture of %u x %u is too large to be made (at most %u MB a picture)"},
    {MessageId::GifIntervalRaised,
     "GIF では 20 ms 未満の表示間隔をブラウザーやビューアーが 100 ms で表示するため、%u ms を "
     "%u ms にして書き込みます。",
     "browsers and viewers show GIF pictures of less than 20 ms for 100 ms, so %u ms is written "
     "as %u ms"},
};
// Stops the build when an id is added or removed without its row, since Text indexes the table by
// every value below Count_.
static_assert(sizeof kEntries / sizeof kEntries[0] == size_t(MessageId::Count_),
              "every message has its texts");

// Runs at compile time: true only when each row's id equals its index, e.g. the row at index 2
// must be NotFound, so kEntries[size_t(id)] is always id's own row.
constexpr bool InIdOrder() {
  for (size_t i = 0; i < sizeof kEntries / sizeof kEntries[0]; ++i)
    if (size_t(kEntries[i].id) != i) return false;
  return true;
}
static_assert(InIdOrder(), "the table follows MessageId");

// Starts as Japanese, so Text(id) gives Japanese until SetLanguage is called. Loads and stores are
// relaxed because only this one value is exchanged and nothing else is published with it.
std::atomic<Language> g_language{Language::Japanese};

// Null and empty count alike as unset, so a variable that exists but is empty is passed over.
bool IsSet(const char* value) {
  return value && *value;
}

// Accepts "ja" alone or followed by a territory, codeset or modifier, as in "ja_JP", "ja.UTF-8" or
// "ja@x", but not a longer name such as "jav". locale[2] is read only after the first two
// characters have matched, so a shorter string is not read past its end. locale must not be null.
bool IsJapanese(const char* locale) {
  return std::strncmp(locale, "ja", 2) == 0 &&
         (locale[2] == '\0' || locale[2] == '_' || locale[2] == '.' || locale[2] == '@');
}

}  // namespace

// The two Text overloads both come down to this lookup; the other fills in the stored language.
const char* Text(MessageId id, Language language) {
  const size_t i = size_t(id);
  // An id at or past Count_ gives the empty string instead of reading past the table. Any language
  // other than English gets the Japanese text.
  if (i >= size_t(MessageId::Count_)) return "";
  return language == Language::English ? kEntries[i].english : kEntries[i].japanese;
}

const char* Text(MessageId id) {
  return Text(id, CurrentLanguage());
}

// All four values are always passed; printf ignores arguments beyond those the format's
// conversions use. E.g. the English SomeShown text with 13 and 12 gives "Of 13 images, 12 can be
// shown.". A longer result is cut to 1023 bytes plus its terminator.
std::string Format(const char* format, unsigned a, unsigned b, unsigned c, unsigned d) {
  char text[1024];
  std::snprintf(text, sizeof text, format, a, b, c, d);
  return text;
}

Language CurrentLanguage() {
  return g_language.load(std::memory_order_relaxed);
}

// Takes effect for every later Text(id) on any thread.
void SetLanguage(Language language) {
  g_language.store(language, std::memory_order_relaxed);
}

// Taking getenv as a parameter lets a caller supply any environment; the steps below decide in a
// fixed order and stop at the first that gives an answer.
Language LanguageFromEnvironment(const char* (*getenv)(const char*)) {
  const char* forced = getenv("TURNSIGHT_LANG");
  if (IsSet(forced)) {
    if (IsJapanese(forced)) return Language::Japanese;
    // Only the first two letters are compared, so "en_GB" and "english" both give English. Any
    // other value, such as "de", is passed over and the locale decides.
    if (std::strncmp(forced, "en", 2) == 0) return Language::English;
  }
  // The message locale, as the C library picks it.
  const char* locale = nullptr;
  // The first variable that is set and non-empty wins, so LC_ALL="" lets LC_MESSAGES decide.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    locale = getenv(name);
    if (IsSet(locale)) break;
  }
  // With no locale set, the C locale applies and its messages are taken as English; LANGUAGE is
  // not consulted in this case.
  if (!IsSet(locale)) return Language::English;
  // LANGUAGE lists the user's languages in order of preference; it counts
  // only where a locale other than C is set.
  const char* list = getenv("LANGUAGE");
  // A locale of C, C.<codeset> or POSIX switches LANGUAGE off, so LANGUAGE=ja with LANG=C gives
  // English.
  if (IsSet(list) && std::strcmp(locale, "C") != 0 && std::strncmp(locale, "C.", 2) != 0 &&
      std::strcmp(locale, "POSIX") != 0) {
    // Only the first entry of the colon-separated list counts: LANGUAGE=en:ja with
    // LANG=ja_JP.UTF-8 gives English. An empty first entry, as in ":ja", falls back to the locale.
    const std::string first(list, std::strcspn(list, ":"));
    if (!first.empty()) return IsJapanese(first.c_str()) ? Language::Japanese : Language::English;
  }
  // E.g. LANG=ja_JP.UTF-8 gives Japanese, and LANG=fr_FR.UTF-8 gives English.
  return IsJapanese(locale) ? Language::Japanese : Language::English;
}

Language LanguageFromEnvironment() {
  // std::getenv returns char*, so a captureless lambda adapts it to the const char* function
  // pointer the overload above takes.
  return LanguageFromEnvironment([](const char* name) -> const char* { return std::getenv(name); });
}
