/*
 * Turns stored frames into 32-bit 0x00RRGGBB pixels and back, and stretches pictures onto the
 * surface by nearest neighbour. Bottom-up 24-bit rows are expanded into surface rows, written back
 * as zero-padded 24-bit rows, or sampled from another surface or a packed 24-bit DIB. Row
 * expansion switches to an AVX2 form at run time when ImagingSimdEnabled allows it, and the plain
 * loop finishes each row. Every copy clips to the surface and reaches rows through RowFromTop, so
 * callers count y from the top while memory holds the bottom row first. The 256 x 256 product
 * table is built once and shared through a static pointer of the class.
 */
#include "core/imaging/frame_surface.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "core/imaging/simd_dispatch.h"

namespace {

struct ProductTableData {
  std::array<uint8_t, 256 * 256> entries;
  ProductTableData() {
    for (uint32_t a = 0; a < 256; ++a) {
      // Integer division rounds down: 255 x 255 = 65025 gives 254, and 128 x 2 = 256 gives 1.
      for (uint32_t b = 0; b < 256; ++b) entries[a * 256 + b] = static_cast<uint8_t>(a * b / 256);
    }
  }
};

// B, G, R bytes as 0x00RRGGBB.
inline uint32_t Pixel24(const uint8_t* p) {
  // Bytes 0x10, 0x20, 0x30 (B, G, R) give 0x00302010.
  return uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
}

// n packed B, G, R pixels as 0x00RRGGBB words: the plain loop.
void ExpandRow24(const uint8_t* src, uint32_t* dst, int n) {
  for (int j = 0; j < n; ++j) dst[j] = Pixel24(src + 3 * size_t(j));
}

#if defined(__x86_64__) || defined(__i386__)
// The same eight pixels at a time: the 24 bytes are read as two 16-byte
// halves (bytes 0-15 and 12-27), so a group needs 4 bytes beyond its
// pixels and the last groups of a row are left to the plain loop.
__attribute__((target("avx2"))) void ExpandRow24Avx2(const uint8_t* src, uint32_t* dst, int n) {
  // Each 128-bit lane holds four pixels in its bytes 0 to 11. The mask sends each triple to the
  // low three bytes of a word, and -1 zeroes the fourth. The upper lane was loaded from p + 12, so
  // its 0 to 11 are pixels 4 to 7.
  const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0,
                                          1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  int j = 0;
  // A group reads 28 bytes, which reaches into pixel j + 9, so ten pixels must remain. With n =
  // 17, only j = 0 takes the vector path and the plain loop does pixels 8 to 16.
  for (; j + 10 <= n; j += 8) {
    const uint8_t* p = src + 3 * size_t(j);
    const __m256i bytes = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12)), 1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + j), _mm256_shuffle_epi8(bytes, spread));
  }
  ExpandRow24(src + 3 * size_t(j), dst + j, n - j);
}
#endif

// Source index of each destination position: dst x srcLen / dstLen.
std::vector<int> NearestMap(int srcLen, int dstLen, int first, int last) {
  std::vector<int> map;
  map.reserve(size_t(std::max(0, last - first)));
  for (int j = first; j < last; ++j) {
    // Done in 64 bits so that j x srcLen cannot overflow. With srcLen 100, dstLen 40 and j 39, the
    // result is 3900 / 40 = 97.
    map.push_back(static_cast<int>(int64_t{j} * srcLen / dstLen));
  }
  return map;
}

}  // namespace

const uint8_t* ProductTable256() {
  static const ProductTableData table;
  return table.entries.data();
}

// Taken from the function-local static, so the table exists before any surface uses it, whatever
// the order of static initialisation.
const uint8_t* const CFrameSurface::m_product = ProductTable256();

// Negative sizes become 0, which leaves an empty pixel array.
CFrameSurface::CFrameSurface(int width, int height)
    : m_nWidth(std::max(width, 0)),
      m_nHeight(std::max(height, 0)),
      m_nShownWidth(m_nWidth),
      m_nShownHeight(m_nHeight),
      m_pixels(size_t(m_nWidth) * size_t(m_nHeight), 0u) {}

void CFrameSurface::Clear() {
  std::fill(m_pixels.begin(), m_pixels.end(), 0u);
}

void CFrameSurface::LoadFrame(const uint8_t* rows, int fw, int fh) {
  // The shown size is stored even when the frame is then refused.
  m_nShownWidth = fw;
  m_nShownHeight = fh;
  if (!rows || fw <= 0 || fh <= 0) return;
  const size_t stride = Stride24(uint64_t(fw));
  const int cols = std::min(fw, m_nWidth);
  const int lines = std::min(fh, m_nHeight);
  void (*expand)(const uint8_t*, uint32_t*, int) = ExpandRow24;
#if defined(__x86_64__) || defined(__i386__)
  if (ImagingSimdEnabled()) expand = ExpandRow24Avx2;
#endif
  // Stored rows are bottom-up, so top row i is stored row fh - 1 - i. A frame larger than the
  // surface is cut to the surface's top-left, and pixels outside the copied area keep their old
  // values.
  for (int i = 0; i < lines; ++i) expand(rows + size_t(fh - 1 - i) * stride, RowFromTop(i), cols);
}

void CFrameSurface::ApplyTone(const ColorTone& tone) {
  ToneRow(m_pixels.data(), m_pixels.size(), tone);
}

void CFrameSurface::ToDibRows(uint8_t* dst, int w, int h) const {
  if (!dst || w <= 0 || h <= 0) return;
  const size_t stride = Stride24(uint64_t(w));
  const int cols = std::min(w, m_nWidth);
  for (int i = 0; i < h; ++i) {
    // Top row i becomes stored row h - 1 - i. The whole stride is zeroed first, so padding and
    // rows below the surface come out black.
    uint8_t* out = dst + size_t(h - 1 - i) * stride;
    std::memset(out, 0, stride);
    if (i >= m_nHeight) continue;
    const uint32_t* src = RowFromTop(i);
    for (int j = 0; j < cols; ++j) {
      const uint32_t p = src[j];
      out[3 * j] = static_cast<uint8_t>(p);
      out[3 * j + 1] = static_cast<uint8_t>(p >> 8);
      out[3 * j + 2] = static_cast<uint8_t>(p >> 16);
    }
  }
}

DibBuffer CFrameSurface::ToPackedDib(int w, int h) const {
  DibBuffer dib = MakeDib24(w, h);
  if (!dib.empty()) ToDibRows(dib.data() + 40, w, h);
  return dib;
}

void CFrameSurface::StretchFrom(const CFrameSurface& src, int srcW, int srcH, int x, int y, int w,
                                int h) {
  srcW = std::min(srcW, src.Width());
  srcH = std::min(srcH, src.Height());
  if (srcW <= 0 || srcH <= 0 || w <= 0 || h <= 0) return;
  // The part of the rectangle that lies on this surface.
  const int firstCol = std::max(0, -x), lastCol = std::min(w, m_nWidth - x);
  const int firstRow = std::max(0, -y), lastRow = std::min(h, m_nHeight - y);
  if (firstCol >= lastCol || firstRow >= lastRow) return;
  const std::vector<int> cols = NearestMap(srcW, w, firstCol, lastCol);
  const size_t n = cols.size();
  for (int i = firstRow; i < lastRow; ++i) {
    // Source row i x srcH / h is taken from the top, like the columns.
    const uint32_t* in = src.RowFromTop(static_cast<int>(int64_t{i} * srcH / h));
    uint32_t* out = RowFromTop(y + i) + x + firstCol;
    for (size_t j = 0; j < n; ++j) out[j] = in[cols[j]];
  }
}

void CFrameSurface::StretchFromDib(const uint8_t* packed24, int x, int y, int w, int h) {
  if (!packed24 || w <= 0 || h <= 0) return;
  const BitmapInfoHeader& info = DibHeader(packed24);
  if (info.bitCount != 24 || info.width <= 0 || info.height == 0) return;
  const int srcW = info.width;
  const bool topDown = info.height < 0;
  const int srcH = topDown ? -info.height : info.height;
  const uint8_t* bits = packed24 + DibBitsOffset(packed24);
  const size_t stride = Stride24(uint64_t(srcW));
  const int firstCol = std::max(0, -x), lastCol = std::min(w, m_nWidth - x);
  const int firstRow = std::max(0, -y), lastRow = std::min(h, m_nHeight - y);
  if (firstCol >= lastCol || firstRow >= lastRow) return;
  std::vector<int> cols = NearestMap(srcW, w, firstCol, lastCol);
  // Turned into byte offsets of three bytes per pixel.
  for (int& c : cols) c *= 3;
  const size_t n = cols.size();
  for (int i = firstRow; i < lastRow; ++i) {
    const int sy = static_cast<int>(int64_t{i} * srcH / h);
    // A bottom-up DIB stores top row sy at srcH - 1 - sy; top-down rows are already in order.
    const uint8_t* in = bits + size_t(topDown ? sy : srcH - 1 - sy) * stride;
    uint32_t* out = RowFromTop(y + i) + x + firstCol;
    for (size_t j = 0; j < n; ++j) out[j] = Pixel24(in + cols[j]);
  }
}
