// The chat object model's meta readers beside RapidJSON on the same texts:
// the meta kind (our path scan beside RapidJSON's SAX reader stopping at
// nothing but the top-level "type"), and the conference-call, attachment and
// quote records (our readers beside a RapidJSON DOM parse on stack buffers
// filling the same records, links built the same way). Each runs 5 times; the medians are
// compared at the end. Both sides are checked to read the same values
// first.
#if defined(__SSE4_2__)
#define RAPIDJSON_SSE42
#elif defined(__SSE2__)
#define RAPIDJSON_SSE2
#endif

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <rapidjson/document.h>
#include <rapidjson/reader.h>

#include "BenchRatios.h"
#include "common/QueryString.h"
#include "ucc/ui/AMessage.h"
#include "ucc/ui/AMetaMessage.h"
#include "ucc/ui/AttachmentMessage.h"
#include "ucc/ui/LinkNumber.h"
#include "ucc/ui/QuoteMessage.h"
#include "ucc/ui/TCCCallMessage.h"

namespace {

using UCC::UI::AMessage;

const char kRecBase[] = "https://rec.example/files/";
const char kPlayerBase[] = "https://player.example/play";

const std::string kTCC =
    R"({"type":"TCC","version":2,"status":"finished","end_reason":"","conf_number":918273645,"conf_parts":[)"
    R"({"id":1,"rec":true},{"id":2,"rec":"https://player.example/x?id=2"},{"id":3,"rec":false},{"id":4,"rec":true}]})";
const std::string kAttachment =
    R"({"type":"attachment","atype":"image","device":"desk-1","status":"ready","name":"holiday photo.jpg",)"
    R"("size":2483921,"width":4032,"height":3024,"sid":"5c1f0a9e-77d2-4b1c-9d0e-1a2b3c4d5e6f",)"
    R"("publishURI":"https://files.example/p/5c1f0a9e","preview":{"sid":"p-5c1f0a9e","size":18211,"width":320,)"
    R"("height":240},"items":[{"status":"ready","name":"second.jpg","size":1928311,"width":3000,"height":2000,)"
    R"("sid":"a1","publishURI":"https://files.example/p/a1"},{"status":"pending","name":"notes.txt","size":1200}]})";
const std::string kQuote =
    R"({"type":"quote","sentTS":7402961726287921153,"fromUID":1001,"fromName":"Demo \"Someone\" User"})";

const std::vector<std::string>& kindTexts() {
  static const std::vector<std::string> texts = {kTCC, kAttachment, kQuote,
                                                 R"({"version":1,"type":"SPCRecording","id":"r-1"})",
                                                 R"({"items":[{"type":"x"}],"type":"ConfRecording"})"};
  return texts;
}

RefObj::Ptr message(const std::string& meta, const std::string& userData = std::string()) {
  RefObj::Ptr m = RefObj::Ptr::adopt(new AMessage);
  m.as<AMessage>()->metaText = meta;
  m.as<AMessage>()->userData = userData;
  m.as<AMessage>()->text = "fallback";
  return m;
}

// ---- RapidJSON side ----

struct TypeHandler : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TypeHandler> {
  int depth = 0;
  bool atType = false;
  std::string type;
  bool Default() {
    atType = false;
    return true;
  }
  bool String(const char* s, rapidjson::SizeType n, bool) {
    if (atType)
      type.assign(s, n);
    atType = false;
    return true;
  }
  bool Key(const char* s, rapidjson::SizeType n, bool) {
    atType = depth == 1 && n == 4 && std::memcmp(s, "type", 4) == 0;
    return true;
  }
  bool StartObject() {
    ++depth;
    atType = false;
    return true;
  }
  bool EndObject(rapidjson::SizeType) {
    --depth;
    return true;
  }
  bool StartArray() {
    ++depth;
    atType = false;
    return true;
  }
  bool EndArray(rapidjson::SizeType) {
    --depth;
    return true;
  }
};

uint32_t rapidKind(const std::string& text) {
  TypeHandler handler;
  rapidjson::Reader reader;
  rapidjson::StringStream in(text.c_str());
  if (reader.Parse(in, handler).IsError() || handler.type.empty())
    return 0;
  static const char* const names[] = {"TCC", "attachment", "quote", "SPCRecording", "ConfRecording"};
  for (uint32_t i = 0; i < 5; ++i)
    if (handler.type == names[i])
      return i + 1;
  return 0;
}

std::string str(const rapidjson::Value& o, const char* key) {
  auto it = o.FindMember(key);
  if (it == o.MemberEnd())
    return std::string();
  if (it->value.IsString())
    return std::string(it->value.GetString(), it->value.GetStringLength());
  return std::string();
}

uint64_t u64(const rapidjson::Value& o, const char* key) {
  auto it = o.FindMember(key);
  return it != o.MemberEnd() && it->value.IsUint64() ? it->value.GetUint64() : 0;
}

// A document on stack buffers, as RapidJSON advises for small texts: no
// heap block per parse (a default document takes a 64 KiB chunk each time).
struct RapidDoc {
  char valueBuffer[8192];
  char parseBuffer[2048];
  rapidjson::MemoryPoolAllocator<> valueAllocator{valueBuffer, sizeof valueBuffer};
  rapidjson::MemoryPoolAllocator<> parseAllocator{parseBuffer, sizeof parseBuffer};
  using Document =
      rapidjson::GenericDocument<rapidjson::UTF8<>, rapidjson::MemoryPoolAllocator<>, rapidjson::MemoryPoolAllocator<>>;
  Document doc{&valueAllocator, sizeof parseBuffer, &parseAllocator};
};

struct RapidTCC {
  int32_t version = 1;
  uint32_t status = 0, endReason = 0, userState = 0;
  std::vector<UCC::UI::TCCCallMessage::Part> parts;
};

RapidTCC rapidTCC(const AMessage& m) {
  RapidTCC r;
  RapidDoc holder;
  RapidDoc::Document& doc = holder.doc;
  doc.Parse(m.metaText.c_str(), m.metaText.size());
  if (doc.HasParseError() || !doc.IsObject())
    return r;
  auto v = doc.FindMember("version");
  if (v != doc.MemberEnd() && v->value.IsInt())
    r.version = v->value.GetInt();
  const std::string status = str(doc, "status");
  r.status = status == "finished" ? 2 : status == "live" ? 4 : status == "moved" ? 3 : status == "failed" ? 1 : 0;
  const std::string reason = str(doc, "end_reason");
  r.endReason = reason == "REJECTED" ? 1 : reason == "UNANSWERED" ? 2 : 0;
  auto parts = doc.FindMember("conf_parts");
  if (parts != doc.MemberEnd() && parts->value.IsArray()) {
    const uint64_t number = u64(doc, "conf_number");
    const std::string base = kRecBase;
    for (const auto& item : parts->value.GetArray()) {
      if (!item.IsObject())
        continue;
      auto rec = item.FindMember("rec");
      if (rec == item.MemberEnd() || !(rec->value.IsString() || rec->value.IsTrue()))
        continue;
      UCC::UI::TCCCallMessage::Part part;
      part.id = u64(item, "id");
      part.recordingLink = base;
      UCC::UI::LinkNumber::append(part.recordingLink, number);
      part.recordingLink.push_back('/');
      UCC::UI::LinkNumber::append(part.recordingLink, part.id);
      if (rec->value.IsString()) {
        part.playerLink = rec->value.GetString();
      } else {
        part.playerLink = std::string(kPlayerBase) + "?audioRecordingUrl=";
        Protocols::HTTP::QueryString::appendEncoded(part.playerLink, base);
        UCC::UI::LinkNumber::append(part.playerLink, number);
        part.playerLink += "%2F";
        UCC::UI::LinkNumber::append(part.playerLink, part.id);
      }
      r.parts.push_back(std::move(part));
    }
  }
  if (r.version > 1) {
    r.userState = 4;
    if (!m.userData.empty()) {
      RapidDoc dataHolder;
      RapidDoc::Document& data = dataHolder.doc;
      data.Parse(m.userData.c_str(), m.userData.size());
      if (!data.HasParseError() && data.IsObject()) {
        const std::string state = str(data, "state");
        r.userState = state == "DECLINED" ? 1 : state == "JOINED" ? 2 : state == "LEAVE" ? 3 : state == "MISSING" ? 4 : 0;
      }
    }
  }
  return r;
}

bool rapidFile(const rapidjson::Value& o, UCC::UI::AttachmentMessage::File& f) {
  auto sid = o.FindMember("sid");
  auto status = o.FindMember("status");
  if (sid == o.MemberEnd() && status == o.MemberEnd())
    return false;
  if (status != o.MemberEnd()) {
    const std::string s = status->value.IsString() ? status->value.GetString() : "";
    f.status = s == "pending" ? 3 : s == "ready" ? 4 : s == "failed" ? 6 : static_cast<uint32_t>(std::atoi(s.c_str()));
    if (status->value.IsUint())
      f.status = status->value.GetUint();
  }
  f.sid = str(o, "sid");
  f.name = str(o, "name");
  f.publishURI = str(o, "publishURI");
  f.size = u64(o, "size");
  f.width = static_cast<uint32_t>(u64(o, "width"));
  f.height = static_cast<uint32_t>(u64(o, "height"));
  f.duration = static_cast<uint32_t>(u64(o, "duration"));
  auto preview = o.FindMember("preview");
  if (preview != o.MemberEnd() && preview->value.IsObject()) {
    f.previewSid = str(preview->value, "sid");
    f.previewPublishURI = str(preview->value, "publishURI");
    f.previewSize = u64(preview->value, "size");
    f.previewWidth = static_cast<uint32_t>(u64(preview->value, "width"));
    f.previewHeight = static_cast<uint32_t>(u64(preview->value, "height"));
  }
  return true;
}

std::vector<UCC::UI::AttachmentMessage::File> rapidAttachment(const AMessage& m, uint32_t& type) {
  std::vector<UCC::UI::AttachmentMessage::File> files;
  RapidDoc holder;
  RapidDoc::Document& doc = holder.doc;
  doc.Parse(m.metaText.c_str(), m.metaText.size());
  if (doc.HasParseError() || !doc.IsObject())
    return files;
  const std::string atype = str(doc, "atype");
  type = atype == "file" ? 1 : atype == "image" ? 2 : atype == "sound" ? 3 : static_cast<uint32_t>(std::atoi(atype.c_str()));
  UCC::UI::AttachmentMessage::File first;
  if (rapidFile(doc, first)) {
    if (first.name.empty())
      first.name = m.text;
    files.push_back(std::move(first));
  }
  auto items = doc.FindMember("items");
  if (items != doc.MemberEnd() && items->value.IsArray())
    for (const auto& item : items->value.GetArray()) {
      UCC::UI::AttachmentMessage::File f;
      if (item.IsObject() && rapidFile(item, f))
        files.push_back(std::move(f));
    }
  return files;
}

struct RapidQuote {
  uint64_t sentTS = 0, fromUID = 0;
  std::string fromGID, fromName;
};

RapidQuote rapidQuote(const AMessage& m) {
  RapidQuote q;
  RapidDoc holder;
  RapidDoc::Document& doc = holder.doc;
  doc.Parse(m.metaText.c_str(), m.metaText.size());
  if (doc.HasParseError() || !doc.IsObject())
    return q;
  q.sentTS = u64(doc, "sentTS");
  q.fromUID = u64(doc, "fromUID");
  q.fromGID = str(doc, "fromGID");
  q.fromName = str(doc, "fromName");
  return q;
}

// ---- The benchmarks ----

void metaKind(benchmark::State& state) {
  for (auto _ : state)
    for (const std::string& text : kindTexts())
      benchmark::DoNotOptimize(UCC::UI::AMetaMessage::metaKind(text));
}
BENCHMARK(metaKind)->Unit(benchmark::kNanosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void metaKindRapidJSON(benchmark::State& state) {
  for (auto _ : state)
    for (const std::string& text : kindTexts())
      benchmark::DoNotOptimize(rapidKind(text));
}
BENCHMARK(metaKindRapidJSON)->Unit(benchmark::kNanosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void tccRead(benchmark::State& state) {
  RefObj::Ptr m = message(kTCC, R"({"type":"call_state", "state":"JOINED"})");
  for (auto _ : state) {
    UCC::UI::TCCCallMessage call(m.as<AMessage>(), kRecBase, kPlayerBase);
    benchmark::DoNotOptimize(call.parts.data());
  }
}
BENCHMARK(tccRead)->Unit(benchmark::kNanosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void tccReadRapidJSON(benchmark::State& state) {
  RefObj::Ptr m = message(kTCC, R"({"type":"call_state", "state":"JOINED"})");
  for (auto _ : state) {
    RapidTCC call = rapidTCC(*m.as<AMessage>());
    benchmark::DoNotOptimize(call.parts.data());
  }
}
BENCHMARK(tccReadRapidJSON)->Unit(benchmark::kNanosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void attachmentRead(benchmark::State& state) {
  RefObj::Ptr m = message(kAttachment);
  for (auto _ : state) {
    UCC::UI::AttachmentMessage a(m.as<AMessage>());
    benchmark::DoNotOptimize(a.files.data());
  }
}
BENCHMARK(attachmentRead)->Unit(benchmark::kNanosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void attachmentReadRapidJSON(benchmark::State& state) {
  RefObj::Ptr m = message(kAttachment);
  for (auto _ : state) {
    uint32_t type = 0;
    auto files = rapidAttachment(*m.as<AMessage>(), type);
    benchmark::DoNotOptimize(files.data());
  }
}
BENCHMARK(attachmentReadRapidJSON)->Unit(benchmark::kNanosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void quoteRead(benchmark::State& state) {
  RefObj::Ptr m = message(kQuote);
  for (auto _ : state) {
    UCC::UI::QuoteMessage q(m.as<AMessage>());
    benchmark::DoNotOptimize(q.authorName.data());
  }
}
BENCHMARK(quoteRead)->Unit(benchmark::kNanosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void quoteReadRapidJSON(benchmark::State& state) {
  RefObj::Ptr m = message(kQuote);
  for (auto _ : state) {
    RapidQuote q = rapidQuote(*m.as<AMessage>());
    benchmark::DoNotOptimize(q.fromName.data());
  }
}
BENCHMARK(quoteReadRapidJSON)->Unit(benchmark::kNanosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Both sides read the same values before anything is timed.
bool sameValues() {
  for (const std::string& text : kindTexts())
    if (UCC::UI::AMetaMessage::metaKind(text) != rapidKind(text))
      return false;
  RefObj::Ptr tcc = message(kTCC, R"({"type":"call_state", "state":"JOINED"})");
  UCC::UI::TCCCallMessage call(tcc.as<AMessage>(), kRecBase, kPlayerBase);
  RapidTCC rcall = rapidTCC(*tcc.as<AMessage>());
  if (call.version != rcall.version || call.status != rcall.status || call.userState != rcall.userState ||
      call.parts.size() != rcall.parts.size())
    return false;
  for (size_t i = 0; i < call.parts.size(); ++i)
    if (call.parts[i].recordingLink != rcall.parts[i].recordingLink ||
        call.parts[i].playerLink != rcall.parts[i].playerLink)
      return false;
  RefObj::Ptr att = message(kAttachment);
  UCC::UI::AttachmentMessage a(att.as<AMessage>());
  uint32_t type = 0;
  auto files = rapidAttachment(*att.as<AMessage>(), type);
  if (a.attachmentType != type || a.files.size() != files.size())
    return false;
  for (size_t i = 0; i < files.size(); ++i)
    if (a.files[i].name != files[i].name || a.files[i].status != files[i].status || a.files[i].size != files[i].size ||
        a.files[i].previewSid != files[i].previewSid)
      return false;
  RefObj::Ptr quote = message(kQuote);
  UCC::UI::QuoteMessage q(quote.as<AMessage>());
  RapidQuote rq = rapidQuote(*quote.as<AMessage>());
  return q.sentTS == rq.sentTS && q.authorUID == rq.fromUID && q.authorName == rq.fromName;
}

}  // namespace

int main(int argc, char** argv) {
  if (!sameValues()) {
    std::fprintf(stderr, "chat_meta_bench: the two readers disagree\n");
    return 1;
  }
  qrv_bench::MedianReporter reporter;
  qrv_bench::run(reporter, argc, argv);
  qrv_bench::MedianReporter::printRatioHeader("chat metas", "RapidJSON");
  reporter.printRatio("meta kind (5 texts)", "metaKind", "metaKindRapidJSON");
  reporter.printRatio("conference-call record", "tccRead", "tccReadRapidJSON");
  reporter.printRatio("attachment record (3 files)", "attachmentRead", "attachmentReadRapidJSON");
  reporter.printRatio("quote record", "quoteRead", "quoteReadRapidJSON");
  return 0;
}
