// The temporary image files of the data jobs: an image chunk's payload copied
// into the work directory, and such a file decoded into a packed 24-bit DIB.
#pragma once
#include <cstdint>
#include <string>

#include "core/imaging/packed_dib.h"

class LumReader;
struct DataInfo;

// Copies the payload of the image chunk just announced by reader into a new
// file at path. A leftover file or a planted link of that name is removed
// first and the file is created exclusively, so nothing outside the work
// directory is written through a link. False (no file left behind) when the
// file cannot be made or written; the reader then stands at the next chunk
// whenever the file holds the payload. sourceShort (when given) tells the
// two causes apart: true when the data file ended inside the payload (cut
// short), false when the temporary file failed.
bool WritePayloadFile(LumReader& reader, const std::string& path, uint32_t length,
                      bool* sourceShort = nullptr);

// The same for a payload at offset in reader's file, read without moving
// its stream: several threads may make their files at once. A short read
// means the data file was cut since (sourceShort true).
bool WritePayloadFileAt(const LumReader& reader, uint64_t offset, const std::string& path,
                        uint32_t length, bool* sourceShort = nullptr);

// Decodes the image file at path as DecodeStoredImage does.
bool DecodeImageFile(const std::string& path, unsigned format, DibBuffer& dib);

// Decodes the image chunk just announced by reader through an unnamed
// temporary file (the decoders want a real file) and leaves the reader at the
// next chunk. StreamLost when the payload could not be read whole, so the
// reader's position is unknown. With expected, a picture whose own header
// declares another size than expected's width and height is WrongSize,
// refused before any pixel is decoded.
enum class PayloadResult { Decoded, NotDecoded, WrongSize, StreamLost };
PayloadResult DecodePayload(LumReader& reader, uint32_t length, unsigned format, DibBuffer& dib,
                            const DataInfo* expected = nullptr);
