/*
 * Builds a stereo picture from two 24-bit frames. Anaglyphs mix each pixel from both eyes with
 * fixed-point weights, which are rounded at compile time and stored in B, G, R order. Side-by-side
 * modes copy whole rows. ComposeStereo checks the frames and sizes the output, and
 * ComposeStereoRows fills it. MixRow hands the leading pixels of a row to the AVX2 kernel when
 * vectors are in use. ComposeStereoPlain builds the same picture per pixel in double precision.
 */
#include "core/imaging/stereo_picture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "core/imaging/simd_dispatch.h"
#include "core/imaging/stereo_picture_kernels.h"

namespace {

// Rounds to the nearest multiple of 1/16384, with halves away from zero: 0.437 scales to 7159.808,
// so 7160; -0.062 scales to -1015.808, so -1016.
constexpr int16_t Fixed(double v) {
  const double scaled = v * (1 << kStereoFractionBits);
  return int16_t(scaled >= 0 ? scaled + 0.5 : scaled - 0.5);
}

// Memory order is B, G, R: output byte o is row 2 - o of a table, input
// byte c its column 2 - c.
constexpr StereoMix AnaglyphMix() {
  StereoMix mix{};
  for (int o = 0; o < 3; ++o)
    for (int c = 0; c < 3; ++c) {
      // Row o of the mix is output byte o in memory (B, G, R), so it reads table row 2 - o. For
      // example, k[0], the blue output, comes from the tables' third row.
      mix.k[o][c] = Fixed(kAnaglyphLeft[2 - o][2 - c]);
      mix.k[o][3 + c] = Fixed(kAnaglyphRight[2 - o][2 - c]);
    }
  return mix;
}

constexpr StereoMix GreyMix() {
  StereoMix mix{};
  for (int c = 0; c < 3; ++c) {
    // Each luma weight lands in only one eye's columns, so red depends on the left frame alone,
    // and green and blue on the right frame alone.
    mix.k[2][c] = Fixed(kLumaWeights[2 - c]);      // red: the left eye
    mix.k[0][3 + c] = Fixed(kLumaWeights[2 - c]);  // blue and green: the right eye
    mix.k[1][3 + c] = Fixed(kLumaWeights[2 - c]);
  }
  return mix;
}

constexpr StereoMix kAnaglyphMix = AnaglyphMix();
constexpr StereoMix kGreyMix = GreyMix();

bool Anaglyph(StereoMode mode) {
  return mode == StereoMode::Anaglyph || mode == StereoMode::GreyAnaglyph;
}

const StereoMix& MixOf(StereoMode mode) {
  return mode == StereoMode::Anaglyph ? kAnaglyphMix : kGreyMix;
}

void MixRow(const uint8_t* left, const uint8_t* right, uint8_t* out, size_t n,
            const StereoMix& mix) {
  size_t done = 0;
#if defined(__x86_64__) || defined(__i386__)
  // The kernel returns how many leading pixels it wrote, and the loop below starts there. When no
  // vector form is in use, the loop does every pixel.
  if (ImagingSimdLevel() != SimdLevel::None) done = MixStereoRowAvx2(left, right, out, n, mix);
#endif
  for (size_t i = done; i < n; ++i) {
    const uint8_t* l = left + 3 * i;
    const uint8_t* r = right + 3 * i;
    for (int o = 0; o < 3; ++o) {
      const int16_t* k = mix.k[o];
      const int32_t sum = k[0] * l[0] + k[1] * l[1] + k[2] * l[2] + k[3] * r[0] + k[4] * r[1] +
                          k[5] * r[2] + (1 << (kStereoFractionBits - 1));
      out[3 * i + size_t(o)] = uint8_t(std::clamp(sum >> kStereoFractionBits, 0, 255));
    }
  }
}

// The rows of a bottom-up 24-bit picture, or null.
const uint8_t* Rows24(const DibBuffer& dib, int& w, int& h) {
  if (dib.size() < 40) return nullptr;
  const BitmapInfoHeader& header = DibHeader(dib.data());
  if (header.bitCount != 24 || header.compression != 0 || header.width <= 0 || header.height <= 0)
    return nullptr;
  const size_t offset = DibBitsOffset(dib.data());
  // Computed in 64 bits so that height times stride cannot wrap. The offset is checked first so
  // that the subtraction below cannot go below zero.
  const uint64_t bytes = uint64_t(header.height) * Stride24(uint64_t(header.width));
  if (offset > dib.size() || dib.size() - offset < bytes) return nullptr;
  w = header.width;
  h = header.height;
  return dib.data() + offset;
}

}  // namespace

bool ParseStereoMode(const std::string& text, StereoMode& mode) {
  for (StereoMode m : {StereoMode::Anaglyph, StereoMode::GreyAnaglyph, StereoMode::Parallel,
                       StereoMode::CrossEyed}) {
    // Matching against StereoModeName keeps the names in one place. Any other text matches no
    // mode, and that includes the empty text.
    if (text == StereoModeName(m)) {
      mode = m;
      return true;
    }
  }
  return false;
}

const char* StereoModeName(StereoMode mode) {
  switch (mode) {
    case StereoMode::Anaglyph:
      return "anaglyph";
    case StereoMode::GreyAnaglyph:
      return "grey";
    case StereoMode::Parallel:
      return "parallel";
    case StereoMode::CrossEyed:
      return "cross";
  }
  return "";
}

void StereoMixWeights(StereoMode mode, int weights[3][6]) {
  const bool mixed = Anaglyph(mode);
  const StereoMix& mix = MixOf(mode);
  for (int o = 0; o < 3; ++o)
    for (int c = 0; c < 3; ++c) {
      // Indexing with 2 - o and 2 - c undoes the B, G, R order, so the weights come back in the
      // tables' R, G, B order. For example, weights[0][0] is mix.k[2][2], the rounded
      // kAnaglyphLeft[0][0].
      weights[o][c] = mixed ? mix.k[2 - o][2 - c] : 0;
      weights[o][3 + c] = mixed ? mix.k[2 - o][5 - c] : 0;
    }
}

void StereoPictureSize(StereoMode mode, int w, int h, int& outW, int& outH) {
  outW = Anaglyph(mode) ? w : 2 * w;
  outH = h;
}

void ComposeStereoRows(StereoMode mode, const uint8_t* leftRows, const uint8_t* rightRows, int w,
                       int h, uint8_t* out) {
  int outW = 0, outH = 0;
  StereoPictureSize(mode, w, h, outW, outH);
  const size_t inStride = Stride24(uint64_t(w)), outStride = Stride24(uint64_t(outW));
  const size_t rowBytes = 3 * size_t(w);
  // Cross-eyed swaps which frame fills the left half. The anaglyph branch ignores this and always
  // passes left, then right.
  const uint8_t* first = mode == StereoMode::CrossEyed ? rightRows : leftRows;
  const uint8_t* second = mode == StereoMode::CrossEyed ? leftRows : rightRows;
  for (int y = 0; y < h; ++y) {
    const size_t in = size_t(y) * inStride;
    uint8_t* row = out + size_t(y) * outStride;
    if (Anaglyph(mode)) {
      MixRow(leftRows + in, rightRows + in, row, size_t(w), MixOf(mode));
    } else {
      std::memcpy(row, first + in, rowBytes);
      std::memcpy(row + rowBytes, second + in, rowBytes);
    }
    const size_t used = 3 * size_t(outW);
    // Only the padding after the 3 x outW pixel bytes is cleared. For example, a 3-pixel anaglyph
    // row has 9 pixel bytes in a 12-byte stride, so 3 bytes are zeroed.
    std::memset(row + used, 0, outStride - used);
  }
}

namespace {
// The two eyes' rows and the empty picture they make in mode; an empty
// picture for frames that are not 24-bit or not of one size.
struct StereoCanvas {
  const uint8_t* l = nullptr;
  const uint8_t* r = nullptr;
  int w = 0, h = 0, outW = 0, outH = 0;
  DibBuffer out;
};
StereoCanvas MakeStereoCanvas(StereoMode mode, const DibBuffer& left, const DibBuffer& right) {
  StereoCanvas c;
  int rw = 0, rh = 0;
  c.l = Rows24(left, c.w, c.h);
  c.r = Rows24(right, rw, rh);
  // On a failed check, out stays empty, and both composers return it as the empty picture.
  if (!c.l || !c.r || c.w != rw || c.h != rh) return c;
  StereoPictureSize(mode, c.w, c.h, c.outW, c.outH);
  c.out = MakeDib24(c.outW, c.outH);
  return c;
}
}  // namespace

DibBuffer ComposeStereo(StereoMode mode, const DibBuffer& left, const DibBuffer& right) {
  StereoCanvas c = MakeStereoCanvas(mode, left, right);
  // The rows start 40 bytes in, after the header MakeDib24 writes.
  if (!c.out.empty()) ComposeStereoRows(mode, c.l, c.r, c.w, c.h, c.out.data() + 40);
  return std::move(c.out);
}

DibBuffer ComposeStereoPlain(StereoMode mode, const DibBuffer& left, const DibBuffer& right) {
  StereoCanvas canvas = MakeStereoCanvas(mode, left, right);
  DibBuffer out = std::move(canvas.out);
  if (out.empty()) return out;
  const uint8_t *l = canvas.l, *r = canvas.r;
  const int w = canvas.w, h = canvas.h, outW = canvas.outW;
  const size_t inStride = Stride24(uint64_t(w)), outStride = Stride24(uint64_t(outW));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < outW; ++x) {
      uint8_t* o = out.data() + 40 + size_t(y) * outStride + 3 * size_t(x);
      if (!Anaglyph(mode)) {
        // Which frame this column shows, and the column within it.
        const bool firstHalf = x < w;
        // Parallel shows the left eye in the first half, and cross-eyed shows the right. For
        // example, cross-eyed with w = 4 puts column 5 in the second half, so it shows column 1 of
        // the left frame.
        const bool leftEye = firstHalf == (mode == StereoMode::Parallel);
        const uint8_t* p =
            (leftEye ? l : r) + size_t(y) * inStride + 3 * size_t(firstHalf ? x : x - w);
        o[0] = p[0];
        o[1] = p[1];
        o[2] = p[2];
        continue;
      }
      const uint8_t* lp = l + size_t(y) * inStride + 3 * size_t(x);
      const uint8_t* rp = r + size_t(y) * inStride + 3 * size_t(x);
      const StereoMix& mix = MixOf(mode);
      for (int c = 0; c < 3; ++c) {
        double sum = 0;
        for (int i = 0; i < 3; ++i) {
          // Each weight is divided back to its exact fraction. floor(sum + 0.5) then rounds the
          // way the fixed-point form's added 2^13 does.
          sum += mix.k[c][i] / double(1 << kStereoFractionBits) * lp[i];
          sum += mix.k[c][3 + i] / double(1 << kStereoFractionBits) * rp[i];
        }
        o[c] = uint8_t(std::clamp(std::floor(sum + 0.5), 0.0, 255.0));
      }
    }
  }
  return out;
}
