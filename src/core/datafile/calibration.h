// Calibrations: how many micrometres one picture pixel spans at a
// magnification. A data file names its magnification as text ("x50") but
// gives no pixel size, so the user keeps a table of magnification text ->
// micrometres per pixel; data without a magnification text takes the entry
// of the empty text. The viewer keeps the table in its settings (as the text
// FormatCalibrationTable gives), lumtool reads it from a file; the table's
// rules, its file format and the rule of calibrating by a drawn line live
// here.
//
// Keys are the magnification's UTF-8 text (the header's CP932 converted as
// ViewerInfo::magnification is), compared exactly after trimming white space
// at both ends (ASCII white space and the ideographic space U+3000): "x50"
// and " x50 " are one key, "x50" and "X50" or "x５０" are not, since nothing
// says a lab's texts differ only in ways that do not matter.
//
// The file is UTF-8 text, one entry a line, a line of its own per comment:
//   # comment (a line whose first character that is not white space is '#')
//   turnsight-calibration 1      (the first line that is not blank or a comment)
//   "x50" 1.25                   (magnification in double quotes, um per pixel)
//   "" 0.8                       (data without a magnification text)
// Inside the quotes \" is a quote, \\ a backslash and \xHH a control
// character (01 to 1F, 7F). Values are decimal numbers with '.' ("1.25",
// "2e-3"); they must be finite and greater than 0.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/datafile/lum_format.h"

// Why a value, a line of the file or a drawn line is refused; each has its
// own message (CalibrationErrorText).
enum class CalibrationError {
  None,
  NotANumber,      // not a decimal number ("abc", "1,5", "nan", "")
  NotPositive,     // zero or negative (or so small it reads as zero)
  NotFinite,       // infinite or beyond the range of a double
  LineTooShort,    // a drawn line shorter than kMinCalibrationLine
  NoVersion,       // the first line that is not blank or a comment is not the version line
  UnknownVersion,  // a version line of another version
  BadText,         // a magnification text that is not well quoted
  NoValue,         // a magnification text with no value after it
  ExtraText,       // more text after the value (or after the version)
  Duplicate,       // a magnification given on an earlier line
  NotUtf8,
};

// The user's message for error, with "Line N: " in front when line is not 0;
// "" for None.
std::string CalibrationErrorText(CalibrationError error, unsigned line = 0);

// A magnification text as the table keys it: trimmed at both ends.
std::string MagnificationKey(std::string_view utf8);

// A value as micrometres per pixel: finite and greater than 0.
CalibrationError CheckUmPerPixel(double umPerPixel);
// Reads a value typed as text (a line of the file, lumtool's --um-per-pixel):
// the whole of text must be a decimal number, then CheckUmPerPixel.
CalibrationError ParseUmPerPixel(std::string_view text, double& umPerPixel);

class CalibrationTable {
 public:
  // Sets the entry of a magnification text (keyed by MagnificationKey); a
  // value CheckUmPerPixel refuses leaves the table as it was.
  CalibrationError Set(std::string_view magnification, double umPerPixel);
  // Removes the entry; false when there was none.
  bool Remove(std::string_view magnification);
  // The micrometres per pixel of a magnification text (UTF-8, trimmed here),
  // or nothing when the table has no entry for it. Only data without a
  // magnification text take the empty text's entry: another magnification
  // is not calibrated.
  std::optional<double> Find(std::string_view magnification) const;
  // The entries in the order of their keys' bytes.
  const std::map<std::string, double, std::less<>>& Entries() const { return m_entries; }
  bool operator==(const CalibrationTable&) const = default;

 private:
  std::map<std::string, double, std::less<>> m_entries;
};

// The calibration of a data set from its header (the magnification field,
// CP932, converted to UTF-8 first).
std::optional<double> UmPerPixelFor(const CalibrationTable& table, const DataInfo& info);

// The table as the file's text: a comment, the version line, then one line
// per entry in the order of Entries(). Values are written in the shortest
// form that reads back as the same double.
std::string FormatCalibrationTable(const CalibrationTable& table);

// Reads the file's text. On a refusal the table is empty and line is the
// 1-based line at fault (0 when the text holds no line but blanks and
// comments: then the version line is missing). A UTF-8 byte order mark at
// the start is skipped; lines end with LF or CR LF.
struct CalibrationParse {
  CalibrationTable table;
  CalibrationError error = CalibrationError::None;
  unsigned line = 0;
};
CalibrationParse ParseCalibrationTable(std::string_view text);

// Calibrating by a line drawn over a feature of known length: knownLength in
// the unit given, spanning linePixels picture pixels, gives
// knownLength (in um) / linePixels um per pixel. Lines shorter than
// kMinCalibrationLine pixels are refused: with each end placed to half a
// pixel, a shorter line could be off by more than a tenth.
enum class LengthUnit { Micrometre, Millimetre };
constexpr double kMinCalibrationLine = 10;
CalibrationError CalibrateByLine(double linePixels, double knownLength, LengthUnit unit,
                                 double& umPerPixel);
