// The video records and their helpers: device ids and equality, capture
// formats, stream identities from RTP packets, names and tiers, the
// peer-to-peer codec setting, render statistics and the rate meter.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "voip/vie/Device.h"
#include "voip/vie/Frame.h"
#include "voip/vie/RateMeter.h"
#include "voip/vie/Statistics.h"
#include "voip/vie/StreamInfo.h"
#include "voip/vie/ViETypes.h"
#include "voip/vie/VoIPException.h"

namespace {

using gn::ViE::DevCapability;
using gn::ViE::Device;
using gn::ViE::PixelFormat;
using gn::ViE::Quality;
using gn::ViE::StreamInfo;

// The FLT lines of the capture that mention device ids.
std::vector<std::string> deviceIdLines(qrv_test::ScopedCapture& capture) {
  std::vector<std::string> out;
  // The search from position 0 makes this a starts-with test, so a line that merely quotes the
  // phrase further on is left out, as are FLT lines on other matters.
  for (const auto& e : capture->entries())
    if (e.level == Log::FLT && e.message.rfind("Failed to build deviceID", 0) == 0) out.push_back(e.message);
  return out;
}

TEST(Device, IdFromUniqueId) {
  // The single # signs inside the path do not end the id, since the end marker is # followed by a
  // brace. The id therefore runs on through #7&0001.
  const std::string path = "\\\\?\\usb#vid_1234&pid_5678#7&0001#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global";
  struct Case {
    const char* label;
    std::string uniqueId;
    std::string deviceId;
    std::string line;  // the FLT line, empty when none
  };
  const Case cases[] = {
      {"device path", path, "usb#vid_1234&pid_5678#7&0001", ""},
      {"no end marker", "\\\\?\\usb#vid_1234&pid_5678", "\\\\?\\usb#vid_1234&pid_5678",
       "Failed to build deviceID from uniqueID=[\\\\?\\usb#vid_1234&pid_5678]: no end marker"},
      // The ids cameras have here are no device paths: normal, no fault.
      {"a V4L2 device", "/dev/video0", "/dev/video0", ""},
      {"a V4L2 bus id", "usb-0000:00:14.0-6", "usb-0000:00:14.0-6", ""},
      {"a synthetic camera", "synthetic:1", "synthetic:1", ""},
      {"end marker before the start marker", "#{x}\\\\?\\cam", "#{x}\\\\?\\cam",
       "Failed to build deviceID from uniqueID=[#{x}\\\\?\\cam]: no end marker"},
      {"empty between the markers", "\\\\?\\#{", "", ""},
  };
  for (const auto& c : cases) {
    // The capture has to be open before the device is built, because the constructor is what logs.
    // A new one for each case keeps the lines of earlier cases out.
    qrv_test::ScopedCapture capture;
    const Device device(c.uniqueId, "Cam");
    EXPECT_EQ(device.deviceId, c.deviceId) << c.label;
    EXPECT_EQ(device.uniqueId, c.uniqueId) << c.label;
    EXPECT_FALSE(device.type) << c.label;
    const auto lines = deviceIdLines(capture);
    // Comparing whole lists also catches a line logged twice, which a search for the text would
    // let through.
    EXPECT_EQ(lines, c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line}) << c.label;
  }
  // Validity needs both a name and a device id. The next two checks take away one of them each.
  EXPECT_TRUE(Device(path, "Cam").isValid());
  EXPECT_FALSE(Device(path, "").isValid());
  EXPECT_FALSE(Device("\\\\?\\#{", "Cam").isValid());  // empty device id
  const Device none;
  EXPECT_TRUE(none.uniqueId.empty() && none.name.empty() && none.deviceId.empty() && !none.type);
}

// The rows fit one rule: equal unique ids decide at once, otherwise both name and device id must
// match. Two empty device ids count as matching, so "u1" and "u2" named "Cam" are equal, but an
// empty id against "d" is not.
TEST(Device, EqualityPutsUniqueIdsFirst) {
  // Devices as given: unique id, name, device id.
  auto make = [](std::string uniqueId, std::string name, std::string deviceId) {
    // The fields are set one by one because the two-argument constructor derives the device id
    // from the unique id, so it could not give pairs such as "u1" with "d1".
    Device d;
    d.uniqueId = std::move(uniqueId);
    d.name = std::move(name);
    d.deviceId = std::move(deviceId);
    return d;
  };
  struct Case {
    const char* label;
    Device a;
    Device b;
    bool equal;
  };
  const Case cases[] = {
      {"same unique id, other names and ids", make("u1", "A", "d1"), make("u1", "B", "d2"), true},
      {"no device ids, same name", make("u1", "Cam", ""), make("u2", "Cam", ""), true},
      {"no device ids, other names", make("u1", "Cam", ""), make("u2", "Other", ""), false},
      {"same device id, other names", make("u1", "A", "d"), make("u2", "B", "d"), false},
      {"same device id and name", make("u1", "Cam", "d"), make("u2", "Cam", "d"), true},
      {"one device id missing, same name", make("u1", "Cam", "d"), make("u2", "Cam", ""), false},
      {"both empty", Device(), Device(), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal) << c.label;
    // Both directions are checked, since a rule that looked at the device id of just one side
    // could pass one way round and fail the other.
    EXPECT_EQ(c.b == c.a, c.equal) << c.label;
    EXPECT_EQ(c.a != c.b, !c.equal) << c.label;
  }
  // Ordered by unique id alone, byte for byte.
  EXPECT_TRUE(make("B", "z", "") < make("a", "a", ""));
  // Equal unique ids have no order between them, whatever the names. The reverse does not hold:
  // two devices can be equal by name and device id and still sort apart by unique id.
  EXPECT_FALSE(make("a", "a", "") < make("a", "b", ""));
}

TEST(DevCapability, TextAndEquality) {
  EXPECT_EQ(DevCapability(640, 480, 30, PixelFormat::I420, 0).toString(), "(w=640, h=480, fps=30, fmt=I420, rot=0)");
  EXPECT_EQ(DevCapability().toString(), "(w=0, h=0, fps=0, fmt=Unknown, rot=0)");
  const DevCapability wanted(1280, 720);
  // The short constructor leaves frame rate, format and rotation at their defaults, the same
  // values the empty capability prints above.
  EXPECT_EQ(wanted.fps, 0);
  EXPECT_EQ(wanted.pixelFormat, PixelFormat::Unknown);
  EXPECT_EQ(wanted.rotation, 0);
  // Every field counts.
  const DevCapability base(640, 480, 30, PixelFormat::I420, 90);
  // Each variant differs from the base in exactly one field, so a comparison that forgot a field
  // would fail on its row. A new field needs a row of its own here.
  for (DevCapability other : {DevCapability(641, 480, 30, PixelFormat::I420, 90),
                              DevCapability(640, 481, 30, PixelFormat::I420, 90),
                              DevCapability(640, 480, 31, PixelFormat::I420, 90),
                              DevCapability(640, 480, 30, PixelFormat::NV12, 90),
                              DevCapability(640, 480, 30, PixelFormat::I420, 180)})
    EXPECT_NE(base, other) << other.toString();
  EXPECT_EQ(base, DevCapability(640, 480, 30, PixelFormat::I420, 90));
}

// The top byte of the SSRC is the source type: 0x18000001 gives 0x18, which is 24, the highest
// type accepted. The first CSRC holds the rest: in 0x80000005 the top bit is bss and the low 28
// bits are owner 5. Bits 28 to 30 are dropped, so 0x7FFFFFFF gives owner 0x0FFFFFFF without bss.
TEST(StreamInfo, FromRtpPackets) {
  struct Case {
    const char* label;
    uint32_t ssrc;
    std::vector<uint32_t> csrcs;
    const char* error;  // null when accepted
    uint32_t type;
    uint32_t owner;
    bool bss;
  };
  // One or two CSRCs are accepted; none and three throw with the same text. In rejected rows the
  // last three columns are fillers that are not compared.
  const Case cases[] = {
      {"type 24 with the bss bit", 0x18000001, {0x80000005}, nullptr, 24, 5, true},
      {"type 3, owner keeps 28 bits", 0x03ABCDEF, {0x7FFFFFFF}, nullptr, 3, 0x0FFFFFFF, false},
      {"two CSRCs, the first counts", 0x09000000, {0x00000007, 0x80000009}, nullptr, 9, 7, false},
      {"type 25", 0x19000000, {1}, "Unknown stream's source type [25]", 0, 0, false},
      {"type 255", 0xFF000000, {1}, "Unknown stream's source type [255]", 0, 0, false},
      {"no CSRC", 0x03000000, {}, "Empty CSRC list", 0, 0, false},
      {"three CSRCs", 0x03000000, {1, 2, 3}, "Empty CSRC list", 0, 0, false},
  };
  for (const auto& c : cases) {
    if (c.error) {
      try {
        StreamInfo info(c.ssrc, c.csrcs);
        // Reached when the constructor returns without throwing. Without this line a wrongly
        // accepted packet would pass unnoticed, because the check on the text sits in the handler.
        ADD_FAILURE() << c.label << ": accepted";
      } catch (const gn::VoIPException& e) {
        EXPECT_STREQ(e.what(), c.error) << c.label;
      }
      continue;
    }
    const StreamInfo info(c.ssrc, c.csrcs);
    EXPECT_EQ(info.ssrc, c.ssrc) << c.label;
    EXPECT_EQ(info.sourceType, c.type) << c.label;
    EXPECT_EQ(info.owner, c.owner) << c.label;
    EXPECT_EQ(info.bss, c.bss) << c.label;
    // A packet says nothing about a slot, so the identity starts at -1 until someone places it, as
    // the next test does by hand.
    EXPECT_EQ(info.slot, -1) << c.label;
  }
}

TEST(StreamInfo, GivenTypeTextAndEquality) {
  // A given type of -1 means "take it from the SSRC", here 0x0C, which is 12. Any other value
  // replaces it, as 7 does, and has the same upper limit of 24.
  EXPECT_EQ(StreamInfo(0x0C000010, 0x80000005u, -1).sourceType, 12u);
  EXPECT_EQ(StreamInfo(0x0C000010, 5u, 7).sourceType, 7u);
  EXPECT_THROW(StreamInfo(0x0C000010, 5u, 25), gn::VoIPException);

  const StreamInfo none;
  // The default type 256 cannot come from a packet, since the top byte of an SSRC ends at 255.
  EXPECT_EQ(none.toString(), "(type=256, ssrc=0x0, owner=0, bss=0)");
  EXPECT_EQ(none.slot, -1);
  StreamInfo info(0x18000001, {0x80000005});
  EXPECT_EQ(info.toString(), "(type=24, ssrc=0x18000001, owner=5, bss=1)");
  // The slot takes no part in equality.
  StreamInfo placed = info;
  placed.slot = 4;
  EXPECT_EQ(placed, info);
  StreamInfo other = info;
  other.bss = false;
  EXPECT_NE(other, info);
}

TEST(ViETypes, NamesAndConversions) {
  struct Format {
    int32_t code;
    const char* name;
    int32_t bits;
  };
  // The 4:2:0 formats take 12 bits: 8 for brightness plus two colour planes at a quarter of the
  // size, 2 bits each. MJPEG is compressed and has no fixed size per pixel, so it gives 0. Codes
  // outside the enum, 99 and -1, must fall back to Unknown.
  const Format formats[] = {{0, "I420", 12},  {1, "YV12", 12},     {2, "YUY2", 16},      {3, "UYVY", 16},
                            {4, "IYUV", 12},  {5, "NV12", 12},     {6, "NV21", 12},      {7, "ARGB", 32},
                            {8, "ABGR", 32},  {9, "RGB24", 24},    {10, "RGB565", 16},   {11, "ARGB4444", 16},
                            {12, "ARGB1555", 16}, {13, "BGRA", 32}, {14, "MJPEG", 0},    {15, "Unknown", 0},
                            {99, "Unknown", 0}, {-1, "Unknown", 0}};
  for (const auto& f : formats) {
    EXPECT_STREQ(gn::ViE::pixelFormatName(static_cast<PixelFormat>(f.code)), f.name) << f.code;
    EXPECT_EQ(gn::ViE::bitsPerPixel(static_cast<PixelFormat>(f.code)), f.bits) << f.code;
  }
  for (int32_t degrees : {90, 180, 270}) EXPECT_EQ(gn::ViE::normalizeRotation(degrees), degrees);
  // Angles are not reduced to a full turn: -90 becomes 0, not 270. Callers with negative or larger
  // angles have to convert them first.
  for (int32_t degrees : {0, 45, 360, -90}) EXPECT_EQ(gn::ViE::normalizeRotation(degrees), 0);

  using gn::ViE::VideoCodec;
  EXPECT_STREQ(gn::ViE::videoCodecName(VideoCodec::VP8), "VP8");
  EXPECT_STREQ(gn::ViE::videoCodecName(VideoCodec::VP9), "VP9");
  EXPECT_STREQ(gn::ViE::videoCodecName(VideoCodec::H264), "H264");
  EXPECT_STREQ(gn::ViE::videoCodecName(static_cast<VideoCodec>(3)), "UNKNOWN");
  // The payload types lie in RTP's dynamic range, 96 to 127. A codec outside the enum gives -1,
  // which is no payload type.
  EXPECT_EQ(gn::ViE::videoCodecPayloadType(VideoCodec::VP8), 120);
  EXPECT_EQ(gn::ViE::videoCodecPayloadType(VideoCodec::VP9), 121);
  EXPECT_EQ(gn::ViE::videoCodecPayloadType(VideoCodec::H264), 122);
  EXPECT_EQ(gn::ViE::videoCodecPayloadType(static_cast<VideoCodec>(3)), -1);
  EXPECT_EQ(gn::ViE::VideoCodecSpec().codec, VideoCodec::VP8);

  EXPECT_STREQ(gn::ViE::qualityName(Quality::Q720p), "720p");
  EXPECT_STREQ(gn::ViE::qualityName(Quality::Q360p), "360p");
  EXPECT_STREQ(gn::ViE::qualityName(Quality::Q180p), "180p");
  EXPECT_STREQ(gn::ViE::qualityName(static_cast<Quality>(3)), "Unknown");
  using gn::ViE::ViewLayout;
  EXPECT_STREQ(gn::ViE::viewLayoutName(ViewLayout::Sidebar), "Sidebar");
  EXPECT_STREQ(gn::ViE::viewLayoutName(ViewLayout::Gallery), "Gallery");
  EXPECT_STREQ(gn::ViE::viewLayoutName(static_cast<ViewLayout>(2)), "UNKNOWN");
}

TEST(ViETypes, QualityTiers) {
  struct Size {
    int32_t width;
    int32_t height;
    Quality quality;
  };
  // Pixel count alone does not decide. 960x540 has 518,400 pixels and is 360p, and one more row
  // makes it 720p; yet the square 1079x1079, with 1,164,241 pixels, is still 360p and turns 720p
  // at a side of 1080.
  const Size sizes[] = {{640, 360, Quality::Q360p},   {1280, 720, Quality::Q720p},  {320, 180, Quality::Q180p},
                        {720, 720, Quality::Q360p},   {1080, 1080, Quality::Q720p}, {640, 480, Quality::Q360p},
                        {960, 540, Quality::Q360p},   {960, 541, Quality::Q720p},   {512, 288, Quality::Q180p},
                        {359, 359, Quality::Q180p},   {1079, 1079, Quality::Q360p}, {0, 0, Quality::Q180p}};
  for (const auto& s : sizes)
    EXPECT_EQ(gn::ViE::qualityForResolution(s.width, s.height), s.quality) << s.width << "x" << s.height;

  // quality: level, frame-rate step, layer count; source type and bit rate to tier.
  const int32_t table[][4] = {{0, 1, 3, 3}, {1, 2, 9, 2}, {2, 3, 12, 1}, {3, -1, 0, 0}, {-1, -1, 0, 0}};
  for (const auto& row : table) {
    EXPECT_EQ(gn::ViE::qualityLevel(row[0]), row[1]) << row[0];
    EXPECT_EQ(gn::ViE::qualityFrameRateStep(row[0]), row[2]) << row[0];
    EXPECT_EQ(gn::ViE::qualityLayerCount(row[0]), row[3]) << row[0];
  }
  // Types 3, 9 and 12 are the steps of the table above and lead back to the same quality: quality
  // 1 has step 9, and type 9 is tier 1. The other types tried, 0 and 24, fall to tier 2.
  const int32_t sourceTypes[][2] = {{3, 0}, {9, 1}, {12, 2}, {0, 2}, {24, 2}};
  for (const auto& row : sourceTypes) EXPECT_EQ(gn::ViE::tierForSourceType(row[0]), row[1]) << row[0];
  // The bit rates are matched exactly, not as ranges: 30000 lies between two known values and
  // still gives 0.
  const int32_t bitrates[][2] = {{20000, 4}, {40000, 3}, {60000, 2}, {80000, 1}, {30000, 0}, {0, 0}};
  for (const auto& row : bitrates) EXPECT_EQ(gn::ViE::tierForBitrate(row[0]), row[1]) << row[0];
}

// The value is split at its first underscore, so "VP8_HD_x" has the format "HD_x". With no
// underscore, or nothing after it, the setting is refused without a line. Names are
// case-sensitive, and the codec is complained about before the format.
TEST(ViETypes, PeerToPeerCodecSetting) {
  struct Case {
    const char* value;  // null: unset
    bool result;
    int32_t codec;
    int32_t width;
    int32_t height;
    const char* line;  // the FLT line, null when none
  };
  const Case cases[] = {
      {"H264_1080p", true, 2, 1920, 1080, nullptr},
      {"VP9_HD", true, 1, 1280, 720, nullptr},
      {"VP8_VGA", true, 0, 640, 480, nullptr},
      {"VP8_480p", true, 0, 640, 480, nullptr},
      {"VP9_720p", true, 1, 1280, 720, nullptr},
      {"H264_FHD", true, 2, 1920, 1080, nullptr},
      {"VP8_HD_x", false, -1, -1, -1, "Wrong P2P format(HD_x): supported values are VGA,HD,FHD or 480p,720p,1080p"},
      {"VP8", false, -1, -1, -1, nullptr},
      {"VP8_", false, -1, -1, -1, nullptr},
      {"vp8_HD", false, -1, -1, -1, "Wrong P2P codec(vp8): supported values are VP8,VP9,H264"},
      {"_HD", false, -1, -1, -1, "Wrong P2P codec(): supported values are VP8,VP9,H264"},
      {"VP8_4K", false, -1, -1, -1, "Wrong P2P format(4K): supported values are VGA,HD,FHD or 480p,720p,1080p"},
      {nullptr, false, -1, -1, -1, nullptr},
  };
  for (const auto& c : cases) {
    if (c.value)
      ::setenv("ZV_P2P_CODEC", c.value, 1);
    else
      ::unsetenv("ZV_P2P_CODEC");
    qrv_test::ScopedCapture capture;
    // The outputs start at -1 because 0 would be VP8. A refused setting must leave all three
    // alone, even when the codec itself was good, as in "VP8_4K".
    auto codec = static_cast<gn::ViE::VideoCodec>(-1);
    int32_t width = -1;
    int32_t height = -1;
    const char* label = c.value ? c.value : "unset";
    EXPECT_EQ(gn::ViE::readP2PCodecSetting(codec, width, height), c.result) << label;
    EXPECT_EQ(static_cast<int32_t>(codec), c.codec) << label;
    EXPECT_EQ(width, c.width) << label;
    EXPECT_EQ(height, c.height) << label;
    std::vector<std::string> lines;
    // Every FLT line counts here, whatever its text, so an unexpected complaint fails the case
    // too.
    for (const auto& e : capture->entries())
      if (e.level == Log::FLT) lines.push_back(e.message);
    EXPECT_EQ(lines, c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{}) << label;
  }
  ::unsetenv("ZV_P2P_CODEC");
}

TEST(RenderStats, AddTextAndComparison) {
  gn::ViE::RenderStats stats;
  // Tiers without samples are left out of the text, which is why nothing follows the slot pair
  // yet.
  EXPECT_EQ(stats.toString(), "q=[720p/720p], s=[25/25], ");
  // The ratio is the second sum over the first: 45 / 30 = 1.5.
  stats.add(30, 45, 1);
  const auto& tier = stats.tiers[1];
  EXPECT_EQ(tier.sumA, 30u);
  EXPECT_EQ(tier.sumB, 45u);
  EXPECT_EQ(tier.count, 1u);
  EXPECT_FLOAT_EQ(tier.ratio, 1.5f);
  EXPECT_EQ(tier.flags, 2u);
  EXPECT_EQ(stats.toString(), "q=[720p/720p], s=[25/25], 360p=30/45/1.5:1");

  // Rounded to two decimals; a negative quality is ignored.
  stats.add(30, 20, 2);
  // A sample of zeros still raises the count to 2 but leaves the sums, and so the ratio 20 / 30 =
  // 0.67, as they were.
  stats.add(0, 0, 2);
  stats.add(100, 100, -1);
  EXPECT_FLOAT_EQ(stats.tiers[2].ratio, 0.67f);
  stats.requestedQuality = 2;
  stats.requestedSlots = 9;
  EXPECT_EQ(stats.toString(), "q=[180p/720p], s=[9/25], 360p=30/45/1.5:1, 180p=30/20/0.67:2");

  try {
    // The two ends differ: -1 was ignored above, but a quality past the last tier throws, and the
    // tiers keep their counts.
    stats.add(1, 1, 3);
    ADD_FAILURE() << "quality 3 accepted";
  } catch (const gn::VoIPException& e) {
    EXPECT_STREQ(e.what(), "Quality type(3) is out of range");
  }
  EXPECT_EQ(stats.tiers[2].count, 2u);

  // Worth a log line: ratios, counts and the "s" pair; the "q" pair and the
  // sums are not.
  gn::ViE::RenderStats a;
  gn::ViE::RenderStats b;
  // This operator is no full comparison, so a false result does not mean that the two records are
  // identical.
  EXPECT_FALSE(a != b);
  b.qualityLimit = 2;
  b.tiers[0].sumA = 7;
  EXPECT_FALSE(a != b);
  b.slotLimit = 4;
  EXPECT_TRUE(a != b);
  // Starting again from a copy leaves one differing field per check; otherwise the slot limit set
  // above would hide a missing comparison of counts or ratios.
  b = a;
  b.tiers[2].count = 1;
  EXPECT_TRUE(a != b);
  b = a;
  b.tiers[0].ratio = 0.5f;
  EXPECT_TRUE(a != b);
}

TEST(Statistics, DefaultsAndReductions) {
  const gn::ViE::Statistics stats;
  // A rate of -1 can be told from a measured rate of 0.
  EXPECT_EQ(stats.capture.src_rate, -1);
  EXPECT_EQ(stats.capture.pre_rate, -1);
  EXPECT_EQ(stats.capture.post_rate, -1);
  EXPECT_EQ(stats.render.slotLimit, 25u);
  EXPECT_EQ(stats.render.requestedSlots, 25u);
  EXPECT_EQ(stats.send[2].totalBitrate, 0u);
  EXPECT_EQ(stats.receive[24].bitrate, 0u);
  EXPECT_EQ(stats.count, 0u);

  gn::ViE::CaptureStats capture;
  EXPECT_FALSE(capture != gn::ViE::CaptureStats());
  capture.post_rate = 12;
  EXPECT_TRUE(capture != gn::ViE::CaptureStats());

  uint32_t first = 100;
  uint32_t second = 7;
  // Both figures fit 49 per cent in whole numbers: 100 gives 49, and 7 gives 3.43, kept as 3.
  gn::ViE::reduceFigures(first, second);
  EXPECT_EQ(first, 49u);
  EXPECT_EQ(second, 3u);

  // Only tiers with frames and streams are reduced.
  gn::ViE::RenderStats render;
  // The new second sum follows the first sum, not its own old value: 49 per cent of 101 is 49.49,
  // kept as 49, where 90 would have given 44. The ratio is then 49 / 101, rounded to 0.49.
  render.add(101, 90, 0);
  // Setting the sum directly leaves the count at 0, a state that add() does not produce.
  render.tiers[1].sumA = 50;  // no streams
  gn::ViE::reduceRenderStats(render);
  EXPECT_FLOAT_EQ(render.tiers[0].ratio, 0.49f);
  EXPECT_EQ(render.tiers[0].sumB, 49u);
  EXPECT_EQ(render.tiers[1].sumB, 0u);
  EXPECT_FLOAT_EQ(render.tiers[1].ratio, 0.0f);
}

TEST(Frame, StorageAndViews) {
  gn::ViE::Frame frame;
  EXPECT_EQ(frame.sourceType, 256u);
  EXPECT_EQ(frame.pixelFormat, PixelFormat::Unknown);
  // An empty frame answers lookups with -1 or null instead of failing, so callers have to check
  // before they use a plane.
  EXPECT_EQ(frame.stride(0), -1);
  EXPECT_EQ(frame.plane(2), nullptr);
  EXPECT_EQ(frame.stride(3), -1);
  EXPECT_FALSE(frame.webrtcBuffer);

  frame.storage = std::shared_ptr<uint8_t[]>(new uint8_t[4]{1, 2, 3, 4});
  frame.size = 4;
  EXPECT_EQ(frame.pixels(), frame.storage.get());
  // Copying a frame shares its bytes and does not duplicate them, so a write through one copy
  // would show in the other.
  gn::ViE::Frame copy = frame;
  EXPECT_EQ(copy.storage.get(), frame.storage.get());
  EXPECT_EQ(frame.storage.use_count(), 2);

  const uint8_t foreign[3] = {9, 8, 7};
  // The frame now points at bytes it does not own: pixels() returns this very array, which must
  // outlive that use. The frame's share of the old storage is given up at the same time.
  frame.setExternalData(foreign, 3);
  EXPECT_FALSE(frame.storage);
  EXPECT_EQ(frame.pixels(), foreign);
  EXPECT_EQ(frame.size, 3u);
  EXPECT_EQ(copy.storage.use_count(), 1);  // the copy keeps the bytes
  EXPECT_EQ(copy.pixels()[3], 4);
}

// A clock the test moves by hand (microseconds).
struct ManualClock {
  int64_t us = 0;
  gn::ViE::RateMeter::Clock clock() {
    // The function holds a pointer to this object, so the clock must stay in place and outlive the
    // meter. The tests declare it first for that reason.
    return [this] { return us; };
  }
  void at(int64_t ms) { us = ms * 1000; }
};

// The rate is the sum of the samples still in the window over the time they span, with the
// fraction dropped: 30 over 1.9 s is 15.79, so 15. A span of one second or less gives 0.
TEST(RateMeter, RatePerSecondOverTheWindow) {
  struct Case {
    const char* label;
    std::vector<std::pair<int64_t, uint32_t>> samples;  // (ms, value)
    uint32_t rate;
  };
  // In the edge case the clock ends at 2500 ms and the window reaches back to 500, so the 100 is
  // gone and 30 over 1.5 s gives 20. After the long pause a single sample is left, which spans no
  // time.
  const Case cases[] = {
      {"nothing", {}, 0},
      {"one sample", {{0, 10}}, 0},
      {"one second exactly is not enough", {{0, 10}, {1000, 10}}, 0},
      // In milliseconds: whole seconds would give 30 here.
      {"1.9 s", {{0, 10}, {950, 10}, {1900, 10}}, 15},
      {"1.1 s", {{0, 5}, {1100, 6}}, 10},
      {"a sample at the window's edge stays out", {{0, 100}, {1000, 10}, {2000, 10}, {2500, 10}}, 20},
      {"a long pause empties the window", {{0, 10}, {1500, 10}, {9000, 10}}, 0},
  };
  for (const auto& c : cases) {
    ManualClock time;
    gn::ViE::RateMeter meter(2, time.clock());
    for (const auto& [ms, value] : c.samples) {
      // The clock must move before add(), which takes the sample's time from it.
      time.at(ms);
      meter.add(value);
    }
    EXPECT_EQ(meter.rate(), c.rate) << c.label;
  }
}

TEST(RateMeter, ResetStartsAgain) {
  ManualClock time;
  gn::ViE::RateCounter meter(3, time.clock());
  // Five samples of 4 make 20, and the window of 3 s keeps them all.
  for (int64_t ms : {0, 500, 1000, 1500, 2000}) {
    time.at(ms);
    meter.add(4);
  }
  EXPECT_EQ(meter.rate(), 10u);  // 20 over 2 s
  time.at(2100);
  meter.reset();
  EXPECT_EQ(meter.rate(), 0u);
  time.at(2500);
  meter.add(10);
  time.at(4000);
  meter.add(10);
  // The time runs from the first sample after the reset, at 2500 ms, not from the reset at 2100,
  // which would give 20 over 1.9 s, or 10.
  EXPECT_EQ(meter.rate(), 13u);  // 20 over 1.5 s
}

}  // namespace
