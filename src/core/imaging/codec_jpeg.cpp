// JPEG reading and writing over libjpeg. libjpeg reports errors by a
// non-local jump back into the calling routine, so every routine that holds a
// jump target is a plain one without objects that need destructors; the
// owners of buffers sit one level above and never see the jump.
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

#include "core/imaging/codec_limits.h"
#include "core/imaging/codecs.h"
#include "core/imaging/codecs_internal.h"

namespace {

struct JpegError {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

// The decoder's progress hook, which sees every scan as it is read.
struct ScanWatch {
  jpeg_progress_mgr pub;
  int maxScans;
};

// Returns to the jump target. The library's own texts never reach the
// terminal: a picture that fails is told by the job that wanted it, in the
// program's words.
[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

// A file that ends before its end marker is missing picture data; the
// library would fill the rest with grey and carry on. Treat it as an error.
void EmitMessage(j_common_ptr cinfo, int level) {
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) ErrorExit(cinfo);
  // Other warnings are counted by the library and not printed.
  if (level < 0) ++cinfo->err->num_warnings;
}

void InitError(JpegError* err) {
  jpeg_std_error(&err->pub);
  err->pub.error_exit = ErrorExit;
  err->pub.emit_message = EmitMessage;
}

// A progressive file may split its picture into any number of scans, and the
// decoder walks all coefficients once per scan: thousands of tiny scans cost
// minutes. Past the limit the file is refused.
void CountScans(j_common_ptr cinfo) {
  const auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  const auto* watch = reinterpret_cast<const ScanWatch*>(cinfo->progress);
  if (d->input_scan_number > watch->maxScans)
    std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

// Reads the header and chooses the output colour space. 1 on success.
int DecodeHeader(j_decompress_ptr d, JpegError* err, std::FILE* fp, long maxMemory,
                 ScanWatch* watch) {
  if (setjmp(err->jump)) return 0;
  jpeg_CreateDecompress(d, JPEG_LIB_VERSION, sizeof *d);
  // A progressive picture's coefficients beyond this are refused rather than
  // allocated (the library has no disk backing store).
  d->mem->max_memory_to_use = maxMemory;
  d->progress = &watch->pub;
  jpeg_stdio_src(d, fp);
  jpeg_read_header(d, TRUE);
  // Colour and grey pictures come out directly as B, G, R rows; CMYK (Adobe
  // files store it inverted) is converted row by row.
  const bool cmyk = d->jpeg_color_space == JCS_CMYK || d->jpeg_color_space == JCS_YCCK;
  d->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
  return 1;
}

// Decodes all scanlines: scanline k goes to rows[k]. cmykRow is a scratch row
// of 4 x width bytes used for CMYK input. 1 on success.
int DecodeRows(j_decompress_ptr d, JpegError* err, JSAMPROW* rows, uint8_t* cmykRow) {
  if (setjmp(err->jump)) return 0;
  jpeg_start_decompress(d);
  const JDIMENSION height = d->output_height;
  if (d->out_color_space == JCS_CMYK) {
    const JDIMENSION width = d->output_width;
    while (d->output_scanline < height) {
      uint8_t* dst = rows[d->output_scanline];
      JSAMPROW src = cmykRow;
      jpeg_read_scanlines(d, &src, 1);
      for (JDIMENSION x = 0; x < width; ++x) {
        const unsigned k = cmykRow[4 * x + 3];
        dst[3 * x + 0] = static_cast<uint8_t>((cmykRow[4 * x + 2] * k + 127) / 255);
        dst[3 * x + 1] = static_cast<uint8_t>((cmykRow[4 * x + 1] * k + 127) / 255);
        dst[3 * x + 2] = static_cast<uint8_t>((cmykRow[4 * x + 0] * k + 127) / 255);
      }
    }
  } else {
    while (d->output_scanline < height) {
      jpeg_read_scanlines(d, rows + d->output_scanline, height - d->output_scanline);
    }
  }
  jpeg_finish_decompress(d);
  return 1;
}

// Compresses all rows: scanline k comes from rows[k]. 1 on success.
int EncodeRows(j_compress_ptr c, JpegError* err, std::FILE* fp, JSAMPROW* rows, JDIMENSION width,
               JDIMENSION height, int quality, bool progressive) {
  if (setjmp(err->jump)) return 0;
  jpeg_CreateCompress(c, JPEG_LIB_VERSION, sizeof *c);
  jpeg_stdio_dest(c, fp);
  c->image_width = width;
  c->image_height = height;
  c->input_components = 3;
  c->in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(c);
  jpeg_set_quality(c, quality, TRUE);
  if (progressive) jpeg_simple_progression(c);
  jpeg_start_compress(c, TRUE);
  while (c->next_scanline < c->image_height) {
    jpeg_write_scanlines(c, rows + c->next_scanline, c->image_height - c->next_scanline);
  }
  jpeg_finish_compress(c);
  return 1;
}

// Destroys the decompressor on every way out of ReadJpeg.
struct DecompressGuard {
  jpeg_decompress_struct* d;
  ~DecompressGuard() { jpeg_destroy_decompress(d); }
};

}  // namespace

DibBuffer ReadJpeg(std::FILE* fp) {
  DibBuffer dib;
  if (!ReadJpegInto(fp, dib)) return {};
  return dib;
}

bool ReadJpegInto(std::FILE* fp, DibBuffer& dib) {
  return ReadJpegIntoWithin(fp, dib, JpegLimits{kMaxJpegMemory, kMaxJpegScans});
}

bool ReadJpegIntoWithin(std::FILE* fp, DibBuffer& dib, const JpegLimits& limits) {
  if (!fp) return false;
  jpeg_decompress_struct d;
  std::memset(&d, 0, sizeof d);
  JpegError err;
  InitError(&err);
  d.err = &err.pub;
  ScanWatch watch{};
  watch.pub.progress_monitor = CountScans;
  watch.maxScans = limits.maxScans;
  DecompressGuard guard{&d};
  if (!DecodeHeader(&d, &err, fp, static_cast<long>(limits.maxMemory), &watch)) return false;

  // The picture's size is checked before libjpeg sets up its buffers: a
  // progressive file keeps all coefficients of the picture in memory.
  const uint64_t width = d.image_width, height = d.image_height;
  if (!PictureSizeIsSane(width, height, 24)) return false;
  const uint64_t stride = Stride24(width);
  dib.resize(40 + stride * height);
  std::vector<JSAMPROW> rows(height);
  for (uint64_t k = 0; k < height; ++k) rows[k] = dib.data() + 40 + (height - 1 - k) * stride;
  std::vector<uint8_t> cmykRow(d.out_color_space == JCS_CMYK ? 4 * width : 0);
  if (!DecodeRows(&d, &err, rows.data(), cmykRow.data())) return false;
  if (d.output_width != width || d.output_height != height) return false;
  // The decoder writes only the pixels; a reused buffer may hold old padding.
  if (stride > 3 * width) {
    for (uint64_t k = 0; k < height; ++k) std::memset(rows[k] + 3 * width, 0, stride - 3 * width);
  }

  BitmapInfoHeader h{};
  h.size = 40;
  h.width = static_cast<int32_t>(width);
  h.height = static_cast<int32_t>(height);
  h.planes = 1;
  h.bitCount = 24;
  h.sizeImage = static_cast<uint32_t>(stride * height);
  std::memcpy(dib.data(), &h, sizeof h);
  return true;
}

int WriteJpeg(std::FILE* fp, const uint8_t* dib, int quality, bool progressive) {
  if (!fp || !dib) return 0;
  BitmapInfoHeader h;
  std::memcpy(&h, dib, sizeof h);
  if (h.size < 40 || h.bitCount != 24 || h.compression != 0 || h.width <= 0 || h.height == 0 ||
      h.width > JPEG_MAX_DIMENSION || h.height > JPEG_MAX_DIMENSION ||
      h.height < -JPEG_MAX_DIMENSION)
    return 0;
  const uint64_t width = static_cast<uint64_t>(h.width);
  const bool topDown = h.height < 0;
  const uint64_t height = static_cast<uint64_t>(topDown ? -int64_t{h.height} : h.height);
  const uint64_t stride = Stride24(width);
  const uint8_t* bits = dib + h.size + uint64_t{h.clrUsed} * 4;
  // The top of the picture is the last row of a bottom-up DIB.
  std::vector<JSAMPROW> rows(height);
  for (uint64_t k = 0; k < height; ++k) {
    rows[k] = const_cast<uint8_t*>(bits + (topDown ? k : height - 1 - k) * stride);
  }

  jpeg_compress_struct c;
  std::memset(&c, 0, sizeof c);
  JpegError err;
  InitError(&err);
  c.err = &err.pub;
  const int ok = EncodeRows(&c, &err, fp, rows.data(), static_cast<JDIMENSION>(width),
                            static_cast<JDIMENSION>(height), quality, progressive);
  jpeg_destroy_compress(&c);
  return ok;
}
