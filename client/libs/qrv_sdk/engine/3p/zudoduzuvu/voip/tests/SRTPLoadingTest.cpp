// libsrtp is loaded by the first SRTP session, not at start, and set up
// once. This program does not link libsrtp, so its mapping shows the load.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "voip/src/CryptoSuites.h"
#include "voip/src/MediaEncryption.h"

namespace {

// Searches the process's memory map, which Linux lists with file paths. A versioned name such as
// libsrtp2.so.1 matches as well.
bool srtpMapped() {
  std::ifstream in("/proc/self/maps");
  const std::string maps{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return maps.find("libsrtp2.so") != std::string::npos;
}

TEST(SRTPLoading, TheFirstSessionLoadsAndInitialisesTheLibraryOnce) {
  // This holds only while nothing earlier in the process has made a session, since a loaded
  // library stays visible to later tests.
  EXPECT_FALSE(srtpMapped()) << "libsrtp is loaded at start";
  qrv_test::ScopedCapture log;
  gn::CryptoSuites local(true), remote(true);
  local.negotiate(remote);
  remote.negotiate(local);
  gn::MediaEncryption alice(local, remote);
  EXPECT_TRUE(srtpMapped());
  // The key sets are swapped, so what alice protects with local, bob opens with the same set as
  // his remote.
  gn::MediaEncryption bob(remote, local);

  std::vector<uint8_t> plain(12 + 160, 0xA5);
  // A minimal RTP header: version 2 without extension or CSRC entries, and sequence number 7, in a
  // packet of 172 bytes.
  plain[0] = 0x80;
  plain[3] = 7;
  std::vector<uint8_t> sealed(plain.size() + gn::MediaEncryption::kMaxTrailer);
  // The length goes in as the buffer's capacity and comes back as the packet's size.
  size_t length = sealed.size();
  ASSERT_TRUE(alice.encrypt(plain.data(), plain.size(), sealed.data(), length, false));
  EXPECT_GT(length, plain.size()) << "an authentication tag is added";
  std::vector<uint8_t> opened(length);
  size_t openedLength = opened.size();
  ASSERT_TRUE(bob.decrypt(sealed.data(), length, opened.data(), openedLength, false));
  opened.resize(openedLength);
  EXPECT_EQ(opened, plain);

  const auto m = log->messages();
  // Two sessions were made, yet the line may appear once.
  EXPECT_EQ(std::count_if(m.begin(), m.end(),
                          [](const std::string& s) { return s.rfind("libsrtp is initialized with status=0", 0) == 0; }),
            1);
}

}  // namespace
