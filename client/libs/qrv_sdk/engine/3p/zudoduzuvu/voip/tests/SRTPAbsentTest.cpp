// Without libsrtp (this program's copy of the SRTP code looks for a library
// that does not exist), making a session fails with the session's own error
// and a warning, each time, and nothing crashes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "qrv_test/LogCapture.h"
#include "voip/src/CryptoSuites.h"
#include "voip/src/MediaEncryption.h"
#include "voip/vie/VoIPException.h"

namespace {

TEST(SRTPAbsent, MakingASessionFailsWithItsErrorEachTime) {
  qrv_test::ScopedCapture log;
  gn::CryptoSuites local(true), remote(true);
  local.negotiate(remote);
  remote.negotiate(local);
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      gn::MediaEncryption session(local, remote);
      ADD_FAILURE() << "a session without libsrtp";
    } catch (const gn::VoIPException& e) {
      EXPECT_STREQ(e.what(), "Failed to init srtp session");
    }
  }
  const auto m = log->messages();
  EXPECT_EQ(std::count_if(m.begin(), m.end(),
                          [](const std::string& s) { return s.rfind("libsrtp is unavailable: ", 0) == 0; }),
            1)
      << "warned once";
}

}  // namespace
