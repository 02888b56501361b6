/*
 * Reads, checks and writes the calibration table of magnification text to micrometres per pixel.
 * The table file's lines pass IsUtf8, are skipped as blanks or comments, or are split with
 * NextWord and ReadQuoted. Each value goes through ParseUmPerPixel and then CheckUmPerPixel.
 * FormatCalibrationTable writes the escapes that ReadQuoted accepts, so a table read back gives
 * the same keys. Every lookup trims the key the same way Set does, so stored and searched texts
 * match. CalibrateByLine computes a value from a drawn line and checks it with the same rule.
 */
#include "core/datafile/calibration.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "core/platform/messages.h"
#include "core/platform/text_encoding.h"

namespace {

// The version line must hold exactly these two words.
constexpr std::string_view kVersionWord = "turnsight-calibration";
constexpr std::string_view kVersion = "1";
constexpr std::string_view kIdeographicSpace = "\xE3\x80\x80";

bool IsAsciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// True when s is well-formed UTF-8: no overlong forms, surrogates or code
// points past U+10FFFF.
bool IsUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    int more = 0;
    char32_t c = 0, min = 0;
    if (b < 0x80) {
      ++i;
      continue;
    } else if ((b & 0xE0) == 0xC0) {
      more = 1, c = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      more = 2, c = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      more = 3, c = b & 0x07, min = 0x10000;
    } else {
      return false;
    }
    // The lead byte needs `more` bytes after it; e.g. a lone "\xC3" at the end leaves 1 byte,
    // which is not more than 1, so it is refused.
    if (s.size() - i <= size_t(more)) return false;
    for (int k = 1; k <= more; ++k) {
      const auto t = static_cast<unsigned char>(s[i + size_t(k)]);
      if ((t & 0xC0) != 0x80) return false;
      c = c << 6 | (t & 0x3F);
    }
    // Refuses overlong forms: the pair C0 80 decodes to 0, which is below the minimum 0x80.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    i += size_t(more) + 1;
  }
  return true;
}

std::string_view Trim(std::string_view s) {
  // Each pass removes one piece from either end, so mixed runs of ASCII and ideographic spaces are
  // all stripped.
  for (;;) {
    if (!s.empty() && IsAsciiSpace(s.front())) {
      s.remove_prefix(1);
    } else if (s.substr(0, kIdeographicSpace.size()) == kIdeographicSpace) {
      s.remove_prefix(kIdeographicSpace.size());
    } else if (!s.empty() && IsAsciiSpace(s.back())) {
      s.remove_suffix(1);
    } else if (s.size() >= kIdeographicSpace.size() &&
               s.substr(s.size() - kIdeographicSpace.size()) == kIdeographicSpace) {
      s.remove_suffix(kIdeographicSpace.size());
    } else {
      return s;
    }
  }
}

// The next field of a line after white space (space or tab), and what
// follows it.
std::string_view NextWord(std::string_view& rest) {
  size_t start = 0;
  while (start < rest.size() && (rest[start] == ' ' || rest[start] == '\t')) ++start;
  size_t end = start;
  while (end < rest.size() && rest[end] != ' ' && rest[end] != '\t') ++end;
  const std::string_view word = rest.substr(start, end - start);
  // Rest keeps the spaces after the word, so the next call skips them; an empty word means the
  // line is used up.
  rest.remove_prefix(end);
  return word;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Control bytes other than NUL; inside quotes they appear only as \xHH.
bool IsEscaped(unsigned char c) {
  return (c >= 0x01 && c <= 0x1F) || c == 0x7F;
}

// Reads a quoted magnification text at the start of rest (after white
// space) into text, leaving rest after the closing quote.
bool ReadQuoted(std::string_view& rest, std::string& text) {
  while (!rest.empty() && (rest[0] == ' ' || rest[0] == '\t')) rest.remove_prefix(1);
  if (rest.empty() || rest[0] != '"') return false;
  for (size_t i = 1; i < rest.size(); ++i) {
    const char c = rest[i];
    if (c == '"') {
      rest.remove_prefix(i + 1);
      return true;
    }
    // A raw control byte inside the quotes is refused.
    if (IsEscaped(static_cast<unsigned char>(c))) return false;
    if (c != '\\') {
      text += c;
    } else if (i + 1 < rest.size() && (rest[i + 1] == '"' || rest[i + 1] == '\\')) {
      text += rest[++i];
    } else if (i + 3 < rest.size() && rest[i + 1] == 'x' && HexDigit(rest[i + 2]) >= 0 &&
               HexDigit(rest[i + 3]) >= 0) {
      const auto byte =
          static_cast<unsigned char>(HexDigit(rest[i + 2]) * 16 + HexDigit(rest[i + 3]));
      // \xHH may only spell a control byte, e.g. \x41 is refused, so each byte has just the one
      // spelling FormatCalibrationTable writes.
      if (!IsEscaped(byte)) return false;
      text += static_cast<char>(byte);
      i += 3;
    } else {
      return false;
    }
  }
  // The line ended inside the quotes.
  return false;  // no closing quote
}

}  // namespace

std::string CalibrationErrorText(CalibrationError error, unsigned line) {
  MessageId id;
  switch (error) {
    case CalibrationError::None:
      return {};
    case CalibrationError::NotANumber:
      id = MessageId::CalibrationNotANumber;
      break;
    case CalibrationError::NotPositive:
      id = MessageId::CalibrationNotPositive;
      break;
    case CalibrationError::NotFinite:
      id = MessageId::CalibrationNotFinite;
      break;
    case CalibrationError::LineTooShort:
      id = MessageId::CalibrationLineTooShort;
      break;
    case CalibrationError::NoVersion:
      id = MessageId::CalibrationNoVersion;
      break;
    case CalibrationError::UnknownVersion:
      id = MessageId::CalibrationUnknownVersion;
      break;
    case CalibrationError::BadText:
      id = MessageId::CalibrationBadText;
      break;
    case CalibrationError::NoValue:
      id = MessageId::CalibrationNoValue;
      break;
    case CalibrationError::ExtraText:
      id = MessageId::CalibrationExtraText;
      break;
    case CalibrationError::Duplicate:
      id = MessageId::CalibrationDuplicate;
      break;
    case CalibrationError::NotUtf8:
      id = MessageId::CalibrationNotUtf8;
      break;
    // An enum value outside the listed ones gives "".
    default:
      return {};
  }
  char text[512];
  // Every message gets kMinCalibrationLine as its argument; a message without a conversion for it
  // just ignores it.
  std::snprintf(text, sizeof text, Text(id), static_cast<unsigned>(kMinCalibrationLine));
  if (line == 0) return text;
  char prefix[64];
  std::snprintf(prefix, sizeof prefix, Text(MessageId::CalibrationLine), line);
  return std::string(prefix) + text;
}

std::string MagnificationKey(std::string_view utf8) {
  return std::string(Trim(utf8));
}

CalibrationError CheckUmPerPixel(double umPerPixel) {
  // NaN goes first: both later tests would let it through to NotFinite. Negative infinity then
  // reads as NotPositive, not NotFinite.
  if (std::isnan(umPerPixel)) return CalibrationError::NotANumber;
  if (umPerPixel <= 0) return CalibrationError::NotPositive;
  if (!std::isfinite(umPerPixel)) return CalibrationError::NotFinite;
  return CalibrationError::None;
}

CalibrationError ParseUmPerPixel(std::string_view text, double& umPerPixel) {
  double value = 0;
  const char* end = text.data() + text.size();
  // from_chars takes no leading '+' or white space, so "1,5" stops at the comma and leaves ptr
  // short of end. It does read "nan" and "inf", which CheckUmPerPixel then refuses.
  const auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::general);
  if (ptr != end || text.empty() || (ec != std::errc() && ec != std::errc::result_out_of_range))
    return CalibrationError::NotANumber;
  // value was not set here, so only the text shows the direction: "-1e400" or "1e-400" give
  // NotPositive, while "1e400" and "1e+400" give NotFinite.
  if (ec == std::errc::result_out_of_range) {
    // Beyond a double: below zero or too small is not positive, else too large.
    if (text[0] == '-') return CalibrationError::NotPositive;
    const size_t e = text.find_first_of("eE");
    return e != std::string_view::npos && e + 1 < text.size() && text[e + 1] == '-'
               ? CalibrationError::NotPositive
               : CalibrationError::NotFinite;
  }
  const CalibrationError error = CheckUmPerPixel(value);
  if (error == CalibrationError::None) umPerPixel = value;
  return error;
}

CalibrationError CalibrationTable::Set(std::string_view magnification, double umPerPixel) {
  const CalibrationError error = CheckUmPerPixel(umPerPixel);
  // An existing entry under the same trimmed key is overwritten.
  if (error == CalibrationError::None) m_entries[MagnificationKey(magnification)] = umPerPixel;
  return error;
}

bool CalibrationTable::Remove(std::string_view magnification) {
  // The map's transparent comparator looks up the trimmed view without building a string.
  const auto it = m_entries.find(Trim(magnification));
  if (it == m_entries.end()) return false;
  m_entries.erase(it);
  return true;
}

std::optional<double> CalibrationTable::Find(std::string_view magnification) const {
  const auto it = m_entries.find(Trim(magnification));
  if (it == m_entries.end()) return std::nullopt;
  return it->second;
}

std::optional<double> UmPerPixelFor(const CalibrationTable& table, const DataInfo& info) {
  // FieldText takes the fixed-size header field; Find then trims the converted text.
  return table.Find(Cp932ToUtf8(FieldText(info.magnification, sizeof info.magnification)));
}

std::string FormatCalibrationTable(const CalibrationTable& table) {
  std::string out = "# Magnification text and micrometres per picture pixel\n";
  out += kVersionWord;
  out += ' ';
  out += kVersion;
  out += '\n';
  for (const auto& [key, value] : table.Entries()) {
    out += '"';
    for (const char c : key) {
      // Quote and backslash are escaped and control bytes become \xHH; all other bytes, including
      // non-ASCII UTF-8, are copied as they are.
      if (c == '"' || c == '\\') {
        out += '\\';
        out += c;
      } else if (IsEscaped(static_cast<unsigned char>(c))) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", unsigned(static_cast<unsigned char>(c)));
        out += hex;
      } else {
        out += c;
      }
    }
    char number[64];
    // to_chars with no format gives the shortest text that reads back as the same double.
    const auto r = std::to_chars(number, number + sizeof number, value);
    out += "\" ";
    out.append(number, r.ptr);
    out += '\n';
  }
  return out;
}

CalibrationParse ParseCalibrationTable(std::string_view text) {
  CalibrationParse result;
  // Clears the table so a refused file never returns the entries read before the faulty line.
  auto fail = [&](CalibrationError error, unsigned line) {
    result.table = {};
    result.error = error;
    result.line = line;
    return result;
  };
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  bool versionSeen = false;
  unsigned number = 0;
  while (!text.empty()) {
    ++number;
    // Blank and comment lines count toward the line number too; a last line with no newline is
    // still read.
    const size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Comment lines must be UTF-8 as well.
    if (!IsUtf8(line)) return fail(CalibrationError::NotUtf8, number);
    std::string_view rest = line;
    while (!rest.empty() && (rest[0] == ' ' || rest[0] == '\t')) rest.remove_prefix(1);
    if (rest.empty() || rest[0] == '#') continue;

    if (!versionSeen) {
      // e.g. "turnsight-calibration 2" gives UnknownVersion, and a third word gives ExtraText.
      if (NextWord(rest) != kVersionWord) return fail(CalibrationError::NoVersion, number);
      if (NextWord(rest) != kVersion) return fail(CalibrationError::UnknownVersion, number);
      if (!NextWord(rest).empty()) return fail(CalibrationError::ExtraText, number);
      versionSeen = true;
      continue;
    }
    std::string key;
    if (!ReadQuoted(rest, key)) return fail(CalibrationError::BadText, number);
    // The closing quote must be followed by white space or the line's end: "x50"1.25 is BadText.
    if (!rest.empty() && rest[0] != ' ' && rest[0] != '\t')
      return fail(CalibrationError::BadText, number);
    const std::string_view value = NextWord(rest);
    if (value.empty()) return fail(CalibrationError::NoValue, number);
    if (!NextWord(rest).empty()) return fail(CalibrationError::ExtraText, number);
    double umPerPixel = 0;
    const CalibrationError error = ParseUmPerPixel(value, umPerPixel);
    if (error != CalibrationError::None) return fail(error, number);
    // Find trims, so "x50" and " x50" on two lines count as a duplicate.
    if (result.table.Find(key)) return fail(CalibrationError::Duplicate, number);
    // Set cannot refuse here, since the value has already passed ParseUmPerPixel.
    result.table.Set(key, umPerPixel);
  }
  // Empty text, or text of only blanks and comments, has no version line; the line is given as 0.
  if (!versionSeen) return fail(CalibrationError::NoVersion, 0);
  return result;
}

CalibrationError CalibrateByLine(double linePixels, double knownLength, LengthUnit unit,
                                 double& umPerPixel) {
  // The known length must meet the same rule as a value: finite and above 0.
  CalibrationError error = CheckUmPerPixel(knownLength);
  if (error != CalibrationError::None) return error;
  // Written as a negation so that a NaN line length is also refused.
  if (!(linePixels >= kMinCalibrationLine)) return CalibrationError::LineTooShort;
  // e.g. 0.5 mm over 200 pixels gives 500 / 200 = 2.5 um per pixel.
  const double um = unit == LengthUnit::Millimetre ? knownLength * 1000 : knownLength;
  const double value = um / linePixels;
  // The division can still overflow or reach zero: a huge length in millimetres times 1000 becomes
  // infinite, and an infinite line gives 0.
  error = CheckUmPerPixel(value);
  if (error == CalibrationError::None) umPerPixel = value;
  return error;
}
