/*
 * Prepares what the viewer shows from a data file. ReadDataOutline lists the image chunks into a
 * ViewerInfo frame table. FullTurn and TurnsAtSlots lay out the frames of whole revolutions.
 * UprightFrameReader keeps a reader open and walks forward through the chunks: frames asked for in
 * rising order need no reopen, while an earlier frame restarts from the beginning. FrameReadError,
 * ShownPicture and FitWithin turn the results into messages, an in-plane turned picture and a size
 * fitted within a limit.
 */
#include "core/viewer/shown_pictures.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "core/datafile/expand_job.h"
#include "core/datafile/image_temp_file.h"
#include "core/imaging/frame_surface.h"
#include "core/imaging/stored_image.h"
#include "core/platform/messages.h"
#include "core/platform/text_encoding.h"
#include "core/viewer/view_rules.h"

DataOutline ReadDataOutline(const std::string& path, uint64_t startOffset) {
  DataOutline outline;
  std::vector<ImageChunkInfo> chunks;
  outline.status = ListImageChunks(path, startOffset, outline.info, chunks);
  if (outline.status != LumReader::Status::Ok) return outline;
  ViewerInfo& view = outline.view;
  view.width = outline.info.width;
  view.height = outline.info.height;
  view.format = outline.info.format;
  view.captureTime = outline.info.captureTime;
  view.magnification =
      Cp932ToUtf8(FieldText(outline.info.magnification, sizeof outline.info.magnification));
  view.comment = Cp932ToUtf8(FieldText(outline.info.comment, sizeof outline.info.comment));
  // Chunks beyond the declared imageCount, or a count beyond the chunks found, are left out, so
  // the table never holds more entries than either.
  const size_t placed = std::min<size_t>(chunks.size(), outline.info.imageCount);
  for (size_t i = 0; i < placed; ++i) {
    FrameEntry entry;
    entry.serial = int32_t(chunks[i].serial);
    entry.width = view.width;
    entry.height = view.height;
    entry.tilt = chunks[i].tilt;
    entry.angle = chunks[i].angle;
    view.frames.push_back(std::move(entry));
  }
  ScanTiltSlots(view, nullptr);
  return outline;
}

// info is taken by value because the slots' current frames are moved while stepping; the caller's
// table stays unchanged.
std::vector<ShownFrame> FullTurn(ViewerInfo info, int slot) {
  std::vector<ShownFrame> turn;
  // A slot out of range, or one whose bit is clear in tiltMask, yields an empty turn.
  if (slot < 0 || slot >= kTiltSlotCount || !(info.tiltMask & (1u << slot))) return turn;
  for (TiltSlot& s : info.tiltSlots) s.current = s.first;
  if (slot > 0) {
    const TiltSlot& s = info.tiltSlots[slot];
    // Takes last - first + 1 frames, starting from the slot's first frame and stepping forward one
    // at a time.
    for (int n = s.first; n <= s.last; ++n) {
      turn.push_back(ShownFrameAt(info, slot, s.current));
      StepSlots(info, slot, +1);
    }
    return turn;
  }
  const int reference = ReferenceSlot(info);
  if (reference > 0) {
    // Slot 0 stays on its frame while the reference slot turns.
    const int shown = info.tiltSlots[0].current;
    const TiltSlot& r = info.tiltSlots[reference];
    for (int n = r.first; n <= r.last; ++n) {
      turn.push_back(ShownFrameAt(info, 0, shown));
      StepSlots(info, 0, +1);
    }
  } else {
    // Without a reference slot, slot 0's own frames are listed in order.
    for (int i = info.tiltSlots[0].first; i <= info.tiltSlots[0].last; ++i)
      turn.push_back(ShownFrameAt(info, 0, i));
  }
  return turn;
}

std::vector<ShownFrame> TurnsAtSlots(const ViewerInfo& info, const std::vector<int>& slots,
                                     int turns) {
  std::vector<ShownFrame> all;
  for (int slot : slots) {
    const std::vector<ShownFrame> turn = FullTurn(info, slot);
    // Each slot's turn is built once and repeated turns times; turns of 0 or less adds nothing.
    for (int n = 0; n < turns; ++n) all.insert(all.end(), turn.begin(), turn.end());
  }
  return all;
}

UprightFrameReader::UprightFrameReader(std::string path, uint64_t startOffset)
    : m_strPath(std::move(path)), m_nStartOffset(startOffset) {}

bool UprightFrameReader::Reopen() {
  m_reader.Close();
  m_nNext = -1;
  if (m_reader.OpenForImages(m_strPath, m_nStartOffset) != LumReader::Status::Ok) return false;
  m_nNext = 0;
  return true;
}

FrameRead UprightFrameReader::Read(int frame, DibBuffer& out) {
  if (frame < 0) return FrameRead::Missing;
  // A reopen happens after an end or failure (m_nNext -1) or when the frame lies behind the
  // stream. With m_nNext at 5, frame 3 reopens and skips 0 to 2, while frame 7 skips only 5 and 6.
  if ((m_nNext < 0 || frame < m_nNext) && !Reopen()) return FrameRead::Unreadable;
  const DataInfo& info = m_reader.Info();
  if (frame >= int(info.imageCount)) return FrameRead::Missing;
  ChunkHeader chunk{};
  for (;;) {
    if (!m_reader.NextImage(chunk)) {
      m_nNext = -1;  // the images have ended: reopen for the next request
      return FrameRead::Missing;
    }
    if (m_nNext == frame) break;
    ++m_nNext;
    if (!m_reader.SkipPayload(chunk.length)) {
      m_nNext = -1;
      return FrameRead::Missing;
    }
  }
  // m_nNext moves past this chunk before decoding, so a failed decode still leaves the next read
  // expecting frame + 1; only StreamLost forces a reopen.
  ++m_nNext;
  switch (DecodePayload(m_reader, chunk.length, info.format, m_decoded, &info)) {
    case PayloadResult::Decoded:
      break;
    case PayloadResult::NotDecoded:
      return FrameRead::Undecodable;
    case PayloadResult::WrongSize:
      return FrameRead::WrongSize;
    case PayloadResult::StreamLost:
      m_nNext = -1;
      return FrameRead::Missing;  // cut short
  }
  if (JudgeImage(m_decoded.data(), info, 0) != ImageFit::Fits) return FrameRead::WrongSize;
  // A nonzero upright flag means the stored images are already upright and are copied as they are;
  // otherwise they are turned by the chunk's own angle.
  if (info.upright != 0) {
    out = m_decoded;
    return FrameRead::Ok;
  }
  out.resize(m_decoded.size());
  TurnFrameUpright(m_decoded.data(), info.width, info.height, chunk.angle, out.data());
  return FrameRead::Ok;
}

FrameRead ReadUpright(const UprightFrameSource& source, int frame, DibBuffer& out) {
  const FrameRead read = source(frame, out);
  // A successful read shorter than the 40-byte header is reported as Unreadable, so callers of Ok
  // always get a header.
  return read == FrameRead::Ok && out.size() < 40 ? FrameRead::Unreadable : read;
}

std::string FrameReadError(int frame, FrameRead why) {
  // Messages number frames from 1, so frame 0 is reported as 1.
  const unsigned number = unsigned(frame + 1);
  switch (why) {
    case FrameRead::Ok:
      break;
    case FrameRead::Missing:
      return Format(Text(MessageId::FrameMissing), number);
    case FrameRead::Undecodable:
      return Format(Text(MessageId::FrameUndecodable), number);
    case FrameRead::WrongSize:
      return Format(Text(MessageId::FrameWrongSize), number);
    case FrameRead::Unreadable:
      return Format(Text(MessageId::FrameUnreadable), number);
  }
  return {};
}

DibBuffer ShownPicture(const DibBuffer& upright, const ShownFrame& shown) {
  // Pictures not turned in plane, or too short to hold a header, come back unchanged.
  if (!shown.turnInPlane || upright.size() < 40) return upright;
  const BitmapInfoHeader& h = DibHeader(upright.data());
  CFrameSurface surface(h.width, h.height);
  surface.DrawRotated(upright.data() + 40, h.width, h.height, shown.angle, false, false);
  return surface.ToPackedDib(h.width, h.height);
}

void FitWithin(int w, int h, int limit, int& outW, int& outH) {
  outW = std::max(1, w);
  outH = std::max(1, h);
  // A limit below 1 turns fitting off; sizes already within the limit stay, after sides of 0 or
  // less are raised to 1.
  if (limit < 1 || (outW <= limit && outH <= limit)) return;
  if (outW >= outH) {
    // The longer side becomes limit and the other scales with rounding, never below 1: 1000 x 500
    // with limit 256 gives (500 * 256 + 500) / 1000 = 128, so 256 x 128.
    outH = std::max(1, int((int64_t(outH) * limit + outW / 2) / outW));
    outW = limit;
  } else {
    outW = std::max(1, int((int64_t(outW) * limit + outH / 2) / outH));
    outH = limit;
  }
}
