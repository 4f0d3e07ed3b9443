// Link previews against the local service's web site: the pages' values
// through the pre-processor and its parsers (types, charsets, sizes,
// redirects, relative and refused images), a trickling page given up after
// 20 s on the test clock, addresses the policy refuses before any
// connection, and the pre-processor's completion: once, after every preview,
// with previews of the app meta reused and a cancelled one left alone.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ClockSteps.h"
#include "ServiceTest.h"
#include "TwoLoops.h"
#include "common/JSONTree.h"
#include "common/SOM.h"
#include "qrv_test/LogCapture.h"
#include "common/tests/ScriptedServer.h"
#include "localservice/LocalService.h"
#include "ucc/ui/AChatInfo.h"
#include "ucc/ui/AppMetaMgr.h"
#include "ucc/ui/LinkPreviewParser.h"
#include "ucc/ui/MsgPreProcessor.h"
#include "ucc/ui/UIClock.h"

namespace link_preview_server_test {

using namespace ucc_ui_test;
using UCC::UI::AChat;
using UCC::UI::AChatInfo;
using UCC::UI::AMessage;
using UCC::UI::AppMetaMgr;
using UCC::UI::LinkPreviewParser;
using UCC::UI::MsgPreProcessor;
using UCC::UI::UIClock;

// Loads pages of the local service's site through whole pre-processors and reads both the parsers'
// values and the app meta composed at the end. begin() starts a pre-processor on the chat loop and
// returns at once; its completion counts itself and composes the meta, and completed() waits for
// that count. valuesOf() and composedLinks() then fetch the results by way of the loop. The site
// is on a loopback address, so a test has to call allowSite() before its pages can load. hits()
// asks the site how often a page was requested, which shows whether a load happened at all.
const UCC::UserChatID kChat(0x1000000000000001ull, 2, 1001);

class LinkPreviewServer : public ServiceTest {
 protected:
  void SetUp() override {
    // The base class comes first because it sets up the service whose site address is read next.
    ServiceTest::SetUp();
    site = service->webSiteUrl();
    // Trailing slashes go, so that site + "/og/..." has a single slash and matches the links
    // compared as text later.
    while (!site.empty() && site.back() == '/')
      site.pop_back();
    loops = std::make_unique<TwoLoops>();
    onLoop([&] {
      auto* info = new AChatInfo(kChat, 2);
      chat = RefObj::Ptr::adopt(new AChat(info, client().mainPersona()));
      info->release();
    });
  }
  // Pre-processors and the chat are let go on the loop they work on, while it can still run calls.
  void beforeStop() override {
    onLoop([&] {
      running.clear();
      chat = RefObj::Ptr();
    });
  }

  // Makes the site one of the client's endpoints; otherwise the address policy refuses it as
  // loopback.
  void allowSite() {
    onLoop([&] { client().net()->allowEndpoint(site); });
  }

  // A pre-processor for a message with the links (and app meta), started on
  // the loop; its completion is counted.
  MsgPreProcessor* begin(const std::vector<std::string>& links, const std::string& appMeta = "") {
    MsgPreProcessor* made = nullptr;
    onLoop([&] {
      RefObj::Ptr message = RefObj::Ptr::adopt(new AMessage());
      message.as<AMessage>()->appMeta = appMeta;
      // Keeps the message beyond this call, since the pre-processor goes on working after begin()
      // has returned.
      messages.push_back(message);
      made = new MsgPreProcessor(chat.as<AChat>(), message.as<AMessage>());
      // Set before start(), because links with previews in the app meta need no load and may leave
      // nothing to wait for. The meta is composed inside the completion, where the previews are
      // finished.
      made->setCompletion([this](MsgPreProcessor* p) {
        ++completions;
        composed = p->compose();
      });
      made->start(links);
      // This list owns the pre-processor. The raw pointer returned stays good until beforeStop()
      // clears the list.
      running.push_back(RefObj::Ptr::adopt(made));
    });
    return made;
  }
  // The count runs on through a test, so a caller with several previews has to pass the total it
  // expects. It waits for at least n; a test that must rule out a second completion compares the
  // count itself.
  bool completed(size_t n = 1) {
    return eventually([&] {
      size_t c = 0;
      onLoop([&] { c = completions; });
      return c >= n;
    });
  }
  struct Values {
    std::string title, description, image;
    bool done = false;
  };
  Values valuesOf(MsgPreProcessor* p, const std::string& link) {
    Values v;
    onLoop([&] {
      LinkPreviewParser* parser = p->parserFor(link);
      v = {parser->ogTitle(), parser->ogDescription(), parser->ogImage(), parser->done};
    });
    return v;
  }
  // One link through a whole pre-processor; its parser's values.
  Values preview(const std::string& link) {
    const size_t before = completions;
    MsgPreProcessor* p = begin({link});
    EXPECT_TRUE(completed(before + 1)) << link;
    return valuesOf(p, link);
  }
  // The count is kept by the site, so it also shows loads that failed later or whose results were
  // dropped.
  size_t hits(const std::string& page) {
    const std::string reply = service->admin(Testing::LocalService::portOf(site), "GET", "/_admin/og/hits").body;
    JSON::Object hitsJson;
    hitsJson.parse(reply);
    return hitsJson.getObject("hits").getUInt64(page);
  }
  // Reads the composed text back through AppMetaMgr, so the links are those a reader of the
  // message's meta would get. It is the text of the latest completion.
  std::vector<AppMetaMgr::Link> composedLinks() {
    AppMetaMgr meta;
    std::string text;
    onLoop([&] { text = composed; });
    meta.parse(text);
    return meta.urls;
  }

  std::string site;
  RefObj::Ptr chat;
  std::vector<RefObj::Ptr> messages;
  std::vector<RefObj::Ptr> running;
  size_t completions = 0;  // on the loop
  std::string composed;    // on the loop
};

TEST_F(LinkPreviewServer, PagesGiveTheirValuesOrNoPreview) {
  allowSite();
  struct Case {
    const char* page;
    const char* title;  // null: no preview
    const char* description;
    std::string image;
  };
  const std::string img = "https://cdn.quorvane.test/a.png";
  // Expected texts are UTF-8 whatever charset the page has: C3 A9 is the e with acute accent of
  // the latin1 page. The relative image is expected as a full address on the site, and the script
  // image is dropped without losing the title. The "e" after \x9F stands in a literal of its own
  // because it is a hex digit and would be read as part of the escape.
  const Case cases[] = {
      {"article", "Quorvane news", "What the team shipped", img},
      {"relative-image", "Quorvane news", "What the team shipped", site + "/img/pic.png?x=1"},
      {"script-image", "Quorvane news", "What the team shipped", ""},
      {"title-only", "Fish & Chips A&#66", "", ""},
      {"latin1", "Caf\xC3\xA9 cr\xC3\xA8me", "", ""},
      {"utf8-spelling", "Gr\xC3\xBC\xC3\x9F" "e", "What the team shipped", img},
      {"no-type", "Untyped", "What the team shipped", img},
      {"after-body", "Before", "", ""},
      {"large", "Large page", "", ""},
      {"chain", "Quorvane news", "What the team shipped", img},
      {"plain", nullptr, "", ""},
      {"not-found", nullptr, "", ""},
      {"loop", nullptr, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    const Values v = preview(site + "/og/" + c.page);
    // Holds for failed pages too: done says that the parser has finished, not that it found
    // anything.
    EXPECT_TRUE(v.done);
    if (!c.title) {
      EXPECT_TRUE(v.title.empty()) << v.title;
      EXPECT_TRUE(composedLinks().empty()) << "a failed preview has no entry";
      continue;
    }
    EXPECT_EQ(v.title, c.title);
    EXPECT_EQ(v.description, c.description);
    EXPECT_EQ(v.image, c.image);
    const auto links = composedLinks();
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].title, c.title);
  }
}

TEST_F(LinkPreviewServer, ATricklingPageIsGivenUpAfterTwentySeconds) {
  allowSite();
  qrv_test::ScopedCapture log;
  begin({site + "/og/trickle"});
  // The request has to be at the site before the clock moves, so that the 20 s are counted for a
  // load under way.
  ASSERT_TRUE(eventually([&] { return hits("trickle") == 1; }));
  // 19999 ms must leave the load running, and the one millisecond after it ends the load at 20000.
  ASSERT_TRUE(advanceClock(*loops, 19999));
  onLoop([&] { EXPECT_EQ(completions, 0u); });
  ASSERT_TRUE(advanceClock(*loops, 1));
  ASSERT_TRUE(completed());
  EXPECT_TRUE(composedLinks().empty());
  EXPECT_TRUE(log->contains("OGMetaLoader for [" + site + "/og/trickle] gave up after 20000 ms"));
}

TEST_F(LinkPreviewServer, InternalAddressesAreRefusedBeforeAnyConnection) {
  const std::string port = std::to_string(Testing::LocalService::portOf(site));
  qrv_test::ScriptedServer other({});
  // The first six are spellings of loopback: the short form, one hex number, IPv6, IPv4 mapped
  // into IPv6, the name and the plain form. They carry the site's port, so a request let through
  // could reach the site and be counted. The last two are a private and a link-local address.
  const std::vector<std::string> links = {
      "http://127.1:" + port + "/og/article",
      "http://0x7f000001:" + port + "/og/article",
      "http://[::1]:" + port + "/og/article",
      "http://[::ffff:127.0.0.1]:" + port + "/og/article",
      "http://localhost:" + port + "/og/article",
      "http://127.0.0.1:" + port + "/og/article",
      "http://10.1.2.3/og/article",
      "http://169.254.169.254/latest/meta-data",
  };
  qrv_test::ScopedCapture log;
  MsgPreProcessor* p = begin(links);
  ASSERT_TRUE(completed());
  for (const std::string& link : links)
    EXPECT_TRUE(valuesOf(p, link).title.empty()) << link;
  EXPECT_TRUE(composedLinks().empty());
  EXPECT_EQ(hits("article"), 0u) << "the site got no request";
  // The log names the host as the link spells it, so "127.1" is looked for and not the address it
  // means.
  for (const char* host : {"127.1", "0x7f000001", "[::1]", "[::ffff:127.0.0.1]", "localhost", "10.1.2.3",
                           "169.254.169.254"}) {
    bool refused = false;
    for (const std::string& m : log->messages())
      refused |= m.find("of host [" + std::string(host) + "]") != std::string::npos;
    EXPECT_TRUE(refused) << host;
  }

  // The site is one of the client's endpoints; its redirect to another
  // loopback port is not.
  allowSite();
  const std::string redirect = site + "/og/redirect?to=http%3A%2F%2F127.0.0.1%3A" + std::to_string(other.port()) + "%2F";
  EXPECT_TRUE(preview(redirect).title.empty());
  EXPECT_EQ(other.connections(), 0);
  // The plain page still loads, which shows that the empty title above comes from the refused
  // redirect and not from the site.
  EXPECT_EQ(preview(site + "/og/article").title, "Quorvane news");
}

TEST_F(LinkPreviewServer, ThreeLinksCompleteOnceAfterEveryPreviewAndATwiceGivenLinkLoadsOnce) {
  allowSite();
  const std::string a = site + "/og/article", b = site + "/og/title-only", c = site + "/og/plain";
  MsgPreProcessor* p = begin({a, b, c, a});
  ASSERT_TRUE(completed());
  // Lets anything still queued run, so that a second completion would be in the count below.
  loops->settle();
  onLoop([&] {
    EXPECT_EQ(completions, 1u);
    EXPECT_EQ(p->parserCount(), 3u);
    for (const std::string& link : {a, b, c})
      EXPECT_TRUE(p->parserFor(link)->done) << link;
  });
  EXPECT_EQ(hits("article"), 1u);
  const auto links = composedLinks();
  ASSERT_EQ(links.size(), 3u) << "the plain page has no entry; the twice given link has two";
  // Entries follow the order of the links in the text, with the failed c left out: a, b, a. Both
  // entries for a come from one parser, hence one load and equal titles.
  EXPECT_EQ(links[0].url, a);
  EXPECT_EQ(links[1].url, b);
  EXPECT_EQ(links[2].url, a);
  EXPECT_EQ(links[0].title, links[2].title);
}

TEST_F(LinkPreviewServer, PreviewsTheAppMetaCarriesAreReusedAndOnesNotInTheTextAreNotWritten) {
  allowSite();
  const std::string a = site + "/og/article";
  const std::string stale = site + "/og/gone";
  std::string meta;
  {
    AppMetaMgr m;
    m.type = AppMetaMgr::kLinks;
    m.urls.push_back({a, "Kept title", "Kept description", "https://cdn.quorvane.test/k.png"});
    // This link is in the old meta but not among those given to begin(), as after an edit that
    // removed it from the text.
    m.urls.push_back({stale, "Old", "", ""});
    m.writeUrls(meta);
  }
  MsgPreProcessor* p = begin({a}, meta);
  ASSERT_TRUE(completed());
  EXPECT_EQ(hits("article"), 0u) << "nothing is loaded";
  onLoop([&] {
    // The stale link gets a parser as well, as both previews are read from the meta. Its inUse
    // flag stays false, and that keeps it out of the composed links.
    EXPECT_EQ(p->parserCount(), 2u);
    EXPECT_FALSE(p->parserFor(stale)->inUse);
  });
  const auto links = composedLinks();
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].title, "Kept title");
  EXPECT_EQ(links[0].img, "https://cdn.quorvane.test/k.png");
}

TEST_F(LinkPreviewServer, ACancelledPreProcessorIgnoresLateCompletions) {
  allowSite();
  qrv_test::ScopedCapture log;
  MsgPreProcessor* p = begin({site + "/og/trickle", site + "/og/article"});
  // Both pages have been requested before the cancel, so there are loads left that can finish
  // late.
  ASSERT_TRUE(eventually([&] { return hits("article") == 1 && hits("trickle") == 1; }));
  onLoop([&] { p->cancel(); });
  ASSERT_TRUE(advanceClock(*loops, 20000));
  // The log line proves that the trickling load did end after the cancel. Without it, zero
  // completions could just mean that nothing had happened yet.
  ASSERT_TRUE(eventually([&] { return log->contains("OGMetaLoader for [" + site + "/og/trickle] failed"); }));
  loops->settle();
  onLoop([&] {
    EXPECT_EQ(completions, 0u);
    // A cancel also lets go of the chat, so a late result has no chat to work on.
    EXPECT_EQ(p->chat(), nullptr);
  });
}

}  // namespace link_preview_server_test
