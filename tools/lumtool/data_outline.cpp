#include "data_outline.h"

#include <cstdio>

#include "core/platform/startup.h"

bool ReadOutlineOrSay(const char* command, const std::string& src, int64_t& offset,
                      DataOutline& outline) {
  if (offset < 0) offset = int64_t(DataStartInFile(src));
  outline = ReadDataOutline(src, uint64_t(offset));
  if (outline.status == LumReader::Status::Ok) return true;
  std::fprintf(stderr, "lumtool %s: '%s' has no readable header\n", command, src.c_str());
  return false;
}
