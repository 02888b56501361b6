// Texts stored in data files are code page 932; the program works in UTF-8.
#pragma once
#include <string>
#include <string_view>

// Bytes that do not convert are replaced by '?'.
std::string Cp932ToUtf8(std::string_view cp932);
std::string Utf8ToCp932(std::string_view utf8);
