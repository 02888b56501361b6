// Drawing a stored frame turned about its centre: 10-bit fixed-point stepping
// through the source, nearest pixel or interpolation through the product table.
//
// The fast form works out, for each destination row, the run of columns whose
// source position is usable (positions are linear in the column, so the run is
// one interval) and walks only that run, with no per-pixel tests. Its
// interpolation computes the table entries T[a][b] = (a x b) >> 8 with
// multiplies, two channels per 32-bit word or eight pixels per AVX2 step.
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <system_error>
#include <thread>
#include <vector>

#include "core/imaging/frame_surface.h"
#include "core/imaging/frame_surface_kernels.h"
#include "core/imaging/simd_dispatch.h"

namespace {

constexpr double kDegToRad = 0.017453292519943295;
constexpr double kHalfPi = 1.5707963267948966;

int TruncToInt(double x) {
  if (!(x > -2147483649.0 && x < 2147483648.0)) return 0;
  return static_cast<int>(x);
}

// Frames whose fixed-point positions and byte offsets fit the 32-bit paths
// (runs, gathers).
bool FitsThirtyTwoBits(int w, int h) {
  return w > 0 && h > 0 && uint64_t(h) * Stride24(uint64_t(w)) < (uint64_t{1} << 31) &&
         w < (1 << 20) && h < (1 << 20);
}

inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// floor(a / b) and ceil(a / b) for b > 0.
int64_t FloorDiv(int64_t a, int64_t b) {
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}
int64_t CeilDiv(int64_t a, int64_t b) {
  return -FloorDiv(-a, b);
}

// Narrows [lo, hi] to the j with minPos <= a + j * c <= maxPos.
void Narrow(int64_t a, int64_t c, int64_t minPos, int64_t maxPos, int64_t& lo, int64_t& hi) {
  if (c == 0) {
    if (a < minPos || a > maxPos) hi = lo - 1;
  } else if (c > 0) {
    lo = std::max(lo, CeilDiv(minPos - a, c));
    hi = std::min(hi, FloorDiv(maxPos - a, c));
  } else {
    lo = std::max(lo, CeilDiv(a - maxPos, -c));
    hi = std::min(hi, FloorDiv(a - minPos, -c));
  }
}

// One run of destination pixels: source positions (x, y) step by (cs, sn).
struct Run {
  uint32_t* dst;  // first pixel of the run
  int count;
  int32_t x, y;
};

struct Source {
  const uint8_t* top;  // first byte of picture row 0 (the last row in memory)
  ptrdiff_t stride;
  int cs, sn;
  // From a source byte to about where the same column reads a few rows
  // further (within a row and a pixel).
  ptrdiff_t ahead;
};

// Destination rows the source is fetched ahead: the source lines a row needs
// were mostly read a few rows before, but not recently enough to be cached.
constexpr int kPrefetchRows = 4;

// Starts loading the source line a few rows ahead of p; the address may lie
// outside the source (a prefetch never faults, and no pointer is formed).
inline void PrefetchAhead(const Source& s, const uint8_t* p) {
  __builtin_prefetch(
      reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(p) + uintptr_t(s.ahead)));
}

// The table entry (c x w) >> 8 for two channels at once, one in each 16-bit half.
inline uint32_t WeighRB(uint32_t rb, uint32_t w) {
  return (rb * w >> 8) & 0x00FF00FFu;
}
inline uint32_t WeighG(uint32_t g, uint32_t w) {
  return (g * w >> 8) & 0x0000FF00u;
}

inline uint32_t Blend(uint32_t p00, uint32_t p10, uint32_t p01, uint32_t p11, uint32_t fx,
                      uint32_t fy) {
  const uint32_t gx = 255 - fx, gy = 255 - fy;
  const uint32_t topRB = WeighRB(p00 & 0xFF00FFu, gx) + WeighRB(p10 & 0xFF00FFu, fx);
  const uint32_t topG = WeighG(p00 & 0xFF00u, gx) + WeighG(p10 & 0xFF00u, fx);
  const uint32_t botRB = WeighRB(p01 & 0xFF00FFu, gx) + WeighRB(p11 & 0xFF00FFu, fx);
  const uint32_t botG = WeighG(p01 & 0xFF00u, gx) + WeighG(p11 & 0xFF00u, fx);
  return (WeighRB(topRB, gy) + WeighRB(botRB, fy)) | (WeighG(topG, gy) + WeighG(botG, fy));
}

inline uint32_t Interpolate(const Source& s, int32_t x, int32_t y) {
  const uint8_t* p = s.top - ptrdiff_t(y >> 10) * s.stride + 3 * ptrdiff_t(x >> 10);
  PrefetchAhead(s, p);
  // The right-hand neighbours are read from one byte before so that no read
  // passes the last byte of the frame.
  const uint32_t p00 = Load32(p), p10 = Load32(p + 2) >> 8;
  const uint32_t p01 = Load32(p - s.stride), p11 = Load32(p - s.stride + 2) >> 8;
  return Blend(p00, p10, p01, p11, uint32_t(x & 1023) >> 2, uint32_t(y & 1023) >> 2);
}

void NearestRun(const Source& s, const Run& run) {
  int32_t x = run.x, y = run.y;
  for (int j = 0; j < run.count; ++j, x += s.cs, y += s.sn) {
    const uint8_t* p = s.top - ptrdiff_t(y >> 10) * s.stride + 3 * ptrdiff_t(x >> 10);
    PrefetchAhead(s, p);
    run.dst[j] = Load32(p) & 0xFFFFFFu;
  }
}

void InterpolatedRun(const Source& s, const Run& run) {
  int32_t x = run.x, y = run.y;
  for (int j = 0; j < run.count; ++j, x += s.cs, y += s.sn) {
    run.dst[j] = Interpolate(s, x, y);
  }
}

// The same runs written as packed B, G, R bytes.
struct Run24 {
  uint8_t* dst;  // first byte of the run
  int count;
  int32_t x, y;
};

inline void Put24(uint8_t* out, uint32_t pixel) {
  out[0] = static_cast<uint8_t>(pixel);
  out[1] = static_cast<uint8_t>(pixel >> 8);
  out[2] = static_cast<uint8_t>(pixel >> 16);
}

void NearestRun24(const Source& s, const Run24& run) {
  int32_t x = run.x, y = run.y;
  for (int j = 0; j < run.count; ++j, x += s.cs, y += s.sn) {
    const uint8_t* p = s.top - ptrdiff_t(y >> 10) * s.stride + 3 * ptrdiff_t(x >> 10);
    PrefetchAhead(s, p);
    std::memcpy(run.dst + 3 * j, p, 3);
  }
}

void InterpolatedRun24(const Source& s, const Run24& run) {
  int32_t x = run.x, y = run.y;
  for (int j = 0; j < run.count; ++j, x += s.cs, y += s.sn) {
    Put24(run.dst + 3 * j, Interpolate(s, x, y));
  }
}

// Rows [first, end) of a turned picture cols pixels wide, walked in bands of
// rows and blocks of columns so that the source area being read stays small
// (the source runs across rows when the picture is turned). row(i, lo, hi) is
// called once per row with the columns that have a source position (none when
// lo > hi); run(i, a, count, x, y) for each piece of such a row, starting at
// column a with the fixed-point source position (x, y).
template <typename RowFn, typename RunFn>
void WalkBands(const RotationSteps& rot, int64_t maxX, int64_t maxY, int cols, int first, int end,
               RowFn&& row, RunFn&& run) {
  constexpr int kBandRows = 32, kBlockCols = 128;
  for (int band = first; band < end; band += kBandRows) {
    const int bandEnd = std::min(end, band + kBandRows);
    int64_t lo[kBandRows], hi[kBandRows], rowX[kBandRows], rowY[kBandRows];
    int64_t firstCol = cols, lastCol = -1;
    for (int i = band; i < bandEnd; ++i) {
      const int r = i - band;
      rowX[r] = rot.x0 + int64_t{i} * rot.rc;
      rowY[r] = rot.y0 + int64_t{i} * rot.rs;
      lo[r] = 0;
      hi[r] = cols - 1;
      Narrow(rowX[r], rot.cs, 0, maxX, lo[r], hi[r]);
      Narrow(rowY[r], rot.sn, 0, maxY, lo[r], hi[r]);
      row(i, lo[r], hi[r]);
      if (lo[r] <= hi[r]) firstCol = std::min(firstCol, lo[r]), lastCol = std::max(lastCol, hi[r]);
    }
    for (int64_t block = firstCol; block <= lastCol; block += kBlockCols) {
      for (int i = band; i < bandEnd; ++i) {
        const int r = i - band;
        const int64_t a = std::max(lo[r], block), e = std::min(hi[r], block + kBlockCols - 1);
        if (a > e) continue;
        run(i, a, int(e - a + 1), int32_t(rowX[r] + a * rot.cs), int32_t(rowY[r] + a * rot.sn));
      }
    }
  }
}

#if defined(__x86_64__) || defined(__i386__)
#define TS_AVX2 __attribute__((target("avx2")))

// The table entry (c x f) >> 8 in each 16-bit lane with one multiply: the
// high half of c times f << 8 (or of c << 8 times f) is exactly that.
TS_AVX2 inline __m256i Weigh(__m256i v, __m256i w) {
  return _mm256_mulhi_epu16(v, w);
}

// Eight pixels blended from their neighbours with weights fx, fy (0 to 255).
TS_AVX2 inline __m256i Blend8(__m256i p00, __m256i p10, __m256i p01, __m256i p11, __m256i fx,
                              __m256i fy) {
  const __m256i rbMask = _mm256_set1_epi32(0x00FF00FF), gMask = _mm256_set1_epi32(0xFF00);
  const __m256i low255 = _mm256_set1_epi32(0x00FF00FF),
                high255 = _mm256_set1_epi32(static_cast<int>(0xFF00FF00u));
  // Weights f and 255 - f in both 16-bit halves of each pixel, as they are
  // (for green, taken as G << 8) and shifted up a byte (for the rest).
  const __m256i wx1 = _mm256_or_si256(fx, _mm256_slli_epi32(fx, 16));
  const __m256i wx0 = _mm256_xor_si256(wx1, low255);
  const __m256i hx1 = _mm256_slli_epi16(wx1, 8), hx0 = _mm256_xor_si256(hx1, high255);
  const __m256i hy1 = _mm256_slli_epi16(_mm256_or_si256(fy, _mm256_slli_epi32(fy, 16)), 8);
  const __m256i hy0 = _mm256_xor_si256(hy1, high255);
  const __m256i topRB = _mm256_add_epi16(Weigh(_mm256_and_si256(p00, rbMask), hx0),
                                         Weigh(_mm256_and_si256(p10, rbMask), hx1));
  const __m256i botRB = _mm256_add_epi16(Weigh(_mm256_and_si256(p01, rbMask), hx0),
                                         Weigh(_mm256_and_si256(p11, rbMask), hx1));
  const __m256i topG = _mm256_add_epi16(Weigh(_mm256_and_si256(p00, gMask), wx0),
                                        Weigh(_mm256_and_si256(p10, gMask), wx1));
  const __m256i botG = _mm256_add_epi16(Weigh(_mm256_and_si256(p01, gMask), wx0),
                                        Weigh(_mm256_and_si256(p11, gMask), wx1));
  const __m256i rb = _mm256_add_epi16(Weigh(topRB, hy0), Weigh(botRB, hy1));
  const __m256i g = _mm256_add_epi16(Weigh(topG, hy0), Weigh(botG, hy1));
  return _mm256_or_si256(rb, _mm256_slli_epi32(g, 8));
}

TS_AVX2 inline __m256i LoadPixels8(const uint32_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
TS_AVX2 inline __m256i LoadWeights8(const uint8_t* f) {
  return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(f)));
}

// Eight 0x00RRGGBB pixels stored as 24 packed bytes.
TS_AVX2 inline void Store8As24(uint8_t* out, __m256i pixels) {
  const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0,
                                        1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(pixels, pack),
                                                     _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(packed));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), _mm256_extracti128_si256(packed, 1));
}

// Two neighbouring source pixels from 8 bytes at p[k] + offset, pixels k and
// k + 1 in the low lane and k + 4 and k + 5 in the high lane.
TS_AVX2 inline __m256i LoadPairs(const uint8_t* const p[8], int k, ptrdiff_t offset) {
  auto pair = [&](int a) {
    const __m128i lo = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p[a] + offset));
    return _mm_castpd_si128(
        _mm_loadh_pd(_mm_castsi128_pd(lo), reinterpret_cast<const double*>(p[a + 1] + offset)));
  };
  return _mm256_inserti128_si256(_mm256_castsi128_si256(pair(k)), pair(k + 4), 1);
}

// The left and right pixels (0x00RRGGBB) of eight source pairs, each pair the
// 6 bytes at `at` in a 64-bit word.
template <int at>
TS_AVX2 inline void SplitPairs(const uint8_t* const p[8], ptrdiff_t offset, __m256i& left,
                               __m256i& right) {
  const __m256i split =
      _mm256_setr_epi8(at, at + 1, at + 2, -1, at + 8, at + 9, at + 10, -1, at + 3, at + 4, at + 5,
                       -1, at + 11, at + 12, at + 13, -1, at, at + 1, at + 2, -1, at + 8, at + 9,
                       at + 10, -1, at + 3, at + 4, at + 5, -1, at + 11, at + 12, at + 13, -1);
  // a holds pixels 0, 1 | 4, 5 and b pixels 2, 3 | 6, 7, each as left, left, right, right.
  const __m256i a = _mm256_shuffle_epi8(LoadPairs(p, 0, offset), split);
  const __m256i b = _mm256_shuffle_epi8(LoadPairs(p, 2, offset), split);
  left = _mm256_unpacklo_epi64(a, b);
  right = _mm256_unpackhi_epi64(a, b);
}

// Each pixel's two neighbours in a row come from one 8-byte load: the upper
// row's from two bytes before the pixel, so that no read passes the last byte
// of the frame, and the lower row's from the pixel itself (a row follows it).
// Only the blending runs eight pixels wide. Whole groups of eight go to dst
// as 32-bit words or, for Packed24, as packed 24-bit pixels; returns how many
// pixels were done.
template <bool Packed24>
TS_AVX2 int InterpolatedGroupsAvx2(const Source& s, void* dst, int count, int32_t x0, int32_t y0) {
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  __m256i x =
      _mm256_add_epi32(_mm256_set1_epi32(x0), _mm256_mullo_epi32(lane, _mm256_set1_epi32(s.cs)));
  __m256i y =
      _mm256_add_epi32(_mm256_set1_epi32(y0), _mm256_mullo_epi32(lane, _mm256_set1_epi32(s.sn)));
  const __m256i stepX = _mm256_set1_epi32(8 * s.cs), stepY = _mm256_set1_epi32(8 * s.sn);
  const __m256i fracMask = _mm256_set1_epi32(1023);
  int32_t px = x0, py = y0;
  const ptrdiff_t below = -s.stride;
  int j = 0;
  for (; j + 8 <= count; j += 8) {
    const uint8_t* p[8];
    for (int k = 0; k < 8; ++k, px += s.cs, py += s.sn) {
      p[k] = s.top - ptrdiff_t(py >> 10) * s.stride + 3 * ptrdiff_t(px >> 10);
      PrefetchAhead(s, p[k]);
    }
    __m256i p00, p10, p01, p11;
    SplitPairs<2>(p, -2, p00, p10);
    SplitPairs<0>(p, below, p01, p11);
    const __m256i fx = _mm256_srli_epi32(_mm256_and_si256(x, fracMask), 2);
    const __m256i fy = _mm256_srli_epi32(_mm256_and_si256(y, fracMask), 2);
    const __m256i pixels = Blend8(p00, p10, p01, p11, fx, fy);
    if constexpr (Packed24)
      Store8As24(static_cast<uint8_t*>(dst) + 3 * j, pixels);
    else
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(static_cast<uint32_t*>(dst) + j), pixels);
    x = _mm256_add_epi32(x, stepX);
    y = _mm256_add_epi32(y, stepY);
  }
  return j;
}

// Nearest source pixels, eight at a time: one gather of the eight 32-bit
// words at the source offsets, worked out eight wide.
TS_AVX2 void NearestRunAvx2(const Source& s, const Run& run) {
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  __m256i x =
      _mm256_add_epi32(_mm256_set1_epi32(run.x), _mm256_mullo_epi32(lane, _mm256_set1_epi32(s.cs)));
  __m256i y =
      _mm256_add_epi32(_mm256_set1_epi32(run.y), _mm256_mullo_epi32(lane, _mm256_set1_epi32(s.sn)));
  const __m256i stepX = _mm256_set1_epi32(8 * s.cs), stepY = _mm256_set1_epi32(8 * s.sn);
  const __m256i rowStep = _mm256_set1_epi32(int(-s.stride));
  const __m256i rgb = _mm256_set1_epi32(0xFFFFFF);
  const auto* words = reinterpret_cast<const int*>(s.top);
  int j = 0;
  for (; j + 8 <= run.count; j += 8) {
    const __m256i col = _mm256_srai_epi32(x, 10);
    const __m256i offset = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_srai_epi32(y, 10), rowStep),
                                            _mm256_add_epi32(col, _mm256_add_epi32(col, col)));
    PrefetchAhead(s, s.top + _mm256_cvtsi256_si32(offset));
    const __m256i pixels = _mm256_and_si256(_mm256_i32gather_epi32(words, offset, 1), rgb);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(run.dst + j), pixels);
    x = _mm256_add_epi32(x, stepX);
    y = _mm256_add_epi32(y, stepY);
  }
  NearestRun(s, Run{run.dst + j, run.count - j, run.x + j * s.cs, run.y + j * s.sn});
}

// Nearest source pixels of the surface columns cols[0..count) of one row
// (surface row positions rowX, rowY in 32 bits), eight at a time, ORed with
// orBits; returns how many were done.
TS_AVX2 int NearestColumnsAvx2(const Source& s, const int* cols, int count, int32_t rowX,
                               int32_t rowY, uint32_t orBits, uint32_t* out) {
  const __m256i cs = _mm256_set1_epi32(s.cs), sn = _mm256_set1_epi32(s.sn);
  const __m256i baseX = _mm256_set1_epi32(rowX), baseY = _mm256_set1_epi32(rowY);
  const __m256i rowStep = _mm256_set1_epi32(int(-s.stride));
  const __m256i rgb = _mm256_set1_epi32(0xFFFFFF);
  const __m256i bits = _mm256_set1_epi32(static_cast<int>(orBits));
  const auto* words = reinterpret_cast<const int*>(s.top);
  int j = 0;
  for (; j + 8 <= count; j += 8) {
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cols + j));
    const __m256i x = _mm256_add_epi32(baseX, _mm256_mullo_epi32(c, cs));
    const __m256i y = _mm256_add_epi32(baseY, _mm256_mullo_epi32(c, sn));
    const __m256i col = _mm256_srai_epi32(x, 10);
    const __m256i offset = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_srai_epi32(y, 10), rowStep),
                                            _mm256_add_epi32(col, _mm256_add_epi32(col, col)));
    const __m256i pixels = _mm256_and_si256(_mm256_i32gather_epi32(words, offset, 1), rgb);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j), _mm256_or_si256(pixels, bits));
  }
  return j;
}

TS_AVX2 void InterpolatedRunAvx2(const Source& s, const Run& run) {
  const int j = InterpolatedGroupsAvx2<false>(s, run.dst, run.count, run.x, run.y);
  InterpolatedRun(s, Run{run.dst + j, run.count - j, run.x + j * s.cs, run.y + j * s.sn});
}

TS_AVX2 void InterpolatedRun24Avx2(const Source& s, const Run24& run) {
  const int j = InterpolatedGroupsAvx2<true>(s, run.dst, run.count, run.x, run.y);
  InterpolatedRun24(s, Run24{run.dst + 3 * j, run.count - j, run.x + j * s.cs, run.y + j * s.sn});
}

TS_AVX2 void InterpolatePixelsAvx2(const uint32_t* p00, const uint32_t* p10, const uint32_t* p01,
                                   const uint32_t* p11, const uint8_t* fx, const uint8_t* fy,
                                   uint32_t* out, size_t n) {
  for (size_t i = 0; i < n; i += 8) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                        Blend8(LoadPixels8(p00 + i), LoadPixels8(p10 + i), LoadPixels8(p01 + i),
                               LoadPixels8(p11 + i), LoadWeights8(fx + i), LoadWeights8(fy + i)));
  }
}
#endif

}  // namespace

RotationSteps ComputeRotationSteps(int w, int h, double angle, bool enlarge) {
  const double r = angle * kDegToRad;
  RotationSteps rot;
  if (enlarge) {
    rot.width =
        TruncToInt(std::fabs(double(h) * std::sin(r)) + std::fabs(double(w) * std::cos(r)) + 0.5);
    rot.height =
        TruncToInt(std::fabs(double(w) * std::sin(r)) + std::fabs(double(h) * std::cos(r)) + 0.5);
  } else {
    rot.width = w;
    rot.height = h;
  }
  rot.cs = TruncToInt(1024.0 * std::cos(r));
  rot.sn = TruncToInt(1024.0 * std::sin(r));
  // Computed from the shifted angle, not as -sn and cs: they may differ by one.
  rot.rc = TruncToInt(1024.0 * std::cos(r + kHalfPi));
  rot.rs = TruncToInt(1024.0 * std::sin(r + kHalfPi));
  rot.x0 =
      int64_t{w / 2} * 1024 + int64_t{rot.height / 2} * rot.sn - int64_t{rot.width / 2} * rot.cs;
  rot.y0 =
      int64_t{h / 2} * 1024 - int64_t{rot.width / 2} * rot.sn - int64_t{rot.height / 2} * rot.cs;
  return rot;
}

void InterpolatePixels(const uint32_t* p00, const uint32_t* p10, const uint32_t* p01,
                       const uint32_t* p11, const uint8_t* fx, const uint8_t* fy, uint32_t* out,
                       size_t n) {
  size_t done = 0;
#if defined(__x86_64__) || defined(__i386__)
  if (ImagingSimdEnabled()) {
    done = n / 8 * 8;
    InterpolatePixelsAvx2(p00, p10, p01, p11, fx, fy, out, done);
  }
#endif
  for (size_t i = done; i < n; ++i) out[i] = Blend(p00[i], p10[i], p01[i], p11[i], fx[i], fy[i]);
}

uint32_t* CFrameSurface::DrawRotatedPlain(const uint8_t* rows, int w, int h, double angle,
                                          bool interpolate, bool enlarge) {
  if (!rows || w <= 0 || h <= 0) return Pixels();
  const RotationSteps rot = ComputeRotationSteps(w, h, angle, enlarge);
  m_nShownWidth = rot.width;
  m_nShownHeight = rot.height;
  const size_t stride = Stride24(uint64_t(w));
  const uint8_t* T = m_product;
  int64_t rowX = rot.x0, rowY = rot.y0;
  for (int i = 0; i < rot.height; ++i, rowX += rot.rc, rowY += rot.rs) {
    int64_t X = rowX, Y = rowY;
    for (int j = 0; j < rot.width; ++j, X += rot.cs, Y += rot.sn) {
      const int64_t x0 = X >> 10, y0 = Y >> 10;
      if (x0 < 0 || y0 < 0 || x0 >= w - 1 || y0 >= h - 1) continue;
      const uint8_t* p00 = rows + size_t(h - 1 - y0) * stride + 3 * size_t(x0);
      uint32_t pixel;
      if (!interpolate) {
        pixel = uint32_t{p00[2]} << 16 | uint32_t{p00[1]} << 8 | p00[0];
      } else {
        const uint8_t* p10 = p00 + 3;
        const uint8_t* p01 = p00 - stride;
        const uint8_t* p11 = p01 + 3;
        const int fx = int(X & 1023) >> 2, fy = int(Y & 1023) >> 2;
        pixel = 0;
        for (int c = 2; c >= 0; --c) {
          const uint8_t top = uint8_t(T[p00[c] * 256 + 255 - fx] + T[p10[c] * 256 + fx]);
          const uint8_t bottom = uint8_t(T[p01[c] * 256 + 255 - fx] + T[p11[c] * 256 + fx]);
          const uint8_t value = uint8_t(T[top * 256 + 255 - fy] + T[bottom * 256 + fy]);
          pixel = pixel << 8 | value;
        }
      }
      if (j < m_nWidth && i < m_nHeight) RowFromTop(i)[j] = pixel;
    }
  }
  return Pixels();
}

uint32_t* CFrameSurface::DrawRotated(const uint8_t* rows, int w, int h, double angle,
                                     bool interpolate, bool enlarge) {
  return DrawRotatedFast(rows, w, h, angle, interpolate, enlarge, false);
}

uint32_t* CFrameSurface::DrawRotatedOnBlack(const uint8_t* rows, int w, int h, double angle,
                                            bool interpolate, bool enlarge) {
  return DrawRotatedFast(rows, w, h, angle, interpolate, enlarge, true);
}

uint32_t* CFrameSurface::DrawRotatedFast(const uint8_t* rows, int w, int h, double angle,
                                         bool interpolate, bool enlarge, bool onBlack) {
  const RotationSteps rot = ComputeRotationSteps(w, h, angle, enlarge);
  const size_t stride = w > 0 ? Stride24(uint64_t(w)) : 0;
  // Positions are kept in 32 bits inside the runs; gathers use 32-bit offsets.
  if (!rows || !FitsThirtyTwoBits(w, h)) {
    if (onBlack) Clear();
    return DrawRotatedPlain(rows, w, h, angle, interpolate, enlarge);
  }
  m_nShownWidth = rot.width;
  m_nShownHeight = rot.height;
  const int lines = w < 2 || h < 2 ? 0 : std::min(rot.height, m_nHeight);  // none usable below 2
  // Rows below the turned picture, and the pixels beside each row's run, are
  // blackened here when asked, so that every pixel is written once.
  if (onBlack) {
    for (int i = std::max(lines, 0); i < m_nHeight; ++i)
      std::fill_n(RowFromTop(i), size_t(m_nWidth), 0u);
  }
  if (lines <= 0) return Pixels();
  const ptrdiff_t ahead = -ptrdiff_t((kPrefetchRows * rot.rs) >> 10) * ptrdiff_t(stride) +
                          3 * ptrdiff_t((kPrefetchRows * rot.rc) >> 10);
  const Source src{rows + size_t(h - 1) * stride, ptrdiff_t(stride), rot.cs, rot.sn, ahead};
  const int64_t maxX = int64_t{w - 1} * 1024 - 1, maxY = int64_t{h - 1} * 1024 - 1;
  const int cols = std::min(rot.width, m_nWidth);
  void (*kernel)(const Source&, const Run&) = interpolate ? InterpolatedRun : NearestRun;
#if defined(__x86_64__) || defined(__i386__)
  if (ImagingSimdEnabled()) kernel = interpolate ? InterpolatedRunAvx2 : NearestRunAvx2;
#endif
  WalkBands(
      rot, maxX, maxY, cols, 0, lines,
      [&](int i, int64_t lo, int64_t hi) {
        if (!onBlack) return;
        uint32_t* row = RowFromTop(i);
        if (lo > hi) {
          std::fill_n(row, size_t(m_nWidth), 0u);
          return;
        }
        std::fill_n(row, size_t(lo), 0u);
        std::fill_n(row + hi + 1, size_t(m_nWidth - (hi + 1)), 0u);
      },
      [&](int i, int64_t a, int count, int32_t x, int32_t y) {
        kernel(src, Run{RowFromTop(i) + a, count, x, y});
      });
  return Pixels();
}

namespace {

// Rows [first, end) (counted from the top) of the turned picture as packed
// rows (see DrawRotatedRows24); dst holds the rows from bottom-up row dstRow0 on.
void DrawRows24(const Source& src, const RotationSteps& rot, int w, int h, bool interpolate,
                uint8_t* dst, int first, int end, int dstRow0 = 0) {
  const size_t stride = Stride24(uint64_t(w));
  const int64_t maxX = int64_t{w - 1} * 1024 - 1, maxY = int64_t{h - 1} * 1024 - 1;
  void (*kernel)(const Source&, const Run24&) = interpolate ? InterpolatedRun24 : NearestRun24;
#if defined(__x86_64__) || defined(__i386__)
  if (interpolate && ImagingSimdEnabled()) kernel = InterpolatedRun24Avx2;
#endif
  WalkBands(
      rot, maxX, maxY, w, first, end,
      [&](int i, int64_t lo, int64_t hi) {
        // Pixels outside the run, and the padding, are black.
        uint8_t* out = dst + size_t(h - 1 - i - dstRow0) * stride;
        if (lo > hi) {
          std::memset(out, 0, stride);
          return;
        }
        std::memset(out, 0, size_t(3 * lo));
        std::memset(out + 3 * (hi + 1), 0, stride - size_t(3 * (hi + 1)));
      },
      [&](int i, int64_t a, int count, int32_t x, int32_t y) {
        kernel(src, Run24{dst + size_t(h - 1 - i - dstRow0) * stride + size_t(3 * a), count, x, y});
      });
}

}  // namespace

namespace {

// The source of a turn drawn row by row (only when FitsThirtyTwoBits).
Source RowSource(const uint8_t* rows, int w, int h, const RotationSteps& rot) {
  const size_t stride = Stride24(uint64_t(w));
  const ptrdiff_t ahead = -ptrdiff_t((kPrefetchRows * rot.rs) >> 10) * ptrdiff_t(stride) +
                          3 * ptrdiff_t((kPrefetchRows * rot.rc) >> 10);
  return Source{rows + size_t(h - 1) * stride, ptrdiff_t(stride), rot.cs, rot.sn, ahead};
}

}  // namespace

void DrawRotatedRows24(const uint8_t* rows, int w, int h, double angle, bool interpolate,
                       uint8_t* dst, int threads) {
  if (!dst || w <= 0 || h <= 0) return;
  const size_t stride = Stride24(uint64_t(w));
  if (!rows || w < 2 || h < 2) {  // nothing is drawn: all black
    std::memset(dst, 0, stride * size_t(h));
    return;
  }
  if (!FitsThirtyTwoBits(w, h)) {
    CFrameSurface surface(w, h);
    surface.DrawRotated(rows, w, h, angle, interpolate, false);
    surface.ToDibRows(dst, w, h);
    return;
  }
  const RotationSteps rot = ComputeRotationSteps(w, h, angle, false);
  const Source src = RowSource(rows, w, h, rot);
  // The lower half of the rows may be drawn on a second thread: the halves
  // write separate rows, so the bytes are the same either way.
  const int split = threads > 1 && h >= 64 ? h / 2 : h;
  std::thread helper;
  if (split < h) {
    try {
      helper = std::thread(DrawRows24, std::cref(src), std::cref(rot), w, h, interpolate, dst,
                           split, h, 0);
    } catch (const std::system_error&) {
      DrawRows24(src, rot, w, h, interpolate, dst, split, h);  // no thread to be had
    }
  }
  DrawRows24(src, rot, w, h, interpolate, dst, 0, split);
  if (helper.joinable()) helper.join();
}

bool DrawRotatedRows24InBands(const uint8_t* rows, int w, int h, double angle, bool interpolate,
                              int bandRows, uint8_t* band, const BandSink& sink) {
  if (!band || w <= 0 || h <= 0 || bandRows <= 0) return false;
  const size_t stride = Stride24(uint64_t(w));
  if (!rows || w < 2 || h < 2 || !FitsThirtyTwoBits(w, h)) {
    // Not drawn row by row: the whole picture at once, handed over whole.
    std::vector<uint8_t> all(stride * size_t(h));
    DrawRotatedRows24(rows, w, h, angle, interpolate, all.data(), 1);
    return sink(all.data(), 0, all.size());
  }
  const RotationSteps rot = ComputeRotationSteps(w, h, angle, false);
  const Source src = RowSource(rows, w, h, rot);
  // Bottom-up row r lies at r x stride: the bands go up from the bottom row
  // (row h - 1 from the top), so their offsets ascend.
  for (int low = 0; low < h; low += bandRows) {
    const int count = std::min(bandRows, h - low);
    const int first = h - low - count, end = h - low;  // rows from the top
    DrawRows24(src, rot, w, h, interpolate, band, first, end, low);
    if (!sink(band, size_t(low) * stride, size_t(count) * stride)) return false;
  }
  return true;
}

namespace {

// The fitted paint straight from a frame: every target pixel takes the
// surface pixel the stretch would take (surface column (dx - x) x sw / w,
// row alike), and that pixel's source in the frame. row(sy, rowX, rowY, lo,
// hi) gives surface row sy's fixed-point source position at column 0 and the
// columns [lo, hi] that have a source (positions step by src.cs, src.sn per
// column); the rest is black. Columns from scalarFrom on are read three bytes
// at a time (the gathers read four).
template <typename RowFn>
void StretchFromFrame(const Source& src, int sw, int sh, const StretchTarget& t, int scalarFrom,
                      RowFn&& row) {
  const int x0 = std::max(t.x, 0), x1 = std::min(t.x + t.w, t.width);
  const int y0 = std::max(t.y, 0), y1 = std::min(t.y + t.h, t.height);
  if (!t.pixels || t.w <= 0 || t.h <= 0 || x0 >= x1 || y0 >= y1) return;
  // The surface column of every target column, as the stretch picks them
  // (ascending, so each row's columns with a source are one run).
  const int n = x1 - x0;
  std::vector<int> columns(static_cast<size_t>(n));
  for (int dx = x0; dx < x1; ++dx)
    columns[size_t(dx - x0)] = static_cast<int>(static_cast<int64_t>(dx - t.x) * sw / t.w);
  const int* c = columns.data();
  for (int dy = y0; dy < y1; ++dy) {
    uint32_t* out = t.pixels + static_cast<ptrdiff_t>(dy) * t.stride + x0;
    const int sy = static_cast<int>(static_cast<int64_t>(dy - t.y) * sh / t.h);
    int64_t rowX = 0, rowY = 0, lo = 0, hi = -1;
    row(sy, rowX, rowY, lo, hi);
    int a = 0, b = 0;
    if (lo <= hi) {
      a = int(std::lower_bound(c, c + n, lo) - c);
      b = int(std::upper_bound(c + a, c + n, hi) - c);
    }
    std::fill(out, out + a, t.orBits);
    int j = a;
#if defined(__x86_64__) || defined(__i386__)
    if (ImagingSimdEnabled()) {
      const int vectorEnd = int(std::lower_bound(c + a, c + b, scalarFrom) - c);
      j += NearestColumnsAvx2(src, c + a, vectorEnd - a, static_cast<int32_t>(rowX),
                              static_cast<int32_t>(rowY), t.orBits, out + a);
    }
#endif
    for (; j < b; ++j) {
      const int32_t x = static_cast<int32_t>(rowX + int64_t{c[j]} * src.cs);
      const int32_t y = static_cast<int32_t>(rowY + int64_t{c[j]} * src.sn);
      const uint8_t* p = src.top - ptrdiff_t(y >> 10) * src.stride + 3 * ptrdiff_t(x >> 10);
      out[j] = (uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]) | t.orBits;
    }
    std::fill(out + b, out + n, t.orBits);
  }
}

}  // namespace

bool StretchRotatedNearest(const uint8_t* rows, int w, int h, double angle, int sw, int sh,
                           const StretchTarget& t) {
  // The limits of the surface's own fast drawing, whose 32-bit positions this shares.
  if (!rows || w < 2 || h < 2 || sw <= 0 || sh <= 0 || !FitsThirtyTwoBits(w, h)) return false;
  const size_t stride = Stride24(uint64_t(w));
  const RotationSteps rot = ComputeRotationSteps(w, h, angle, false);
  const int lines = std::min(rot.height, sh), cols = std::min(rot.width, sw);
  const int64_t maxX = int64_t{w - 1} * 1024 - 1, maxY = int64_t{h - 1} * 1024 - 1;
  const Source src{rows + size_t(h - 1) * stride, ptrdiff_t(stride), rot.cs, rot.sn, 0};
  // The turn never samples the last column, so every read may take four bytes.
  StretchFromFrame(src, sw, sh, t, INT32_MAX,
                   [&](int sy, int64_t& rowX, int64_t& rowY, int64_t& lo, int64_t& hi) {
                     rowX = rot.x0 + int64_t{sy} * rot.rc;
                     rowY = rot.y0 + int64_t{sy} * rot.rs;
                     lo = 0;
                     hi = sy < lines ? cols - 1 : -1;
                     Narrow(rowX, rot.cs, 0, maxX, lo, hi);
                     Narrow(rowY, rot.sn, 0, maxY, lo, hi);
                   });
  return true;
}

bool StretchUprightNearest(const uint8_t* rows, int w, int h, int sw, int sh,
                           const StretchTarget& t) {
  if (!rows || sw <= 0 || sh <= 0 || !FitsThirtyTwoBits(w, h)) return false;
  const size_t stride = Stride24(uint64_t(w));
  const int lines = std::min(h, sh), cols = std::min(w, sw);
  const Source src{rows + size_t(h - 1) * stride, ptrdiff_t(stride), 1024, 0, 0};
  // The last column of a frame ends its rows: read three bytes there.
  StretchFromFrame(src, sw, sh, t, w - 1,
                   [&](int sy, int64_t& rowX, int64_t& rowY, int64_t& lo, int64_t& hi) {
                     rowX = 0;
                     rowY = int64_t{sy} * 1024;
                     lo = 0;
                     hi = sy < lines ? cols - 1 : -1;
                   });
  return true;
}
