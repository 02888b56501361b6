// lumtool animate to WebM and MP4: ffprobe reads the codec, size, frame
// count and duration; ffmpeg decodes the frames back to RGB, and each is
// compared with the picture the view shows (PSNR).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/export/video_writer.h"
#include "core/imaging/image_writer.h"
#include "core/imaging/scale_bar.h"
#include "core/imaging/stereo_picture.h"
#include "core/viewer/shown_pictures.h"
#include "core/viewer/stereo_pair.h"
#include "core/viewer/view_rules.h"
#include "test_util.h"

namespace fs = std::filesystem;

namespace {
// 160 x 120, 12 stage positions a tilt.
std::string MakeDemo(const TempDir& dir, const std::string& tilts) {
  return MakeLumtoolDemo(dir, "--size 160x120 --step 30 --tilts " + tilts);
}

// Runs ffprobe on the first video stream. -count_frames makes ffprobe decode the stream, so
// nb_read_frames is a real count of decoded frames. The default writer with noprint_wrappers=1
// prints one key=value line for each field, which the tests search for as "key=value\n".
std::string Probe(const std::string& path) {
  std::string out;
  RunCommand(
      "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
      "stream=codec_name,width,height,pix_fmt,nb_read_frames:format=duration -of "
      "default=noprint_wrappers=1 '" +
          path + "' 2>/dev/null",
      &out);
  // Only the printed text comes back; RunCommand's status is not looked at, so a failed probe
  // shows up as missing keys.
  return out;
}

// Every frame of the video as packed top-down RGB rows.
std::vector<uint8_t> DecodeRgb(const std::string& path) {
  std::vector<uint8_t> all;
  // ffmpeg writes every frame as raw rgb24 to stdout, one after another. Each frame is width x
  // height x 3 bytes at the coded size, which may be larger than the picture.
  std::FILE* pipe = popen(
      ("ffmpeg -v error -i '" + path + "' -f rawvideo -pix_fmt rgb24 - 2>/dev/null").c_str(), "r");
  // If the pipe can't be opened the vector stays empty, and the callers' size assertions then
  // fail.
  if (!pipe) return all;
  uint8_t buffer[65536];
  size_t got = 0;
  // Reads in 64 KiB chunks until end of stream, appending each chunk.
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
    all.insert(all.end(), buffer, buffer + got);
  // ffmpeg's exit status is not checked; a short decode only shows as a wrong byte count.
  pclose(pipe);
  return all;
}

// PSNR of the top-left w x h of a decoded frame (ew pixels a row) against a
// bottom-up 24-bit DIB of w x h.
double Psnr(const uint8_t* rgb, int ew, const DibBuffer& dib, int w, int h) {
  // Rows in the DIB are this many bytes apart; the decoded frame instead uses ew * 3 bytes a row.
  const size_t stride = size_t(Stride24(uint64_t(w)));
  double sum = 0;
  for (int y = 0; y < h; ++y) {
    // The pixel rows start 40 bytes in, after the header. Because the DIB is bottom-up, picture
    // row y is stored as DIB row h - 1 - y.
    const uint8_t* row = dib.data() + 40 + size_t(h - 1 - y) * stride;
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        // Only the top-left w x h pixels are compared, so padding columns and rows from even
        // rounding are ignored. The DIB holds B, G, R while the decode holds R, G, B, so channel c
        // is paired with byte 2 - c.
        const double d = double(rgb[(size_t(y) * size_t(ew) + size_t(x)) * 3 + size_t(c)]) -
                         double(row[3 * x + 2 - c]);
        sum += d * d;
      }
  }
  const double mse = sum / (3.0 * w * h);
  // Identical pictures give 99 instead of an infinite value. Otherwise, for example, mse 20 gives
  // 10 * log10(65025 / 20), about 35.1 dB.
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

size_t FilesIn(const TempDir& dir) {
  // Counts only the top-level entries, which is enough to see a leftover temporary next to the
  // outputs.
  return size_t(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()));
}
}  // namespace

// Each case renders with lumtool animate, checks ffprobe's codec, padded size, pixel format, frame
// count and duration, then compares every decoded frame with the core's shown picture.
TEST(LumtoolVideo, FramesDecodeBackAsTheShownPictures) {
  TempDir dir;
  const std::string data = MakeDemo(dir, "0,25,45");
  const DataOutline outline = ReadDataOutline(data, 0);
  struct Case {
    std::string name, args, codec;
    std::vector<int> slots;
    int turns, width, height, interval;
  };
  // Frames are 12 a slot a turn. For all.webm that is 12 * 3 * 2 = 72 frames at 40 ms each, a
  // duration of 2.88 s.
  const Case cases[] = {
      {"t25.mp4", "--tilt 25 --interval 70", "h264", {1}, 1, 160, 120, 70},
      // Tilt 0 turned in the plane by the angles of tilt 25.
      {"t0.webm", "", "vp9", {0}, 1, 160, 120, 100},
      {"all.webm", "--all-tilts --turns 2 --interval 40", "vp9", {0, 1, 3}, 2, 160, 120, 40},
      // Odd sides are padded to even ones; the picture itself is whole.
      {"odd.mp4", "--tilt 45 --size 81x61", "h264", {3}, 1, 81, 61, 100},
  };
  // One reader serves every case; each comparison reads its upright frame from the data file.
  UprightFrameReader reader(data, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string video = dir.File(c.name);
    std::string out;
    ASSERT_EQ(RunCommand(LumtoolPath() + " animate '" + data + "' '" + video + "' " + c.args, &out),
              0)
        << out;
    // Rounds odd sides up to even: 81 x 61 becomes 82 x 62, and 160 x 120 is unchanged.
    const int ew = (c.width + 1) & ~1, eh = (c.height + 1) & ~1;
    const std::vector<ShownFrame> pictures = TurnsAtSlots(outline.view, c.slots, c.turns);
    ASSERT_EQ(pictures.size(), 12u * c.slots.size() * size_t(c.turns));
    const std::string probe = Probe(video);
    // The trailing "\n" keeps, say, "width=82" from matching a longer number.
    EXPECT_NE(probe.find("codec_name=" + c.codec + "\n"), std::string::npos) << probe;
    EXPECT_NE(probe.find("width=" + std::to_string(ew) + "\n"), std::string::npos) << probe;
    EXPECT_NE(probe.find("height=" + std::to_string(eh) + "\n"), std::string::npos) << probe;
    EXPECT_NE(probe.find("pix_fmt=yuv420p\n"), std::string::npos) << probe;
    EXPECT_NE(probe.find("nb_read_frames=" + std::to_string(pictures.size()) + "\n"),
              std::string::npos)
        << probe;
    const size_t at = probe.find("duration=");
    ASSERT_NE(at, std::string::npos) << probe;
    // 9 is the length of "duration=". For t25.mp4 the expected value is 12 * 70 / 1000 = 0.84 s,
    // within 2 ms.
    EXPECT_NEAR(std::stod(probe.substr(at + 9)), double(pictures.size()) * c.interval / 1000.0,
                0.002)
        << probe;

    const std::vector<uint8_t> rgb = DecodeRgb(video);
    const size_t frameBytes = size_t(ew) * size_t(eh) * 3;
    // The decode must hold exactly whole padded frames, e.g. 160 * 120 * 3 = 57600 bytes times 12
    // for t25.mp4.
    ASSERT_EQ(rgb.size(), frameBytes * pictures.size());
    for (size_t k = 0; k < pictures.size(); ++k) {
      DibBuffer upright;
      ASSERT_EQ(reader.Read(pictures[k].frame, upright), FrameRead::Ok);
      DibBuffer shown = ShownPicture(upright, pictures[k]);
      // The view's picture is at the demo's 160 x 120, so for another --size it is resized to the
      // case's size before comparing.
      if (c.width != 160) shown = StretchToSize(shown.data(), c.width, c.height);
      // 35 dB leaves room for the lossy codecs while still catching a wrong frame, angle or order.
      EXPECT_GE(Psnr(rgb.data() + k * frameBytes, ew, shown, c.width, c.height), 35.0)
          << "frame " << k;
    }
  }
  // The data and the four videos: no temporary file was left.
  EXPECT_EQ(FilesIn(dir), 5u);
}

// --stereo: each picture decodes back as the core's composition of the
// shown frame's pair, at the composed size; the GIF's palettes and the
// WebM's 4:2:0 allow a tolerance.
TEST(LumtoolVideo, StereoFramesDecodeBackAsTheComposition) {
  TempDir dir;
  const std::string data = MakeDemo(dir, "0,25");
  const DataOutline outline = ReadDataOutline(data, 0);
  const struct {
    std::string name, args;
    StereoMode mode;
    double parallax;
    int width;
    double psnr;
  } cases[] = {{"a.gif", "--stereo anaglyph", StereoMode::Anaglyph, 6, 160, 28},
               {"x.webm", "--stereo cross --parallax 20", StereoMode::CrossEyed, 20, 320, 33}};
  UprightFrameReader reader(data, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string video = dir.File(c.name);
    std::string out;
    ASSERT_EQ(RunCommand(LumtoolPath() + " animate '" + data + "' '" + video + "' " + c.args, &out),
              0)
        << out;
    // Pins the tilt the tool animated to the one that slot 1 stands for, since the expected pairs
    // below are built at slot 1.
    EXPECT_NE(out.find("tilt:        25\n"), std::string::npos) << out;
    const std::vector<ShownFrame> pictures = TurnsAtSlots(outline.view, {1}, 1);
    const std::vector<uint8_t> rgb = DecodeRgb(video);
    // Composed pictures keep the 120 rows; only the width differs between cases.
    const size_t frameBytes = size_t(c.width) * 120 * 3;
    ASSERT_EQ(rgb.size(), frameBytes * pictures.size());
    for (size_t k = 0; k < pictures.size(); ++k) {
      const StereoPair pair = StereoPairAt(outline.view, 1, pictures[k].frame, c.parallax);
      DibBuffer left, right;
      ASSERT_EQ(reader.Read(pair.left, left), FrameRead::Ok);
      ASSERT_EQ(reader.Read(pair.right, right), FrameRead::Ok);
      const DibBuffer composed = ComposeStereo(c.mode, left, right);
      EXPECT_GE(Psnr(rgb.data() + k * frameBytes, c.width, composed, c.width, 120), c.psnr)
          << "frame " << k;
    }
  }
}

// --scale-bar draws the core's bar into every picture at the video's own
// scale: twice the frames' size halves the micrometres per pixel, and a
// side-by-side pair has one bar over the whole of it.
TEST(LumtoolVideo, ScaleBarIsDrawnAtTheVideosScale) {
  TempDir dir;
  const std::string data = MakeDemo(dir, "25");
  const struct {
    std::string args;
    int width, height;
    double umPerVideoPixel;
  } cases[] = {{"--size 320x240", 320, 240, 2}, {"--stereo parallel", 320, 120, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    // Both names are reused and overwritten in each case.
    const std::string plain = dir.File("plain.webm"), barred = dir.File("bar.webm");
    std::string out;
    ASSERT_EQ(RunCommand(LumtoolPath() + " animate '" + data + "' '" + plain + "' " + c.args, &out),
              0)
        << out;
    ASSERT_EQ(RunCommand(LumtoolPath() + " animate '" + data + "' '" + barred + "' " + c.args +
                             " --um-per-pixel 4 --scale-bar",
                         &out),
              0)
        << out;
    const std::vector<uint8_t> a = DecodeRgb(plain), b = DecodeRgb(barred);
    const size_t frameBytes = size_t(c.width) * size_t(c.height) * 3;
    ASSERT_EQ(a.size(), b.size());
    ASSERT_GE(b.size(), frameBytes);
    // Lays out the bar in video pixels just as the tool should, with default options, so its
    // rectangle marks where the bar must be.
    const std::optional<ScaleBarLayout> layout =
        LayoutScaleBar(c.width, c.height, c.umPerVideoPixel, {});
    ASSERT_TRUE(layout);
    // The bar's inside (a pixel in from its ends, for the codec's blur) is
    // white in every frame, where the plain video is not.
    const PixelRect& bar = layout->bar;
    // Checks every frame the barred video decodes to.
    for (size_t f = 0; f < b.size() / frameBytes; ++f) {
      double plainSum = 0, barSum = 0;
      int count = 0;
      for (int y = bar.top; y < bar.Bottom(); ++y)
        for (int x = bar.left + 1; x < bar.Right() - 1; ++x)
          for (int ch = 0; ch < 3; ++ch) {
            // Frame offset plus a packed row index; both widths here are even, so decoded rows are
            // exactly c.width pixels.
            const size_t at =
                f * frameBytes + (size_t(y) * size_t(c.width) + size_t(x)) * 3 + size_t(ch);
            plainSum += a[at];
            barSum += b[at];
            ++count;
          }
      // The means are over all three channels of the bar's inside.
      EXPECT_GT(barSum / count, 220) << "frame " << f;
      EXPECT_LT(plainSum / count, 160) << "frame " << f;
    }
  }
}

TEST(LumtoolVideo, Mp4HasItsIndexBeforeTheMedia) {
  TempDir dir;
  const std::string data = MakeDemo(dir, "25");
  const std::string video = dir.File("a.mp4");
  std::string out;
  ASSERT_EQ(RunCommand(LumtoolPath() + " animate '" + data + "' '" + video + "'", &out), 0) << out;
  const std::vector<uint8_t> bytes = ReadAll(video);
  std::vector<std::string> boxes;
  // Walks the top-level boxes, each led by a big-endian 32-bit size and a four-character type.
  for (size_t at = 0; at + 8 <= bytes.size();) {
    const size_t size = size_t(bytes[at]) << 24 | size_t(bytes[at + 1]) << 16 |
                        size_t(bytes[at + 2]) << 8 | bytes[at + 3];
    boxes.emplace_back(reinterpret_cast<const char*>(&bytes[at + 4]), 4);
    // Size 0 (box runs to the end) and 1 (a 64-bit size follows) are below 8; stopping there also
    // prevents an endless loop.
    if (size < 8) break;
    at += size;
  }
  const auto moov = std::find(boxes.begin(), boxes.end(), "moov");
  const auto mdat = std::find(boxes.begin(), boxes.end(), "mdat");
  ASSERT_NE(moov, boxes.end());
  ASSERT_NE(mdat, boxes.end());
  // Iterator order is file order, so moov must come before mdat.
  EXPECT_LT(moov, mdat);
  EXPECT_EQ(fs::status(video).permissions() & fs::perms::others_read, fs::perms::others_read)
      << "the finished file keeps the private temporary's permissions";
}

// Status 2 is expected when the arguments themselves are refused. Status 1 is expected when they
// parse but the tilt, input, output folder or size can't be used.
TEST(LumtoolVideo, RefusalsAndExitCodes) {
  TempDir dir;
  const std::string data = MakeDemo(dir, "25");
  const std::string junk = dir.File("junk.lum");
  WriteAll(junk, {'x'});
  const std::string mp4 = dir.File("a.mp4");
  const struct {
    std::string args;
    int status;
  } cases[] = {
      {"'" + data + "' '" + dir.File("a.avi") + "'", 2},
      {"'" + data + "' '" + mp4 + "' --turns 0", 2},
      {"'" + data + "' '" + mp4 + "' --tilt 25 --all-tilts", 2},
      {"'" + data + "' '" + mp4 + "' --tilt 45", 1},
      {"'" + junk + "' '" + mp4 + "'", 1},
      {"'" + data + "' '" + dir.File("no/dir/a.webm") + "'", 1},
      {"'" + data + "' '" + mp4 + "' --size 9000x10", 1},          // larger than a video may be
      {"'" + data + "' '" + mp4 + "' --stereo grey --tilt 0", 2},  // no depth at tilt 0
      {"'" + data + "' '" + mp4 + "' --stereo sideways", 2},
      {"'" + data + "' '" + mp4 + "' --stereo grey --parallax 25", 2},
      {"'" + data + "' '" + mp4 + "' --stereo grey --all-tilts", 2},
  };
  // Every case targets an output that must not appear, which the final file count checks.
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(RunCommand(LumtoolPath() + " animate " + c.args, &out), c.status) << c.args << out;
  }
  // The data and the junk only.
  EXPECT_EQ(FilesIn(dir), 2u);
}

// The output path appears only after a successful Close. Until then the writer holds one
// temporary, which goes away when an unclosed or failed writer is destroyed.
TEST(VideoWriter, LeavesNothingUnlessClosedWhole) {
  TempDir dir;
  const std::string path = dir.File("v.webm");
  const DibBuffer picture = MakeDib24(32, 24);
  {
    VideoWriter video;
    // Create already makes the temporary, as the count of one just below shows.
    ASSERT_TRUE(video.Create(path, VideoFormat::WebM, 32, 24, 100)) << video.Error();
    ASSERT_TRUE(video.AddFrame(picture.data()));
    EXPECT_EQ(FilesIn(dir), 1u);  // the temporary
  }                               // not closed
  EXPECT_EQ(FilesIn(dir), 0u);
  {
    VideoWriter video;
    ASSERT_TRUE(video.Create(path, VideoFormat::Mp4, 32, 24, 100));
    // Closing with no frames fails and leaves a reason in Error().
    EXPECT_FALSE(video.Close());  // no pictures
    EXPECT_FALSE(video.Error().empty());
  }
  EXPECT_EQ(FilesIn(dir), 0u);
  {
    VideoWriter video;
    // Created 30 wide, so the 32 x 24 picture is refused by AddFrame.
    ASSERT_TRUE(video.Create(path, VideoFormat::Mp4, 30, 24, 100));
    EXPECT_FALSE(video.AddFrame(picture.data()));  // another size
    EXPECT_FALSE(video.Close());
  }
  EXPECT_EQ(FilesIn(dir), 0u);
  VideoWriter video;
  ASSERT_TRUE(video.Create(path, VideoFormat::WebM, 32, 24, 100));
  ASSERT_TRUE(video.AddFrame(picture.data()));
  EXPECT_TRUE(video.Close()) << video.Error();
  // After Close the temporary has become the named file, the only entry in the folder.
  EXPECT_EQ(FilesIn(dir), 1u);
  EXPECT_TRUE(fs::exists(path));
}
