// Writes an animated GIF one picture at a time: every picture with its own
// colour table (QuantizePicture), shown for its delay, the whole looping
// forever.
//
//   GifAnimationWriter gif;
//   gif.Create("turn.gif", 800, 600);
//   gif.AddFrame(dib, 10);  // 10 hundredths of a second
//   bool ok = gif.Close();
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/platform/atomic_output.h"

struct GifFileType;

class GifAnimationWriter {
 public:
  GifAnimationWriter() = default;
  // An animation not closed is abandoned: the destination is untouched.
  ~GifAnimationWriter();
  GifAnimationWriter(const GifAnimationWriter&) = delete;
  GifAnimationWriter& operator=(const GifAnimationWriter&) = delete;

  // Opens the output (put in place whole by Close) and writes the screen and
  // the loop.
  bool Create(const std::string& path, int width, int height);
  // Appends a packed 24-bit picture of the animation's size, shown for
  // delay hundredths of a second (0 to 65535).
  bool AddFrame(const uint8_t* dib24, int delay);
  // Ends the file and puts it in place; false when any write failed, and the
  // destination is left as it was.
  bool Close();

 private:
  static int Write(GifFileType* gif, const uint8_t* bytes, int length);
  void Abandon();

  AtomicOutput m_out;
  std::FILE* m_fp = nullptr;
  GifFileType* m_pGif = nullptr;
  int m_nWidth = 0;
  int m_nHeight = 0;
  bool m_bFailed = false;
};
