/*
 * Converts file names between raw bytes and QString so that any byte string survives the round
 * trip. Valid UTF-8 sequences decode to their code points, and each other byte becomes the escape
 * unit U+DC00 plus that byte. NameBytes reverses this, turning escape units back into single
 * bytes, and AbsoluteName uses both to join the working folder's bytes to a name.
 */
#include "ui/app/file_names.h"

#include <unistd.h>

#include <QDir>
#include <cerrno>
#include <vector>

namespace {

// An escape unit is kEscapeBase plus the byte; bytes below 0x80 are always valid UTF-8, so only
// U+DC80..U+DCFF are ever made.
constexpr char16_t kEscapeBase = 0xDC00;

// The length of the valid UTF-8 sequence at s[i] and its code point; 0 when
// the byte starts none (a stray continuation byte, an overlong form, a
// surrogate, a code point past U+10FFFF or a cut-off sequence).
size_t Utf8Sequence(const std::string& s, size_t i, char32_t& code) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = byte(i);
  size_t length;
  char32_t min;
  if (b0 < 0x80) {
    code = b0;
    return 1;
  } else if (b0 >= 0xC2 && b0 <= 0xDF) {
    // Starting at 0xC2 rejects the lead bytes 0xC0 and 0xC1, which could only start overlong
    // two-byte forms.
    length = 2, min = 0x80, code = b0 & 0x1Fu;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3, min = 0x800, code = b0 & 0x0Fu;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    // 0xF4 is the highest lead byte allowed here; 0xF5 and above fall to the else branch and
    // return 0.
    length = 4, min = 0x10000, code = b0 & 0x07u;
  } else {
    return 0;
  }
  if (i + length > s.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i + k) & 0x3Fu);
  }
  // Example: E0 80 80 decodes to 0, which is below the minimum 0x800, so this overlong form is
  // refused.
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

QString NameFromBytes(const std::string& bytes) {
  std::vector<char16_t> units;
  units.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    char32_t code = 0;
    const size_t length = Utf8Sequence(bytes, i, code);
    if (length == 0) {
      // Only the first byte is escaped, and decoding restarts at the next byte, which may begin a
      // valid sequence.
      units.push_back(char16_t(kEscapeBase + static_cast<unsigned char>(bytes[i])));
      ++i;
      continue;
    }
    if (code >= 0x10000) {
      // Example: U+1F600 minus 0x10000 is 0xF600, which gives the high unit 0xD83D and the low
      // unit 0xDE00.
      units.push_back(char16_t(0xD800 + ((code - 0x10000) >> 10)));
      units.push_back(char16_t(0xDC00 + ((code - 0x10000) & 0x3FF)));
    } else {
      units.push_back(char16_t(code));
    }
    i += length;
  }
  return QString(reinterpret_cast<const QChar*>(units.data()), qsizetype(units.size()));
}

std::string NameBytes(const QString& name) {
  std::string bytes;
  bytes.reserve(size_t(name.size()));
  const auto put = [&](char32_t c) {
    if (c < 0x80) {
      bytes += char(c);
    } else if (c < 0x800) {
      bytes += char(0xC0 | (c >> 6));
      bytes += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      bytes += char(0xE0 | (c >> 12));
      bytes += char(0x80 | ((c >> 6) & 0x3F));
      bytes += char(0x80 | (c & 0x3F));
    } else {
      bytes += char(0xF0 | (c >> 18));
      bytes += char(0x80 | ((c >> 12) & 0x3F));
      bytes += char(0x80 | ((c >> 6) & 0x3F));
      bytes += char(0x80 | (c & 0x3F));
    }
  };
  for (qsizetype i = 0; i < name.size(); ++i) {
    const char16_t u = name[i].unicode();
    // A real surrogate pair is rejoined before the escape test runs, so a low unit that follows a
    // high one is never read back as a byte.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < name.size() && name[i + 1].isLowSurrogate()) {
      put(0x10000 + ((char32_t(u) - 0xD800) << 10) + (name[i + 1].unicode() - 0xDC00u));
      ++i;
    } else if (u >= kEscapeBase + 0x80 && u <= kEscapeBase + 0xFF) {
      // The range starts at 0x80 because escapes are never made for ASCII bytes; U+DC00..U+DC7F
      // therefore falls to the lone-surrogate case.
      bytes += char(u - kEscapeBase);
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      put(0xFFFD);  // a lone surrogate that stands for no byte
    } else {
      put(u);
    }
  }
  return bytes;
}

QString AbsoluteName(const QString& name) {
  if (name.isEmpty() || name.startsWith(QLatin1Char('/'))) return QDir::cleanPath(name);
  std::string cwd(4096, '\0');
  // getcwd fails with ERANGE when the buffer is too small, so the buffer doubles until it fits;
  // any other error falls back to cleaning the relative name alone.
  while (!::getcwd(cwd.data(), cwd.size())) {
    if (errno != ERANGE) return QDir::cleanPath(name);
    cwd.resize(cwd.size() * 2);
  }
  // Trims the string back to the terminating null that getcwd wrote.
  cwd.resize(std::char_traits<char>::length(cwd.c_str()));
  // The working folder is read through NameFromBytes, so a folder name that is not UTF-8 keeps its
  // bytes.
  return QDir::cleanPath(NameFromBytes(cwd) + QLatin1Char('/') + name);
}
