/*
 * Reduces a packed 24-bit DIB to an IndexedPicture. A first pass collects distinct colours and
 * returns them exactly if no more than maxColours occur. Otherwise each pixel is counted into one
 * of 32768 bins by the top 5 bits of each channel. Median-cut boxes are ranges of the list of
 * occupied bins, scored by Measure and split until enough exist. Each box's pixel-weighted mean
 * becomes an entry, and pixels are indexed through their bin's nearest entry.
 */
#include "core/export/palette.h"

#include <algorithm>
#include <unordered_map>

#include "core/imaging/packed_dib.h"

namespace {

constexpr int kBins = 1 << 15;

inline int BinOf(uint8_t r, uint8_t g, uint8_t b) {
  // For example, R 200, G 100 and B 50 give 25<<10 | 12<<5 | 6, which is 25990.
  return (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3);
}

// Colours of one 5-bit group: how many pixels, and their sums per channel.
struct Bin {
  uint64_t count = 0;
  uint64_t sum[3] = {0, 0, 0};
  // This is called only for bins listed in order, and those all have pixels.
  double Mean(int c) const { return double(sum[c]) / double(count); }
};

// A box of groups: bins[begin, end) of the sorted group list.
struct Box {
  size_t begin = 0, end = 0;
  double error = 0;  // squared distance of its pixels' groups from its mean
  int axis = 0;      // channel of the widest spread
};

// Each group counts at its mean, weighted by its pixel count, so sq - sum²/count is the box's
// total squared deviation per channel. The error is the sum over the three channels. The axis is
// the largest channel, and a tie keeps the earlier channel.
void Measure(Box& box, const std::vector<int>& order, const std::vector<Bin>& bins) {
  uint64_t count = 0;
  double sum[3] = {0, 0, 0}, sq[3] = {0, 0, 0};
  for (size_t i = box.begin; i < box.end; ++i) {
    const Bin& bin = bins[size_t(order[i])];
    count += bin.count;
    for (int c = 0; c < 3; ++c) {
      const double m = bin.Mean(c);
      sum[c] += m * double(bin.count);
      sq[c] += m * m * double(bin.count);
    }
  }
  box.error = 0;
  double widest = -1;
  for (int c = 0; c < 3; ++c) {
    const double variance = sq[c] - sum[c] * sum[c] / double(count);
    box.error += variance;
    if (variance > widest) {
      widest = variance;
      box.axis = c;
    }
  }
  // A single group cannot be split.
  if (box.end - box.begin < 2) box.error = 0;
}

}  // namespace

IndexedPicture QuantizePicture(const uint8_t* dib24, int maxColours) {
  IndexedPicture out;
  const BitmapInfoHeader& h = DibHeader(dib24);
  if (h.bitCount != 24 || h.width <= 0 || h.height == 0 || maxColours < 1) return out;
  const int w = h.width;
  const int ht = h.height < 0 ? -h.height : h.height;
  const bool bottomUp = h.height > 0;
  const size_t stride = Stride24(uint64_t(w));
  const uint8_t* rows = dib24 + DibBitsOffset(dib24);
  auto rowFromTop = [&](int y) { return rows + size_t(bottomUp ? ht - 1 - y : y) * stride; };
  out.width = w;
  out.height = ht;
  out.indices.resize(size_t(w) * size_t(ht));
  // The cap keeps every index within a uint8_t.
  maxColours = std::min(maxColours, 256);

  // Few colours: the palette is exact.
  std::unordered_map<uint32_t, uint8_t> exact;
  bool fits = true;
  for (int y = 0; y < ht && fits; ++y) {
    const uint8_t* p = rowFromTop(y);
    for (int x = 0; x < w; ++x, p += 3) {
      // DIB pixels are stored as B, G, R, and the key packs them as R, G, B.
      const uint32_t rgb = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
      auto found = exact.find(rgb);
      if (found == exact.end()) {
        if (int(exact.size()) == maxColours) {
          fits = false;
          break;
        }
        // The index is the map's size before insertion, so colours are numbered from 0 in order of
        // first appearance.
        found = exact.emplace(rgb, uint8_t(exact.size())).first;
        out.palette.insert(out.palette.end(), {p[2], p[1], p[0]});
      }
      out.indices[size_t(y) * size_t(w) + size_t(x)] = found->second;
    }
  }
  if (fits) return out;
  // Indices written before the overflow are all overwritten by the final mapping loop.
  out.palette.clear();

  std::vector<Bin> bins(kBins);
  for (int y = 0; y < ht; ++y) {
    const uint8_t* p = rowFromTop(y);
    for (int x = 0; x < w; ++x, p += 3) {
      Bin& bin = bins[size_t(BinOf(p[2], p[1], p[0]))];
      ++bin.count;
      bin.sum[0] += p[2];
      bin.sum[1] += p[1];
      bin.sum[2] += p[0];
    }
  }
  std::vector<int> order;
  for (int i = 0; i < kBins; ++i)
    if (bins[size_t(i)].count) order.push_back(i);

  std::vector<Box> boxes(1);
  boxes[0].end = order.size();
  Measure(boxes[0], order, bins);
  while (int(boxes.size()) < maxColours) {
    auto worst = std::max_element(boxes.begin(), boxes.end(),
                                  [](const Box& a, const Box& b) { return a.error < b.error; });
    // A single-group box scores 0, so once every box is a single group the loop stops with fewer
    // than maxColours entries.
    if (worst->error <= 0) break;
    Box& box = *worst;
    const int axis = box.axis;
    // Sorting only this box's range keeps the boxes as disjoint ranges of order.
    std::sort(order.begin() + long(box.begin), order.begin() + long(box.end), [&](int a, int b) {
      return bins[size_t(a)].Mean(axis) < bins[size_t(b)].Mean(axis);
    });
    uint64_t total = 0;
    for (size_t i = box.begin; i < box.end; ++i) total += bins[size_t(order[i])].count;
    // The weighted median, keeping at least one group on each side.
    uint64_t below = 0;
    size_t split = box.begin + 1;
    // For counts 1, 1, 5, 1 (a total of 8), the running sums are 1, 2 and 7, and 2×7 ≥ 8 splits
    // after the third group. The loop bound always leaves at least one group above the split.
    for (size_t i = box.begin; i + 1 < box.end; ++i) {
      below += bins[size_t(order[i])].count;
      split = i + 1;
      if (2 * below >= total) break;
    }
    Box upper;
    upper.begin = split;
    upper.end = box.end;
    box.end = split;
    Measure(box, order, bins);
    Measure(upper, order, bins);
    boxes.push_back(upper);
  }

  for (const Box& box : boxes) {
    uint64_t count = 0, sum[3] = {0, 0, 0};
    for (size_t i = box.begin; i < box.end; ++i) {
      const Bin& bin = bins[size_t(order[i])];
      count += bin.count;
      for (int c = 0; c < 3; ++c) sum[c] += bin.sum[c];
    }
    // Adding count/2 rounds to the nearest value: a sum of 5 over 2 pixels gives 3.
    for (int c = 0; c < 3; ++c) out.palette.push_back(uint8_t((sum[c] + count / 2) / count));
  }

  // Each group goes to the entry nearest its mean colour.
  std::vector<uint8_t> entryOf(kBins, 0);
  const int entries = out.Colours();
  for (int bin : order) {
    const Bin& b = bins[size_t(bin)];
    double best = 1e30;
    for (int e = 0; e < entries; ++e) {
      double d = 0;
      for (int c = 0; c < 3; ++c) {
        const double diff = b.Mean(c) - out.palette[size_t(3 * e + c)];
        d += diff * diff;
      }
      // A tie keeps the lower entry. A group's nearest entry may belong to another box.
      if (d < best) {
        best = d;
        entryOf[size_t(bin)] = uint8_t(e);
      }
    }
  }
  for (int y = 0; y < ht; ++y) {
    const uint8_t* p = rowFromTop(y);
    uint8_t* dst = out.indices.data() + size_t(y) * size_t(w);
    for (int x = 0; x < w; ++x, p += 3) dst[x] = entryOf[size_t(BinOf(p[2], p[1], p[0]))];
  }
  return out;
}
