// Writes the fuzz targets' seed corpora: small valid files of every kind the
// readers take, one folder per target. With --bad it writes instead the
// malformed files that earlier faults were found with, for the regression
// corpus. Usage: fuzz_make_seeds [--bad] OUT_DIR
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

// libjpeg's header needs size_t and FILE declared first.
#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include "core/datafile/demo_data.h"
#include "core/datafile/lum_format.h"
#include "core/imaging/codecs.h"
#include "core/platform/startup.h"

namespace {

using Bytes = std::vector<uint8_t>;
// Output root taken from the command line; every seed is written below it.
std::string g_out;

// Writes one seed as OUT/target/name, creating the target folder when needed; a failure to open or
// to write every byte ends the process with status 1.
void Put(const std::string& target, const std::string& name, const Bytes& bytes) {
  const std::string dir = g_out + "/" + target;
  std::filesystem::create_directories(dir);
  std::FILE* fp = std::fopen((dir + "/" + name).c_str(), "wb");
  if (!fp || std::fwrite(bytes.data(), 1, bytes.size(), fp) != bytes.size()) {
    std::fprintf(stderr, "cannot write %s/%s\n", dir.c_str(), name.c_str());
    std::exit(1);
  }
  std::fclose(fp);
}

Bytes Text(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

void Append(Bytes& b, const void* p, size_t n) {
  const size_t at = b.size();
  b.resize(at + n);
  std::memcpy(b.data() + at, p, n);
}
// Le16 and Le32 copy the value's bytes as they lie in memory, so the result is little-endian only
// on a little-endian host.
void Le16(Bytes& b, uint16_t v) {
  Append(b, &v, 2);
}
void Le32(Bytes& b, uint32_t v) {
  Append(b, &v, 4);
}
// Most significant byte first, as PNG lengths, sizes and CRCs are stored.
void Be32(Bytes& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}

// A small picture with a different colour in every pixel.
DibBuffer Picture(int w, int h) {
  DibBuffer dib = MakeDib24(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The pixel data is taken to start 40 bytes in, after the information header, with rows
      // Stride24(w) bytes apart. The byte values wrap modulo 256; for example x = 7 gives 259,
      // stored as 3.
      uint8_t* p = dib.data() + 40 + uint64_t(y) * Stride24(uint64_t(w)) + 3 * x;
      p[0] = uint8_t(x * 37), p[1] = uint8_t(y * 53), p[2] = uint8_t((x + y) * 11);
    }
  return dib;
}

// Runs a writer into a temporary file and returns the bytes.
template <typename F>
Bytes Written(F write) {
  // ftell after the writer gives the number of bytes written; a short read back leaves the result
  // empty.
  std::FILE* fp = std::tmpfile();
  write(fp);
  Bytes b(static_cast<size_t>(std::ftell(fp)));
  std::rewind(fp);
  if (std::fread(b.data(), 1, b.size(), fp) != b.size()) b.clear();
  std::fclose(fp);
  return b;
}

// --- BMP -------------------------------------------------------------------

// A BMP of the given depth and information header size. Bit fields (16 and
// 32 bits) are given as masks after a 40-byte header or inside a longer one.
Bytes Bmp(int bits, uint32_t headerSize, int w, int h, uint32_t compression = 0) {
  // One palette entry per possible value for depths up to 8 (256 entries at 8 bits), none above.
  const uint32_t colors = bits <= 8 ? 1u << bits : 0;
  // Masks come as a separate 12-byte block only for bit fields behind a 40-byte header; longer
  // headers hold them inside.
  const bool masksAfter = compression == kBitFields && headerSize == 40;
  const uint32_t stride = uint32_t(DibStride(uint64_t(w), uint32_t(bits)));
  // Pixel offset is the 14-byte file header, plus the information header, plus any separate masks,
  // plus 4 bytes per palette entry. For 8 bits and a 40-byte header that is 14 + 40 + 1024 = 1078.
  const uint32_t off = 14 + headerSize + (masksAfter ? 12 : 0) + colors * 4;
  // A negative height marks top-down rows, so the byte count uses its magnitude. For 24 bits,
  // width 5 and height -3, 15 bytes round up to a 16-byte stride, giving 48 bytes.
  const uint32_t pixels = stride * uint32_t(h < 0 ? -h : h);
  Bytes b;
  // 0x4D42 written little-endian gives the bytes "BM".
  Le16(b, 0x4D42);
  Le32(b, off + pixels);
  Le32(b, 0);
  Le32(b, off);
  // Only the first 40 bytes of a longer information header come from this struct; the rest is
  // filled below.
  BitmapInfoHeader ih{headerSize, w, h, 1, uint16_t(bits), compression, pixels, 2835, 2835, 0, 0};
  Append(b, &ih, 40);
  const uint32_t masks16[4] = {0xF800, 0x07E0, 0x001F, 0};
  const uint32_t masks32[4] = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
  const uint32_t* masks = bits == 16 ? masks16 : masks32;
  if (masksAfter) Append(b, masks, 12);
  if (headerSize > 40) {
    Bytes extra(headerSize - 40, 0);
    // Inside a longer header the masks sit right after the first 40 bytes: three of them for a
    // 52-byte header, four (alpha included) from 56 bytes up.
    if (compression == kBitFields) std::memcpy(extra.data(), masks, headerSize >= 56 ? 16 : 12);
    // From 108 bytes up, the four bytes after the masks carry the colour space type.
    if (headerSize >= 108) std::memcpy(extra.data() + 16, "BGRs", 4);  // colour space
    b.insert(b.end(), extra.begin(), extra.end());
  }
  for (uint32_t i = 0; i < colors; ++i) {
    const uint8_t e[4] = {uint8_t(i * 7), uint8_t(255 - i), uint8_t(i * 3), 0};
    Append(b, e, 4);
  }
  // Fills exactly the declared pixel byte count, row padding included, with a repeating pattern.
  for (uint32_t i = 0; i < pixels; ++i) b.push_back(uint8_t(i * 29 + 3));
  return b;
}

// --- JPEG ------------------------------------------------------------------

Bytes GreyJpeg(int w, int h) {
  // One grey component whose value changes with both column and row, so the scan data is not flat.
  return Written([&](std::FILE* fp) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, fp);
    c.image_width = JDIMENSION(w);
    c.image_height = JDIMENSION(h);
    c.input_components = 1;
    c.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<uint8_t> row(static_cast<size_t>(w));
    while (c.next_scanline < c.image_height) {
      for (int x = 0; x < w; ++x) row[size_t(x)] = uint8_t(unsigned(x) * 13 + c.next_scanline * 7);
      JSAMPROW r = row.data();
      jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
  });
}

// --- PNG -------------------------------------------------------------------

struct PngKind {
  const char* name;
  int bitDepth;
  int colorType;
  bool interlace;
  double gamma;
};

Bytes Png(const PngKind& k, int w, int h) {
  return Written([&](std::FILE* fp) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, fp);
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), k.bitDepth, k.colorType,
                 k.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    // The palette holds 2^bitDepth entries, for example 16 for palette4.
    if (k.colorType == PNG_COLOR_TYPE_PALETTE) {
      for (int i = 0; i < (1 << k.bitDepth); ++i)
        palette.push_back({uint8_t(i * 40), uint8_t(255 - i * 20), uint8_t(i * 9)});
      png_set_PLTE(png, info, palette.data(), int(palette.size()));
    }
    // A gamma of 0 means no gAMA chunk is written.
    if (k.gamma != 0) png_set_gAMA(png, info, k.gamma);
    png_write_info(png, info);
    const int channels = k.colorType == PNG_COLOR_TYPE_RGB          ? 3
                         : k.colorType == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                         : k.colorType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                    : 1;
    // Row size rounds bits up to whole bytes. For width 9, grey1 gives 9 bits, so 2 bytes; rgb16
    // gives 9 x 3 x 16 = 432 bits, so 54 bytes.
    const size_t rowBytes = (size_t(w) * size_t(channels) * size_t(k.bitDepth) + 7) / 8;
    std::vector<uint8_t> rows(rowBytes * size_t(h));
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = uint8_t(i * 31 + 5);
    std::vector<png_bytep> pointers;
    for (int y = 0; y < h; ++y) pointers.push_back(rows.data() + size_t(y) * rowBytes);
    png_write_image(png, pointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
  });
}

// A PNG chunk: big-endian data length, then type and data, then a CRC-32 over type and data only,
// counted from start.
void PngChunk(Bytes& b, const char* type, const Bytes& data) {
  Be32(b, uint32_t(data.size()));
  const size_t start = b.size();
  b.insert(b.end(), type, type + 4);
  b.insert(b.end(), data.begin(), data.end());
  Be32(b, uint32_t(crc32(0, b.data() + start, uInt(b.size() - start))));
}

// --- LUM -------------------------------------------------------------------

Bytes Chunk(uint8_t type, uint32_t serial, uint16_t tilt, uint16_t angle, uint32_t length) {
  // The header struct is copied byte for byte, so the seed carries its in-memory layout.
  const ChunkHeader h = MakeChunkHeader(type, serial, tilt, angle, length);
  Bytes b(sizeof h);
  std::memcpy(b.data(), &h, sizeof h);
  return b;
}

// A data file of count w x h images of a format, imageCount declared.
Bytes Lum(unsigned format, int w, int h, int count, int declared, bool upright) {
  // Builds an info chunk, an empty section chunk, then count image chunks. The declared count may
  // differ from the real one, as in lum_surplus (3 written, 1 declared) and the three-bad-PNG file
  // (0 written, 3 declared).
  DataInfo info = NewDataInfo();
  info.format = uint16_t(format);
  info.width = uint16_t(w);
  info.height = uint16_t(h);
  info.imageCount = uint16_t(declared);
  info.tiltMask = 0x02;
  info.upright = upright ? 1 : 0;
  SetFieldText(info.magnification, sizeof info.magnification, "x50");
  Bytes b = Chunk(kChunkInfo, 0, 0, 0, sizeof info);
  Append(b, &info, sizeof info);
  const Bytes section = Chunk(kChunkSection, 0, 0, 0, 0);
  b.insert(b.end(), section.begin(), section.end());
  for (int i = 0; i < count; ++i) {
    // Each image is Picture(w, h) encoded in the chosen format at quality 90. Serials run from 1,
    // each at tilt 25, with angles 0, 90 and 180.
    const Bytes image = EncodeImageFile(Picture(w, h), format, 90, 1);
    const Bytes ch =
        Chunk(kChunkImage, uint32_t(i + 1), 25, uint16_t(i * 90), uint32_t(image.size()));
    b.insert(b.end(), ch.begin(), ch.end());
    b.insert(b.end(), image.begin(), image.end());
  }
  return b;
}

Bytes Prefixed(std::initializer_list<uint8_t> prefix, const Bytes& rest) {
  Bytes b(prefix);
  b.insert(b.end(), rest.begin(), rest.end());
  return b;
}

// A data file behind a stub and the marker, as a self-extracting bundle is laid out.
Bytes Bundle(const Bytes& lum) {
  // The literal is split so that "E" and "F" are not read as more hex digits of the \x7f escape.
  Bytes b = Text(
      "\x7f"
      "ELF stub");
  // Zero-pads the stub to 200 bytes before the marker.
  b.resize(200, 0);
  const auto marker = NarrowMarker();
  b.insert(b.end(), marker.begin(), marker.end());
  b.insert(b.end(), lum.begin(), lum.end());
  return b;
}

// The targets that take a data file, with the option bytes they read first.
void PutData(const std::string& name, const Bytes& lum) {
  Put("fuzz_lum_walk", name, lum);
  Put("fuzz_open_expand", name + "_mem", Prefixed({0}, lum));
  Put("fuzz_open_expand", name + "_file2", Prefixed({3}, lum));
  Put("fuzz_save_roundtrip", name + "_bmp", Prefixed({0, 0, 0}, lum));
  Put("fuzz_save_roundtrip", name + "_jpg_resized", Prefixed({1 | 4 | 8, 15, 9}, lum));
  Put("fuzz_save_roundtrip", name + "_png", Prefixed({2, 0, 0}, lum));
  Put("fuzz_export", name + "_scaled", Prefixed({1 | 4, 20, 10}, lum));
  Put("fuzz_export", name + "_turned", Prefixed({2 | 8 | 16, 0, 0}, lum));
}

void Seeds() {
  // Palette depths 1, 4 and 8, plain 24-bit bottom-up and top-down, and 16- and 32-bit bit fields
  // behind each header size the Bmp helper places masks for.
  Put("fuzz_dib_read", "bmp1", Bmp(1, 40, 13, 5));
  Put("fuzz_dib_read", "bmp4", Bmp(4, 40, 7, 4));
  Put("fuzz_dib_read", "bmp8", Bmp(8, 40, 6, 3));
  Put("fuzz_dib_read", "bmp24", Bmp(24, 40, 5, 3));
  Put("fuzz_dib_read", "bmp24_topdown", Bmp(24, 40, 5, -3));
  Put("fuzz_dib_read", "bmp16_bitfields40", Bmp(16, 40, 5, 3, kBitFields));
  Put("fuzz_dib_read", "bmp16_bitfields52", Bmp(16, 52, 5, 3, kBitFields));
  Put("fuzz_dib_read", "bmp32_bitfields56", Bmp(32, 56, 4, 3, kBitFields));
  Put("fuzz_dib_read", "bmp32_bitfields108", Bmp(32, 108, 4, 3, kBitFields));
  Put("fuzz_dib_read", "bmp32_bitfields124", Bmp(32, 124, 4, 2, kBitFields));
  Put("fuzz_dib_read", "bmp8_header124", Bmp(8, 124, 4, 2));

  const DibBuffer pic = Picture(16, 12);
  // The same 16 x 12 picture is written baseline at quality 90 and progressive at 75.
  Put("fuzz_jpeg_read", "baseline",
      Written([&](std::FILE* fp) { WriteJpeg(fp, pic.data(), 90, false); }));
  Put("fuzz_jpeg_read", "progressive",
      Written([&](std::FILE* fp) { WriteJpeg(fp, pic.data(), 75, true); }));
  Put("fuzz_jpeg_read", "grey", GreyJpeg(9, 7));

  const PngKind kinds[] = {
      {"grey8", 8, PNG_COLOR_TYPE_GRAY, false, 0},
      {"grey1", 1, PNG_COLOR_TYPE_GRAY, false, 0},
      {"grey_alpha", 8, PNG_COLOR_TYPE_GRAY_ALPHA, false, 0},
      {"palette4", 4, PNG_COLOR_TYPE_PALETTE, false, 0},
      {"palette8", 8, PNG_COLOR_TYPE_PALETTE, false, 0},
      {"rgb", 8, PNG_COLOR_TYPE_RGB, false, 0},
      {"rgba", 8, PNG_COLOR_TYPE_RGB_ALPHA, false, 0},
      {"rgb16", 16, PNG_COLOR_TYPE_RGB, false, 0},
      {"rgba16", 16, PNG_COLOR_TYPE_RGB_ALPHA, false, 0},
      {"interlaced", 8, PNG_COLOR_TYPE_RGB, true, 0},
      {"gamma", 8, PNG_COLOR_TYPE_RGB, false, 1.0},
  };
  // Every kind is written at 9 x 6, an odd width, so packed rows of 1 and 4 bits end part-way
  // through a byte.
  for (const PngKind& k : kinds) Put("fuzz_png_read", k.name, Png(k, 9, 6));
  Put("fuzz_png_read", "written",
      Written([&](std::FILE* fp) { WritePngStamped(fp, pic.data(), 1); }));

  // Formats 0, 1 and 2 are named bmp, jpg and png, each a 3-image file of 8 x 6 pictures.
  for (unsigned format = 0; format < 3; ++format) {
    const std::string f = format == 0 ? "bmp" : format == 1 ? "jpg" : "png";
    PutData("lum_" + f, Lum(format, 8, 6, 3, 3, false));
  }
  PutData("lum_upright_png", Lum(2, 7, 5, 2, 2, true));
  PutData("lum_surplus", Lum(1, 8, 6, 3, 1, false));
  Put("fuzz_lum_walk", "bundle", Bundle(Lum(1, 8, 6, 2, 2, false)));

  // Startup seeds: a /self= switch line followed by a path, a path alone, a repeated switch, and
  // bytes ending in the marker.
  Put("fuzz_startup", "switch_and_path", Text("/self=4096\n/home/user/data.lum"));
  Put("fuzz_startup", "path_only", Text("/home/user/x.lum"));
  Put("fuzz_startup", "two_switches", Text("/self=1\n/self=2\nfile"));
  Bytes withMarker = Text("stub bytes");
  const auto marker = NarrowMarker();
  withMarker.insert(withMarker.end(), marker.begin(), marker.end());
  Put("fuzz_startup", "marker", withMarker);
}

// --- Bad files of earlier faults -------------------------------------------

Bytes PngDeclaringChunk(const char* type, uint32_t length) {
  // PNG signature and a 1 x 1 8-bit RGB header chunk, then a chunk whose length field claims
  // length bytes while only 7 bytes (key, a zero, val) follow, with no CRC.
  Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes ihdr;
  Be32(ihdr, 1);
  Be32(ihdr, 1);
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
  PngChunk(b, "IHDR", ihdr);
  Be32(b, length);
  b.insert(b.end(), type, type + 4);
  b.insert(b.end(), {'k', 'e', 'y', 0, 'v', 'a', 'l'});
  return b;
}

// A JPEG whose frame header declares w x h, cut after its first scan header.
Bytes JpegDeclaring(uint16_t w, uint16_t h, bool progressive) {
  const DibBuffer pic = Picture(16, 16);
  Bytes b = Written([&](std::FILE* fp) { WriteJpeg(fp, pic.data(), 90, progressive); });
  // Patches the height and width of every SOF0 or SOF2 header at offsets 5 to 8, the layout
  // DeclaresLargePicture reads. At the first SOS marker it keeps that marker and its
  // length-counted header, then appends EOI, so no scan data follows.
  for (size_t i = 2; i + 9 < b.size(); ++i) {
    if (b[i] == 0xFF && (b[i + 1] == 0xC0 || b[i + 1] == 0xC2)) {
      b[i + 5] = uint8_t(h >> 8), b[i + 6] = uint8_t(h);
      b[i + 7] = uint8_t(w >> 8), b[i + 8] = uint8_t(w);
    }
    if (b[i] == 0xFF && b[i + 1] == 0xDA) {
      b.resize(i + 2 + (size_t{b[i + 2]} << 8 | b[i + 3]));
      b.insert(b.end(), {0xFF, 0xD9});
      break;
    }
  }
  return b;
}

Bytes Cut(Bytes b, size_t keep) {
  // keep is clamped to the size, so Cut never grows the bytes.
  b.resize(keep < b.size() ? keep : b.size());
  return b;
}

void Bad() {
  const DibBuffer pic = Picture(32, 24);
  const Bytes text = Text("This is not a picture, just some text in a file.\n");
  const Bytes jpeg = Written([&](std::FILE* fp) { WriteJpeg(fp, pic.data(), 90, false); });
  const Bytes progressive = Written([&](std::FILE* fp) { WriteJpeg(fp, pic.data(), 90, true); });
  const Bytes png = Written([&](std::FILE* fp) { WritePngStamped(fp, pic.data(), 1); });
  const Bytes bmp = Written([&](std::FILE* fp) { WriteBmp(fp, pic.data()); });
  Put("fuzz_jpeg_read", "text", text);
  Put("fuzz_jpeg_read", "empty", {});
  Put("fuzz_jpeg_read", "png_as_jpeg", png);
  // Each truncated seed keeps the first 60 percent of a valid file.
  Put("fuzz_jpeg_read", "truncated_baseline", Cut(jpeg, jpeg.size() * 6 / 10));
  Put("fuzz_jpeg_read", "truncated_progressive", Cut(progressive, progressive.size() * 6 / 10));
  // 65500 fits the 16-bit JPEG size fields; both sizes are far above kMaxPixels.
  Put("fuzz_jpeg_read", "huge_baseline_no_scans", JpegDeclaring(65500, 65500, false));
  Put("fuzz_jpeg_read", "huge_progressive_no_scans", JpegDeclaring(65500, 65500, true));
  Put("fuzz_png_read", "text", text);
  Put("fuzz_png_read", "jpeg_as_png", jpeg);
  Put("fuzz_png_read", "truncated", Cut(png, png.size() * 6 / 10));
  Put("fuzz_dib_read", "text", text);
  Put("fuzz_dib_read", "truncated", Cut(bmp, bmp.size() * 6 / 10));

  for (const char* type : {"tEXt", "zTXt", "iTXt", "pCAL", "sPLT", "sCAL"})
    Put("fuzz_png_read", std::string("huge_") + type + "_chunk",
        PngDeclaringChunk(type, 0x7FFFFFF0u));
  // Switch values just under the int64 maximum and past the int64 range.
  Put("fuzz_startup", "self_switch_near_int64_max", Text("/self=9223372036854775792\nfile"));
  Put("fuzz_startup", "self_switch_beyond_int64", Text("/self=99999999999999999999999"));

  const Bytes lum = Lum(1, 8, 6, 3, 3, false);
  // Assumes a 16-byte chunk header and a 639-byte info record: info chunk, then a 16-byte section
  // chunk header, so headerEnd is where the first image chunk starts.
  const size_t headerEnd = 16 + 639 + 16;
  Bytes cut = lum;
  // Drops the last 5 bytes of the last image.
  cut.resize(lum.size() - 5);
  Put("fuzz_lum_walk", "last_chunk_cut_short", cut);
  Bytes huge = lum;
  const uint32_t len = 0xFFFFFFF0u;
  // Offset 12 of the first image chunk's header holds its length, the same field read at
  // firstLength below.
  std::memcpy(huge.data() + headerEnd + 12, &len, 4);
  Put("fuzz_lum_walk", "chunk_length_0xFFFFFFF0", huge);
  Bytes info = lum;
  // Keeps the info chunk header and 300 of the 639 info bytes.
  info.resize(16 + 300);
  Put("fuzz_lum_walk", "info_chunk_cut_short", info);
  Bytes noSection = lum;
  // Removes the section chunk header, so the images follow the info record directly.
  noSection.erase(noSection.begin() + 16 + 639, noSection.begin() + long(headerEnd));
  Put("fuzz_lum_walk", "no_section_chunk", noSection);
  // The second image chunk's type changed: the images end after the first.
  uint32_t firstLength = 0;
  std::memcpy(&firstLength, lum.data() + headerEnd + 12, 4);
  Bytes foreign = lum;
  // The second image chunk starts at headerEnd + 16 + firstLength; byte 3 of its header is
  // overwritten with the section type.
  foreign[headerEnd + 16 + firstLength + 3] = kChunkSection;
  Put("fuzz_lum_walk", "foreign_chunk_ends_images", foreign);
  // The header record longer than 639 bytes, and a section chunk with a payload.
  Bytes longInfo = Chunk(kChunkInfo, 0, 0, 0, 700);
  longInfo.insert(longInfo.end(), lum.begin() + 16, lum.begin() + 16 + 639);
  longInfo.resize(longInfo.size() + 61, 0xEE);
  const Bytes sectionWithPayload = Chunk(kChunkSection, 0, 0, 0, 5);
  longInfo.insert(longInfo.end(), sectionWithPayload.begin(), sectionWithPayload.end());
  longInfo.resize(longInfo.size() + 5, 'T');
  longInfo.insert(longInfo.end(), lum.begin() + long(headerEnd), lum.end());
  Put("fuzz_lum_walk", "long_info_and_section_payload", longInfo);
  // Width and height 0 (read as 1600 x 1200), an image count of 0, and a
  // comment without a terminating zero, each through the document as well.
  DataInfo info0;
  // The info record is copied out of the built file, so each edit starts from the values Lum
  // wrote.
  std::memcpy(&info0, lum.data() + 16, sizeof info0);
  auto withInfo = [&](const DataInfo& i) {
    Bytes b = lum;
    std::memcpy(b.data() + 16, &i, sizeof i);
    return b;
  };
  DataInfo sizeZero = info0;
  sizeZero.width = sizeZero.height = 0;
  sizeZero.upright = 1;
  DataInfo countZero = info0;
  countZero.imageCount = 0;
  DataInfo longComment = info0;
  std::memset(longComment.comment, 'A', sizeof longComment.comment);
  // Fills both text fields to their full size, with no terminating zero.
  std::memset(longComment.magnification, 0x82, sizeof longComment.magnification);
  const std::pair<const char*, DataInfo> edits[] = {
      {"size_0", sizeZero}, {"image_count_0", countZero}, {"unterminated_texts", longComment}};
  for (const auto& [name, i] : edits) {
    Put("fuzz_lum_walk", name, withInfo(i));
    // The same edited files also go to fuzz_open_expand, behind the option byte 1.
    Put("fuzz_open_expand", name, Prefixed({1}, withInfo(i)));
  }

  // Declared sizes the readers must refuse before allocating.
  Bytes hugePng = Cut(png, 33);
  for (size_t at : {size_t{16}, size_t{20}})
    hugePng[at] = 0x7F, hugePng[at + 1] = hugePng[at + 2] = hugePng[at + 3] = 0xFF;
  Put("fuzz_png_read", "huge_declared_size", hugePng);
  Bytes hugeBmp = Bmp(24, 40, 4, 2);
  const int32_t big = 0x7FFFFFFF;
  // Offsets 18 and 22 are the width and height fields, right after the 14-byte file header and the
  // 4-byte header size.
  std::memcpy(hugeBmp.data() + 18, &big, 4);
  std::memcpy(hugeBmp.data() + 22, &big, 4);
  Put("fuzz_dib_read", "huge_declared_size", hugeBmp);
  // A data file with three huge-chunk PNGs: the expansion must refuse each fast.
  const Bytes bad = PngDeclaringChunk("tEXt", 0x7FFFFFF0u);
  // A data file of 1 x 1 PNGs declaring 3 images with none written, then three image chunks, each
  // holding the huge-tEXt PNG, appended by hand.
  Bytes three = Lum(2, 1, 1, 0, 3, false);
  for (uint32_t i = 0; i < 3; ++i) {
    const Bytes ch = Chunk(kChunkImage, i + 1, 25, 0, uint32_t(bad.size()));
    three.insert(three.end(), ch.begin(), ch.end());
    three.insert(three.end(), bad.begin(), bad.end());
  }
  Put("fuzz_open_expand", "three_huge_text_chunk_pngs", Prefixed({0}, three));
  Put("fuzz_save_roundtrip", "three_huge_text_chunk_pngs", Prefixed({0, 0, 0}, three));
  Put("fuzz_export", "three_huge_text_chunk_pngs", Prefixed({0, 0, 0}, three));
}

}  // namespace

int main(int argc, char** argv) {
  // --bad counts only as the first of exactly two arguments; the last argument is always the
  // output folder.
  const bool bad = argc == 3 && std::string(argv[1]) == "--bad";
  if (argc != 2 && !bad) {
    std::fprintf(stderr, "usage: fuzz_make_seeds [--bad] OUT_DIR\n");
    return 2;
  }
  g_out = argv[argc - 1];
  if (bad)
    Bad();
  else
    Seeds();
  return 0;
}
