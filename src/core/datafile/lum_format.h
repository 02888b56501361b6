// The LUM container: a chain of chunks, each a 16-byte header and a payload.
// Records are packed and little-endian (the host is little-endian).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/platform/atomic_output.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "LUM records are little-endian");

constexpr uint8_t kChunkInfo = 1;
constexpr uint8_t kChunkSection = 2;
constexpr uint8_t kChunkImage = 3;
constexpr uint16_t kInfoCodeNew = 102;
constexpr uint16_t kDefaultWidth = 1600;
constexpr uint16_t kDefaultHeight = 1200;
constexpr int kTiltAngles[5] = {0, 25, 35, 45, 55};

#pragma pack(push, 1)
struct ChunkHeader {
  uint8_t tag[3];
  uint8_t type;
  uint32_t serial;
  uint16_t tilt;
  uint16_t angle;
  uint32_t length;
};

struct DataInfo {
  uint16_t infoCode;
  uint16_t format;
  char comment[513];
  uint8_t tiltMask;
  uint16_t width;
  uint16_t height;
  uint8_t spare[32];
  uint16_t imageCount;
  uint32_t captureTime;
  char magnification[77];
  uint16_t upright;
};
#pragma pack(pop)

static_assert(sizeof(ChunkHeader) == 16);
static_assert(offsetof(ChunkHeader, type) == 3);
static_assert(offsetof(ChunkHeader, serial) == 4);
static_assert(offsetof(ChunkHeader, tilt) == 8);
static_assert(offsetof(ChunkHeader, angle) == 10);
static_assert(offsetof(ChunkHeader, length) == 12);
static_assert(sizeof(DataInfo) == 639);
static_assert(offsetof(DataInfo, format) == 2);
static_assert(offsetof(DataInfo, comment) == 4);
static_assert(offsetof(DataInfo, tiltMask) == 517);
static_assert(offsetof(DataInfo, width) == 518);
static_assert(offsetof(DataInfo, height) == 520);
static_assert(offsetof(DataInfo, spare) == 522);
static_assert(offsetof(DataInfo, imageCount) == 554);
static_assert(offsetof(DataInfo, captureTime) == 556);
static_assert(offsetof(DataInfo, magnification) == 560);
static_assert(offsetof(DataInfo, upright) == 637);

// A zeroed record with infoCode 102, as for a record made from scratch.
DataInfo NewDataInfo();
ChunkHeader MakeChunkHeader(uint8_t type, uint32_t serial, uint16_t tilt, uint16_t angle,
                            uint32_t length);
// True when the first four bytes are the tag "TSQ" and the given type.
bool IsChunk(const ChunkHeader& h, uint8_t type);

// The comment and magnification as text, up to the terminator or the field's end.
std::string FieldText(const char* field, size_t size);
// Stores text (CP932 bytes) zero-terminated, cut to fit the field.
void SetFieldText(char* field, size_t size, const std::string& text);

// Width and height 0 stand for 1600 x 1200, each forcing upright to 0.
void ApplyInfoDefaults(DataInfo& info);

// Tilt slot of a tilt angle (0..4), or -1 for an angle the viewer does not know.
int TiltSlotOf(int tiltDegrees);

// Packed 24-bit frame size: 40 + height x ((3 x width + 3) / 4) x 4.
uint64_t FrameBytes(uint64_t width, uint64_t height);
// Frame store capacity: imageCount x height x width x 4, in 64 bits.
uint64_t StoreCapacity(const DataInfo& info);

// Reads a LUM stream from a file with 64-bit positions. Chunk lengths are
// checked against the file's size: a chunk that runs past the end of the file
// ends the images.
class LumReader {
 public:
  enum class Status { Ok, CannotOpen, BadHeader, NoSection };

  LumReader() = default;
  ~LumReader();
  LumReader(const LumReader&) = delete;
  LumReader& operator=(const LumReader&) = delete;

  // Opens the file and reads the info chunk at startOffset (with the defaults
  // applied). Only 639 bytes of a longer info chunk are used; the rest is
  // skipped.
  Status Open(const std::string& path, uint64_t startOffset);
  // Reads the section chunk header that must follow and skips its payload.
  Status ReadSection();
  // Opens, reads the header and the section chunk.
  Status OpenForImages(const std::string& path, uint64_t startOffset);

  const DataInfo& Info() const { return m_info; }
  // Why the last Open gave CannotOpen: the system's error number (EISDIR for
  // a folder, EINVAL for anything else that is not a plain file).
  int OpenError() const { return m_nOpenError; }
  uint64_t FileSize() const { return m_nFileSize; }
  uint64_t Position() const;

  // Reads the next image chunk header. False when the images have ended: a
  // short or foreign header, or a payload that would run past the file's end.
  bool NextImage(ChunkHeader& h);
  // True when the last NextImage ended the images because the file ends
  // inside a chunk (a part of a header, or an image whose payload runs past
  // the end): the file was cut short, which is no normal end.
  bool EndedInsideChunk() const { return m_bEndedInside; }
  // Reads or skips the payload of the image chunk just announced.
  bool ReadPayload(uint32_t length, std::vector<uint8_t>& out);
  bool SkipPayload(uint32_t length);
  // Copies the payload into another open stream; false on a short read or write.
  bool CopyPayload(uint32_t length, std::FILE* out);
  // Copies length bytes from offset in the file into out without moving the
  // stream, so other threads may do so while the chunks are walked (a payload
  // found by NextImage lies at Position(), and SkipPayload passes it).
  // False on a short read (the file was cut since) or write.
  bool CopyPayloadAt(uint64_t offset, uint32_t length, std::FILE* out) const;

  void Close();

 private:
  std::FILE* m_fp = nullptr;
  uint64_t m_nFileSize = 0;
  int m_nOpenError = 0;
  bool m_bEndedInside = false;
  DataInfo m_info{};
};

// Writes a LUM data file: info chunk, section chunk, then image chunks with
// serials 1, 2, 3 ... The file is written under a private name and put in
// place whole by Close (AtomicOutput); until then the destination is as it
// was.
class LumWriter {
 public:
  LumWriter() = default;
  // A file not closed is abandoned.
  ~LumWriter() = default;
  LumWriter(const LumWriter&) = delete;
  LumWriter& operator=(const LumWriter&) = delete;

  // False when the destination may not be replaced or nothing could be made.
  bool Create(const std::string& path, const DataInfo& info);
  bool AddImage(uint16_t tilt, uint16_t angle, const uint8_t* data, size_t size);
  // Puts the file in place; false when any write failed, and the
  // destination is then left as it was.
  bool Close();
  // Removes the unfinished file; the destination is left as it was.
  void Abandon();
  uint32_t ImagesWritten() const { return m_nNextSerial - 1; }

 private:
  AtomicOutput m_out;
  std::FILE* m_fp = nullptr;
  uint32_t m_nNextSerial = 1;
  bool m_bFailed = false;
};

// Where the data inside a file starts: 0 for a data file (a readable header
// at its start, whatever its comment holds), else just after the marker of a
// self-extracting bundle, else 0.
uint64_t DataStartInFile(const std::string& path);

// One image chunk of a file, as summarised by lumtool and tests.
struct ImageChunkInfo {
  uint32_t serial;
  uint16_t tilt;
  uint16_t angle;
  uint32_t length;
};
// Walks all image chunks of a file; Status of the header read.
LumReader::Status ListImageChunks(const std::string& path, uint64_t startOffset, DataInfo& info,
                                  std::vector<ImageChunkInfo>& images);
