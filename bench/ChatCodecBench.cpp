// The chat packet codec on one history page: 500 ChatMessage replies (a
// 120-byte mixed UTF-8 text, a UUID, 200 bytes of meta, 300 bytes of app
// meta, 4 items, 2 attachments) and the final Ok, encoded to one page of
// packets and decoded from those bytes into UCC::ChatMessage records; beside
// protobuf (proto3) on the same records in the same run. After the table it
// prints the speed ratios, the bytes on the wire and the allocations per
// record of each.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BenchRatios.h"
#include "chat_codec.pb.h"
#include "ucc/Messages.h"
#include "ucc/ProgressStatus.h"
#include "ucp/pkt/MessagePackets.h"
#include "ucp/pkt/SessionPackets.h"

// Every allocation of the process is counted (operator new ends in malloc;
// the packet buffers call malloc and realloc themselves).
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
}

namespace {
uint64_t g_allocations = 0;
}

extern "C" void* malloc(size_t n) {
  ++g_allocations;
  return __libc_malloc(n);
}
extern "C" void* calloc(size_t n, size_t size) {
  ++g_allocations;
  return __libc_calloc(n, size);
}
extern "C" void* realloc(void* p, size_t n) {
  ++g_allocations;
  return __libc_realloc(p, n);
}
extern "C" void free(void* p) { __libc_free(p); }

namespace {

using namespace UCP::PKT;

constexpr int kRecords = 500;
constexpr uint32_t kRequestId = 4242;
constexpr uint32_t kReplyFlags = uint32_t{FlagReply} | FlagHistory;
constexpr uint64_t kOwner = 1001;
const UCP::WireChatId kChat{0x2000000000000001, 0x42};

// One record as the server stores it.
struct Record {
  std::string text, uuid, meta, appMeta, items, attachments;
  uint64_t sender, stamp, edited, value;
};

std::string mixedText(int i) {
  // ASCII, Latin-1 supplement, Cyrillic, CJK and an emoji: 1 to 4 bytes each.
  static const char* const fragments[] = {"Hello ", "caf\xc3\xa9 ", "\xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 ",
                                       "\xe4\xbd\xa0\xe5\xa5\xbd ", "\xf0\x9f\x99\x82 ", "#"};
  std::string out;
  for (int k = i; out.size() < 120; ++k) {
    const char* fragment = fragments[k % 6];
    if (out.size() + std::strlen(fragment) > 120) break;
    out += fragment;
  }
  while (out.size() < 120) out += '.';
  return out;
}

std::string filled(const char* head, size_t size, int i) {
  std::string out = head + std::to_string(i);
  while (out.size() < size) out += static_cast<char>('a' + out.size() % 26);
  out.resize(size);
  return out;
}

std::vector<Record> makeRecords() {
  std::vector<Record> records;
  for (int i = 0; i < kRecords; ++i) {
    Record r;
    r.text = mixedText(i);
    char uuid[40];
    std::snprintf(uuid, sizeof uuid, "%08x-1f2e-4d3c-8b4a-%012x", 0x5eed0000u + i, 0xabc000u + i);
    r.uuid = uuid;
    r.meta = filled("{\"type\":\"attachment\",\"n\":", 200, i);
    r.appMeta = filled("{\"urls\":[\"https://example.test/", 300, i);
    for (uint32_t k = 0; k < 4; ++k) {
      const uint32_t item[3] = {k + 1, 0x100u + i, 0x200u + k};
      r.items.append(reinterpret_cast<const char*>(item), sizeof item);
    }
    for (int k = 0; k < 2; ++k) r.attachments.append(filled("att", 16, i * 2 + k));
    r.sender = 2000 + i % 7;
    r.stamp = (uint64_t{0x65000000} + i) << 32 | static_cast<uint32_t>(i);
    r.edited = i % 5 == 0 ? r.stamp + 1 : 0;
    r.value = 0x7000 + i;
    records.push_back(std::move(r));
  }
  return records;
}

const std::vector<Record>& records() {
  static const std::vector<Record> all = makeRecords();
  return all;
}

// The chat wire.

void appendPacket(std::string& page, const BasePacket& p) {
  page.append(reinterpret_cast<const char*>(p.data()), p.size());
}

std::string encodeUcp(const std::vector<Record>& in) {
  std::string page;
  page.reserve(in.size() * 900);
  for (const Record& r : in) {
    UCP::MessageInfo info;
    info.value = r.value;
    info.sender = r.sender;
    info.stamp = r.stamp;
    info.edited = r.edited;
    info.text = r.text;
    info.key57 = r.uuid;
    info.key16 = r.meta;
    info.key64 = r.appMeta;
    info.items = r.items;
    info.attachments = r.attachments;
    auto* packet = new ChatMessage(kChat, 9, info);
    packet->addHeaderFlags(kReplyFlags);
    packet->setRequestId(kRequestId);
    appendPacket(page, *packet);
    packet->release();
  }
  // The final Ok with the page's version (key 11): the client builds no Ok,
  // so its 28 bytes are written as they go.
  uint8_t ok[28] = {};
  UCP::Wire::put<uint32_t>(ok, sizeof ok);
  UCP::Wire::put<uint32_t>(ok + 4, FlagReply | FlagFinal);
  UCP::Wire::put<uint32_t>(ok + 8, TypeOk);
  UCP::Wire::put<uint32_t>(ok + 12, kRequestId);
  UCP::Wire::put<uint32_t>(ok + 16, KVPacket::makeKey(KVPacket::EntryU64, 11));
  UCP::Wire::put<uint64_t>(ok + 20, in.back().stamp);
  page.append(reinterpret_cast<const char*>(ok), sizeof ok);
  return page;
}

// What the connection and the history request do with the page: a packet of
// exactly its size per header, the rest read into it, then the reader.
size_t decodeUcp(const std::string& page, std::vector<UCC::ChatMessage*>& out, UCC::ProgressStatus& end) {
  const auto* at = reinterpret_cast<const uint8_t*>(page.data());
  const uint8_t* stop = at + page.size();
  while (at < stop) {
    const uint32_t size = UCP::Wire::u32(at);
    const uint32_t type = UCP::Wire::u32(at + 8);
    BasePacket* packet = type == TypeOk ? static_cast<BasePacket*>(new Ok(at)) : new ChatMessage(at);
    std::memcpy(packet->mutableData() + BasePacket::kHeaderSize, at + BasePacket::kHeaderSize,
                size - BasePacket::kHeaderSize);
    if (type == TypeOk)
      UCC::readOkValues(end, *static_cast<Ok*>(packet), kOwner);
    else
      out.push_back(UCC::ChatMessage::read(*static_cast<ChatMessage*>(packet), kOwner, 7, false));
    packet->release();
    at += size;
  }
  return out.size();
}

// Protobuf: each record a length-prefixed message, as a stream carries them.

void appendProto(std::string& page, const google::protobuf::MessageLite& m) {
  const uint32_t size = static_cast<uint32_t>(m.ByteSizeLong());
  char prefix[4];
  std::memcpy(prefix, &size, 4);
  page.append(prefix, 4);
  const size_t at = page.size();
  page.resize(at + size);
  m.SerializeWithCachedSizesToArray(reinterpret_cast<uint8_t*>(page.data() + at));
}

std::string encodeProto(const std::vector<Record>& in) {
  std::string page;
  page.reserve(in.size() * 900);
  qrvbench::ChatMessageRecord m;
  for (const Record& r : in) {
    m.set_type(TypeChatMessage);
    m.set_flags(kReplyFlags);
    m.set_request_id(kRequestId);
    m.set_chat_high(kChat.high);
    m.set_chat_low(kChat.low);
    m.set_chat_tag(9);
    m.set_value(r.value);
    m.set_sender(r.sender);
    m.set_stamp(r.stamp);
    m.set_edited(r.edited);
    m.set_text(r.text);
    m.set_uuid(r.uuid);
    m.set_meta(r.meta);
    m.set_app_meta(r.appMeta);
    m.set_items(r.items);
    m.set_attachments(r.attachments);
    appendProto(page, m);
  }
  qrvbench::OkRecord ok;
  ok.set_type(TypeOk);
  ok.set_flags(FlagReply | FlagFinal);
  ok.set_request_id(kRequestId);
  ok.set_version(in.back().stamp);
  appendProto(page, ok);
  return page;
}

// The same record the chat reader makes, from the parsed protobuf message.
UCC::ChatMessage* toChatMessage(const qrvbench::ChatMessageRecord& m, uint32_t cookie) {
  auto* out = new UCC::ChatMessage;
  out->chat = UCC::UserChatID(m.chat_high(), m.chat_low(), kOwner);
  out->sender = m.sender();
  out->foreign = m.flags() & FlagForeign;
  out->value = m.value();
  out->marked = m.flags() & FlagMarked;
  out->own = !out->foreign && out->sender == kOwner;
  out->text = m.text();
  out->stamp = m.stamp();
  const std::string& items = m.items();
  out->items.reserve(items.size() / 12);
  for (size_t i = 0; i + 12 <= items.size(); i += 12) {
    const auto* p = reinterpret_cast<const uint8_t*>(items.data()) + i;
    out->items.push_back({UCP::Wire::u32(p + 4), UCP::Wire::u32(p + 8), UCP::Wire::u32(p), 0});
  }
  out->texts[UCC::ChatMessage::Text57] = m.uuid();
  out->texts[UCC::ChatMessage::Text16] = m.meta();
  out->texts[UCC::ChatMessage::Text64] = m.app_meta();
  out->edited = m.edited();
  const std::string& att = m.attachments();
  out->attachments.resize(att.size() / 16);
  for (size_t i = 0; i < out->attachments.size(); ++i) std::memcpy(out->attachments[i].data(), att.data() + 16 * i, 16);
  out->loaded = m.flags() & FlagHistory;
  out->cookie = cookie;
  return out;
}

size_t decodeProto(const std::string& page, std::vector<UCC::ChatMessage*>& out, UCC::ProgressStatus& end) {
  qrvbench::ChatMessageRecord m;
  qrvbench::OkRecord ok;
  const char* at = page.data();
  const char* stop = at + page.size();
  while (at < stop) {
    uint32_t size;
    std::memcpy(&size, at, 4);
    at += 4;
    // The last record is the Ok: a stream of mixed records says which comes
    // next, as the chat header's type does.
    if (at + size == stop) {
      ok.ParseFromArray(at, static_cast<int>(size));
      end.state = UCC::ProgressStatus::Done;
      end.version = ok.version();
    } else {
      m.ParseFromArray(at, static_cast<int>(size));
      out.push_back(toChatMessage(m, 7));
    }
    at += size;
  }
  return out.size();
}

void releaseAll(std::vector<UCC::ChatMessage*>& messages) {
  for (UCC::ChatMessage* m : messages) m->release();
  messages.clear();
}

void encodeChatPackets(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(encodeUcp(records()));
  state.SetItemsProcessed(state.iterations() * (kRecords + 1));
}
BENCHMARK(encodeChatPackets)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void encodeProtobuf(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(encodeProto(records()));
  state.SetItemsProcessed(state.iterations() * (kRecords + 1));
}
BENCHMARK(encodeProtobuf)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void decodeChatPackets(benchmark::State& state) {
  const std::string page = encodeUcp(records());
  std::vector<UCC::ChatMessage*> messages;
  messages.reserve(kRecords);
  for (auto _ : state) {
    UCC::ProgressStatus end;
    benchmark::DoNotOptimize(decodeUcp(page, messages, end));
    state.PauseTiming();
    releaseAll(messages);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(decodeChatPackets)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void decodeProtobuf(benchmark::State& state) {
  const std::string page = encodeProto(records());
  std::vector<UCC::ChatMessage*> messages;
  messages.reserve(kRecords);
  for (auto _ : state) {
    UCC::ProgressStatus end;
    benchmark::DoNotOptimize(decodeProto(page, messages, end));
    state.PauseTiming();
    releaseAll(messages);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(decodeProtobuf)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Both decoders must give the same records, or the comparison means nothing.
bool sameRecords() {
  std::vector<UCC::ChatMessage*> a, b;
  UCC::ProgressStatus endA, endB;
  decodeUcp(encodeUcp(records()), a, endA);
  decodeProto(encodeProto(records()), b, endB);
  bool same = a.size() == b.size() && a.size() == kRecords && endA.version == endB.version &&
              endA.version == records().back().stamp;
  for (size_t i = 0; same && i < a.size(); ++i)
    same = a[i]->text == b[i]->text && a[i]->texts == b[i]->texts && a[i]->items == b[i]->items &&
           a[i]->attachments == b[i]->attachments && a[i]->stamp == b[i]->stamp && a[i]->edited == b[i]->edited &&
           a[i]->sender == b[i]->sender && a[i]->value == b[i]->value && a[i]->chat == b[i]->chat &&
           a[i]->loaded == b[i]->loaded && a[i]->own == b[i]->own && a[i]->text == records()[i].text;
  releaseAll(a);
  releaseAll(b);
  return same;
}

template <class F>
double allocationsPerRecord(F&& f) {
  const uint64_t before = g_allocations;
  f();
  return static_cast<double>(g_allocations - before) / (kRecords + 1);
}

void printFigures() {
  const std::string ucp = encodeUcp(records());
  const std::string proto = encodeProto(records());
  std::vector<UCC::ChatMessage*> messages;
  messages.reserve(kRecords);
  UCC::ProgressStatus end;
  const double ucpEncode = allocationsPerRecord([] { benchmark::DoNotOptimize(encodeUcp(records())); });
  const double protoEncode = allocationsPerRecord([] { benchmark::DoNotOptimize(encodeProto(records())); });
  const double ucpDecode = allocationsPerRecord([&] { decodeUcp(ucp, messages, end); });
  releaseAll(messages);
  const double protoDecode = allocationsPerRecord([&] { decodeProto(proto, messages, end); });
  releaseAll(messages);
  std::printf("\n%-40s %15s %15s\n", "Per page of 500 messages and the Ok", "chat packets", "protobuf");
  std::printf("%-40s %15zu %15zu\n", "bytes on the wire", ucp.size(), proto.size());
  std::printf("%-40s %15.2f %15.2f\n", "allocations per record, encoding", ucpEncode, protoEncode);
  std::printf("%-40s %15.2f %15.2f\n", "allocations per record, decoding", ucpDecode, protoDecode);
}

}  // namespace

int main(int argc, char** argv) {
  if (!sameRecords()) {
    std::fprintf(stderr, "chat_codec_bench: the two decoders disagree\n");
    return 1;
  }
  qrv_bench::MedianReporter reporter;
  qrv_bench::run(reporter, argc, argv);
  qrv_bench::MedianReporter::printRatioHeader("chat packets", "protobuf");
  reporter.printRatio("encode a history page", "encodeChatPackets", "encodeProtobuf");
  reporter.printRatio("decode a history page", "decodeChatPackets", "decodeProtobuf");
  printFigures();
  return 0;
}
