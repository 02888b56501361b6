#include "core/datafile/image_temp_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "core/datafile/lum_format.h"
#include "core/imaging/image_size.h"
#include "core/imaging/stored_image.h"

namespace {
// A new file at path for writing, made exclusively after removing whatever
// had the name; null when it cannot be made.
std::FILE* CreateTempFile(const std::string& path) {
  ::unlink(path.c_str());
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  std::FILE* fp = ::fdopen(fd, "wb");
  if (!fp) {
    ::close(fd);
    ::unlink(path.c_str());
  }
  return fp;
}

// Closes the file that copy filled; removes it when anything failed.
bool FinishTempFile(std::FILE* fp, const std::string& path, bool ok, bool* sourceShort) {
  // A failed copy that wrote nothing wrong ran out of source bytes.
  if (!ok && !std::ferror(fp) && sourceShort) *sourceShort = true;
  ok = std::fclose(fp) == 0 && ok;
  if (!ok) ::unlink(path.c_str());
  return ok;
}
}  // namespace

bool WritePayloadFileAt(const LumReader& reader, uint64_t offset, const std::string& path,
                        uint32_t length, bool* sourceShort) {
  if (sourceShort) *sourceShort = false;
  std::FILE* fp = CreateTempFile(path);
  if (!fp) return false;
  return FinishTempFile(fp, path, reader.CopyPayloadAt(offset, length, fp), sourceShort);
}

bool WritePayloadFile(LumReader& reader, const std::string& path, uint32_t length,
                      bool* sourceShort) {
  if (sourceShort) *sourceShort = false;
  std::FILE* fp = CreateTempFile(path);
  if (!fp) {
    reader.SkipPayload(length);  // this image is lost, the next chunk is intact
    return false;
  }
  return FinishTempFile(fp, path, reader.CopyPayload(length, fp), sourceShort);
}

bool DecodeImageFile(const std::string& path, unsigned format, DibBuffer& dib) {
  std::FILE* fp = std::fopen(path.c_str(), "rb");
  if (!fp) return false;
  // The decoders read a few KiB at a time: a larger buffer takes the file in
  // a few reads instead of one system call per 4 KiB.
  std::vector<char> buffer(size_t{64} << 10);
  std::setvbuf(fp, buffer.data(), _IOFBF, buffer.size());
  const bool ok = DecodeStoredImage(fp, format, dib);
  std::fclose(fp);
  return ok;
}

PayloadResult DecodePayload(LumReader& reader, uint32_t length, unsigned format, DibBuffer& dib,
                            const DataInfo* expected) {
  std::FILE* fp = std::tmpfile();
  if (!fp)
    return reader.SkipPayload(length) ? PayloadResult::NotDecoded : PayloadResult::StreamLost;
  PayloadResult result = PayloadResult::StreamLost;
  if (reader.CopyPayload(length, fp) && std::fflush(fp) == 0) {
    std::rewind(fp);
    if (expected && DeclaresOtherSize(fp, format, expected->width, expected->height)) {
      result = PayloadResult::WrongSize;
    } else {
      std::rewind(fp);
      result =
          DecodeStoredImage(fp, format, dib) ? PayloadResult::Decoded : PayloadResult::NotDecoded;
    }
  }
  std::fclose(fp);
  return result;
}
