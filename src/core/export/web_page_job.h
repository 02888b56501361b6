// A web page of a data set: a spin viewer that runs in any browser from
// file:// or a static server, with the pictures the viewer shows at every
// tilt the data has (one full turn each), as JPEG files beside index.html or
// embedded into it as data: addresses. One picture per step; the page and
// its pictures are one unit (StagedFolder): written into a private staging
// folder and put in place together when everything is written, so a failed
// or cancelled job leaves the folder as it found it, and a second job on the
// same folder is refused while one runs.
//
//   WebPageJob job(outline.view, reader, {"/tmp/page"});
//   RunStepJob(job);  // /tmp/page/index.html and /tmp/page/t25_0000.jpg ...
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/datafile/viewer_info.h"
#include "core/imaging/packed_dib.h"
#include "core/platform/atomic_output.h"
#include "core/platform/staged_folder.h"
#include "core/platform/step_job.h"
#include "core/viewer/shown_pictures.h"
#include "core/viewer/view_rules.h"

struct WebPageOptions {
  std::string folder;  // created when missing (its parent must exist)
  // Picture size; 0 x 0 fits the data's size into kWebFitWidth x
  // kWebFitHeight without enlarging it.
  int width = 0;
  int height = 0;
  int quality = 85;  // JPEG quality 1 to 100
  bool singleFile = false;
};
constexpr int kWebFitWidth = 1280;
constexpr int kWebFitHeight = 960;

// The size the pictures get: width x height when both are given, else the
// data's size fitted into kWebFitWidth x kWebFitHeight (aspect kept, never
// enlarged).
void WebPictureSize(const WebPageOptions& options, int dataWidth, int dataHeight, int& width,
                    int& height);

class WebPageJob : public StepJob {
 public:
  // view: the frame table and tilt slots (ScanTiltSlots done), the picture
  // size and the information shown on the page (capture time,
  // magnification, comment).
  WebPageJob(ViewerInfo view, UprightFrameSource source, WebPageOptions options);
  ~WebPageJob() override;
  WebPageJob(const WebPageJob&) = delete;
  WebPageJob& operator=(const WebPageJob&) = delete;

  // Options for the next Start (a dialog collects them after the job exists).
  void SetOptions(WebPageOptions options);
  const WebPageOptions& Options() const { return m_options; }

  // Checks the options and the folder and makes the temporary files. False,
  // with Error(), when the data has no pictures, the size cannot be made,
  // the folder cannot be written or another job is writing it.
  bool Start() override;
  // Writes one picture; the step of the last one also finishes the page and
  // gives every file its name. False once the job has ended (finished or
  // failed).
  bool Step() override;
  // Removes everything written so far.
  void Cancel() override;
  uint32_t ProgressRange() const override { return uint32_t(m_pictures.size()); }

  // True when the job stopped on an error (Error() says which); nothing is
  // left behind then.
  bool Failed() const { return !m_strError.empty(); }
  const std::string& Error() const { return m_strError; }
  int Width() const { return m_nWidth; }
  int Height() const { return m_nHeight; }
  // Tilts on the page, in degrees, in order, and the pictures of each.
  const std::vector<int>& Tilts() const { return m_tilts; }
  uint32_t PictureCount() const { return uint32_t(m_pictures.size()); }
  std::string PagePath() const { return m_options.folder + "/index.html"; }

 private:
  struct Picture {
    int tiltIndex = 0;  // into m_tilts
    ShownFrame shown;
    std::string name;  // file name in the folder
  };
  bool Fail(std::string error);
  // False, after Fail, when a name the job writes is taken by anything that
  // may not be replaced (a link, a folder, a device, a read-only file).
  bool NamesReplaceable();
  // Removes the temporary files, and the folder when this job made it.
  void Discard();
  bool WritePicture(const Picture& picture);
  bool Finish();
  std::string DataScript() const;
  std::string StereoScript() const;

  ViewerInfo m_view;
  UprightFrameSource m_source;
  WebPageOptions m_options;
  int m_nWidth = 0;
  int m_nHeight = 0;
  std::vector<int> m_tilts;
  std::vector<int> m_tiltFirst;   // first picture of each tilt
  std::vector<int> m_tiltCount;   // pictures of each tilt
  std::vector<int> m_tiltFollow;  // tilt whose turn a tilt follows, or -1
  std::vector<Picture> m_pictures;
  StagedFolder m_staged;          // the page and pictures while they are written
  AtomicOutput m_pageOut;         // the page while it is written, in m_staged
  std::FILE* m_fpPage = nullptr;  // its stream
  bool m_bMadeFolder = false;
  DibBuffer m_upright;
  int m_nUprightFrame = -1;
  bool m_bStarted = false;
  std::string m_strError;
};
