#include "core/imaging/png_deflate.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <utility>

namespace {

constexpr size_t kBlockInput = size_t{1} << 17;  // input bytes per deflate block
constexpr int kMaxCodeBits = 15;                 // literal/length code limit
constexpr int kMaxLenCodeBits = 7;               // code-length code limit
constexpr int kMinRun = 4;                       // shortest run sent as a match
constexpr int kMaxRun = 258;
constexpr int kNumLitLen = 286;
constexpr int kEndOfBlock = 256;

// Length symbols 257..285 of deflate: base length and extra bits.
constexpr std::array<uint16_t, 29> kLenBase = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                               15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                               67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<uint8_t, 29> kLenExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                               2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};

// For every match length 3..258: its symbol (257..285); for every token
// (0..255 literal, 256 + length for a run) its symbol.
struct LengthTable {
  uint16_t symbol[kMaxRun + 1] = {};
  uint16_t token[256 + kMaxRun + 1] = {};
  LengthTable() {
    for (int i = 28; i >= 0; --i) {
      for (int len = kLenBase[static_cast<size_t>(i)]; len <= kMaxRun && symbol[len] == 0; ++len) {
        symbol[len] = static_cast<uint16_t>(257 + i);
      }
    }
    for (int t = 0; t < 256; ++t) token[t] = static_cast<uint16_t>(t);
    for (int len = 3; len <= kMaxRun; ++len) token[256 + len] = symbol[len];
  }
};
const LengthTable kLengths;

// Code lengths of a Huffman code for freq[0..n), at most maxBits long.
// Symbols with frequency 0 get length 0; at least two symbols get a code, so
// the code is always complete.
void BuildLengths(const uint32_t* freqIn, int n, int maxBits, uint8_t* lengths) {
  std::vector<std::pair<uint32_t, int>> leaves;
  for (int s = 0; s < n; ++s)
    if (freqIn[s]) leaves.emplace_back(freqIn[s], s);
  for (int s = 0; leaves.size() < 2; ++s)
    if (!freqIn[s]) leaves.emplace_back(1, s);
  std::sort(leaves.begin(), leaves.end());
  const size_t m = leaves.size();

  // Two-queue Huffman: leaves ascending, internal nodes made in ascending order.
  std::vector<uint64_t> weight(2 * m - 1);
  std::vector<size_t> parent(2 * m - 1, 0);
  for (size_t i = 0; i < m; ++i) weight[i] = leaves[i].first;
  size_t nextLeaf = 0, nextNode = m;
  auto takeSmallest = [&](size_t made) {
    if (nextLeaf < m && (nextNode >= made || weight[nextLeaf] <= weight[nextNode]))
      return nextLeaf++;
    return nextNode++;
  };
  for (size_t made = m; made < 2 * m - 1; ++made) {
    const size_t a = takeSmallest(made), b = takeSmallest(made);
    weight[made] = weight[a] + weight[b];
    parent[a] = parent[b] = made;
  }
  std::vector<int> depth(2 * m - 1, 0);
  for (size_t k = 2 * m - 2; k-- > 0;) depth[k] = depth[parent[k]] + 1;

  // Count leaves per length, folding longer ones into maxBits, then repair
  // the Kraft sum by lengthening shorter codes.
  std::array<int, 64> count{};
  for (size_t i = 0; i < m; ++i) ++count[static_cast<size_t>(std::min(depth[i], maxBits))];
  uint64_t total = 0;
  for (int len = 1; len <= maxBits; ++len)
    total += static_cast<uint64_t>(count[static_cast<size_t>(len)]) << (maxBits - len);
  while (total > (uint64_t{1} << maxBits)) {
    --count[static_cast<size_t>(maxBits)];
    for (int len = maxBits - 1; len > 0; --len) {
      if (count[static_cast<size_t>(len)]) {
        --count[static_cast<size_t>(len)];
        count[static_cast<size_t>(len) + 1] += 2;
        break;
      }
    }
    --total;
  }
  // The rarest symbols take the longest codes.
  std::memset(lengths, 0, static_cast<size_t>(n));
  size_t next = 0;
  for (int len = maxBits; len > 0; --len)
    for (int c = 0; c < count[static_cast<size_t>(len)]; ++c)
      lengths[leaves[next++].second] = static_cast<uint8_t>(len);
}

// Canonical codes for the lengths, bit-reversed for deflate's LSB-first order.
void BuildCodes(const uint8_t* lengths, int n, uint16_t* codes) {
  std::array<uint16_t, 16> count{}, next{};
  for (int s = 0; s < n; ++s) ++count[lengths[s]];
  count[0] = 0;
  uint16_t code = 0;
  for (size_t len = 1; len < 16; ++len) {
    code = static_cast<uint16_t>((code + count[len - 1]) << 1);
    next[len] = code;
  }
  for (int s = 0; s < n; ++s) {
    const int len = lengths[s];
    if (!len) continue;
    uint32_t c = next[static_cast<size_t>(len)]++, r = 0;
    for (int b = 0; b < len; ++b, c >>= 1) r = (r << 1) | (c & 1);
    codes[s] = static_cast<uint16_t>(r);
  }
}

// Deflate's bit stream, least significant bit first, written eight bytes at a
// time (the buffer keeps slack behind the last byte).
class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t>& out) : m_p(out.data()), m_out(out) {}
  // Makes room for at least bytes more output.
  void Reserve(size_t bytes) {
    const size_t pos = static_cast<size_t>(m_p - m_out.data());
    if (m_out.size() < pos + bytes + 16) {
      m_out.resize(std::max(m_out.size() * 2, pos + bytes + 16));
      m_p = m_out.data() + pos;
    }
  }
  // Adds count (at most 32) bits; at most 64 - 7 bits may be pending.
  void Put(uint32_t bits, int count) {
    m_nBitBuffer |= static_cast<uint64_t>(bits) << m_nBitCount;
    m_nBitCount += count;
  }
  // Writes the whole bytes of the pending bits.
  void Flush() {
    uint8_t le[8];
    for (int i = 0; i < 8; ++i) le[i] = static_cast<uint8_t>(m_nBitBuffer >> (8 * i));
    std::memcpy(m_p, le, 8);
    m_p += m_nBitCount >> 3;
    m_nBitBuffer = (m_nBitCount & ~7) == 64 ? 0 : m_nBitBuffer >> (m_nBitCount & ~7);
    m_nBitCount &= 7;
  }
  void PutFlushed(uint32_t bits, int count) {
    Put(bits, count);
    Flush();
  }
  // Pads to a byte boundary and returns the bytes written.
  size_t Finish() {
    m_nBitCount = (m_nBitCount + 7) & ~7;
    Flush();
    return static_cast<size_t>(m_p - m_out.data());
  }
  void PutByte(uint8_t b) { *m_p++ = b; }

  // The state, for hot loops that keep it in registers.
  uint8_t* m_p = nullptr;
  uint64_t m_nBitBuffer = 0;
  int m_nBitCount = 0;

 private:
  std::vector<uint8_t>& m_out;
};

// One block: data[begin, end) as literals and runs (distance 1); a run may
// reach back into the previous block, which deflate's window allows.
void WriteBlock(BitWriter& w, const uint8_t* data, size_t begin, size_t end, bool last,
                std::vector<uint16_t>& tokenBuffer) {
  // Tokens: 0..255 literal, 256 + length for a run.
  tokenBuffer.resize(end - begin + 1);
  uint16_t* const tokens = tokenBuffer.data();
  uint16_t* t = tokens;
  // A run is taken only when at least kMinRun (4) bytes repeat the byte
  // before them; four bytes are compared at once so that the rare runs cost
  // a branch, not every equal neighbour.
  static_assert(kMinRun == 4);
  for (size_t i = begin; i < end;) {
    const uint8_t v = data[i];
    if (i > 0 && i + 4 <= end) {
      uint32_t four;
      std::memcpy(&four, data + i, 4);
      if (four == 0x01010101u * data[i - 1]) {
        size_t j = i + 4;
        const size_t limit = std::min(end, i + kMaxRun);
        while (j < limit && data[j] == v) ++j;
        *t++ = static_cast<uint16_t>(256 + (j - i));
        i = j;
        continue;
      }
    }
    *t++ = v;
    ++i;
  }
  const uint16_t* const tokensEnd = t;

  // Symbol frequencies, counted in four tables so that runs of one symbol do
  // not wait on one counter.
  std::array<std::array<uint32_t, kNumLitLen>, 4> part{};
  const uint16_t* p = tokens;
  for (; p + 4 <= tokensEnd; p += 4) {
    ++part[0][kLengths.token[p[0]]];
    ++part[1][kLengths.token[p[1]]];
    ++part[2][kLengths.token[p[2]]];
    ++part[3][kLengths.token[p[3]]];
  }
  for (; p < tokensEnd; ++p) ++part[0][kLengths.token[*p]];
  std::array<uint32_t, kNumLitLen> freq{};
  for (size_t k = 0; k < freq.size(); ++k)
    freq[k] = part[0][k] + part[1][k] + part[2][k] + part[3][k];
  freq[kEndOfBlock] = 1;

  std::array<uint8_t, kNumLitLen> litLen{};
  std::array<uint16_t, kNumLitLen> litCode{};
  BuildLengths(freq.data(), kNumLitLen, kMaxCodeBits, litLen.data());
  BuildCodes(litLen.data(), kNumLitLen, litCode.data());
  int hlit = kNumLitLen;
  while (hlit > 257 && litLen[static_cast<size_t>(hlit) - 1] == 0) --hlit;

  // Two distance codes of one bit each; only distance 1 (code 0) is used.
  constexpr int kHdist = 2;
  std::vector<uint8_t> seq(litLen.begin(), litLen.begin() + hlit);
  seq.push_back(1);
  seq.push_back(1);
  std::array<uint32_t, 19> clFreq{};
  for (uint8_t l : seq) ++clFreq[l];
  std::array<uint8_t, 19> clLen{};
  std::array<uint16_t, 19> clCode{};
  BuildLengths(clFreq.data(), 19, kMaxLenCodeBits, clLen.data());
  BuildCodes(clLen.data(), 19, clCode.data());
  static constexpr uint8_t kOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                         11, 4,  12, 3, 13, 2, 14, 1, 15};
  int hclen = 19;
  while (hclen > 4 && clLen[kOrder[hclen - 1]] == 0) --hclen;

  // Room for the header, the codes at their longest and the extra bits.
  w.Reserve((3 + 14 + 19 * 3 + seq.size() * 7) / 8 + static_cast<size_t>(tokensEnd - tokens) * 3 +
            64);
  w.PutFlushed(last ? 1u : 0u, 1);
  w.PutFlushed(2, 2);  // dynamic Huffman codes
  w.PutFlushed(static_cast<uint32_t>(hlit - 257), 5);
  w.PutFlushed(kHdist - 1, 5);
  w.PutFlushed(static_cast<uint32_t>(hclen - 4), 4);
  for (int i = 0; i < hclen; ++i) w.PutFlushed(clLen[kOrder[i]], 3);
  for (uint8_t l : seq) w.PutFlushed(clCode[l], clLen[l]);

  // Literal codes with their lengths in one word: code | length << 16.
  std::array<uint32_t, 256> lit;
  for (size_t i = 0; i < 256; ++i) lit[i] = litCode[i] | uint32_t{litLen[i]} << 16;
  BitWriter local = w;
  for (const uint16_t* q = tokens; q < tokensEnd; ++q) {
    const uint32_t tk = *q;
    if (tk < 256) {
      local.Put(lit[tk] & 0xFFFF, static_cast<int>(lit[tk] >> 16));
    } else {
      const int run = static_cast<int>(tk) - 256;
      const size_t sym = kLengths.symbol[run];
      const size_t idx = sym - 257;
      local.Put(litCode[sym], litLen[sym]);
      local.Put(static_cast<uint32_t>(run - kLenBase[idx]), kLenExtra[idx]);
      local.Put(0, 1);  // distance code 0: distance 1
    }
    local.Flush();
  }
  w.m_p = local.m_p;
  w.m_nBitBuffer = local.m_nBitBuffer;
  w.m_nBitCount = local.m_nBitCount;
  w.PutFlushed(litCode[kEndOfBlock], litLen[kEndOfBlock]);
}

}  // namespace

void DeflateLiteralsAndRuns(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
  out.clear();
  BitWriter w(out);
  w.Reserve(size + size / 8 + 1024);
  // zlib header: deflate with a 32K window, fastest-level flag, check bits.
  w.PutByte(0x78);
  w.PutByte(0x01);
  std::vector<uint16_t> tokens;
  tokens.reserve(std::min(size, kBlockInput));
  size_t begin = 0;
  do {
    const size_t end = std::min(size, begin + kBlockInput);
    WriteBlock(w, data, begin, end, end == size, tokens);
    begin = end;
  } while (begin < size);
  size_t n = w.Finish();
  const uLong adler = adler32_z(adler32(0, nullptr, 0), data, size);
  out.resize(n + 4);
  for (int i = 0; i < 4; ++i) out[n++] = static_cast<uint8_t>(adler >> (24 - 8 * i));
}

std::vector<uint8_t> DeflateLiteralsAndRuns(const uint8_t* data, size_t size) {
  std::vector<uint8_t> out;
  DeflateLiteralsAndRuns(data, size, out);
  return out;
}

namespace {

// libdeflate's compressors, kept for the process by level: making one costs
// more than compressing a small picture, and the export encodes every
// picture on a thread of its own.
class CompressorPool {
 public:
  ~CompressorPool() {
    for (auto& level : m_free)
      for (libdeflate_compressor* c : level) libdeflate_free_compressor(c);
  }
  libdeflate_compressor* Take(int level) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      auto& free = m_free[static_cast<size_t>(level)];
      if (!free.empty()) {
        libdeflate_compressor* c = free.back();
        free.pop_back();
        return c;
      }
    }
    return libdeflate_alloc_compressor(level);
  }
  void Give(int level, libdeflate_compressor* c) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_free[static_cast<size_t>(level)].push_back(c);
  }

 private:
  std::mutex m_mutex;
  std::array<std::vector<libdeflate_compressor*>, 13> m_free;
};
CompressorPool g_compressors;

}  // namespace

bool DeflateMatched(const uint8_t* data, size_t size, int level, std::vector<uint8_t>& out) {
  out.clear();
  if (level < 1 || level > 12) return false;
  libdeflate_compressor* c = g_compressors.Take(level);
  if (!c) return false;
  out.resize(libdeflate_zlib_compress_bound(c, size));
  out.resize(libdeflate_zlib_compress(c, data, size, out.data(), out.size()));
  g_compressors.Give(level, c);
  return !out.empty();
}

std::vector<uint8_t> DeflateMatched(const uint8_t* data, size_t size, int level) {
  std::vector<uint8_t> out;
  DeflateMatched(data, size, level, out);
  return out;
}
