/*
 * Counts lost images per cause in a fixed array indexed by ImageLoss. The counts can be summed,
 * merged from another tally, filled from an expansion's summary, or turned into one text line per
 * cause that lost anything.
 */
#include "core/datafile/image_losses.h"

#include <cstdio>

#include "core/datafile/turnsight_doc.h"

uint32_t ImageLosses::Total() const {
  uint32_t total = 0;
  for (uint32_t n : m_nCount) total += n;
  return total;
}

ImageLosses& ImageLosses::operator+=(const ImageLosses& other) {
  for (int i = 0; i < kImageLossCauses; ++i) m_nCount[i] += other.m_nCount[i];
  return *this;
}

// Clamps at zero instead of wrapping: declared 10 and handled 7 gives 3, while handled 12 gives 0.
uint32_t MissingImages(uint32_t declared, uint32_t handled) {
  return handled < declared ? declared - handled : 0;
}

// Each summary count goes to its cause; causes the summary does not count stay at 0.
ImageLosses ExpansionLosses(const ExpandSummary& summary) {
  ImageLosses losses;
  losses.Add(ImageLoss::Undecodable, summary.undecodable);
  losses.Add(ImageLoss::WrongSize, summary.wrongSize);
  losses.Add(ImageLoss::Surplus, summary.surplus);
  losses.Add(ImageLoss::Missing, summary.missing);
  losses.Add(ImageLoss::StoreWrite, summary.storeWriteFailed);
  losses.Add(ImageLoss::TempFile, summary.notWritten);
  losses.Add(ImageLoss::NoMemory, summary.noMemory);
  return losses;
}

std::vector<std::string> LossLines(const ImageLosses& losses) {
  // Indexed by the ImageLoss value, so its entries must stay in the enum's order.
  static const char* const kWhy[kImageLossCauses] = {
      "the stored image does not decode (corrupt, or a format without a codec)",
      "not of the header's width and height",
      "beyond the header's image count",
      "cut short (the data file ends inside the image)",
      "missing (declared in the header, but the data file ends before them)",
      "too large for the memory to be had",
      "no temporary file could be made to decode from",
      "the frame could not be read from the frame store",
      "the frame could not be written to the frame store",
      "no picture of the output size could be made (0, or too large)",
      "the image file could not be created",
      "the image file could not be encoded or written whole",
      "the image could not be appended to the destination",
      "an earlier image of the same serial, tilt and angle has its file name (kept)",
  };
  std::vector<std::string> lines;
  for (int i = 0; i < kImageLossCauses; ++i) {
    const uint32_t n = losses[ImageLoss(i)];
    // Causes with no losses give no line, so a tally with no losses yields an empty vector.
    if (n == 0) continue;
    char line[160];
    // With 1 it reads "1 image lost: …", with 2 "2 images lost: …"; snprintf cuts anything past
    // 159 characters.
    std::snprintf(line, sizeof line, "%u image%s lost: %s", n, n == 1 ? "" : "s", kWhy[i]);
    lines.push_back(line);
  }
  return lines;
}
