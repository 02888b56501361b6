// The pictures the viewer shows, made straight from a data file without a
// window and without expanding the whole file: only the images asked for are
// decoded and turned. lumtool's thumbnail and animation are made from them.
//
//   DataOutline outline = ReadDataOutline(path, 0);
//   for (const ShownFrame& s : FullTurn(outline.view, slot)) ...
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/datafile/lum_format.h"
#include "core/datafile/viewer_info.h"
#include "core/imaging/packed_dib.h"
#include "core/viewer/view_rules.h"

// A data file's header and the frame table and tilt slots an expansion would
// give, read from the image chunk headers alone: frame i is the i-th image
// chunk (at most imageCount of them), as if every image decoded at the
// header's size; the capture time, magnification and comment as the
// expansion gives them.
struct DataOutline {
  LumReader::Status status = LumReader::Status::CannotOpen;
  DataInfo info{};
  ViewerInfo view;
};
DataOutline ReadDataOutline(const std::string& path, uint64_t startOffset);

// The pictures of one full turn at a tilt slot, stepping forward from the
// slot's first frame as the view does. A slot 1 to 4 shows its own frames
// in order. Slot 0 with a reference slot shows its first frame turned in the
// plane by each frame of the reference slot in turn; slot 0 alone shows each
// of its frames turned by its own display angle. Empty for an absent slot.
std::vector<ShownFrame> FullTurn(ViewerInfo info, int slot);

// The pictures of an animation: `turns` full turns at each of the slots in
// the order given, one slot after the other. Absent slots give nothing.
std::vector<ShownFrame> TurnsAtSlots(const ViewerInfo& info, const std::vector<int>& slots,
                                     int turns);

// What reading a frame gave: the frame, or why there is none.
enum class FrameRead {
  Ok,
  Unreadable,   // the data or the frame store could not be read
  Missing,      // no such image: the data ends early or declares fewer
  Undecodable,  // the image does not decode
  WrongSize,    // the image has another size than the header's
};
// The job message for a frame (0-based) that could not be read, naming the
// cause.
std::string FrameReadError(int frame, FrameRead why);

// Gives frame i of the data turned upright as the expansion stores it, as a
// packed 24-bit DIB, or why it cannot be had. The jobs that write the shown
// pictures read their frames through one: from a data file
// (UprightFrameReader) or from the viewer's frame store.
using UprightFrameSource = std::function<FrameRead(int frame, DibBuffer& out)>;
// Reads frame through source; a result too short to be a picture is
// Unreadable.
FrameRead ReadUpright(const UprightFrameSource& source, int frame, DibBuffer& out);

// Reads frames turned upright as the expansion stores them, frame i being
// the i-th image chunk. Reading an earlier frame than the last reopens the
// file; reading forward skips the payloads in between.
class UprightFrameReader {
 public:
  UprightFrameReader(std::string path, uint64_t startOffset);
  // The frame as a packed 24-bit DIB of the header's size, or the reason
  // there is none: the data cannot be read, the image is missing, does not
  // decode or has another size than the header says.
  FrameRead Read(int frame, DibBuffer& out);

 private:
  bool Reopen();

  std::string m_strPath;
  uint64_t m_nStartOffset;
  LumReader m_reader;
  int m_nNext = -1;  // frame index of the next image chunk; -1 when not open
  DibBuffer m_decoded;
};

// The picture the view shows for an upright frame: the frame as it is, or
// turned in the plane about its centre (nearest neighbour, on black) by the
// shown angle. A packed 24-bit DIB of the frame's size.
DibBuffer ShownPicture(const DibBuffer& upright, const ShownFrame& shown);

// The largest size within limit x limit with the aspect of w x h, never
// larger than w x h; each side at least 1.
void FitWithin(int w, int h, int limit, int& outW, int& outH);
