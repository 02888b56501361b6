// Images lost on their way from a data file to what a job makes of it,
// counted by cause, so that each cause is told with its own count.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct ExpandSummary;

enum class ImageLoss : int {
  Undecodable,  // the stored image does not decode, or its format has no codec
  WrongSize,    // decoded, but not of the header's width and height
  Surplus,      // beyond the header's image count
  CutShort,     // the data file ends inside it
  Missing,      // declared in the header, but the data file ends before it
  NoMemory,     // too large for the memory to be had
  TempFile,     // no temporary file could be made to decode it from
  StoreRead,    // its frame could not be read from the frame store
  StoreWrite,   // its frame could not be written to the frame store
  NotScaled,    // no picture of the output size could be made (0, or too large)
  NotCreated,   // its output file could not be created
  NotWritten,   // its output file could not be encoded or written whole
  NotAppended,  // it could not be appended to the output data file
  SameName,     // an earlier image of the same serial, tilt and angle took its file name
};
constexpr int kImageLossCauses = 14;

class ImageLosses {
 public:
  void Add(ImageLoss cause, uint32_t count = 1) { m_nCount[int(cause)] += count; }
  uint32_t operator[](ImageLoss cause) const { return m_nCount[int(cause)]; }
  uint32_t Total() const;
  ImageLosses& operator+=(const ImageLosses& other);
  void Clear() { *this = ImageLosses(); }

 private:
  uint32_t m_nCount[kImageLossCauses] = {};
};

// Declared images a job never met: the images of the data ended after
// handled of them (each handled one counted once, a cut-short one included).
uint32_t MissingImages(uint32_t declared, uint32_t handled);

// What an expansion lost, by cause.
ImageLosses ExpansionLosses(const ExpandSummary& summary);

// One line per cause that lost images, in the order of ImageLoss, such as
// "2 images lost: cut short (...)"; for the command-line tool.
std::vector<std::string> LossLines(const ImageLosses& losses);
