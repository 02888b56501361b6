// The colour update: bakes a colour tone into every frame of the loaded data,
// one frame per step. Each frame is read from the frame store, its picture
// loaded into a working surface of the data's image size, toned there and
// written back into the store (memory block or work file alike).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/imaging/color_tone.h"
#include "core/platform/step_job.h"
#include "core/platform/worker_thread.h"

class CFrameSurface;
class FrameStore;
struct ViewerInfo;

class ColorUpdateJob : public StepJob {
 public:
  // store: the frames, frameCount of frameSize bytes each as the document
  // declares them (null or a count of 0: nothing is read or written, the
  // job still counts through the frame table). info: the frame table, whose
  // length is the number of steps, and the image size of the working surface.
  ColorUpdateJob(FrameStore* store, uint32_t frameSize, uint32_t frameCount, const ViewerInfo& info,
                 const ColorTone& tone);
  ~ColorUpdateJob() override;
  ColorUpdateJob(const ColorUpdateJob&) = delete;
  ColorUpdateJob& operator=(const ColorUpdateJob&) = delete;

  // Creates the working surface; counting starts at 0.
  bool Start() override;
  // Tones frame Done() and counts it; false (and nothing done) once every
  // frame of the table has been done.
  bool Step() override;
  // Frames already written stay changed.
  void Cancel() override;
  uint32_t ProgressRange() const override { return m_nTotal; }

  uint32_t Done() const { return m_nDone; }
  // "%3d / %3d" of the frames done and the document's frame count.
  std::string ProgressText() const;
  const ColorTone& Tone() const { return m_tone; }
  // Threads that share the rows of each frame (1 or 2); 2 when the machine
  // has a second core. The pixels written are the same either way.
  void SetThreads(int threads) { m_nThreads = threads < 2 ? 1 : 2; }

 private:
  FrameStore* m_pStore;
  uint32_t m_nFrameSize;
  uint32_t m_nFrameCount;
  const ViewerInfo& m_info;
  ColorTone m_tone;
  std::unique_ptr<CFrameSurface> m_pWork;
  std::vector<uint8_t> m_pBuffer;  // the frame being processed, header and rows
  int m_nThreads;
  WorkerThread m_helper;  // the second thread of each frame
  uint32_t m_nTotal = 0;
  bool m_bStarted = false;
};

// Tones the picture of one stored frame in place: frameBytes bytes holding a
// 40-byte header and 24-bit rows bottom-up (B, G, R, each row padded to 4).
// The picture is loaded at the top-left corner of the working surface, toned,
// and written back over the frame's own rows where frame and surface overlap;
// nothing outside that area (header, padding, the part of a larger frame that
// the surface does not hold) is touched, and nothing is read or written past
// frameBytes. A frame that is not a 24-bit bottom-up picture is left alone;
// one whose header promises more rows than the bytes hold is taken as the
// rows present. With a helper thread the rows are shared with it.
void ToneFrame(uint8_t* frame, size_t frameBytes, CFrameSurface& work, const ColorTone& tone,
               WorkerThread* helper = nullptr);
// The same frame pixels step by step as the update is described: the frame
// loaded into the surface, the tone applied to the whole surface, the rows
// written back. The yardstick of the form above.
void ToneFramePlain(uint8_t* frame, size_t frameBytes, CFrameSurface& work, const ColorTone& tone);
