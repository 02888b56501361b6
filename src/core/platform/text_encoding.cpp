/*
 * Converts between code page 932 and UTF-8 with iconv, and escapes UTF-8 text for terminals and
 * JSON. Convert grows its output buffer as iconv asks and writes '?' for each byte it cannot
 * convert. Both escapers walk the text with DecodeUtf8, which accepts only well-formed sequences,
 * so a stray byte is dealt with one byte at a time.
 */
#include "core/platform/text_encoding.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

namespace {
std::string Convert(std::string_view in, const char* to, const char* from) {
  iconv_t cd = ::iconv_open(to, from);
  // When iconv has no such conversion, the bytes come back unchanged rather than as '?'.
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(in);
  std::string out;
  // Four output bytes per input byte plus 16 is a first guess; E2BIG below doubles it.
  out.resize(in.size() * 4 + 16);
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char* dst = out.data();
  size_t dstLeft = out.size();
  while (srcLeft > 0) {
    size_t rc = ::iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    // iconv returns something other than -1 only once all the input is converted.
    if (rc != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) {
      // An offset is kept rather than a pointer because resize may move the buffer.
      size_t used = out.size() - dstLeft;
      out.resize(out.size() * 2);
      dst = out.data() + used;
      dstLeft = out.size() - used;
      continue;
    }
    // An invalid or incomplete sequence: replace one byte and go on.
    if (dstLeft == 0) {
      size_t used = out.size();
      out.resize(out.size() * 2);
      dst = out.data() + used;
      dstLeft = out.size() - used;
    }
    *dst++ = '?';
    --dstLeft;
    // Only one input byte is skipped; iconv resumes at the next one.
    ++src;
    --srcLeft;
  }
  ::iconv_close(cd);
  out.resize(out.size() - dstLeft);
  return out;
}
}  // namespace

std::string Cp932ToUtf8(std::string_view cp932) {
  return Convert(cp932, "UTF-8", "CP932");
}
std::string Utf8ToCp932(std::string_view utf8) {
  return Convert(utf8, "CP932", "UTF-8");
}

namespace {
// The length of the well-formed UTF-8 sequence at the start of s and its
// code point, or 0 when it is not one.
size_t DecodeUtf8(std::string_view s, uint32_t& cp) {
  const auto b = [&s](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = b(0);
  size_t n = 0;
  if (lead < 0x80) {
    cp = lead;
    return 1;
  }
  // 0xC0 and 0xC1 could only start overlong two-byte forms, and 0xF5 and above would pass
  // U+10FFFF, so they are refused here.
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2;
    cp = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3;
    cp = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4;
    cp = lead & 0x07u;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is not well formed.
  if (s.size() < n) return 0;
  for (size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
    // E3 81 82 gives 0x3, then 0x3 << 6 | 0x01 = 0xC1, then 0xC1 << 6 | 0x02 = 0x3042.
    cp = cp << 6 | (b(i) & 0x3Fu);
  }
  // Overlong forms, surrogates and code points beyond U+10FFFF are not UTF-8.
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return n;
}
}  // namespace

std::string EscapeControls(std::string_view utf8, bool asciiOnly) {
  std::string out;
  out.reserve(utf8.size());
  char escape[16];
  for (size_t i = 0; i < utf8.size();) {
    uint32_t cp = 0;
    const size_t n = DecodeUtf8(utf8.substr(i), cp);
    // A byte that starts no well-formed sequence is escaped alone, and decoding tries again at the
    // next byte.
    if (n == 0) {
      std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(utf8[i]));
      out += escape;
      ++i;
      continue;
    }
    if (cp == '\\') {
      out += "\\\\";
    } else if (cp == '\t') {
      out += "\\t";
    } else if (cp == '\n') {
      out += "\\n";
    } else if (cp == '\r') {
      out += "\\r";
    } else if (cp < 0x20 || cp == 0x7F) {
      std::snprintf(escape, sizeof escape, "\\x%02X", unsigned(cp));
      out += escape;
    } else if ((cp >= 0x80 && cp <= 0x9F) || (asciiOnly && cp > 0x7F)) {
      std::snprintf(escape, sizeof escape, cp > 0xFFFF ? "\\U%08X" : "\\u%04X", unsigned(cp));
      out += escape;
    } else {
      out.append(utf8.substr(i, n));
    }
    i += n;
  }
  return out;
}

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  out.reserve(text.size() + 2);
  char escape[8];
  for (size_t i = 0; i < text.size();) {
    uint32_t cp = 0;
    const size_t n = DecodeUtf8(text.substr(i), cp);
    // Each stray byte becomes its own U+FFFD, so the output is always valid UTF-8.
    if (n == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD for a byte that is not UTF-8
      ++i;
      continue;
    }
    if (cp == '"') {
      out += "\\\"";
    } else if (cp == '\\') {
      out += "\\\\";
    } else if (cp == '\n') {
      out += "\\n";
    } else if (cp == '\r') {
      out += "\\r";
    } else if (cp == '\t') {
      out += "\\t";
    } else if (cp < 0x20 || cp == 0x7F || cp == '<') {
      std::snprintf(escape, sizeof escape, "\\u%04x", unsigned(cp));
      out += escape;
    } else {
      out.append(text.substr(i, n));
    }
    i += n;
  }
  return out + "\"";
}
