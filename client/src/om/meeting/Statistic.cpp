#include "om/meeting/Statistic.h"

#include "meeting/statistic/StatisticController.h"
#include "ui/engine/Binding.h"

namespace OM {

namespace {

using Stat = ::Meeting::StatisticController::StreamStat;

uie::Value streamValue(const Stat& s) {
  uie::Value m = uie::Value::map();
  m.set("bitrate", uie::Value(s.bitrate));
  m.set("txBytes", uie::Value(s.txBytes));
  m.set("txPackets", uie::Value(s.txPackets));
  m.set("rtxBytes", uie::Value(s.rtxBytes));
  m.set("rtxPackets", uie::Value(s.rtxPackets));
  m.set("resolution", uie::Value(s.resolution));
  m.set("framesDecoded", uie::Value(s.framesDecoded));
  m.set("fps", uie::Value(s.fps));
  m.set("keyFrames", uie::Value(s.keyFrames));
  m.set("deltaFrames", uie::Value(s.deltaFrames));
  m.set("fractionLost", uie::Value(s.fractionLost));
  m.set("cumulativeLost", uie::Value(s.cumulativeLost));
  m.set("jitter", uie::Value(s.jitter));
  m.set("nackPackets", uie::Value(s.nackPackets));
  m.set("nackRequests", uie::Value(s.nackRequests));
  m.set("blackStream", uie::Value(s.blackStream));
  return m;
}

}  // namespace

uie::Value Statistic::getState() {
  std::shared_ptr<::Meeting::StatisticController> c = ::Meeting::currentStatisticController();
  if (!c) return uie::Value();
  uie::Value m = uie::Value::map();
  m.set("shown", uie::Value(c->shown));
  m.set("statsOut720", streamValue(c->out720));
  m.set("statsOut360", streamValue(c->out360));
  m.set("statsOut180", streamValue(c->out180));
  uie::Value in = uie::Value::array();
  for (const Stat& s : c->incoming) in.append(streamValue(s));
  m.set("statsIn", std::move(in));
  uie::Value ss = uie::Value::map();
  ss.set("inBytes", uie::Value(c->ssInBytes));
  ss.set("outBytes", uie::Value(c->ssOutBytes));
  ss.set("inBitrate", uie::Value(c->ssInBitrate));
  ss.set("outBitrate", uie::Value(c->ssOutBitrate));
  m.set("statsSS", std::move(ss));
  m.set("totalInBitrate", uie::Value(c->totalInBitrate));
  m.set("totalOutBitrate", uie::Value(c->totalOutBitrate));
  m.set("totalInBytes", uie::Value(c->totalInBytes));
  m.set("totalOutBytes", uie::Value(c->totalOutBytes));
  m.set("sourceFrame", uie::Value(c->sourceFrame));
  m.set("scaledFrame", uie::Value(c->scaledFrame));
  m.set("sourceRate", uie::Value(c->sourceRate));
  m.set("preEncodedRate", uie::Value(c->preEncodedRate));
  m.set("postEncodedRate", uie::Value(c->postEncodedRate));
  m.set("overuseEnabled", uie::Value(c->overuseEnabled));
  m.set("simulateOveruse", uie::Value(c->simulateOveruse));
  m.set("p2pEnabled", uie::Value(c->p2pEnabled));
  return m;
}

void Statistic::show() {
  if (auto c = ::Meeting::currentStatisticController()) c->start();
}

void Statistic::close() {
  if (auto c = ::Meeting::currentStatisticController()) c->stop();
}

void Statistic::setSimulateOveruse(uie::Value value) {
  if (auto c = ::Meeting::currentStatisticController()) c->setSimulateOveruse(value.intReading().value_or(0) != 0);
}

const uie::Passport* Statistic::asset_get_passport() const {
  static const uie::Passport p = uie::PassportBuilder<Statistic>("Statistic")
      .method<&Statistic::getState>("getState")
      .method<&Statistic::show>("show")
      .method<&Statistic::close>("close")
      .method<&Statistic::setSimulateOveruse>("setSimulateOveruse")
      .build();
  return &p;
}

}  // namespace OM
