// Calibrations: the table and its lookup, its file (round trip, refusals with
// their lines), typed values, and calibrating by a drawn line.
#include "core/datafile/calibration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/platform/messages.h"
#include "core/platform/text_encoding.h"

namespace {

const std::string kVersionLine = "turnsight-calibration 1\n";

TEST(Calibration, LookupIsExactAfterTrimming) {
  CalibrationTable table;
  // Set trims its text, so this entry is stored and found as x50.
  ASSERT_EQ(table.Set(" x50 ", 1.25), CalibrationError::None);
  ASSERT_EQ(table.Set("", 0.8), CalibrationError::None);
  ASSERT_EQ(table.Set("\xE3\x80\x80"
                      "５０倍",
                      2.5),
            CalibrationError::None);  // ideographic space
  EXPECT_EQ(table.Find("x50"), 1.25);
  // Find trims the same way, tabs and the ideographic space included.
  EXPECT_EQ(table.Find("\tx50\xE3\x80\x80"), 1.25);
  EXPECT_EQ(table.Find("X50"), std::nullopt);   // case counts
  EXPECT_EQ(table.Find("x100"), std::nullopt);  // not the empty text's entry
  // Text that trims to nothing finds the empty text's entry.
  EXPECT_EQ(table.Find("  "), 0.8);             // no magnification text
  EXPECT_EQ(table.Find("５０倍"), 2.5);
  // A refused value leaves the entry as it was.
  EXPECT_EQ(table.Set("x50", -1), CalibrationError::NotPositive);
  EXPECT_EQ(table.Find("x50"), 1.25);
  // Remove trims too, so the second call finds nothing left.
  EXPECT_TRUE(table.Remove("x50 "));
  EXPECT_FALSE(table.Remove("x50"));
  // What is left is the empty text and ５０倍.
  EXPECT_EQ(table.Entries().size(), 2u);
}

// A data set's header holds its magnification in CP932.
TEST(Calibration, DataSetLookupConvertsTheHeadersText) {
  CalibrationTable table;
  table.Set("５０倍", 2.5);
  table.Set("", 0.8);
  DataInfo info = NewDataInfo();
  // The header field is given CP932 bytes; UmPerPixelFor converts them before the lookup, and an
  // empty field finds the empty text's entry.
  SetFieldText(info.magnification, sizeof info.magnification, Utf8ToCp932("５０倍"));
  EXPECT_EQ(UmPerPixelFor(table, info), 2.5);
  SetFieldText(info.magnification, sizeof info.magnification, "");
  EXPECT_EQ(UmPerPixelFor(table, info), 0.8);
}

TEST(Calibration, FileRoundTrip) {
  CalibrationTable table;
  table.Set("", 0.8);
  table.Set("x50", 1.25);
  table.Set("x\"100\" \\ lens", 0.1);  // quotes and a backslash
  table.Set("tab\there", 3e-5);        // a control character
  table.Set("５０倍", 123456.789);
  table.Set("x1000", 0.1 + 0.2);  // a double with no short decimal form
  // Formatting must escape quotes, backslashes and control characters, and print each double with
  // enough digits that it reads back equal.
  const std::string text = FormatCalibrationTable(table);
  const CalibrationParse back = ParseCalibrationTable(text);
  EXPECT_EQ(back.error, CalibrationError::None) << text;
  EXPECT_EQ(back.table, table) << text;

  // The form a lab writes and reads by hand.
  CalibrationTable simple;
  simple.Set("", 0.8);
  simple.Set("x50", 1.25);
  // Each entry is its quoted text, a space, and the value in short form.
  EXPECT_EQ(FormatCalibrationTable(simple),
            "# Magnification text and micrometres per picture pixel\n" + kVersionLine +
                "\"\" 0.8\n\"x50\" 1.25\n");
}

TEST(Calibration, FileReadsCommentsBlanksAndLineEnds) {
  // Accepted here: a UTF-8 byte order mark, CRLF ends, blank and indented comment lines, a tab
  // inside the version line, trailing spaces, no final newline, and an exponent, 8e-1 being 0.8.
  const CalibrationParse p = ParseCalibrationTable(
      "\xEF\xBB\xBF# shared by the lab\r\n\r\n  turnsight-calibration\t1\r\n"
      "  # x20 is not calibrated yet\n\t\"x50\"\t1.25  \n\"\" 8e-1");
  ASSERT_EQ(p.error, CalibrationError::None);
  EXPECT_EQ(p.table.Find("x50"), 1.25);
  EXPECT_EQ(p.table.Find(""), 0.8);
  EXPECT_EQ(p.table.Entries().size(), 2u);
  // A file with the version line alone is an empty table.
  EXPECT_EQ(ParseCalibrationTable(kVersionLine).error, CalibrationError::None);
}

// The values a file and lumtool's --um-per-pixel refuse, each for its reason.
TEST(Calibration, ValueRefusals) {
  struct Case {
    const char* value;
    CalibrationError error;
  };
  // 1e-999 underflows to 0 and is refused as not positive, while 1e999 overflows to infinity and
  // is refused as not finite; -inf counts as not positive rather than not finite.
  const Case cases[] = {
      {"-1.25", CalibrationError::NotPositive}, {"0", CalibrationError::NotPositive},
      {"-0", CalibrationError::NotPositive},    {"1e-999", CalibrationError::NotPositive},
      {"-inf", CalibrationError::NotPositive},  {"abc", CalibrationError::NotANumber},
      {"nan", CalibrationError::NotANumber},    {"1,5", CalibrationError::NotANumber},
      {"0x10", CalibrationError::NotANumber},   {"1.5um", CalibrationError::NotANumber},
      {"inf", CalibrationError::NotFinite},     {"1e999", CalibrationError::NotFinite},
  };
  for (const Case& c : cases) {
    double value = 7;
    EXPECT_EQ(ParseUmPerPixel(c.value, value), c.error) << c.value;
    // A refused value leaves the output as it was.
    EXPECT_EQ(value, 7) << c.value;
    const CalibrationParse p =
        ParseCalibrationTable(kVersionLine + "\"x10\" 2\n\"x50\" " + c.value + "\n");
    EXPECT_EQ(p.error, c.error) << c.value;
    // The version is the file's first line and x50 its third, which is the line the refusal names.
    EXPECT_EQ(p.line, 3u) << c.value;
    // A refusal anywhere empties the whole table, so the good x10 entry is not kept.
    EXPECT_TRUE(p.table.Entries().empty());
  }
  double value = 0;
  // ParseUmPerPixel does not trim, so an empty value or one that starts with a space is refused.
  EXPECT_EQ(ParseUmPerPixel("", value), CalibrationError::NotANumber);
  EXPECT_EQ(ParseUmPerPixel(" 1", value), CalibrationError::NotANumber);
  EXPECT_EQ(ParseUmPerPixel("2.5e-1", value), CalibrationError::None);
  EXPECT_EQ(value, 0.25);
}

TEST(Calibration, FileRefusalsNameTheirLine) {
  struct Case {
    std::string text;
    CalibrationError error;
    unsigned line;
  };
  const std::string v = kVersionLine;
  // Empty or comment-only text names no line (0), and text whose first other line is not the
  // version names that line. Duplicates are found after trimming, so " x50" matches x50.
  const Case cases[] = {
      {"", CalibrationError::NoVersion, 0},
      {"# only a comment\n\n", CalibrationError::NoVersion, 0},
      {"# lab table\n\"x50\" 1.25\n", CalibrationError::NoVersion, 2},
      {"turnsight-calibration 2\n", CalibrationError::UnknownVersion, 1},
      {"turnsight-calibration 1 extra\n", CalibrationError::ExtraText, 1},
      {v + "x50 1.25\n", CalibrationError::BadText, 2},
      {v + "\"x50 1.25\n", CalibrationError::BadText, 2},
      {v + "\"x50\"1.25\n", CalibrationError::BadText, 2},
      {v + "\"a\\q\" 1\n", CalibrationError::BadText, 2},
      {v + "\"a\\x41\" 1\n", CalibrationError::BadText, 2},  // only control characters escape
      {v + "\"a\tb\" 1\n", CalibrationError::BadText, 2},    // a raw control character
      {v + "\n\"x50\"\n", CalibrationError::NoValue, 3},
      {v + "\"x50\" 1.25 2\n", CalibrationError::ExtraText, 2},
      {v + "\"x50\" 1.25 # note\n", CalibrationError::ExtraText, 2},
      {v + "\"x50\" 1\n\" x50\" 2\n", CalibrationError::Duplicate, 3},
      {v + "\"x50\" 1\n\"\xFF\" 2\n", CalibrationError::NotUtf8, 3},
      {v + "\"\xC0\xB5\" 2\n", CalibrationError::NotUtf8, 2},  // an overlong form
  };
  for (const Case& c : cases) {
    const CalibrationParse p = ParseCalibrationTable(c.text);
    EXPECT_EQ(p.error, c.error) << c.text;
    EXPECT_EQ(p.line, c.line) << c.text;
  }
}

TEST(Calibration, RefusalTexts) {
  // The language is restored at the end so that later tests see the one they started with.
  const Language previous = CurrentLanguage();
  SetLanguage(Language::English);
  // A line number, when given, opens the text; None gives an empty text.
  EXPECT_EQ(CalibrationErrorText(CalibrationError::NotPositive, 3),
            "Line 3: The value must be greater than 0.");
  EXPECT_EQ(CalibrationErrorText(CalibrationError::NotANumber), "The value is not a number.");
  EXPECT_EQ(CalibrationErrorText(CalibrationError::LineTooShort),
            "The line is too short. Please draw a line at least 10 pixels long.");
  EXPECT_EQ(CalibrationErrorText(CalibrationError::None), "");
  SetLanguage(Language::Japanese);
  EXPECT_EQ(CalibrationErrorText(CalibrationError::NotPositive, 3),
            "3 行目: 値は 0 より大きくしてください。");
  SetLanguage(previous);
}

TEST(Calibration, ByDrawnLine) {
  struct Case {
    double linePixels, known;
    LengthUnit unit;
    CalibrationError error;
    double umPerPixel;
  };
  // The result is the known length in micrometres over the line's pixels: 100 / 200 = 0.5, and 1
  // mm is 1000 µm, so 1000 / 400 = 2.5. A NaN length fails the at-least-10-pixels test and is
  // refused as too short. 1e306 mm is 1e309 µm, past the double range, so it is refused as not
  // finite.
  const Case cases[] = {
      {200, 100, LengthUnit::Micrometre, CalibrationError::None, 0.5},
      {400, 1, LengthUnit::Millimetre, CalibrationError::None, 2.5},
      {10, 5, LengthUnit::Micrometre, CalibrationError::None, 0.5},  // the shortest line
      {9.9, 5, LengthUnit::Micrometre, CalibrationError::LineTooShort, 0},
      {NAN, 5, LengthUnit::Micrometre, CalibrationError::LineTooShort, 0},
      {200, 0, LengthUnit::Micrometre, CalibrationError::NotPositive, 0},
      {200, -5, LengthUnit::Millimetre, CalibrationError::NotPositive, 0},
      {200, NAN, LengthUnit::Micrometre, CalibrationError::NotANumber, 0},
      {200, 1e306, LengthUnit::Millimetre, CalibrationError::NotFinite, 0},
  };
  for (const Case& c : cases) {
    double umPerPixel = 0;
    EXPECT_EQ(CalibrateByLine(c.linePixels, c.known, c.unit, umPerPixel), c.error)
        << c.linePixels << " " << c.known;
    // On a refusal the result stays at the 0 it started with.
    EXPECT_DOUBLE_EQ(umPerPixel, c.umPerPixel);
  }
}

}  // namespace
