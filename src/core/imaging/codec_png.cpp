// PNG reading and writing over libpng. libpng reports errors by a non-local
// jump back into the routine that set its jump target, so those routines are
// plain ones without objects that need destructors; the buffers belong to
// the callers one level above.
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <vector>

#include "core/imaging/codec_limits.h"
#include "core/imaging/codecs.h"
#include "core/imaging/codecs_internal.h"
#include "core/imaging/png_deflate.h"

namespace {

// The library's own texts never reach the terminal: a picture that fails is
// told by the job that wanted it, in the program's words.
[[noreturn]] void PngError(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}
void PngWarning(png_structp, png_const_charp) {}

// Largest width and height libpng is allowed to accept from a header.
constexpr png_uint_32 kMaxPngSide = 1000000;
// The most memory one ancillary chunk (text, palette suggestions, ...) may
// take, and how many such chunks are kept: a declared length alone must not
// make the library allocate gigabytes before the file runs out.
constexpr png_alloc_size_t kMaxPngChunkBytes = 8u << 20;
constexpr png_uint_32 kMaxPngChunkCache = 1000;
// ReadPng reads pixel data in pieces of this size (libpng's own is 8 KB).
constexpr size_t kPngReadPiece = size_t{1} << 18;
// WritePng compresses the filtered rows by the kind of picture, told by how
// far a sample of them shrinks with string matching at a fast level (raw
// bytes per compressed byte; measured on 1600 x 1200 pictures):
// - below kMatchingPays photographs (2.0): matching saves 2 % at twice the
//   fast encoder's time or more, so the fast encoder codes them;
// - below kDeepSearchPays drawn and turned frames (3.8 - 4.1): level 3 makes
//   them 2 - 7 % smaller than zlib's level 6 at about a seventh of its time;
// - from there on gradients and pictures of few colours (9 - 10): level 3
//   stays 20 % larger than zlib's level 6, level 7 is 7 - 10 % smaller and
//   still faster than zlib;
// - from kAlmostFlat on zlib's level 6 is also tried: on long runs its streams
//   are a few per cent smaller than libdeflate's at every fast level, and
//   it is fast there.
constexpr double kMatchingPays = 2.5;
constexpr double kDeepSearchPays = 6;
constexpr double kAlmostFlat = 100;
constexpr int kProbeLevel = 2, kMatchLevel = 3, kDeepMatchLevel = 7;
// The sample: every kSampleEvery-th band of kSampleBand rows, or the whole
// picture when its rows are at most kSampleAll bytes.
constexpr size_t kSampleBand = 8, kSampleEvery = 16, kSampleAll = size_t{1} << 20;
// Pixel data goes into IDAT chunks of at most this size.
constexpr size_t kIdatChunk = size_t{1} << 20;
// Deflate turns at most 1032 bytes into one byte, so a file needs at least
// this share of its raw pixel bytes.
constexpr uint64_t kMaxDeflateRatio = 1032;

struct PngShape {
  png_uint_32 width = 0, height = 0;
  int bitDepth = 0, colorType = 0, interlace = 0;
  size_t rowBytes = 0;
  int channels = 0;
  // Palette pictures with a gamma value: the exponent their palette entries
  // are raised to (0 for none), applied here rather than by the library,
  // which corrects a palette in place on its interlaced path only.
  double paletteExponent = 0;
};

// The screen gamma pictures are corrected to, as the library's fixed-point
// value.
constexpr png_fixed_point kScreenGamma = 220000;

// The exponent that takes samples of the file gamma to the screen gamma,
// computed as the library computes it (fixed point, 5 decimals); 0 when the
// two are close enough to leave the samples alone.
double GammaExponent(png_fixed_point fileGamma) {
  if (fileGamma <= 0) return 0;
  const double fixed = std::floor(1e15 / (double(fileGamma) * kScreenGamma) + .5);
  if (fixed >= 95000 && fixed <= 105000) return 0;
  return fixed * 1e-5;
}

// Reads the header chunks and sets up the transformations: 16 bits to 8,
// grey to colour, B, G, R order, gamma to screen gamma 2.2 when the file has
// a gamma value. Palette pictures stay indexed. 1 on success.
int PngReadHeader(png_structp png, png_infop info, std::FILE* fp, PngShape* shape) {
  if (setjmp(png_jmpbuf(png))) return 0;
  png_init_io(png, fp);
  png_set_sig_bytes(png, 8);
  png_set_user_limits(png, kMaxPngSide, kMaxPngSide);
  png_set_chunk_malloc_max(png, kMaxPngChunkBytes);
  png_set_chunk_cache_max(png, kMaxPngChunkCache);
  // The pixel data is read and inflated in large pieces.
  png_set_compression_buffer_size(png, kPngReadPiece);
  // Chunks the picture does not need are skipped unread: the library would
  // otherwise allocate whatever length they declare before reading them.
  static const png_byte kSkipped[] = "tEXt\0zTXt\0iTXt\0pCAL\0sPLT\0sCAL\0iCCP\0eXIf\0hIST";
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kSkipped, 9);
  png_read_info(png, info);
  png_get_IHDR(png, info, &shape->width, &shape->height, &shape->bitDepth, &shape->colorType,
               &shape->interlace, nullptr, nullptr);
  if (shape->bitDepth == 16) png_set_strip_16(png);
  if ((shape->colorType & PNG_COLOR_MASK_COLOR) == 0) {
    if (shape->bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
    png_set_gray_to_rgb(png);
  }
  if (shape->colorType != PNG_COLOR_TYPE_PALETTE) png_set_bgr(png);
  png_fixed_point fileGamma = 0;
  if (png_get_gAMA_fixed(png, info, &fileGamma)) {
    if (shape->colorType == PNG_COLOR_TYPE_PALETTE)
      shape->paletteExponent = GammaExponent(fileGamma);
    else
      png_set_gamma_fixed(png, kScreenGamma, fileGamma);
  }
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  shape->rowBytes = png_get_rowbytes(png, info);
  shape->channels = png_get_channels(png, info);
  return 1;
}

// Reads all rows (row r into rows[r]) and the chunks after them. 1 on success.
int PngReadRows(png_structp png, png_infop info, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return 0;
  png_read_image(png, rows);
  png_read_end(png, info);
  return 1;
}

struct PngWriteText {
  png_time time;
  png_text text[5];
};

// Pixel data for PngWriteAll: either rows for libpng to filter and compress
// with the given settings, or a finished zlib stream of filtered rows.
struct PngPixels {
  png_bytepp rows;
  const PngCompression* comp;
  const uint8_t* idat;
  size_t idatSize;
};

// Writes the whole file: header, sBIT, tIME, the text chunks, the pixel data
// and the end chunk. 1 on success.
int PngWriteAll(png_structp png, png_infop info, std::FILE* fp, png_uint_32 width,
                png_uint_32 height, PngWriteText* meta, const PngPixels* pixels) {
  if (setjmp(png_jmpbuf(png))) return 0;
  png_init_io(png, fp);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color_8 sig{};
  sig.red = sig.green = sig.blue = 8;
  png_set_sBIT(png, info, &sig);
  png_set_tIME(png, info, &meta->time);
  png_set_text(png, info, meta->text, 5);
  if (const PngCompression* comp = pixels->comp) {
    png_set_compression_level(png, comp->level);
    png_set_compression_strategy(png, comp->strategy);
    png_set_compression_mem_level(png, comp->memLevel);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, comp->filters);
    png_set_compression_buffer_size(png, 1 << 17);
  }
  png_write_info(png, info);
  if (pixels->idat) {
    static const png_byte kIdat[5] = "IDAT", kIend[5] = "IEND";
    for (size_t at = 0; at < pixels->idatSize; at += kIdatChunk) {
      png_write_chunk(png, kIdat, pixels->idat + at, std::min(kIdatChunk, pixels->idatSize - at));
    }
    png_write_chunk(png, kIend, nullptr, 0);
  } else {
    png_set_bgr(png);
    png_write_image(png, pixels->rows);
    png_write_end(png, info);
  }
  return 1;
}

// Destroys the read structures on every way out of ReadPng.
struct ReadGuard {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~ReadGuard() {
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  }
};

struct WriteGuard {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~WriteGuard() {
    if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
  }
};

// Over black: (v + (v >> 8)) >> 8 with v = x * a + 128, which rounds x * a / 255.
inline uint8_t OverBlack(uint32_t x, uint32_t a) {
  const uint32_t v = (x * a + 0 * (255 - a) + 128) & 0xFFFF;
  return static_cast<uint8_t>((v + (v >> 8)) >> 8);
}

}  // namespace

DibBuffer ReadPng(std::FILE* fp) {
  DibBuffer dib;
  if (!ReadPngInto(fp, dib)) return {};
  return dib;
}

bool ReadPngInto(std::FILE* fp, DibBuffer& dib) {
  if (!fp) return false;
  const int64_t fileBytes = RemainingFileBytes(fp);
  png_byte sig[8];
  if (std::fread(sig, 1, 8, fp) != 8 || png_sig_cmp(sig, 0, 8) != 0) return false;

  ReadGuard g;
  g.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
  if (!g.png) return false;
  g.info = png_create_info_struct(g.png);
  if (!g.info) return false;
  PngShape s;
  if (!PngReadHeader(g.png, g.info, fp, &s)) return false;

  const bool palette = s.colorType == PNG_COLOR_TYPE_PALETTE;
  const uint32_t bpp = palette ? static_cast<uint32_t>(s.bitDepth) : 24;
  if (!PictureSizeIsSane(s.width, s.height, bpp)) return false;
  if (s.rowBytes * uint64_t{s.height} > 2 * kMaxPictureBytes) return false;
  if (!palette && s.channels != 3 && s.channels != 4) return false;
  if (fileBytes >= 0) {
    // The file must be long enough to hold the declared pixels even at
    // deflate's best ratio.
    const uint64_t raw = (1 + s.rowBytes) * uint64_t{s.height};
    if (static_cast<uint64_t>(fileBytes) < raw / kMaxDeflateRatio) return false;
  }

  png_colorp pal = nullptr;
  int numPal = 0;
  if (palette && !png_get_PLTE(g.png, g.info, &pal, &numPal)) return false;
  const uint64_t width = s.width, height = s.height;
  const uint64_t stride = DibStride(width, bpp);
  const uint64_t colors = palette ? static_cast<uint64_t>(numPal) : 0;
  const uint64_t bitsOffset = 40 + colors * 4;
  // The buffer may come from an earlier picture: every byte is written below.
  dib.resize(bitsOffset + stride * height);
  uint8_t* bits = dib.data() + bitsOffset;
  // Bytes after a row's whole bytes are cleared: the padding, and a last
  // byte with fewer pixels, whose other bits libpng keeps as it finds them.
  const uint64_t rowWhole = width * bpp / 8;
  if (stride > rowWhole)
    for (uint64_t r = 0; r < height; ++r)
      std::memset(bits + r * stride + rowWhole, 0, stride - rowWhole);

  // Rows with alpha are read whole and composited afterwards; all others go
  // straight into the DIB, the last PNG row becoming the first DIB row.
  std::vector<uint8_t> image;
  std::vector<png_bytep> rows(height);
  if (s.channels == 4) {
    image.resize(s.rowBytes * height);
    for (uint64_t r = 0; r < height; ++r) rows[r] = image.data() + r * s.rowBytes;
  } else {
    for (uint64_t r = 0; r < height; ++r) rows[r] = bits + (height - 1 - r) * stride;
  }
  if (!PngReadRows(g.png, g.info, rows.data())) return false;

  if (s.channels == 4) {
    for (uint64_t r = 0; r < height; ++r) {
      const uint8_t* src = image.data() + r * s.rowBytes;
      uint8_t* dst = bits + (height - 1 - r) * stride;
      for (uint64_t x = 0; x < width; ++x, src += 4, dst += 3) {
        const uint32_t a = src[3];
        if (a == 255) {
          dst[0] = src[0], dst[1] = src[1], dst[2] = src[2];
        } else if (a != 0) {
          dst[0] = OverBlack(src[0], a);
          dst[1] = OverBlack(src[1], a);
          dst[2] = OverBlack(src[2], a);
        } else {
          dst[0] = dst[1] = dst[2] = 0;
        }
      }
    }
  }

  BitmapInfoHeader h{};
  h.size = 40;
  h.width = static_cast<int32_t>(width);
  h.height = static_cast<int32_t>(height);
  h.planes = 1;
  h.bitCount = static_cast<uint16_t>(bpp);
  h.sizeImage = static_cast<uint32_t>(stride * height);
  h.clrUsed = static_cast<uint32_t>(colors);
  std::memcpy(dib.data(), &h, sizeof h);
  // The palette's gamma, as the pixels of the other colour types get it.
  uint8_t toScreen[256];
  for (int v = 0; v < 256; ++v)
    toScreen[v] =
        s.paletteExponent > 0
            ? static_cast<uint8_t>(std::floor(255 * std::pow(v / 255.0, s.paletteExponent) + .5))
            : static_cast<uint8_t>(v);
  for (uint64_t i = 0; i < colors; ++i) {
    uint8_t* entry = dib.data() + 40 + 4 * i;
    entry[0] = toScreen[pal[i].blue];
    entry[1] = toScreen[pal[i].green];
    entry[2] = toScreen[pal[i].red];
    entry[3] = 0;
  }
  return true;
}

namespace {

// PNG rows of a packed 24-bit DIB: row r is DIB row height - 1 - r (the top
// of the picture first). False when the DIB is not one the writer takes.
bool PngRows(const uint8_t* dib, png_uint_32* width, png_uint_32* height,
             std::vector<png_bytep>* rows) {
  BitmapInfoHeader h;
  std::memcpy(&h, dib, sizeof h);
  if (h.size < 40 || h.bitCount != 24 || h.compression != 0 || h.width <= 0 || h.height == 0 ||
      h.height == INT32_MIN)
    return false;
  const uint64_t w = static_cast<uint64_t>(h.width);
  const bool topDown = h.height < 0;
  const uint64_t n = static_cast<uint64_t>(topDown ? -int64_t{h.height} : h.height);
  const uint64_t stride = Stride24(w);
  const uint8_t* bits = dib + h.size + uint64_t{h.clrUsed} * 4;
  rows->resize(n);
  for (uint64_t r = 0; r < n; ++r) {
    (*rows)[r] = const_cast<uint8_t*>(bits + (topDown ? r : n - 1 - r) * stride);
  }
  *width = static_cast<png_uint_32>(w);
  *height = static_cast<png_uint_32>(n);
  return true;
}

// The PNG byte stream of the rows: each row is filter type 3 (average of the
// left and upper neighbours) and the differences, in R, G, B order.
void AverageFilteredRows(const std::vector<png_bytep>& rows, size_t width,
                         std::vector<uint8_t>& out) {
  const size_t rowBytes = 1 + 3 * width;
  out.resize(rowBytes * rows.size());
  for (size_t r = 0; r < rows.size(); ++r) {
    const uint8_t* cur = rows[r];
    uint8_t* o = out.data() + r * rowBytes;
    *o++ = 3;
    unsigned lb = 0, lg = 0, lr = 0;
    if (r == 0) {
      for (size_t x = 0; x < width; ++x, cur += 3, o += 3) {
        o[0] = static_cast<uint8_t>(cur[2] - (lr >> 1));
        o[1] = static_cast<uint8_t>(cur[1] - (lg >> 1));
        o[2] = static_cast<uint8_t>(cur[0] - (lb >> 1));
        lb = cur[0], lg = cur[1], lr = cur[2];
      }
      continue;
    }
    const uint8_t* up = rows[r - 1];
    for (size_t x = 0; x < width; ++x, cur += 3, up += 3, o += 3) {
      o[0] = static_cast<uint8_t>(cur[2] - ((lr + up[2]) >> 1));
      o[1] = static_cast<uint8_t>(cur[1] - ((lg + up[1]) >> 1));
      o[2] = static_cast<uint8_t>(cur[0] - ((lb + up[0]) >> 1));
      lb = cur[0], lg = cur[1], lr = cur[2];
    }
  }
}

double Shrink(size_t raw, size_t compressed) {
  return compressed ? static_cast<double>(raw) / static_cast<double>(compressed) : 0;
}

// The working memory of one picture's compression, kept for the next
// picture: the export encodes every picture on a thread of its own, and
// first touches of fresh pages cost as much as the compression.
struct RowScratch {
  std::vector<uint8_t> filtered, sample, probe, fast, matched;
};

class ScratchPool {
 public:
  std::unique_ptr<RowScratch> Take() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_free.empty()) return std::make_unique<RowScratch>();
    std::unique_ptr<RowScratch> s = std::move(m_free.back());
    m_free.pop_back();
    return s;
  }
  // Keeps at most kKept, one for each picture encoded at the same time.
  void Give(std::unique_ptr<RowScratch> s) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_free.size() < kKept) m_free.push_back(std::move(s));
  }

 private:
  static constexpr size_t kKept = 2;
  std::mutex m_mutex;
  std::vector<std::unique_ptr<RowScratch>> m_free;
};
ScratchPool g_scratch;

// The zlib stream of s.filtered, by the kind of picture (see kMatchingPays):
// a pointer to one of s's buffers, null when it cannot be made.
const std::vector<uint8_t>* CompressRows(RowScratch& s, size_t rowBytes) {
  const std::vector<uint8_t>& filtered = s.filtered;
  const std::vector<uint8_t>* probed = &filtered;
  if (filtered.size() > kSampleAll) {
    s.sample.clear();
    const size_t band = kSampleBand * rowBytes;
    for (size_t at = 0; at < filtered.size(); at += kSampleEvery * band)
      s.sample.insert(s.sample.end(), filtered.data() + at,
                      filtered.data() + std::min(filtered.size(), at + band));
    probed = &s.sample;
  }
  DeflateMatched(probed->data(), probed->size(), kProbeLevel, s.probe);
  const double shrink = Shrink(probed->size(), s.probe.size());
  if (shrink < kMatchingPays) {
    DeflateLiteralsAndRuns(filtered.data(), filtered.size(), s.fast);
    if (Shrink(filtered.size(), s.fast.size()) < kMatchingPays) return &s.fast;
    // The sample missed the picture's flat parts: matching may pay after all.
    return DeflateMatched(filtered.data(), filtered.size(), kMatchLevel, s.matched) &&
                   s.matched.size() < s.fast.size()
               ? &s.matched
               : &s.fast;
  }
  const bool matched =
      DeflateMatched(filtered.data(), filtered.size(),
                     shrink < kDeepSearchPays ? kMatchLevel : kDeepMatchLevel, s.matched);
  if (matched && shrink < kAlmostFlat) return &s.matched;
  uLongf size = compressBound(static_cast<uLong>(filtered.size()));
  s.fast.resize(size);
  if (compress2(s.fast.data(), &size, filtered.data(), static_cast<uLong>(filtered.size()), 6) !=
      Z_OK)
    return matched ? &s.matched : nullptr;
  s.fast.resize(size);
  return !matched || size < s.matched.size() ? &s.fast : &s.matched;
}

// The time of day turned into local calendar time and back.
std::time_t LocalNow() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return std::mktime(&local);
}

bool WritePngPixels(std::FILE* fp, png_uint_32 width, png_uint_32 height, const PngPixels& pixels,
                    std::time_t stamp) {
  WriteGuard g;
  g.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
  if (!g.png) return false;
  g.info = png_create_info_struct(g.png);
  if (!g.info) return false;

  PngWriteText meta{};
  png_convert_from_time_t(&meta.time, stamp);
  char created[29] = {};
  if (!png_convert_to_rfc1123_buffer(created, &meta.time)) created[0] = '\0';
  static char kTitle[] = "Title", kAuthor[] = "Author", kDescription[] = "Description",
              kCreation[] = "Creation Time", kSoftware[] = "Software", kEmpty[] = "",
              kProgram[] = "Framelet.exe";
  char* const keys[5] = {kTitle, kAuthor, kDescription, kCreation, kSoftware};
  char* const texts[5] = {kEmpty, kEmpty, kEmpty, created, kProgram};
  for (int i = 0; i < 5; ++i) {
    meta.text[i].compression = PNG_TEXT_COMPRESSION_NONE;
    meta.text[i].key = keys[i];
    meta.text[i].text = texts[i];
    meta.text[i].text_length = std::strlen(texts[i]);
  }
  return PngWriteAll(g.png, g.info, fp, width, height, &meta, &pixels) != 0;
}

}  // namespace

bool WritePngWith(std::FILE* fp, const uint8_t* dib, const PngCompression* comp) {
  if (!fp || !dib) return false;
  png_uint_32 width = 0, height = 0;
  std::vector<png_bytep> rows;
  if (!PngRows(dib, &width, &height, &rows)) return false;
  return WritePngPixels(fp, width, height, PngPixels{rows.data(), comp, nullptr, 0}, LocalNow());
}

bool WritePng(std::FILE* fp, const uint8_t* dib) {
  return WritePngStamped(fp, dib, LocalNow());
}

bool WritePngStamped(std::FILE* fp, const uint8_t* dib, std::time_t stamp) {
  if (!fp || !dib) return false;
  png_uint_32 width = 0, height = 0;
  std::vector<png_bytep> rows;
  if (!PngRows(dib, &width, &height, &rows)) return false;
  std::unique_ptr<RowScratch> scratch = g_scratch.Take();
  AverageFilteredRows(rows, width, scratch->filtered);
  const std::vector<uint8_t>* idat = CompressRows(*scratch, 1 + 3 * size_t{width});
  const bool ok =
      idat && WritePngPixels(fp, width, height,
                             PngPixels{nullptr, nullptr, idat->data(), idat->size()}, stamp);
  g_scratch.Give(std::move(scratch));
  return ok;
}
