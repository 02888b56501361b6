/*
 * Streams an animated GIF through gif_lib into an AtomicOutput. Create opens the output, gives
 * gif_lib the static Write callback with this writer as user data, and writes the screen
 * descriptor and loop extension. Each AddFrame quantizes one picture and writes it with its own
 * colour table and delay, and Close finishes and commits the file. m_bFailed remembers any short
 * write or failed frame, and Abandon (used on failure and by the destructor) closes the gif_lib
 * handle before dropping the stream.
 */
#include "core/export/gif_writer.h"

#include <gif_lib.h>

#include <vector>

#include "core/export/palette.h"
#include "core/imaging/packed_dib.h"

GifAnimationWriter::~GifAnimationWriter() {
  Abandon();
}

// gif_lib's output callback, with UserData set to the writer given to EGifOpen. A short fwrite is
// recorded in m_bFailed, which Create, AddFrame and Close check after gif_lib returns.
int GifAnimationWriter::Write(GifFileType* gif, const uint8_t* bytes, int length) {
  auto* self = static_cast<GifAnimationWriter*>(gif->UserData);
  if (length <= 0) return 0;
  const size_t written = std::fwrite(bytes, 1, size_t(length), self->m_fp);
  if (written != size_t(length)) self->m_bFailed = true;
  return int(written);
}

void GifAnimationWriter::Abandon() {
  // The handle is closed while m_fp still points at the open output, because closing still writes
  // the trailer through Write.
  if (m_pGif) {
    int error = 0;
    EGifCloseFile(m_pGif, &error);
    m_pGif = nullptr;
  }
  m_fp = nullptr;
  m_out.Abandon();
}

bool GifAnimationWriter::Create(const std::string& path, int width, int height) {
  Abandon();
  m_bFailed = false;
  m_nWidth = width;
  m_nHeight = height;
  // The GIF screen and image sizes are 16-bit fields, which is why 65535 is the limit.
  if (width < 1 || height < 1 || width > 65535 || height > 65535) return false;
  if (!m_out.Open(path)) return false;
  m_fp = m_out.Stream();
  if (!m_fp) {
    Abandon();
    return false;
  }
  int error = 0;
  m_pGif = EGifOpen(this, &GifAnimationWriter::Write, &error);
  if (!m_pGif) {
    Abandon();
    return false;
  }
  // Extension blocks need the GIF89 form.
  EGifSetGifVersion(m_pGif, true);
  // No global colour table: every picture brings its own.
  static const uint8_t kLoopForever[3] = {1, 0, 0};
  const bool ok = EGifPutScreenDesc(m_pGif, width, height, 8, 0, nullptr) == GIF_OK &&
                  EGifPutExtensionLeader(m_pGif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
                  EGifPutExtensionBlock(m_pGif, 11, "NETSCAPE2.0") == GIF_OK &&
                  EGifPutExtensionBlock(m_pGif, 3, kLoopForever) == GIF_OK &&
                  EGifPutExtensionTrailer(m_pGif) == GIF_OK && !m_bFailed;
  if (!ok) Abandon();
  return ok;
}

bool GifAnimationWriter::AddFrame(const uint8_t* dib24, int delay) {
  // A negative DIB height is a top-down picture of the same size, and QuantizePicture returns rows
  // from the top either way.
  if (!m_pGif || delay < 0 || delay > 65535) return false;
  const BitmapInfoHeader& h = DibHeader(dib24);
  if (h.width != m_nWidth || (h.height != m_nHeight && h.height != -m_nHeight)) return false;
  IndexedPicture picture = QuantizePicture(dib24);
  if (picture.indices.empty()) return false;

  // A colour table holds a power of two entries, at least 2.
  int tableSize = 2;
  while (tableSize < picture.Colours()) tableSize *= 2;
  // A picture with 5 colours gets a table of 8 entries, and the three unused entries are black. A
  // picture with one colour still gets 2 entries.
  std::vector<GifColorType> colours(size_t(tableSize), GifColorType{0, 0, 0});
  for (int i = 0; i < picture.Colours(); ++i)
    colours[size_t(i)] = {picture.palette[size_t(3 * i)], picture.palette[size_t(3 * i + 1)],
                          picture.palette[size_t(3 * i + 2)]};
  ColorMapObject* map = GifMakeMapObject(tableSize, colours.data());
  if (!map) return false;

  GraphicsControlBlock control{};
  control.DisposalMode = DISPOSE_DO_NOT;
  control.UserInputFlag = false;
  control.DelayTime = delay;
  control.TransparentColor = NO_TRANSPARENT_COLOR;
  GifByteType extension[4];
  const size_t extensionLength = EGifGCBToExtension(&control, extension);
  bool ok =
      EGifPutExtension(m_pGif, GRAPHICS_EXT_FUNC_CODE, int(extensionLength), extension) == GIF_OK &&
      EGifPutImageDesc(m_pGif, 0, 0, m_nWidth, m_nHeight, false, map) == GIF_OK;
  GifFreeMapObject(map);
  for (int y = 0; ok && y < m_nHeight; ++y)
    ok = EGifPutLine(m_pGif, picture.indices.data() + size_t(y) * size_t(m_nWidth), m_nWidth) ==
         GIF_OK;
  // m_bFailed stays set, so a single failed frame also makes Close discard the file.
  if (m_bFailed) ok = false;
  if (!ok) m_bFailed = true;
  return ok;
}

bool GifAnimationWriter::Close() {
  if (!m_pGif) return false;
  int error = 0;
  bool ok = EGifCloseFile(m_pGif, &error) == GIF_OK;
  m_pGif = nullptr;
  ok = ok && !m_bFailed;
  m_fp = nullptr;
  if (!ok) {
    m_out.Abandon();
    return false;
  }
  return m_out.Commit();
}
