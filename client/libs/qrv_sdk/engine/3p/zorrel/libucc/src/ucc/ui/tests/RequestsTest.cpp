// The number-lookup, contacts-sync and roster requests: their packets, and
// where their answers go (the lookup cache, the persona's contacts list as
// resolver tasks, the resolver and the listener).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "ChatHarness.h"
#include "qrv_test/LogCapture.h"
#include "libucc/src/ucc/tests/SilentListener.h"
#include "ucc/ClientImpl.h"
#include "ucc/RosterContactInfo.h"
#include "ucc/ui/ContactInfo.h"
#include "ucc/ui/UCCRequests.h"
#include "ucp/pkt/SessionPackets.h"

namespace requests_test {

using namespace ucc_ui_test;

// Checks the bytes of three kinds of request, then plays replies into them and compares what the
// receivers hear. The cache, the contacts list and the listener all write to the client's hookLog,
// so h.seen() shows their calls in one common order, each with "hook" in front. The reply tests
// make a request with new, pass packets to it through answer() and let go of it with done(). Work
// on the client and the resolver runs on the worker loop through h.loops.onWorker().
std::string hexOf(const UCP::PKT::BasePacket& p) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < p.size(); ++i) {
    out += digits[p.data()[i] >> 4];
    out += digits[p.data()[i] & 15];
  }
  return out;
}

bool logHas(qrv_test::ScopedCapture& log, const std::string& part) {
  for (const std::string& m : log->messages())
    if (m.find(part) != std::string::npos)
      return true;
  return false;
}

class RecordingCache : public NLCache {
 public:
  explicit RecordingCache(Record& r) : m_r(r) {}
  // Writes the number key, the value and the two flags in this order, so a lookup without results
  // reads "lookup 12345 0 -1 -1".
  void onLookupResult(const NLResult& x) override {
    m_r.add("lookup " + std::to_string(x.numberKey) + " " + std::to_string(x.value) + " " + std::to_string(x.flagsA) +
            " " + std::to_string(x.flagsB));
  }

 private:
  Record& m_r;
};

class RecordingContacts : public AContactsList {
 public:
  explicit RecordingContacts(Record& r) : m_r(r) {}
  void startFullSync() override { m_r.add("full sync"); }
  void removeContact(uint64_t id) override { m_r.add("remove " + std::to_string(id)); }
  void onContactInfo(ContactInfo* c) override { m_r.add("contact [" + c->firstName + "]"); }
  void finishSync(uint64_t version) override { m_r.add("finish " + std::to_string(version)); }
  void scheduleResync() override { m_r.add("resync"); }

 private:
  Record& m_r;
};

// Roster users as the listener hears them.
class UsersListener : public qrv_test::SilentListener {
 public:
  explicit UsersListener(Record& r) : m_r(r) {}
  void uccUserInfo(uint32_t channel, UCC::RosterContactInfo*& c, uint32_t extra) override {
    m_r.add("user " + std::to_string(c->uid) + " channel " + std::to_string(channel) + " extra " +
            std::to_string(extra));
  }

 private:
  Record& m_r;
};

class Requests : public ::testing::Test {
 protected:
  Requests() {
    h.loops.onWorker([&] {
      auto* listener = new UsersListener(h.loops.client->hookLog);
      impl = RefObj::Ptr::adopt(new UCC::ClientImpl(h.loops.worker, listener, "TEST"));
    });
    h.loops.client->nl = &cache;
  }
  // The client holds plain pointers to cache and contacts, which are destroyed before the harness,
  // so both pointers are cleared first. The client implementation is released on the worker, where
  // it was made.
  ~Requests() override {
    h.loops.client->nl = nullptr;
    h.loops.client->contacts = nullptr;
    h.loops.onWorker([&] { impl.reset(); });
  }
  UCC::ClientImpl& client() { return *const_cast<UCC::ClientImpl*>(impl.as<UCC::ClientImpl>()); }
  // Plays one reply (an error reply as the error packet class the
  // transport makes) on the worker, then lets the loops run.
  void answer(UCC::BaseRequest* r, KVPacket& packet, bool final = true) {
    // Passing false leaves the request open, so a test can send it several packets in a row.
    if (final)
      packet.addHeaderFlags(UCP::PKT::FlagFinal);
    std::unique_ptr<UCP::PKT::Error> error;
    if (packet.type() == UCP::PKT::TypeError) {
      error = std::make_unique<UCP::PKT::Error>(packet.data());
      // The constructor above is given only a pointer and no size, so everything after the 16-byte
      // header is copied here.
      std::memcpy(error->mutableData() + 16, packet.data() + 16, packet.size() - 16);
    }
    // The cast gives both branches the common base type, so reply() gets the packet object itself.
    h.net([&] { r->reply(error ? static_cast<UCP::PKT::BasePacket&>(*error) : packet); });
  }
  void done(UCC::BaseRequest* r) {
    h.loops.onWorker([&] { r->release(); });
  }

  // Must stay the first member: cache and contacts take hookLog from it when they are made, and it
  // has to outlive them.
  Harness h;
  RefObj::Ptr impl;
  RecordingCache cache{h.loops.client->hookLog};
  RecordingContacts contacts{h.loops.client->hookLog};
};

TEST_F(Requests, PacketBytes) {
  auto* lookup = new UCCNLRequest(*h.loops.net(), client(), 0, "12 34-5");
  auto* contactsSync = new UCCSyncContactsRequest(*h.loops.net(), client(), kMe, 2, 0x0102030405060708ull, true);
  Resolver* sub = nullptr;
  h.loops.onWorker([&] {
    sub = new DefaultResolver(h.loops.net());
    sub->initPersona(900, 3);
  });
  auto* roster = new UCCSyncRosterRequest(*h.loops.net(), client(), *sub);
  auto* mainRoster = new UCCSyncRosterRequest(*h.loops.net(), client(), h.r());
  struct Case {
    const char* name;
    UCC::BaseRequest* request;
    std::string bytes;  // header with the request id left out, body, entries
  };
  // The first four bytes hold the packet's length, lowest byte first: the lookup has a header of
  // 16, a body of 32, a key of 4, a length byte and 8 characters, which makes 61 or 0x3d. The
  // eighth byte is the channel, 2 for the contacts request and 3 for the second resolver. The
  // version 0x0102030405060708 also appears with its lowest byte first.
  const Case cases[] = {
      {"lookup: the number as given after a plus, no channel", lookup,
       "3d000000" "00000000" "24000000" "0300" "0600" + std::string(56, '0') + "47000001" "08" "2b31322033342d35"},
      {"contacts since a version on the persona's channel", contactsSync,
       "30000000" "00000002" "26000000" "0100" "0000" "00000000" "0807060504030201" + std::string(32, '0')},
      {"roster on the resolver's channel", roster,
       "30000000" "00000003" "24000000" "0600" "0100" + std::string(56, '0')},
      {"roster of the main persona", mainRoster,
       "30000000" "00000000" "24000000" "0600" "0100" + std::string(56, '0')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = hexOf(*c.request->packet());
    // Stops the test when the header is incomplete, since erasing beyond the end of the string
    // would throw.
    ASSERT_GE(bytes.size(), 32u);
    EXPECT_EQ(c.request->packet()->requestId(), c.request->id());
    // Bytes 12 to 15 are the request id, which are characters 24 to 31 of the hex text. The id is
    // compared separately above and cut out here so the expected bytes can be fixed.
    bytes.erase(24, 8);
    EXPECT_EQ(bytes, c.bytes);
  }
  // The key is made of the digits alone; the plus, the space and the dash are dropped.
  EXPECT_EQ(UCCNLRequest::numberKeyOf("+12 34-5"), 12345u);
  // The requests go before the resolver because one of them was built on it.
  h.loops.onWorker([&] {
    for (const Case& c : cases)
      c.request->release();
    sub->release();
  });
}

TEST_F(Requests, ALookupAnswersTheCacheOfItsClient) {
  qrv_test::ScopedCapture log;
  struct Case {
    const char* name;
    uint32_t type;
    void (*write)(Entries&);
    const char* expected;
  };
  // The numbers land in the order 0x41, 0x70, 0x71. Missing flags read -1, which keeps them apart
  // from a real 0, and an error is passed on just like an empty answer.
  const Case cases[] = {
      {"every value, the number echoed and an unknown key skipped", UCP::PKT::TypeOk,
       [](Entries& e) {
         e.putString(0x47, "+12345");
         e.putU64(0x41, 600);
         e.putU32(0x99, 1);
         e.putS32(0x70, 3);
         e.putS32(0x71, -7);
       },
       "hook lookup 12345 600 3 -7"},
      {"nothing known", UCP::PKT::TypeOk, [](Entries&) {}, "hook lookup 12345 0 -1 -1"},
      {"a server error", UCP::PKT::TypeError, [](Entries& e) { e.putU32(1, 9); }, "hook lookup 12345 0 -1 -1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    h.clear();
    // The key 12345 comes from this number, since the cases whose reply does not repeat the number
    // report it too.
    auto* r = new UCCNLRequest(*h.loops.net(), client(), 0, "123-45");
    Entries e(c.type);
    c.write(e);
    answer(r, e);
    done(r);
    EXPECT_EQ(h.seen(), Lines{c.expected});
  }
  EXPECT_TRUE(logHas(log, "UC::UI skip entry 0x03000099 in NLResponse"));
  EXPECT_TRUE(logHas(log, "UCC::UI::UCCNLRequest[") && logHas(log, "] failed"));

  // Never sent: the cache hears nothing.
  h.clear();
  auto* unsent = new UCCNLRequest(*h.loops.net(), client(), 0, "1");
  h.net([&] { unsent->send(); });
  EXPECT_EQ(h.seen(), Lines{});
}

TEST_F(Requests, ContactsAreAppliedAsFullSyncRemovalsContactsThenTheEnd) {
  h.loops.client->contacts = &contacts;
  auto* r = new UCCSyncContactsRequest(*h.loops.net(), client(), kMe, 0, 5, true);
  Entries first;
  first.putGroupStart(0x5D);
  first.putString(8, "Ann");
  first.putGroupEnd();
  first.putU64(0x68, 41);
  first.putU32(0x67, 0);
  first.putU64(0x68, 42);
  // The contact stands before the ids 41 and 42 in the packet but is applied after both removals.
  // As this packet is not final, no "finish" line may appear yet.
  answer(r, first, false);
  EXPECT_EQ(h.seen(), (Lines{"hook full sync", "hook remove 41", "hook remove 42", "hook contact [Ann]"}))
      << "removals before contacts; no end before the final packet";

  h.clear();
  Entries last;
  last.putGroupStart(0x5D);
  last.putString(8, "Bob");
  last.putGroupEnd();
  // This is the version handed to the list when the sync ends, seen below as "finish 9".
  last.putU64(0x0D, 9);
  answer(r, last);
  done(r);
  EXPECT_EQ(h.seen(), (Lines{"hook contact [Bob]", "hook finish 9"}));
}

TEST_F(Requests, AFailedContactsSyncMakesTheListRetry) {
  qrv_test::ScopedCapture log;
  Entries e(UCP::PKT::TypeError);
  e.putU32(1, 4);
  e.putString(2, "busy");
  // No contacts list is set at this point, so the failure can only be logged. The second request
  // below fails with a list in place, which is then told to sync again.
  auto* without = new UCCSyncContactsRequest(*h.loops.net(), client(), kMe, 0, 5, false);
  answer(without, e);
  done(without);
  EXPECT_EQ(h.seen(), Lines{});
  EXPECT_TRUE(logHas(log, "UCC::UI failed sync contacts, server error code 4: busy"));
  EXPECT_TRUE(logHas(log, "UCC::UI persona 77 not found for contacts client 0"));

  h.loops.client->contacts = &contacts;
  Entries again(UCP::PKT::TypeError);
  again.putU32(1, 4);
  auto* with = new UCCSyncContactsRequest(*h.loops.net(), client(), kMe, 0, 5, false);
  answer(with, again);
  done(with);
  EXPECT_EQ(h.seen(), Lines{"hook resync"});
}

TEST_F(Requests, OnlyTheFinalRosterOkTellsTheResolver) {
  qrv_test::ScopedCapture log;
  auto* r = new UCCSyncRosterRequest(*h.loops.net(), client(), h.r());
  Entries items(UCP::PKT::TypeRosterItems);
  items.putU64(4, 501);
  items.putGroupEnd();
  answer(r, items, false);
  Entries other(UCP::PKT::TypeContactCmd);
  answer(r, other, false);
  Entries notFinal;
  answer(r, notFinal, false);
  // At this option word the login's roster already set the resolver's mark;
  // what the roster reply tells it shows in its log.
  auto told = [&] {
    size_t n = 0;
    // Adds one for each matching message, so a second notice to the resolver would show as 2 and
    // not be hidden by a plain yes or no.
    for (const std::string& m : log->messages())
      n += m.find("roster for persona 77 received") != std::string::npos;
    return n;
  };
  // Three packets have been played, but none was a final Ok, so the resolver has not been told.
  EXPECT_EQ(told(), 0u);
  EXPECT_TRUE(logHas(log, "UCC::UI skip not final Ok in roster response"));
  EXPECT_TRUE(logHas(log, "UCC::UI unsuported packet 38 in sync roster response"));
  EXPECT_EQ(h.seen(), Lines{"hook user 501 channel 0 extra 1"}) << "roster items go to the listener as a sync";

  Entries final;
  answer(r, final);
  done(r);
  EXPECT_EQ(told(), 1u);
  uint32_t flags = 0;
  // The flags are read on the worker loop, which onWorker() must have finished with before the
  // check below uses the copy.
  h.loops.onWorker([&] { flags = h.r().flags(); });
  EXPECT_NE(flags & Resolver::kRosterReceived, 0u);

  auto* failed = new UCCSyncRosterRequest(*h.loops.net(), client(), h.r());
  // This request gets no reply at all; the failure comes from send() itself.
  h.net([&] { failed->send(); });
  EXPECT_TRUE(logHas(log, "UCC::UI sync roster fail"));
}

}  // namespace requests_test
