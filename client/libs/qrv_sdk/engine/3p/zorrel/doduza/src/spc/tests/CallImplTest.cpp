// How a call names its SBC and its conferences from the session values.
#include <gtest/gtest.h>

#include "PhoneTestSupport.h"
#include "common/Processor.h"
#include "libws2sip/spp/Misc.h"
#include "spc/ACallImpl.h"
#include "spc/NetClient.h"

namespace {

// Meetings are named by their own number, with the host PIN appended for the host: 4711 and 9911
// give 4711_9911. Other destinations are prefixed with the session's conference number, so
// cconf:555 gives 12125550143_555, and the host's name ends in _host whether or not a PIN is set.
TEST(CallImpl, ConferenceIdsAndSBCFollowTheDestination) {
  // Never started: the client's end lets the network side go at once.
  ASIO::Processor processor("PHONE");
  spc_test::RecordingClient client(processor);
  SPP::WelcomeCmd welcome;
  welcome.sbc = "wss://sbc.quorvane.test/";
  welcome.confDID = "12125550143";
  client.configureSession(welcome);
  SPC::NetClient* nc = client.netClient();

  struct Case {
    const char* destination;
    const char* hostPin;
    const char* sbc;
    const char* host;
    const char* conference;
    const char* expectedSBC;
  };
  const Case cases[] = {
      {"meeting:4711", "", "", "4711", "4711", "wss://sbc.quorvane.test/"},
      {"meeting:4711", "9911", "wss://own.quorvane.test/", "4711_9911", "4711", "wss://own.quorvane.test/"},
      {"cconf:555", "9911", "", "12125550143_555_host", "12125550143_555", "wss://sbc.quorvane.test/"},
      {"vmail:12", "", "", "12125550143_12_host", "12125550143_12", "wss://sbc.quorvane.test/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.destination);
    SPC::ACallImpl call("SPC");
    call.setDestination(c.destination);
    call.setHostPin(c.hostPin);
    call.setSBC(c.sbc);
    // One string serves all three getters, so each has to replace its content rather than append
    // to it.
    std::string out;
    call.getHostConferenceId(nc, out);
    EXPECT_EQ(out, c.host);
    call.getConferenceId(nc, out);
    EXPECT_EQ(out, c.conference);
    // The call's own SBC wins; the one from the welcome message is used when the call has none.
    call.getSBC(nc, out);
    EXPECT_EQ(out, c.expectedSBC);
    EXPECT_FALSE(call.startsAsMaster());
  }
}

}  // namespace
