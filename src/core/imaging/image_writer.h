// The one path by which image files are written: the output size table, the
// nearest-neighbour scale to an output size, and the writer of a 24-bit
// picture as a BMP, JPEG or PNG file.
//
//   DibBuffer out = StretchToSize(dib, 640, 480);          // new packed DIB
//   int rc = WriteImageFile("/tmp/a.png", out.data(), 2);  // 0, -1 or -2
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/imaging/packed_dib.h"

class CFrameSurface;

// Image format codes, as in DataInfo.format and the "BMP", "JPG", "PNG"
// order of every format box.
constexpr int kFormatBmp = 0;
constexpr int kFormatJpeg = 1;
constexpr int kFormatPng = 2;

// One row of the size choice: rows 0 ("No resize": the data's own size) and
// 1 (typed width and height) hold 0 x 0; the callers substitute their sizes.
struct OutputSize {
  int width;
  int height;
};
constexpr int kSizeNoResize = 0;
constexpr int kSizeTyped = 1;
constexpr int kOutputSizeCount = 6;
// The width and height edits of an options panel take input only for the
// typed size.
constexpr bool SizeEditsEnabled(int sizeChoice) {
  return sizeChoice == kSizeTyped;
}
constexpr OutputSize kOutputSizes[kOutputSizeCount] = {{0, 0},      {0, 0},      {640, 480},
                                                       {1024, 768}, {1280, 960}, {1600, 1200}};

// Scales a packed 24-bit DIB (bottom-up or top-down) to exactly width x
// height by nearest neighbour: output row k counted from the bottom takes
// source row k x srcH / height from the bottom, column j takes column
// j x srcW / width, so the bottom row goes to the bottom row and no new
// colours appear. Returns a new bottom-up packed 24-bit DIB whose header has
// size 40, 1 plane, 24 bits and zero for compression, image size,
// resolutions and colour counts. Empty when the source is not a 24-bit
// picture, a size is not positive, or the picture would exceed
// kMaxPictureBytes.
DibBuffer StretchToSize(const uint8_t* dib, int width, int height);
// StretchToSize without the copy, for a picture that is no longer needed:
// when dib already has the size and the rows StretchToSize would give it
// (24-bit, bottom up, no colour table) its header and row padding are made
// the same in place and true is returned; false, dib untouched, otherwise.
bool ToSizeInPlace(DibBuffer& dib, int width, int height);

// The top-left width x height pixels of a surface as a packed 24-bit DIB
// with the same header as StretchToSize gives (no scaling).
DibBuffer SurfaceToDib(const CFrameSurface& surface, int width, int height);

// Results of WriteImageFile.
constexpr int kWriteOk = 0;
// The file could not be created (nothing was written): no writable folder,
// or a name that is not a regular file the user may write.
constexpr int kWriteCannotCreate = -1;
// The picture could not be written whole (encoder error, short write, full
// disk, or a picture the encoder refuses); the destination is as it was.
constexpr int kWriteFailed = -2;

// Writes the packed 24-bit DIB to path, put in place whole (AtomicOutput),
// in the given format: 0 BMP (14-byte file header "BM", the file's size,
// offset 54, then the picture's 40-byte header and its rows), 1 JPEG
// (quality 100, baseline), 2 PNG. Any other format leaves the file empty and
// succeeds. Returns kWriteOk, kWriteCannotCreate or kWriteFailed.
int WriteImageFile(const std::string& path, const uint8_t* dib, int format);

// The file WriteImageFile would write, made in memory (a second core can
// encode one picture while another is written). False when the picture could
// not be encoded whole.
bool EncodeImageBytes(const uint8_t* dib, int format, std::vector<uint8_t>& out);
// Writes the bytes to path as WriteImageFile does, with its results.
int WriteBytesFile(const std::string& path, const std::vector<uint8_t>& bytes);

// Writes the top-left width x height pixels of a surface, unscaled, in the
// given format; WriteImageFile's result.
int WriteSurfaceImage(const CFrameSurface& surface, int width, int height, const std::string& path,
                      int format);

// Format of a picture saved under path: its extension in any letter case
// (".bmp", ".jpg" or ".jpeg", ".png") decides, and a name without an
// extension takes filterFormat, the format of the file type the user chose.
// -1 for any other extension: no picture is written under a name that says
// it is something else (UnwrittenFormatName says what to tell).
int ImageFormatForSave(const std::string& path, int filterFormat);
// How the refusal names such an extension: the format's usual name for a
// well-known picture extension ("TIFF" for .tif and .tiff, "GIF", "WebP"
// ...), else the extension as typed, with its dot (".xyz").
std::string UnwrittenFormatName(const std::string& path);

// Command-line forms of the options, in any letter case: "bmp", "jpg" (or "jpeg"), "png" give
// the format code, anything else -1. A size is "no" (choice 0) or "WxH" with
// each side 1 to 65535: a fixed row of kOutputSizes when it is one, else
// choice 1 with that width and height. False for anything else.
int ParseImageFormat(const std::string& text);
bool ParseOutputSize(const std::string& text, int& choice, int& width, int& height);
