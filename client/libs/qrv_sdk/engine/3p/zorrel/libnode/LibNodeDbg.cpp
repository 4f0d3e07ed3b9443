/*
 * Answers debug console requests about one session. onMemStat and onCommand run on the caller's
 * thread, pass their work to the session's processor through onProcessor and, once it has run,
 * send the text back. execute picks the command by its word; the helpers above it turn typed ids
 * into objects or into an error line that becomes the reply. Results travel in shared objects,
 * because work that misses the deadline may still run after the caller has gone.
 */
#include "libnode/LibNodeDbg.h"

#include <chrono>
#include <cstdlib>
#include <exception>
#include <future>
#include <memory>

#include "common/EventLoop.h"
#include "common/Format.h"
#include "common/IOStream.h"
#include "common/Logger.h"
#include "common/StrBuffer.h"
#include "libnode/BaseStream.h"
#include "libnode/CnfManager.h"
#include "libnode/Conference.h"
#include "libnode/Limits.h"
#include "libnode/Node.h"
#include "libnode/PathFinder.h"
#include "libnode/SessionImpl.h"
#include "libnode/Stream.h"

namespace DP {

const char* const LibNodeDbg::kHelp =
    "  --- LibNode plugin commands ---\r\n"
    "  nodelist a|i - list all ACTIVE or INACTIVE nodes\r\n"
    "  nodeinfo <did> - show information about node with dynamic ID <did>\r\n"
    "  myinfo - show information about my(self) node\r\n"
    "  nodemsg <cnfDid> <nodeDid> <message> - send debug message <message> to node <did> (P2PNodeData)\r\n"
    "  cnflist - list all joined conferences\r\n"
    "  cnfinfo <did> - show information about conference with dynamic id <did>\r\n"
    "  cnfleave <did> - leave from conference <did>\r\n"
    "  cnfjoin <uid> - join to conference with UID/Name <uid>\r\n"
    "  strminfo <cnfDid> <strmDid> - show information about stream\r\n"
    "  fixstrm <cnfDid> <strmDid> - launch PathFinder::fixUpStream with full debug for stream\r\n"
    "  CloseP2PConnection <did> - close peer 2 peer connection with node <did>\r\n";

namespace {

using Args = std::vector<std::string>;

// Text that does not start with a number gives 0, and trailing text is ignored: "12abc" gives 12,
// "abc" gives 0. No error is raised here, so a mistyped id shows up as a "not found" line for the
// number that was read.
uint32_t idOf(const std::string& text) { return static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 10)); }

// The looked-up objects of a command, or the error line that ends it.
struct Lookup {
  RefObj::Ptr conference;
  RefObj::Ptr node;
  RefObj::Ptr stream;
  std::string error;
};

// Either error stays empty and conference is set, or error holds the finished line; callers test
// error and then use the object unchecked. The Ptr in the result holds the conference while the
// command works on it.
Lookup findConference(SessionImpl& session, const Args& args, size_t at) {
  Lookup found;
  if (args.size() <= at) {
    found.error = "ERROR: Please specify the conference dynamic id\r\n";
    return found;
  }
  const uint32_t id = idOf(args[at]);
  found.conference = session.cnfManager().getConference(id);
  if (!found.conference) Utils::format(found.error, "ERROR: Conference with dynamic ID %u not found.\r\n", id);
  return found;
}

// Follows the same contract as findConference: an empty error means node is set.
Lookup findNode(SessionImpl& session, const Args& args, size_t at) {
  Lookup found;
  if (args.size() <= at) {
    found.error = "ERROR: Please specify the node dynamic id\r\n";
    return found;
  }
  const uint32_t id = idOf(args[at]);
  found.node = session.pathFinder().findNode(id);
  if (!found.node) Utils::format(found.error, "ERROR: Node with dynamic ID %u not found.\r\n", id);
  return found;
}

// The conference is resolved first, since stream ids are looked up inside it. With only "7" given,
// an unknown conference 7 yields the conference error; a known one yields the request for a stream
// id.
Lookup findStream(SessionImpl& session, const Args& args) {
  Lookup found = findConference(session, args, 0);
  if (!found.error.empty()) return found;
  if (args.size() < 2) {
    found.error = "ERROR: Please specify the stream dynamic id\r\n";
    return found;
  }
  const uint32_t id = idOf(args[1]);
  found.stream = found.conference.as<Conference>()->getStream(id);
  if (!found.stream) Utils::format(found.error, "ERROR: Stream with dynamic ID %u not found.\r\n", id);
  return found;
}

void listNodes(SessionImpl& session, const Args& args, std::string& reply) {
  // The whole word is compared, so "active" is refused just as a lone command is.
  const bool active = !args.empty() && args[0] == "a";
  if (!active && !(!args.empty() && args[0] == "i")) {
    reply = "ERROR: please specify list tupe. Use 'a' for active nodes or 'i' for inactive nodes.\r\n";
    return;
  }
  std::vector<RefObj::Ptr> nodes;
  if (active)
    session.pathFinder().listActive(nodes);
  else
    session.pathFinder().listInactive(nodes);
  // Utils::format adds to the end of the text it is given, so the heading and the node lines
  // gather in one reply.
  Utils::format(reply, "Found %i %s node(s):\r\n", static_cast<int>(nodes.size()), active ? "active" : "inactive");
  for (RefObj::Ptr& n : nodes) Utils::format(reply, "  Node #%u '%s'\r\n", n.as<Node>()->id(), n.as<Node>()->name().c_str());
}

void sendNodeMessage(SessionImpl& session, const Args& args, std::string& reply) {
  if (args.size() < 3) {
    reply = "ERROR: Please specify conference ID, node ID and message\r\n";
    return;
  }
  Lookup found = findConference(session, args, 0);
  if (!found.error.empty()) {
    reply = found.error;
    return;
  }
  // One argument is the whole message; further arguments are ignored.
  const std::string& message = args[2];
  // The node id is not looked up beforehand: a refusal by the conference comes back as false and
  // is turned into the error line below.
  const bool sent = found.conference.as<Conference>()->sendData2Node(idOf(args[1]), message.data(),
                                                                    static_cast<uint32_t>(message.size()));
  reply = sent ? "SENT\r\n" : "ERROR: can't send data to this node (check logs)\r\n";
}

void closeLink(SessionImpl& session, const Args& args, std::string& reply) {
  Lookup found = findNode(session, args, 0);
  if (!found.error.empty()) {
    reply = found.error;
    return;
  }
  // The reference stays valid to the last line because found keeps its Ptr to the node.
  Node& node = *found.node.as<Node>();
  if (!node.connection()) {
    Utils::format(reply, "ERROR: I am not connected with node %u '%s'\r\n", node.id(), node.name().c_str());
    return;
  }
  // The link itself is closed, not just forgotten by the node: its close
  // reaches the connection manager and the path finder, which move the
  // node's streams to another seeder, as when the peer goes.
  std::shared_ptr<ASIO::IOStream> link = node.connection();
  // The local shared_ptr keeps the stream alive through its own close, even if the node drops its
  // connection in the course of it.
  link->close();
  Utils::format(reply, "  P2P Connection with node %u '%s' closed\r\n", node.id(), node.name().c_str());
}

}  // namespace

// m_session is bound before addPlugin runs, because the console's thread can call the plug-in as
// soon as it is listed.
LibNodeDbg::LibNodeDbg(SessionImpl& session) : m_session(session) {
  QRV_LOG(Log::MA1, "DP::LibNodeDbg::LibNodeDbg()");
  Protocols::AppDebug::addPlugin(this);
}

LibNodeDbg::~LibNodeDbg() {
  // Leaving the list comes first: it waits for the list's lock, which the console holds during a
  // call, so no call is still inside the plug-in when it goes.
  Protocols::AppDebug::removePlugin(this);
  QRV_LOG(Log::MA1, "DP::LibNodeDbg::~LibNodeDbg()");
}

// The "in use" figures count objects of the whole process, while active and inactive count this
// session's nodes. With two sessions in one process, in use can therefore exceed the sum of the
// other two.
std::string LibNodeDbg::status(SessionImpl& session) {
  std::string text;
  Utils::format(text,
                "  --- LibNode ---\r\n  Node              in use: %d (active: %i, inactive: %i)\r\n",
                BaseNode::liveCount(), static_cast<int>(session.pathFinder().activeCount()),
                static_cast<int>(session.pathFinder().inactiveCount()));
  Utils::format(text, "  Conference        in use: %d\r\n", Conference::liveCount());
  Utils::format(text, "  Streams           in use: %d\r\n", BaseStream::liveCount());
  Utils::format(text, "  Limits balance          : %d\r\n", session.limits().balance);
  return text;
}

// The return value tells only whether the word is known: a known command that fails still returns
// true, with its error line in reply.
bool LibNodeDbg::execute(SessionImpl& session, const std::string& command, const Args& args, std::string& reply) {
  // Needed because the formatting calls below append; old text would otherwise lead the answer.
  reply.clear();
  if (command == "nodelist") {
    listNodes(session, args, reply);
  } else if (command == "nodeinfo") {
    Lookup found = findNode(session, args, 0);
    if (found.error.empty())
      found.node.as<Node>()->dump(reply);
    else
      reply = found.error;
  } else if (command == "myinfo") {
    // Our own node is found like any other, by the id the session currently has for itself, so the
    // lookup can come back empty.
    RefObj::Ptr me = session.pathFinder().findNode(session.getMyNodeId());
    if (me)
      me.as<Node>()->dump(reply);
    else
      reply = "ERROR: Can't found self node! Is client connected to server ?\r\n";
  } else if (command == "nodemsg") {
    sendNodeMessage(session, args, reply);
  } else if (command == "cnflist") {
    session.cnfManager().dump(reply);
  } else if (command == "cnfinfo") {
    Lookup found = findConference(session, args, 0);
    if (found.error.empty())
      found.conference.as<Conference>()->dump(reply);
    else
      reply = found.error;
  } else if (command == "strminfo" || command == "fixstrm") {
    Lookup found = findStream(session, args);
    if (!found.error.empty()) {
      reply = found.error;
    } else if (command == "strminfo") {
      found.stream.as<Stream>()->dump(reply);
    } else {
      PathFinder& finder = session.pathFinder();
      // The switch belongs to the path finder, not to the stream, so it is on only around this one
      // call; left on, it would also cover the finder's later work.
      finder.fullDebug = true;
      finder.fixUpStream(*found.stream.as<Stream>());
      finder.fullDebug = false;
      reply = "DONE (see details in log file)\r\n";
    }
  } else if (command == "CloseP2PConnection") {
    closeLink(session, args, reply);
  } else if (command == "cnfleave") {
    // Reports success and leaves nothing: the console is no way to end a
    // conference the application still holds.
    Lookup found = findConference(session, args, 0);
    if (found.error.empty())
      Utils::format(reply, "dpLeaveConference() - return %u\r\n", 0u);
    else
      reply = found.error;
  } else if (command == "cnfjoin") {
    if (args.empty())
      reply = "ERROR: Please specify the conference UID/Name\r\n";
    else
      Utils::format(reply, "dpJoin2Conference() - return %u\r\n", 0u);
  } else {
    return false;
  }
  return true;
}

namespace {

// Runs fn on the session's processor and waits at most LibNodeDbg::kWaitMs;
// false when it did not run in time (its result is then dropped).
template <class Fn>
bool onProcessor(SessionImpl& session, Fn fn) {
  // On the processor's own thread the work runs at once. Posting it and waiting would block the
  // very thread that has to run it, until the wait ran out.
  if (session.processor().m_ioService.get_executor().running_in_this_thread()) {
    fn();
    return true;
  }
  // The promise is shared with the posted closure: after a timeout this function returns, and the
  // closure must still have a live promise to fulfil.
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  session.post([fn, done] {
    fn();
    done->set_value();
  });
  // Running out of time does not cancel fn, it only ends the wait. Whatever fn captures must
  // therefore stay valid without the caller's stack.
  return finished.wait_for(std::chrono::milliseconds(LibNodeDbg::kWaitMs)) == std::future_status::ready;
}

}  // namespace

void LibNodeDbg::onMemStat(ASIO::IOStream& stream, const Protocols::AppDebug::Args& /*args*/) {
  // Both captures outlast this call: the text is shared, and the session is reached by its own
  // pointer instead of through this. A local string would be gone if the work ran late.
  auto text = std::make_shared<std::string>();
  SessionImpl* session = &m_session;
  if (!onProcessor(m_session, [session, text] { *text = status(*session); })) return;
  // The stream is used only here, on the calling thread after the wait, so late work never touches
  // it. After a timeout no status block is sent.
  Protocols::AppDebug::sendReply(stream, new Utils::StrBuffer(*text));
}

void LibNodeDbg::help(ASIO::IOStream& stream) {
  Protocols::AppDebug::sendReply(stream, new Utils::StrBuffer(kHelp));
}

// Gives false, with nothing sent, both for an unknown word and for a timeout. A timed-out command
// may still take effect: a CloseP2PConnection that gets its turn after six seconds closes the link
// although the console had no answer.
bool LibNodeDbg::onCommand(ASIO::IOStream& stream, const Utils::StrRef& command,
                           const Protocols::AppDebug::Args& args) {
  struct Work {
    std::string command;
    Args args;
    std::string reply;
    bool ours = false;
  };
  auto work = std::make_shared<Work>();
  work->command = command.str();
  // The arguments become strings owned by the work, since it may run when the caller's references
  // are no longer valid.
  for (const Utils::StrRef& a : args) work->args.push_back(a.str());
  SessionImpl* session = &m_session;
  const bool ran = onProcessor(m_session, [session, work] {
    // Caught inside the posted work, because a throw there would unwind the processor's thread and
    // not reach this function. Marking the command as ours makes the error text go out as the
    // reply.
    try {
      work->ours = execute(*session, work->command, work->args, work->reply);
    } catch (const std::exception& e) {
      work->ours = true;
      work->reply = std::string("ERROR: ") + e.what() + "\r\n";
    }
  });
  if (!ran) {
    LOG_WRN("LibNodeDbg::onCommand(%s) - the session did not answer in time", work->command.c_str());
    return false;
  }
  if (!work->ours) return false;
  Protocols::AppDebug::sendReply(stream, new Utils::StrBuffer(work->reply));
  return true;
}

}  // namespace DP
