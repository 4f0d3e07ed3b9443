/*
 * Defines the process-wide texts used as JSON member names and values, plus one prebuilt parse
 * path, so that users share constants. It also holds the pointer to the console plug-in and
 * registers that plug-in with the static-object manager. All of it except the plain pointer is
 * built by dynamic initialisation, in the order written here, before later objects of this unit.
 */
#include "ucc/ui/Keys.h"

#include "common/Random.h"
#include "common/SOM.h"
#include "ucc/UCCDbgPlugin.h"

namespace UCC::UI::Keys {

// Made in this order and destroyed in reverse at exit.
const KeyText wall("wall"), virtualPhone("virtual_phone"), bio("bio"), avatar("avatar"), verified("verified"),
    phoneNumbers("phone_numbers"), socialIds("social_ids");
const KeyText country("country"), e164("e164"), global("global"), local("local"), name("name");
const KeyText protocol("protocol"), type("type"), label("label"), value("value"), mobile("mobile"), home("home"),
    work("work");
// A value, unlike the member names around it.
const KeyText homeCountry("US");

const KeyText ciid("ciid"), tccId("tcc_id"), onlineId("online_id"), accessCode("access_code"), confAc("conf_ac"),
    pin("pin"), confPin("conf_pin"), token("token"), confDid("conf_did"), confSbc("conf_sbc");

const KeyText description("description");

const KeyText metaTCC("TCC"), metaAttachment("attachment"), metaQuote("quote"), metaSPCRecording("SPCRecording"),
    metaConfRecording("ConfRecording");

const KeyText typing("typing"), timeout("timeout"), upload("upload"), uuid("uuid"), status("status"), size("size"),
    completed("completed"), callState("call_state"), callId("call_id"), state("state"), msgEmoji("msg_emoji"),
    msgTs("msg_ts"), code("code"), transferCall("transfer_call"), call("call"), target("target");
const KeyText pending("pending"), failed("failed");

const KeyText version("version"), endReason("end_reason"), confNumber("conf_number"), confParts("conf_parts"), id("id"),
    rec("rec"), atype("atype"), device("device"), width("width"), height("height"), duration("duration"), sid("sid"),
    publishURI("publishURI"), preview("preview"), items("items"), sentTS("sentTS"), fromUID("fromUID"),
    fromGID("fromGID"), fromName("fromName");
const KeyText urls("urls"), url("url"), title("title"), img("img"), voicemail("voicemail"),
    transcriptStatus("transcript_status"), transcriptUrl("transcript_url"), ready("ready");

namespace {

// Describes a parse that picks out a single top-level member, "type", and stores it as a string in
// slot 0.
JSON::PathBuilder makeMetaTypePath() {
  JSON::PathBuilder tree;
  tree.build({{"type", JSON::storeString, 0}});
  return tree;
}

// Built once at start-up and const from then on, so parses share it instead of building the tree
// each time.
const JSON::PathBuilder g_metaTypePath = makeMetaTypePath();

}  // namespace

// The reference stays good until static destruction. Static initialisers of other units must not
// call this, as the path may not be built yet.
const JSON::PathBuilder& metaTypePath() { return g_metaTypePath; }

}  // namespace UCC::UI::Keys

namespace UCC {

// Null until the plug-in has been created, so users test it before each use, as NetClient does in
// its constructor, destructor and close.
UCCDbgPlugin* UCCDbgPlugin::s_instance = nullptr;

namespace {

// The console plug-in is made by the static-object manager's first create
// pass, not here: no plug-in exists before the SDK starts.
struct DbgPluginRegistration {
  DbgPluginRegistration() {
    // The handler gets the address of s_instance, not its value, because the plug-in does not
    // exist yet at this point.
    Utils::SOM::instance().addHandler(new Utils::StdSOMHandler<UCCDbgPlugin>(10, 10, &UCCDbgPlugin::s_instance));
    UCCDbgPlugin::s_instance = nullptr;
  }
} g_dbgPluginRegistration;

// Seeds the C runtime's generator of the starting thread; no other use.
const Utils::RandomGenerator g_seed;

}  // namespace
}  // namespace UCC
