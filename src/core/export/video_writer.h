// Writes a video one picture at a time through FFmpeg's libraries: WebM
// (VP9) or MP4 (H.264, yuv420p, index first so that it streams), every
// picture shown for the same interval. The file is an AtomicOutput: put in
// place only when closed whole; a writer not closed, or failing, leaves
// nothing behind, and a destination that is not a regular file the user may
// write is never replaced.
//
// 4:2:0 video needs even sides: a picture with an odd width or height is
// padded by one column or row repeating its edge (nothing is cut off).
//
//   VideoWriter video;
//   video.Create("turn.mp4", VideoFormat::Mp4, 800, 600, 100);
//   video.AddFrame(dib);  // packed 24-bit, 800 x 600
//   bool ok = video.Close();
#pragma once
#include <cstdint>
#include <string>

#include "core/platform/atomic_output.h"

enum class VideoFormat { WebM, Mp4 };

// The video format a file name's extension asks for (.webm, .mp4, either
// case); false for any other name.
bool VideoFormatOf(const std::string& path, VideoFormat& format);

class VideoWriter {
 public:
  VideoWriter() = default;
  ~VideoWriter();
  VideoWriter(const VideoWriter&) = delete;
  VideoWriter& operator=(const VideoWriter&) = delete;

  // Opens the encoder and the temporary file for pictures of width x height
  // each shown for intervalMs milliseconds (1 to 655350). False, with
  // Error(), when the size cannot be encoded or the file cannot be made.
  bool Create(const std::string& path, VideoFormat format, int width, int height, int intervalMs);
  // Appends a packed 24-bit picture of the video's size.
  bool AddFrame(const uint8_t* dib24);
  // Drains the encoder, ends the file and gives it its name; false, with
  // Error(), when any of it failed, and nothing is left.
  bool Close();
  // Removes what was written so far.
  void Abandon();

  // The encoded size: the picture's size rounded up to even sides.
  int EncodedWidth() const { return m_nEncodedWidth; }
  int EncodedHeight() const { return m_nEncodedHeight; }
  const std::string& Error() const { return m_strError; }

 private:
  bool Fail(std::string error);
  bool Send(bool flush);

  struct Codec;
  Codec* m_pCodec = nullptr;
  std::string m_strPath;
  AtomicOutput m_out;
  int m_nWidth = 0;
  int m_nHeight = 0;
  int m_nEncodedWidth = 0;
  int m_nEncodedHeight = 0;
  int64_t m_nNextPts = 0;
  std::string m_strError;
};
