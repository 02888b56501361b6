/*
 * Encodes a series of packed 24-bit pictures into a WebM (VP9) or MP4 (H.264) file through
 * libavformat, libavcodec and libswscale. Create checks the size and interval and opens the
 * AtomicOutput. It then builds the Codec bundle of muxer, encoder, frame, packet and colour
 * converter, and writes the container header to the temporary path. Each AddFrame pads odd sides,
 * converts BGR to limited-range BT.709 YUV 4:2:0 and hands the frame to Send, which moves every
 * ready packet into the muxer. Close flushes the encoder, writes the trailer and commits the file;
 * every failure goes through Fail, which keeps the first error and discards the Codec and the
 * temporary file.
 */
#include "core/export/video_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/cpu.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "core/imaging/packed_dib.h"

namespace {
// Turns an AtomicOutput problem into the message Error() shows; any problem without a case of its
// own falls to the generic write message.
std::string OutputProblem(const std::string& path, AtomicOutput::Problem problem) {
  switch (problem) {
    case AtomicOutput::Problem::NotAFile:
      return "'" + path + "' is not a regular file and is not replaced";
    case AtomicOutput::Problem::ReadOnly:
      return "'" + path + "' may not be written";
    case AtomicOutput::Problem::CannotCreate:
      return "cannot create '" + path + "'";
    default:
      return "cannot write '" + path + "'";
  }
}

// Lowers only the characters of text, never those of tail, so tail must be given in lower case:
// "CLIP.WebM" matches ".webm". A text shorter than tail never matches.
bool EndsWithNoCase(const std::string& text, const char* tail) {
  const size_t n = std::strlen(tail);
  if (text.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(text[text.size() - n + i])) != tail[i])
      return false;
  return true;
}
}  // namespace

// On false, format is left as it was.
bool VideoFormatOf(const std::string& path, VideoFormat& format) {
  if (EndsWithNoCase(path, ".webm")) {
    format = VideoFormat::WebM;
    return true;
  }
  if (EndsWithNoCase(path, ".mp4")) {
    format = VideoFormat::Mp4;
    return true;
  }
  return false;
}

// Every FFmpeg object of one open video. It exists from Create until Close or Abandon deletes it,
// and the null checks in AddFrame and Close rely on that.
struct VideoWriter::Codec {
  AVFormatContext* format = nullptr;
  AVCodecContext* encoder = nullptr;
  AVStream* stream = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  SwsContext* scaler = nullptr;
  std::vector<uint8_t> padded;  // an odd-sided picture top-down, at the encoded size
  bool headerWritten = false;

  // Frees the converter, packet, frame and encoder, then closes the output byte stream if it is
  // still open, then frees the container. The FFmpeg free calls accept null pointers, so a Codec
  // that Create left half-built is torn down the same way.
  ~Codec() {
    sws_freeContext(scaler);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&encoder);
    if (format) {
      if (format->pb) avio_closep(&format->pb);
      avformat_free_context(format);
    }
  }
};

VideoWriter::~VideoWriter() {
  Abandon();
}

// Deletes the Codec before abandoning the output, so the temporary file is closed before it is
// removed; calling it again with nothing open does nothing more.
void VideoWriter::Abandon() {
  delete m_pCodec;
  m_pCodec = nullptr;
  m_out.Abandon();
}

// Keeps only the first error, so a later failure during teardown cannot overwrite the cause. It
// always returns false, which lets callers write return Fail(...).
bool VideoWriter::Fail(std::string error) {
  if (m_strError.empty()) m_strError = std::move(error);
  Abandon();
  return false;
}

bool VideoWriter::Create(const std::string& path, VideoFormat format, int width, int height,
                         int intervalMs) {
  // Abandons any video still open so that one writer can make several videos; the error, path and
  // timestamp counter start fresh.
  Abandon();
  m_strError.clear();
  m_strPath = path;
  m_nNextPts = 0;
  if (width < 1 || height < 1 || width > 8192 || height > 8192)
    return Fail("a video cannot be " + std::to_string(width) + "x" + std::to_string(height));
  if (intervalMs < 1 || intervalMs > 655350) return Fail("the interval cannot be shown");
  m_nWidth = width;
  m_nHeight = height;
  // 4:2:0 needs even sides: 801 x 600 becomes 802 x 600, and an even side stays as it is.
  m_nEncodedWidth = (width + 1) & ~1;
  m_nEncodedHeight = (height + 1) & ~1;
  // The log level is global to FFmpeg in this process.
  av_log_set_level(AV_LOG_ERROR);

  const bool webm = format == VideoFormat::WebM;
  const char* codecName = webm ? "libvpx-vp9" : "libx264";
  const AVCodec* codec = avcodec_find_encoder_by_name(codecName);
  if (!codec) return Fail(std::string("the encoder ") + codecName + " is not available");

  // The muxer writes the private file by its name (it reopens it to move
  // the MP4 index to the front); the output object owns and places it.
  if (!m_out.Open(path)) return Fail(OutputProblem(path, m_out.GetProblem()));

  m_pCodec = new Codec;
  Codec& c = *m_pCodec;
  if (avformat_alloc_output_context2(&c.format, nullptr, webm ? "webm" : "mp4",
                                     m_out.TempPath().c_str()) < 0)
    return Fail("cannot make the container");
  c.encoder = avcodec_alloc_context3(codec);
  c.frame = av_frame_alloc();
  c.packet = av_packet_alloc();
  if (!c.encoder || !c.frame || !c.packet) return Fail("out of memory");

  // One encoder tick is one picture interval: 100 ms reduces to 1/10 s and gives a frame rate of
  // 10/1, so frame timestamps simply count pictures.
  AVRational tick{};
  av_reduce(&tick.num, &tick.den, intervalMs, 1000, 1 << 30);
  AVCodecContext* e = c.encoder;
  e->width = m_nEncodedWidth;
  e->height = m_nEncodedHeight;
  e->pix_fmt = AV_PIX_FMT_YUV420P;
  e->time_base = tick;
  e->framerate = AVRational{tick.den, tick.num};
  e->sample_aspect_ratio = AVRational{1, 1};
  e->gop_size = 60;
  e->color_range = AVCOL_RANGE_MPEG;
  e->colorspace = AVCOL_SPC_BT709;
  e->color_primaries = AVCOL_PRI_BT709;
  e->color_trc = AVCOL_TRC_BT709;
  // Containers that want the codec headers out of band, MP4 among them, need the encoder to put
  // them in extradata instead of in the stream.
  if (c.format->oformat->flags & AVFMT_GLOBALHEADER) e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  // A constant quality target well above what the eye tells apart (about
  // 45 to 50 dB on photographs), at the encoders' fastest settings that keep
  // it: a turn is encoded in a few JPEG decodes per picture. Both encoders run
  // on every core; VP9 keeps no look-ahead frames (no alternate references),
  // which saves their setup and buffering.
  e->thread_count = std::max(1, av_cpu_count());
  if (webm) {
    av_opt_set(e->priv_data, "crf", "18", 0);
    av_opt_set(e->priv_data, "deadline", "realtime", 0);
    av_opt_set(e->priv_data, "cpu-used", "8", 0);
    av_opt_set(e->priv_data, "row-mt", "1", 0);
    av_opt_set(e->priv_data, "lag-in-frames", "0", 0);
    // One tile column a core (log2), as far as the width allows.
    av_opt_set_int(e->priv_data, "tile-columns", e->thread_count >= 4 ? 2 : 1, 0);
    // With no bit rate, the VP9 encoder runs in pure quality mode, steered by crf.
    e->bit_rate = 0;
  } else {
    // The fastest preset with CABAC back on (a quarter smaller, Main profile).
    av_opt_set(e->priv_data, "preset", "ultrafast", 0);
    av_opt_set(e->priv_data, "x264-params", "cabac=1", 0);
    av_opt_set(e->priv_data, "crf", "16", 0);
  }
  if (avcodec_open2(e, codec, nullptr) < 0)
    return Fail(std::string("the encoder ") + codecName + " refuses " +
                std::to_string(m_nEncodedWidth) + "x" + std::to_string(m_nEncodedHeight));

  // Parameters are copied after avcodec_open2, so they include the extradata the opened encoder
  // made.
  c.stream = avformat_new_stream(c.format, nullptr);
  if (!c.stream || avcodec_parameters_from_context(c.stream->codecpar, e) < 0)
    return Fail("cannot make the video stream");
  c.stream->time_base = tick;
  c.stream->avg_frame_rate = e->framerate;
  c.stream->sample_aspect_ratio = e->sample_aspect_ratio;

  c.frame->format = e->pix_fmt;
  c.frame->width = e->width;
  c.frame->height = e->height;
  // The frame gets planes at the encoded size once; each picture overwrites them.
  if (av_frame_get_buffer(c.frame, 0) < 0) return Fail("out of memory");
  // Accurate rounding also keeps the converter off its fast path, which
  // takes each 2 x 2 block's colour from one pixel and blurs colour edges.
  c.scaler = sws_getContext(m_nEncodedWidth, m_nEncodedHeight, AV_PIX_FMT_BGR24, m_nEncodedWidth,
                            m_nEncodedHeight, AV_PIX_FMT_YUV420P, SWS_BICUBIC | SWS_ACCURATE_RND,
                            nullptr, nullptr, nullptr);
  if (!c.scaler) return Fail("cannot convert the pictures");
  // The same BT.709 limited range the stream says it holds.
  const int* coefficients = sws_getCoefficients(SWS_CS_ITU709);
  // Source range full (1), destination range limited (0), brightness 0, and contrast and
  // saturation at unity (1 << 16).
  sws_setColorspaceDetails(c.scaler, coefficients, 1, coefficients, 0, 0, 1 << 16, 1 << 16);
  // The padding buffer exists only when a side is odd; AddFrame tests the same condition before
  // using it.
  if (m_nEncodedWidth != m_nWidth || m_nEncodedHeight != m_nHeight)
    c.padded.resize(size_t(m_nEncodedWidth) * 3 * size_t(m_nEncodedHeight));

  // The muxer writes to the temporary path, so the destination stays untouched until Commit.
  if (avio_open(&c.format->pb, m_out.TempPath().c_str(), AVIO_FLAG_WRITE) < 0)
    return Fail("cannot create '" + path + "'");
  AVDictionary* options = nullptr;
  // faststart makes the muxer rewrite the file at the trailer to move the index to the front;
  // options the muxer did not consume are freed with the rest.
  if (!webm) av_dict_set(&options, "movflags", "+faststart", 0);
  const int header = avformat_write_header(c.format, &options);
  av_dict_free(&options);
  if (header < 0) return Fail("cannot write '" + path + "'");
  c.headerWritten = true;
  return true;
}

// With flush, sends a null frame to put the encoder into draining; either way it then writes every
// packet the encoder has ready. On failure Fail deletes the Codec, so nothing may touch c after a
// false return.
bool VideoWriter::Send(bool flush) {
  Codec& c = *m_pCodec;
  if (avcodec_send_frame(c.encoder, flush ? nullptr : c.frame) < 0)
    return Fail("the encoder failed");
  for (;;) {
    const int got = avcodec_receive_packet(c.encoder, c.packet);
    // EAGAIN means the encoder wants another frame, and EOF means it is fully drained after a
    // flush; both end the loop normally.
    if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
    if (got < 0) return Fail("the encoder failed");
    // A packet without a duration gets one tick, that is, one interval, so every picture is shown
    // for its full time.
    if (c.packet->duration <= 0) c.packet->duration = 1;
    // The muxer may choose its own stream time base while writing the header, so timestamps are
    // converted from encoder ticks.
    av_packet_rescale_ts(c.packet, c.encoder->time_base, c.stream->time_base);
    c.packet->stream_index = c.stream->index;
    // av_interleaved_write_frame takes over the packet's data and leaves the packet blank, ready
    // for the next receive.
    if (av_interleaved_write_frame(c.format, c.packet) < 0)
      return Fail("cannot write '" + m_strPath + "'");
  }
}

bool VideoWriter::AddFrame(const uint8_t* dib24) {
  if (!m_pCodec) return false;
  const BitmapInfoHeader& h = DibHeader(dib24);
  // A positive DIB height means bottom-up rows, a negative one top-down.
  const int rows = h.height < 0 ? -h.height : h.height;
  // Pictures are checked against the video's own size, not the padded encoded size.
  if (h.bitCount != 24 || h.width != m_nWidth || rows != m_nHeight)
    return Fail("a picture has another size than the video");
  Codec& c = *m_pCodec;
  const size_t stride = size_t(Stride24(uint64_t(m_nWidth)));
  const uint8_t* bits = dib24 + DibBitsOffset(dib24);
  // Even sides: the converter reads the rows where they are (bottom-up rows
  // by a negative stride). An odd side: top-down rows at the encoded size
  // first, repeating the edge.
  const uint8_t* top = bits;
  int topStride = int(stride);
  if (h.height > 0) {
    // Bottom-up rows: start at the last stored row, which is the picture's top, and step backwards
    // with a negative stride.
    top = bits + size_t(m_nHeight - 1) * stride;
    topStride = -topStride;
  }
  if (m_nEncodedWidth != m_nWidth || m_nEncodedHeight != m_nHeight) {
    const size_t outStride = size_t(m_nEncodedWidth) * 3;
    // For 5 x 3 encoded as 6 x 4, output row 3 repeats source row 2, and bytes 15 to 17 of every
    // row copy pixel 4.
    for (int y = 0; y < m_nEncodedHeight; ++y) {
      const uint8_t* src = top + std::ptrdiff_t(std::min(y, m_nHeight - 1)) * topStride;
      uint8_t* dst = c.padded.data() + size_t(y) * outStride;
      std::memcpy(dst, src, size_t(m_nWidth) * 3);
      if (m_nEncodedWidth > m_nWidth)
        std::memcpy(dst + size_t(m_nWidth) * 3, dst + size_t(m_nWidth - 1) * 3, 3);
    }
    top = c.padded.data();
    topStride = int(outStride);
  }
  // The encoder may still hold a reference to the previous picture's buffers; this gives the frame
  // buffers of its own before they are overwritten.
  if (av_frame_make_writable(c.frame) < 0) return Fail("out of memory");
  const uint8_t* planes[1] = {top};
  const int strides[1] = {topStride};
  sws_scale(c.scaler, planes, strides, 0, m_nEncodedHeight, c.frame->data, c.frame->linesize);
  // Timestamps count from 0 in ticks; m_nNextPts also tells Close whether any picture was sent.
  c.frame->pts = m_nNextPts++;
  return Send(false);
}

bool VideoWriter::Close() {
  if (!m_pCodec) return false;
  // A video with no pictures is refused, and its temporary file is removed.
  if (m_nNextPts == 0) return Fail("the video has no pictures");
  // On a false return Send has already called Fail.
  if (!Send(true)) return false;
  Codec& c = *m_pCodec;
  if (av_write_trailer(c.format) < 0) return Fail("cannot write '" + m_strPath + "'");
  // The temporary file is closed, and so written out, before it is committed.
  if (avio_closep(&c.format->pb) < 0) return Fail("cannot write '" + m_strPath + "'");
  // pb is null after avio_closep, so the destructor does not close it again.
  delete m_pCodec;
  m_pCodec = nullptr;
  // Success leaves m_pCodec null, so later AddFrame or Close calls return false until the next
  // Create.
  if (!m_out.Commit()) return Fail(OutputProblem(m_strPath, m_out.GetProblem()));
  return true;
}
