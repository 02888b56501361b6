#include "core/export/tiff_stack.h"

#include <fcntl.h>
#include <tiffio.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <utility>

#include "core/platform/text_encoding.h"
#include "core/viewer/shown_pictures.h"

namespace {
TIFF* Tiff(void* p) {
  return static_cast<TIFF*>(p);
}
}  // namespace

TiffStackJob::TiffStackJob(ViewerInfo view, int slot, UprightFrameSource source, std::string path)
    : m_view(std::move(view)),
      m_nSlot(slot),
      m_source(std::move(source)),
      m_strPath(std::move(path)) {}

TiffStackJob::~TiffStackJob() {
  if (m_bStarted && !m_bFinished) Discard();
}

bool TiffStackJob::Fail(std::string error) {
  m_strError = std::move(error);
  Discard();
  m_bFinished = true;
  return false;
}

void TiffStackJob::Discard() {
  if (m_pTiff) TIFFClose(Tiff(m_pTiff));
  m_pTiff = nullptr;
  m_out.Abandon();
}

bool TiffStackJob::Start() {
  if (m_bStarted) return false;
  m_bStarted = true;
  m_turn = FullTurn(m_view, m_nSlot);
  if (m_turn.empty()) return Fail("the data has no pictures at this tilt");
  if (!m_out.Open(m_strPath)) return Fail("cannot create '" + m_strPath + "'");
  // The library closes the descriptor it is given; the output keeps its own.
  const int fd = ::fcntl(m_out.Fd(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return Fail("cannot create '" + m_strPath + "': " + std::strerror(errno));
  TIFFSetWarningHandler(nullptr);
  m_pTiff = TIFFFdOpen(fd, m_out.TempPath().c_str(), "w");
  if (!m_pTiff) {
    ::close(fd);
    return Fail("cannot create '" + m_strPath + "'");
  }
  return true;
}

bool TiffStackJob::Step() {
  if (!m_bStarted || m_bFinished || m_bCancelled || m_nDone >= m_turn.size()) return false;
  const ShownFrame& shown = m_turn[m_nDone];
  if (shown.frame != m_nUprightFrame) {
    m_nUprightFrame = -1;
    const FrameRead read = ReadUpright(m_source, shown.frame, m_upright);
    if (read != FrameRead::Ok) return Fail(FrameReadError(shown.frame, read));
    m_nUprightFrame = shown.frame;
  }
  DibBuffer picture = ShownPicture(m_upright, shown);
  const bool calibrated = std::isfinite(m_scale.umPerPixel) && m_scale.umPerPixel > 0;
  if (calibrated && m_scale.bar) DrawScaleBar(picture, m_scale.umPerPixel, m_scale.barOptions);
  const BitmapInfoHeader& h = DibHeader(picture.data());
  const uint32_t w = uint32_t(h.width), rows = uint32_t(h.height < 0 ? -h.height : h.height);
  TIFF* tif = Tiff(m_pTiff);
  const uint16_t pages = uint16_t(m_turn.size());
  char when[32] = "";
  const time_t t = time_t(m_view.captureTime);
  struct tm local {};
  if (localtime_r(&t, &local)) std::strftime(when, sizeof when, "%Y:%m:%d %H:%M:%S", &local);
  // ImageJ's own lines first make stack viewers take the pages as one stack.
  // Readers take the last line of a key, so the data's texts are escaped to
  // one line each (and to ASCII, the tag's type): a comment can never add a
  // line of its own.
  const std::string description =
      "ImageJ=1.11a\nimages=" + std::to_string(pages) + "\nslices=" + std::to_string(pages) +
      "\nloop=false\n" + (calibrated ? "unit=micron\n" : "") +
      "tilt=" + std::to_string(kTiltAngles[m_nSlot]) + "\nsize=" + std::to_string(m_view.width) +
      "x" + std::to_string(m_view.height) +
      "\nmagnification=" + EscapeControls(m_view.magnification, true) +
      "\ncomment=" + EscapeControls(m_view.comment, true) + "\n";
  bool ok = TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE) &&
            TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w) &&
            TIFFSetField(tif, TIFFTAG_IMAGELENGTH, rows) &&
            TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8) &&
            TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3) &&
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) &&
            TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
            TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE) &&
            TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL) &&
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0)) &&
            TIFFSetField(tif, TIFFTAG_PAGENUMBER, uint16_t(m_nDone), pages) &&
            TIFFSetField(tif, TIFFTAG_SOFTWARE, "Turnsight") &&
            (!*when || TIFFSetField(tif, TIFFTAG_DATETIME, when));
  if (ok && m_nDone == 0) ok = TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, description.c_str());
  // Pixels per micrometre with no unit of the tag's own: the description's
  // unit line names the micrometre, as stack readers expect.
  if (ok && calibrated)
    ok = TIFFSetField(tif, TIFFTAG_XRESOLUTION, 1.0 / m_scale.umPerPixel) &&
         TIFFSetField(tif, TIFFTAG_YRESOLUTION, 1.0 / m_scale.umPerPixel) &&
         TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_NONE);
  std::vector<uint8_t> row(size_t(w) * 3);
  const size_t stride = size_t(Stride24(uint64_t(w)));
  for (uint32_t y = 0; ok && y < rows; ++y) {
    // Rows are stored bottom-up (top-down for a negative height).
    const uint8_t* src =
        picture.data() + 40 + (h.height < 0 ? size_t(y) : size_t(rows - 1 - y)) * stride;
    for (uint32_t x = 0; x < w; ++x) {
      row[3 * x] = src[3 * x + 2];
      row[3 * x + 1] = src[3 * x + 1];
      row[3 * x + 2] = src[3 * x];
    }
    ok = TIFFWriteScanline(tif, row.data(), y, 0) == 1;
  }
  if (!ok || !TIFFWriteDirectory(tif)) return Fail("cannot write '" + m_strPath + "'");
  if (++m_nDone < m_turn.size()) return true;
  // The last page: the file is whole, it takes its name.
  TIFFClose(tif);
  m_pTiff = nullptr;
  if (!m_out.Commit()) return Fail("cannot write '" + m_strPath + "'");
  m_bFinished = true;
  return false;
}

void TiffStackJob::Cancel() {
  if (m_bFinished || m_bCancelled) return;
  m_bCancelled = true;
  Discard();
}
