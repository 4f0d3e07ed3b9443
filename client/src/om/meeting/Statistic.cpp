/*
 * Copies the running conference's video statistics into a script map and passes the window's
 * commands on to the statistics controller. getState builds the whole map from the controller's
 * fields at that moment, with streamValue giving outgoing and incoming streams the same shape. The
 * commands show, close and setSimulateOveruse return nothing, so a script sees their effect by
 * calling getState again.
 */
#include "om/meeting/Statistic.h"

#include <vector>

#include "meeting/statistic/StatisticController.h"
#include "ui/engine/Binding.h"

namespace OM {

namespace {

using Stat = ::Meeting::StatisticController::StreamStat;

// Shared by the three outgoing sizes and the incoming list, so a key added or renamed here changes
// all of them for the scripts at once.
uie::Value streamValue(const Stat& s) {
  uie::Value m = uie::Value::map();
  m.addEntry(u"bitrate", uie::Value(s.bitrate));
  m.addEntry(u"txBytes", uie::Value(s.txBytes));
  m.addEntry(u"txPackets", uie::Value(s.txPackets));
  m.addEntry(u"rtxBytes", uie::Value(s.rtxBytes));
  m.addEntry(u"rtxPackets", uie::Value(s.rtxPackets));
  m.addEntry(u"resolution", uie::Value(s.resolution));
  m.addEntry(u"framesDecoded", uie::Value(s.framesDecoded));
  m.addEntry(u"fps", uie::Value(s.fps));
  m.addEntry(u"keyFrames", uie::Value(s.keyFrames));
  m.addEntry(u"deltaFrames", uie::Value(s.deltaFrames));
  m.addEntry(u"fractionLost", uie::Value(s.fractionLost));
  m.addEntry(u"cumulativeLost", uie::Value(s.cumulativeLost));
  m.addEntry(u"jitter", uie::Value(s.jitter));
  m.addEntry(u"nackPackets", uie::Value(s.nackPackets));
  m.addEntry(u"nackRequests", uie::Value(s.nackRequests));
  m.addEntry(u"blackStream", uie::Value(s.blackStream));
  return m;
}

}  // namespace

uie::Value Statistic::getState() {
  // This shared pointer keeps the controller alive until the map is complete, since every field
  // below is read through it.
  std::shared_ptr<::Meeting::StatisticController> c = ::Meeting::currentStatisticController();
  if (!c) return uie::Value();
  uie::Value m = uie::Value::map();
  // The flag is only reported: the figures below are filled in whether it is true or false.
  m.addEntry(u"shown", uie::Value(c->shown));
  m.addEntry(u"statsOut720", streamValue(c->out720));
  m.addEntry(u"statsOut360", streamValue(c->out360));
  m.addEntry(u"statsOut180", streamValue(c->out180));
  std::vector<uie::Value> in;
  // Incoming streams keep the controller's order. With none, statsIn is an empty array and not
  // undefined, so a script can loop over it without a check.
  in.reserve(c->incoming.size());
  for (const Stat& s : c->incoming) in.push_back(streamValue(s));
  m.addEntry(u"statsIn", uie::Value::array(std::move(in)));
  // Screen sharing has just these four totals, in a map of its own, and not the full stream
  // record.
  uie::Value ss = uie::Value::map();
  ss.addEntry(u"inBytes", uie::Value(c->ssInBytes));
  ss.addEntry(u"outBytes", uie::Value(c->ssOutBytes));
  ss.addEntry(u"inBitrate", uie::Value(c->ssInBitrate));
  ss.addEntry(u"outBitrate", uie::Value(c->ssOutBitrate));
  m.addEntry(u"statsSS", std::move(ss));
  m.addEntry(u"totalInBitrate", uie::Value(c->totalInBitrate));
  m.addEntry(u"totalOutBitrate", uie::Value(c->totalOutBitrate));
  m.addEntry(u"totalInBytes", uie::Value(c->totalInBytes));
  m.addEntry(u"totalOutBytes", uie::Value(c->totalOutBytes));
  m.addEntry(u"sourceFrame", uie::Value(c->sourceFrame));
  m.addEntry(u"scaledFrame", uie::Value(c->scaledFrame));
  m.addEntry(u"sourceRate", uie::Value(c->sourceRate));
  m.addEntry(u"preEncodedRate", uie::Value(c->preEncodedRate));
  m.addEntry(u"postEncodedRate", uie::Value(c->postEncodedRate));
  m.addEntry(u"overuseEnabled", uie::Value(c->overuseEnabled));
  m.addEntry(u"simulateOveruse", uie::Value(c->simulateOveruse));
  m.addEntry(u"p2pEnabled", uie::Value(c->p2pEnabled));
  return m;
}

void Statistic::show() {
  if (auto c = ::Meeting::currentStatisticController()) c->start();
}

void Statistic::close() {
  if (auto c = ::Meeting::currentStatisticController()) c->stop();
}

void Statistic::setSimulateOveruse(uie::Value value) {
  // The reading is optional, and a missing one counts as 0. So 1 or -1 switches the simulation on,
  // while 0 or a value without an integer reading switches it off.
  if (auto c = ::Meeting::currentStatisticController()) c->setSimulateOveruse(value.intReading().value_or(0) != 0);
}

const uie::Passport* Statistic::asset_get_passport() const {
  // The quoted names are what scripts call, so renaming a C++ method leaves the scripts working as
  // long as its text stays the same.
  static const uie::Passport p = uie::PassportBuilder<Statistic>("Statistic")
      .method<&Statistic::getState>("getState")
      .method<&Statistic::show>("show")
      .method<&Statistic::close>("close")
      .method<&Statistic::setSimulateOveruse>("setSimulateOveruse")
      .build();
  return &p;
}

}  // namespace OM
