// Texts stored in data files are code page 932; the program works in UTF-8.
// Texts from data files are shown with their control characters escaped.
#pragma once
#include <string>
#include <string_view>

// Bytes that do not convert are replaced by '?'.
std::string Cp932ToUtf8(std::string_view cp932);
std::string Utf8ToCp932(std::string_view utf8);

// The one escaping rule for texts from data files that are shown outside the
// program's own windows (a terminal, a description field read line by line):
// a backslash becomes "\\", a tab, line feed and carriage return "\t", "\n",
// "\r", every other control character (U+0000 to U+001F, U+007F, U+0080 to
// U+009F) "\xNN" or "\u00NN", and a byte that is not part of UTF-8 "\xNN".
// So the text is one line, no terminal takes any of it as a command, and the
// original can be told from the escapes. Other characters stay as they are
// (Japanese stays readable), or with asciiOnly become "\uXXXX" (beyond U+FFFF
// "\UXXXXXXXX").
std::string EscapeControls(std::string_view utf8, bool asciiOnly = false);

// text as a JSON string literal, quotes included: '"' and '\\' escaped, a
// tab, line feed and carriage return as "\t", "\n", "\r", every other
// character below U+0020 and U+007F as "\u00XX", '<' as "\u003c" (so that the
// literal can stand in an HTML script element), and each byte that is not
// part of UTF-8 as U+FFFD. So the literal is valid JSON in UTF-8 whatever
// bytes text holds.
std::string JsonString(std::string_view text);
