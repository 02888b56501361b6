/*
 * Reads and writes the LUM chunk chain. LumReader::Open reads the info chunk at a start offset and
 * applies the size defaults. ReadSection then consumes the section chunk, after which NextImage
 * alternates with one payload call per image. The reader checks every bound against the file size
 * taken by fstat at Open. LumWriter writes the info and section chunks in Create, appends numbered
 * image chunks, and commits or abandons its AtomicOutput in Close.
 */
#include "core/datafile/lum_format.h"

#include "core/platform/positioned_io.h"
#include "core/platform/startup.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

DataInfo NewDataInfo() {
  DataInfo info;
  // Zeroing first leaves both text fields empty and terminated, so only infoCode needs a value.
  std::memset(&info, 0, sizeof info);
  info.infoCode = kInfoCodeNew;
  return info;
}

ChunkHeader MakeChunkHeader(uint8_t type, uint32_t serial, uint16_t tilt, uint16_t angle,
                            uint32_t length) {
  ChunkHeader h;
  // IsChunk compares exactly these three bytes, so the two functions must stay in step.
  h.tag[0] = 0x54;
  h.tag[1] = 0x53;
  h.tag[2] = 0x51;
  h.type = type;
  h.serial = serial;
  h.tilt = tilt;
  h.angle = angle;
  h.length = length;
  return h;
}

bool IsChunk(const ChunkHeader& h, uint8_t type) {
  return h.tag[0] == 0x54 && h.tag[1] == 0x53 && h.tag[2] == 0x51 && h.type == type;
}

std::string FieldText(const char* field, size_t size) {
  // A field filled to its end with no zero byte yields all size bytes.
  size_t n = 0;
  while (n < size && field[n] != '\0') ++n;
  return std::string(field, n);
}

void SetFieldText(char* field, size_t size, const std::string& text) {
  std::memset(field, 0, size);
  // Copying at most size - 1 bytes keeps the last byte zero, so 600 bytes of text in the 513-byte
  // comment field keep their first 512.
  std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

void ApplyInfoDefaults(DataInfo& info) {
  // Each dimension is defaulted on its own, and either one being 0 clears upright.
  if (info.width == 0) {
    info.width = kDefaultWidth;
    info.upright = 0;
  }
  if (info.height == 0) {
    info.height = kDefaultHeight;
    info.upright = 0;
  }
}

int TiltSlotOf(int tiltDegrees) {
  // 35 gives slot 2, and 30 gives -1.
  for (int k = 0; k < 5; ++k)
    if (kTiltAngles[k] == tiltDegrees) return k;
  return -1;
}

uint64_t FrameBytes(uint64_t width, uint64_t height) {
  // Each row of 3-byte pixels is rounded up to a multiple of 4. For 1600 x 1200 that is 4800 bytes
  // a row, and 1200 rows plus 40 make 5,760,040.
  return 40 + height * ((3 * width + 3) / 4) * 4;
}

uint64_t StoreCapacity(const DataInfo& info) {
  // imageCount is widened before the multiply. With 65535 for every factor the product would
  // overflow 32 bits.
  return uint64_t{info.imageCount} * info.height * info.width * 4;
}

LumReader::~LumReader() {
  Close();
}

void LumReader::Close() {
  if (m_fp) std::fclose(m_fp);
  m_fp = nullptr;
}

uint64_t LumReader::Position() const {
  if (!m_fp) return 0;
  off_t pos = ftello(m_fp);
  return pos < 0 ? 0 : static_cast<uint64_t>(pos);
}

LumReader::Status LumReader::Open(const std::string& path, uint64_t startOffset) {
  Close();
  // Info is cleared before anything can fail, so after a failed Open it reads as all zeros;
  // ListImageChunks copies it regardless of status.
  std::memset(&m_info, 0, sizeof m_info);
  m_nOpenError = 0;
  m_bEndedInside = false;
  m_fp = std::fopen(path.c_str(), "rb");
  if (!m_fp) {
    m_nOpenError = errno;
    return Status::CannotOpen;
  }
  struct stat st {};
  // When fstat fails, st stays zeroed, so the error is EINVAL.
  if (::fstat(fileno(m_fp), &st) != 0 || !S_ISREG(st.st_mode)) {
    m_nOpenError = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    Close();
    return Status::CannotOpen;
  }
  m_nFileSize = static_cast<uint64_t>(st.st_size);
  if (startOffset > m_nFileSize || fseeko(m_fp, static_cast<off_t>(startOffset), SEEK_SET) != 0)
    return Status::BadHeader;
  ChunkHeader h;
  if (std::fread(&h, 1, sizeof h, m_fp) != sizeof h || !IsChunk(h, kChunkInfo))
    return Status::BadHeader;
  DataInfo info;
  std::memset(&info, 0, sizeof info);
  // A short info chunk fills only its length and leaves the rest zero; a zero width or height then
  // takes its default.
  const uint32_t take = h.length < sizeof info ? h.length : static_cast<uint32_t>(sizeof info);
  if (std::fread(&info, 1, take, m_fp) != take) return Status::BadHeader;
  if (h.length > take) {
    // The rest of an overlong info chunk is skipped, if the file holds it.
    uint64_t rest = h.length - take;
    if (Position() + rest > m_nFileSize) return Status::BadHeader;
    if (fseeko(m_fp, static_cast<off_t>(rest), SEEK_CUR) != 0) return Status::BadHeader;
  }
  ApplyInfoDefaults(info);
  m_info = info;
  return Status::Ok;
}

LumReader::Status LumReader::ReadSection() {
  if (!m_fp) return Status::CannotOpen;
  ChunkHeader h;
  if (std::fread(&h, 1, sizeof h, m_fp) != sizeof h || !IsChunk(h, kChunkSection))
    return Status::NoSection;
  if (h.length > 0 && !SkipPayload(h.length)) return Status::NoSection;
  return Status::Ok;
}

LumReader::Status LumReader::OpenForImages(const std::string& path, uint64_t startOffset) {
  Status s = Open(path, startOffset);
  if (s != Status::Ok) return s;
  return ReadSection();
}

bool LumReader::NextImage(ChunkHeader& h) {
  m_bEndedInside = false;
  if (!m_fp) return false;
  const size_t got = std::fread(&h, 1, sizeof h, m_fp);
  if (got != sizeof h) {
    // Reading nothing is a clean end after the last chunk, while a partial header means the file
    // was cut.
    m_bEndedInside = got > 0;
    return false;
  }
  // A foreign header ends the images without counting as a cut.
  if (!IsChunk(h, kChunkImage)) return false;
  // The stream now stands at the payload, so the payload's end is Position() plus its length.
  m_bEndedInside = Position() + h.length > m_nFileSize;
  return !m_bEndedInside;
}

bool LumReader::ReadPayload(uint32_t length, std::vector<uint8_t>& out) {
  if (!m_fp || Position() + length > m_nFileSize) return false;
  out.resize(length);
  return std::fread(out.data(), 1, length, m_fp) == length;
}

bool LumReader::SkipPayload(uint32_t length) {
  if (!m_fp || Position() + length > m_nFileSize) return false;
  return fseeko(m_fp, static_cast<off_t>(length), SEEK_CUR) == 0;
}

bool LumReader::CopyPayload(uint32_t length, std::FILE* out) {
  if (!m_fp || Position() + length > m_nFileSize) return false;
  // Copies in 64 KiB blocks. With out null the payload is only read through.
  char buf[65536];
  uint32_t left = length;
  while (left > 0) {
    size_t want = left < sizeof buf ? left : sizeof buf;
    size_t got = std::fread(buf, 1, want, m_fp);
    if (got != want) return false;
    left -= static_cast<uint32_t>(got);
    if (out && std::fwrite(buf, 1, got, out) != got) {
      // Keep the stream in step with the chunk chain even when the copy fails.
      SkipPayload(left);
      return false;
    }
  }
  return true;
}

bool LumReader::CopyPayloadAt(uint64_t offset, uint32_t length, std::FILE* out) const {
  if (!m_fp) return false;
  // ReadAt takes an explicit offset, so the FILE position is never moved.
  const int fd = fileno(m_fp);
  char buf[65536];
  uint32_t left = length;
  while (left > 0) {
    const size_t want = left < sizeof buf ? left : sizeof buf;
    const size_t got = ReadAt(fd, buf, want, offset);
    if (got != want) return false;
    offset += got;
    left -= static_cast<uint32_t>(got);
    if (std::fwrite(buf, 1, got, out) != got) return false;
  }
  return true;
}

bool LumWriter::Create(const std::string& path, const DataInfo& info) {
  Abandon();
  m_nNextSerial = 1;
  m_bFailed = false;
  if (!m_out.Open(path)) return false;
  m_fp = m_out.Stream();
  if (!m_fp) {
    Abandon();
    return false;
  }
  ChunkHeader infoHeader = MakeChunkHeader(kChunkInfo, 0, 0, 0, sizeof(DataInfo));
  ChunkHeader section = MakeChunkHeader(kChunkSection, 0, 0, 0, 0);
  m_bFailed = std::fwrite(&infoHeader, sizeof infoHeader, 1, m_fp) != 1 ||
              std::fwrite(&info, sizeof info, 1, m_fp) != 1 ||
              std::fwrite(&section, sizeof section, 1, m_fp) != 1;
  return !m_bFailed;
}

bool LumWriter::AddImage(uint16_t tilt, uint16_t angle, const uint8_t* data, size_t size) {
  // The length field holds 32 bits.
  if (!m_fp || size > UINT32_MAX) return false;
  ChunkHeader h =
      MakeChunkHeader(kChunkImage, m_nNextSerial, tilt, angle, static_cast<uint32_t>(size));
  if (std::fwrite(&h, sizeof h, 1, m_fp) != 1 || (size && std::fwrite(data, size, 1, m_fp) != 1)) {
    m_bFailed = true;
    return false;
  }
  // The serial advances only after a whole chunk, so ImagesWritten counts complete chunks.
  ++m_nNextSerial;
  return true;
}

bool LumWriter::Close() {
  if (!m_fp) return false;
  // Clearing the stream first makes a second Close return false.
  m_fp = nullptr;
  if (m_bFailed) {
    m_out.Abandon();
    return false;
  }
  return m_out.Commit();
}

void LumWriter::Abandon() {
  m_fp = nullptr;
  m_out.Abandon();
}

LumReader::Status ListImageChunks(const std::string& path, uint64_t startOffset, DataInfo& info,
                                  std::vector<ImageChunkInfo>& images) {
  images.clear();
  LumReader reader;
  LumReader::Status s = reader.Open(path, startOffset);
  info = reader.Info();
  if (s != LumReader::Status::Ok) return s;
  s = reader.ReadSection();
  if (s != LumReader::Status::Ok) return s;
  ChunkHeader h;
  // Ok is returned once the section is read, however the images end. A chunk whose payload cannot
  // be skipped is still listed.
  while (reader.NextImage(h)) {
    images.push_back({h.serial, h.tilt, h.angle, h.length});
    if (!reader.SkipPayload(h.length)) break;
  }
  return LumReader::Status::Ok;
}

uint64_t DataStartInFile(const std::string& path) {
  LumReader reader;
  if (reader.Open(path, 0) == LumReader::Status::Ok) return 0;
  const int64_t marker = FindMarkerInFile(path);
  // A negative result means no marker was found.
  return marker >= 0 ? uint64_t(marker) + kMarkerLength : 0;
}
