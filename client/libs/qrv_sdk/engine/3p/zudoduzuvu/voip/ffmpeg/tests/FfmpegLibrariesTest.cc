// The media engine's H.264 decoder through the forwarders: FFmpeg is loaded
// only when a decoder is set up, then decodes a real frame; without FFmpeg
// the set-up fails and nothing crashes.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "voip/voe/WebRtcGuard.h"

#include "api/video/encoded_image.h"
#include "api/video/i420_buffer.h"
#include "api/video/video_frame.h"
#include "api/video_codecs/video_decoder.h"
#include "modules/video_coding/codecs/h264/include/h264.h"
#include "modules/video_coding/include/video_error_codes.h"
#include "voip/ffmpeg/FfmpegLibraries.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace {

// Searches the process's own memory map for the library name, so it is true whoever loaded FFmpeg.
// That includes the dlopen in encodeFlatKeyFrame, so a check that FFmpeg is absent must come
// before that call.
bool ffmpegMapped() {
  std::ifstream in("/proc/self/maps");
  const std::string maps{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return maps.find("libavcodec.so") != std::string::npos;
}

// Sink that keeps only the newest picture's size and centre sample. luma starts at -1, which no
// 8-bit sample can equal, so a test can tell "no frame" from black.
class LastFrame : public webrtc::DecodedImageCallback {
 public:
  int32_t Decoded(webrtc::VideoFrame& frame) override {
    frames++;
    width = frame.width();
    height = frame.height();
    auto i420 = frame.video_frame_buffer()->ToI420();
    // Rows may be padded, so the row offset uses the stride and not the width. For 64x64 this
    // reads row 32, column 32, away from the edges.
    luma = i420->DataY()[i420->StrideY() * (height / 2) + width / 2];
    return 0;
  }
  int frames = 0;
  int width = 0;
  int height = 0;
  int luma = -1;
};

webrtc::VideoDecoder::Settings h264Settings() {
  webrtc::VideoDecoder::Settings settings;
  settings.set_codec_type(webrtc::kVideoCodecH264);
  settings.set_number_of_cores(1);
  settings.set_max_render_resolution({64, 64});
  return settings;
}

// One key frame of a flat picture, encoded with the x264 encoder that
// FFmpeg's package carries (the media engine has no H.264 encoder of its
// own). Encoder functions the engine does not call come from the library
// itself; the rest go through the forwarders like the decoder's.
std::vector<uint8_t> encodeFlatKeyFrame(int width, int height, uint8_t luma) {
  // The major version comes from the headers this test is compiled with, so the structures filled
  // in below match the library's layout. RTLD_LOCAL keeps the library's symbols out of the global
  // scope. The handles stay open, because the function pointers are used until the end.
  void* codecLib = ::dlopen("libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL);
  void* utilLib = ::dlopen("libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL);
  if (!codecLib || !utilLib) return {};
  auto findEncoder = reinterpret_cast<decltype(&avcodec_find_encoder_by_name)>(
      ::dlsym(codecLib, "avcodec_find_encoder_by_name"));
  auto sendFrame = reinterpret_cast<decltype(&avcodec_send_frame)>(::dlsym(codecLib, "avcodec_send_frame"));
  auto receivePacket = reinterpret_cast<decltype(&avcodec_receive_packet)>(::dlsym(codecLib, "avcodec_receive_packet"));
  auto getBuffer = reinterpret_cast<decltype(&av_frame_get_buffer)>(::dlsym(utilLib, "av_frame_get_buffer"));
  // findEncoder is tested before it is called. An FFmpeg built without libx264 gives null here,
  // and the caller sees an empty vector.
  const AVCodec* encoder = findEncoder ? findEncoder("libx264") : nullptr;
  if (!encoder || !sendFrame || !receivePacket || !getBuffer) return {};

  AVCodecContext* context = avcodec_alloc_context3(encoder);
  context->width = width;
  context->height = height;
  context->pix_fmt = AV_PIX_FMT_YUV420P;
  context->time_base = AVRational{1, 30};
  // Without B-frames no picture waits for a later one, so the packets come out in display order.
  context->max_b_frames = 0;
  std::vector<uint8_t> out;
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  if (avcodec_open2(context, encoder, nullptr) == 0) {
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = width;
    frame->height = height;
    if (getBuffer(frame, 0) == 0) {
      // Copied row by row because linesize may exceed the width.
      for (int y = 0; y < height; ++y) std::memset(frame->data[0] + y * frame->linesize[0], luma, width);
      // In 4:2:0 each chroma plane has half the width and half the height: 32 rows of 32 bytes for
      // a 64x64 picture. The value 128 is neutral chroma, which leaves a plain grey.
      for (int plane = 1; plane < 3; ++plane)
        for (int y = 0; y < height / 2; ++y) std::memset(frame->data[plane] + y * frame->linesize[plane], 128, width / 2);
      frame->pts = 0;
      sendFrame(context, frame);
      sendFrame(context, nullptr);  // flush: the one frame comes out now
      // Ends at the first non-zero result, whether end of stream or an error.
      // avcodec_receive_packet releases the packet's old data before refilling it, so the loop
      // needs no unref.
      while (receivePacket(context, packet) == 0) {
        out.insert(out.end(), packet->data, packet->data + packet->size);
      }
    }
  }
  // Reached also when opening the encoder or getting the buffer failed; out is then still empty.
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&context);
  return out;
}

// Needs a process in which nothing has used FFmpeg yet, as the load happens once and its outcome
// is kept. The test below has the same need, so the two cannot share a process.
TEST(FfmpegLibraries, LoadedWhenTheFirstH264DecoderIsSetUpThenDecodeAFrame) {
  EXPECT_FALSE(ffmpegMapped()) << "FFmpeg is loaded at start";
  std::unique_ptr<webrtc::VideoDecoder> decoder = webrtc::H264Decoder::Create();
  ASSERT_NE(decoder, nullptr);
  EXPECT_FALSE(ffmpegMapped()) << "making a decoder is not yet using it";

  ASSERT_TRUE(decoder->Configure(h264Settings()));
  EXPECT_TRUE(ffmpegMapped());
  EXPECT_TRUE(gn::ffmpeg::available());

  const std::vector<uint8_t> bytes = encodeFlatKeyFrame(64, 64, 200);
  ASSERT_FALSE(bytes.empty()) << "no H.264 frame to decode";
  LastFrame sink;
  decoder->RegisterDecodeCompleteCallback(&sink);
  webrtc::EncodedImage image;
  image.SetEncodedData(webrtc::EncodedImageBuffer::Create(bytes.data(), bytes.size()));
  image._frameType = webrtc::VideoFrameType::kVideoFrameKey;
  image._encodedWidth = 64;
  image._encodedHeight = 64;
  // Video RTP timestamps run at 90 kHz, so this is one second.
  image.SetTimestamp(90000);
  // The checks that follow read the sink at once, so they rely on the callback having run before
  // Decode returns.
  ASSERT_EQ(decoder->Decode(image, false, 0), WEBRTC_VIDEO_CODEC_OK);
  EXPECT_EQ(sink.frames, 1);
  EXPECT_EQ(sink.width, 64);
  EXPECT_EQ(sink.height, 64);
  // x264 is lossy here, so the sample may be off by up to 4 from the 200 that was encoded.
  EXPECT_NEAR(sink.luma, 200, 4);
  // Damaged data is the decoder's error, not a crash in the forwarders.
  const std::vector<uint8_t> garbage(300, 0x5a);
  // 300 bytes of 0x5a hold no 00 00 01 start code, so the decoder finds no H.264 unit in them.
  image.SetEncodedData(webrtc::EncodedImageBuffer::Create(garbage.data(), garbage.size()));
  image._frameType = webrtc::VideoFrameType::kVideoFrameDelta;
  EXPECT_NE(decoder->Decode(image, false, 0), WEBRTC_VIDEO_CODEC_OK);
  EXPECT_EQ(decoder->Release(), WEBRTC_VIDEO_CODEC_OK);
}

TEST(FfmpegLibraries, WithoutTheLibrariesTheDecoderSetUpFailsAndNothingElse) {
  // Must precede Configure, the first call that needs the libraries; after it the names are
  // ignored.
  gn::ffmpeg::setLibraryNames("libqrv-no-such-avcodec.so", "libqrv-no-such-avutil.so");
  std::unique_ptr<webrtc::VideoDecoder> decoder = webrtc::H264Decoder::Create();
  ASSERT_NE(decoder, nullptr);
  EXPECT_FALSE(decoder->Configure(h264Settings()));
  EXPECT_FALSE(gn::ffmpeg::available());
  EXPECT_FALSE(ffmpegMapped());
  // A frame given anyway is refused; a second set-up fails the same way.
  LastFrame sink;
  decoder->RegisterDecodeCompleteCallback(&sink);
  const std::vector<uint8_t> bytes(100, 0);
  webrtc::EncodedImage image;
  image.SetEncodedData(webrtc::EncodedImageBuffer::Create(bytes.data(), bytes.size()));
  image._frameType = webrtc::VideoFrameType::kVideoFrameKey;
  EXPECT_NE(decoder->Decode(image, false, 0), WEBRTC_VIDEO_CODEC_OK);
  EXPECT_FALSE(decoder->Configure(h264Settings()));
  EXPECT_EQ(sink.frames, 0);
  // Names given after the first use change nothing.
  gn::ffmpeg::setLibraryNames("libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR),
                              "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR));
  // The failed first load is remembered, so the real names do not lead to a second attempt.
  EXPECT_FALSE(gn::ffmpeg::available());
}

}  // namespace
