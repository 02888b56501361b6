#include "core/datafile/export_presets.h"

#include <cstdio>
#include <cstring>

#include "core/datafile/lum_format.h"
#include "core/datafile/viewer_info.h"

ExportPresets ReadExportPresets(const std::string& path) {
  ExportPresets presets;
  std::FILE* fp = std::fopen(path.c_str(), "rb");
  if (!fp) return presets;
  ChunkHeader h;
  DataInfo info;
  std::memset(&info, 0, sizeof info);
  bool ok = std::fread(&h, 1, sizeof h, fp) == sizeof h && IsChunk(h, kChunkInfo);
  if (ok) {
    const size_t take = h.length < sizeof info ? h.length : sizeof info;
    ok = std::fread(&info, 1, take, fp) == take;
  }
  std::fclose(fp);
  if (!ok) return presets;
  ApplyInfoDefaults(info);
  // Width and height are never 0 here, so a set with images has a frame
  // store of non-zero size.
  if (info.imageCount == 0) return presets;
  presets.fromHeader = true;
  presets.format = info.format;
  presets.width = info.width;
  presets.height = info.height;
  presets.rotateAllowed = info.upright == 0;
  return presets;
}
