// JSON parse into the tree beside RapidJSON's DOM parse of the same bytes,
// and the XML reader beside expat on the same generated frames. Each runs 5
// times; the medians are compared at the end, with the peak heap of one
// tree beside RapidJSON's document for twitter.json.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <thread>

#include <expat.h>
#include <rapidjson/document.h>

#include "BenchRatios.h"
#include "common/JSONTree.h"
#include "common/XMLParser.h"

// ---- Heap counting ----
// Every allocation carries its size in a header, so the live total and its
// peak are known. Our tree allocates with operator new; RapidJSON's document
// is given an allocator that counts the same way.
namespace heap {

// Counting is on only while a peak is measured, so that the timed runs pay
// nothing for it; each block remembers whether it was counted.
std::atomic<bool> counting{false};
std::atomic<int64_t> live{0};
std::atomic<int64_t> peak{0};
constexpr size_t kHeader = 16;

void* allocate(size_t size) {
  auto* p = static_cast<char*>(std::malloc(size + kHeader));
  if (!p)
    return nullptr;
  const bool counted = counting.load(std::memory_order_relaxed);
  reinterpret_cast<size_t*>(p)[0] = size;
  reinterpret_cast<size_t*>(p)[1] = counted;
  if (counted) {
    int64_t now = live.fetch_add(static_cast<int64_t>(size)) + static_cast<int64_t>(size);
    int64_t seen = peak.load();
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
  }
  return p + kHeader;
}

void release(void* data) {
  if (!data)
    return;
  char* p = static_cast<char*>(data) - kHeader;
  if (reinterpret_cast<size_t*>(p)[1])
    live.fetch_sub(static_cast<int64_t>(reinterpret_cast<size_t*>(p)[0]));
  std::free(p);
}

// Peak bytes allocated while the scope lives, above what it began with.
class PeakScope {
 public:
  PeakScope() : m_base(live.load()) {
    peak.store(m_base);
    counting = true;
  }
  ~PeakScope() { counting = false; }
  int64_t bytes() const { return peak.load() - m_base; }

 private:
  int64_t m_base;
};

}  // namespace heap

void* operator new(size_t size) {
  if (void* p = heap::allocate(size))
    return p;
  throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { heap::release(p); }
void operator delete[](void* p) noexcept { heap::release(p); }
void operator delete(void* p, size_t) noexcept { heap::release(p); }
void operator delete[](void* p, size_t) noexcept { heap::release(p); }

namespace {

struct CountingAllocator {
  static const bool kNeedFree = true;
  void* Malloc(size_t size) { return size ? heap::allocate(size) : nullptr; }
  void* Realloc(void* old, size_t oldSize, size_t size) {
    if (size == 0) {
      heap::release(old);
      return nullptr;
    }
    void* p = heap::allocate(size);
    if (old && p)
      std::memcpy(p, old, oldSize < size ? oldSize : size);
    heap::release(old);
    return p;
  }
  static void Free(void* p) { heap::release(p); }
};

using CountedDocument =
    rapidjson::GenericDocument<rapidjson::UTF8<>, rapidjson::MemoryPoolAllocator<CountingAllocator>,
                               CountingAllocator>;

std::string benchFile(const char* name) {
  const char* dir = std::getenv("QRV_BENCHDATA");
  std::string path = std::string(dir ? dir : QRV_BENCHDATA_DIR) + "/json/" + name;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s (set QRV_BENCHDATA)\n", path.c_str());
    std::exit(1);
  }
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void ourJSON(benchmark::State& state, const char* file) {
  const std::string text = benchFile(file);
  for (auto _ : state) {
    JSON::Object tree;
    tree.parse(text);
    benchmark::DoNotOptimize(tree.members().size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void rapidJSON(benchmark::State& state, const char* file) {
  const std::string text = benchFile(file);
  for (auto _ : state) {
    rapidjson::Document doc;
    doc.Parse(text.data(), text.size());
    if (doc.HasParseError())
      state.SkipWithError("RapidJSON parse error");
    benchmark::DoNotOptimize(doc.MemberCount());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

BENCHMARK_CAPTURE(ourJSON, canada, "canada.json")->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(rapidJSON, canada, "canada.json")->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(ourJSON, citm_catalog, "citm_catalog.json")
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(rapidJSON, citm_catalog, "citm_catalog.json")
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(ourJSON, twitter, "twitter.json")->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(rapidJSON, twitter, "twitter.json")->Repetitions(5)->ReportAggregatesOnly(true);

// Peak heap of parsing one file into each, on a thread of its own so that no
// storage kept from earlier runs is reused.
void printPeakHeap(const char* file) {
  const std::string text = benchFile(file);
  int64_t ours = 0;
  int64_t theirs = 0;
  std::thread([&] {
    heap::PeakScope scope;
    {
      JSON::Object tree;
      tree.parse(text);
    }
    ours = scope.bytes();
  }).join();
  std::thread([&] {
    heap::PeakScope scope;
    {
      CountedDocument doc;
      doc.Parse(text.data(), text.size());
    }
    theirs = scope.bytes();
  }).join();
  std::printf("%-40s %12.1f KB %12.1f KB   %.2fx the reference\n",
              (std::string("peak heap, ") + file).c_str(), ours / 1024.0, theirs / 1024.0,
              theirs ? static_cast<double>(ours) / theirs : 0.0);
}

// About 1 MB of frames of the kind the phone service sends: attributes,
// escaped values, character data and comments inside elements.
const std::string& xmlFrames() {
  static const std::string doc = [] {
    std::string d = "<frames>\n";
    for (int i = 0; d.size() < (1u << 20); ++i) {
      d += "  <frame seq=\"" + std::to_string(i) +
           "\" type=\"call\" from=\"alice &amp; co\" to=\"+1555000" + std::to_string(i % 97) +
           "\">\n    <!-- state change -->\n    <state code=\"180\" reason=\"Ringing\"/>\n"
           "    <media kind=\"audio\" port=\"" + std::to_string(40000 + i % 1000) +
           "\">opus/48000/2 telephone-event/8000</media>\n"
           "    <note>Call &lt;" + std::to_string(i) + "&gt; from the desk</note>\n  </frame>\n";
    }
    return d + "</frames>\n";
  }();
  return doc;
}

// Counts what it sees, so both readers do comparable work per event.
struct CountingListener : XML::Listener {
  size_t elements = 0, attributes = 0, chars = 0;
  void onText(char) override { ++chars; }
  Listener* onStartTag(const std::string&, const XML::AttributesStorage& a) override {
    ++elements;
    attributes += a.size();
    return nullptr;
  }
  bool onEndTag(const std::string&) override { return false; }
  void release() override {}
};

void ourXML(benchmark::State& state) {
  const std::string& doc = xmlFrames();
  for (auto _ : state) {
    CountingListener root;
    XML::Parser parser;
    parser.stack().setStrict(false);
    parser.parse(doc.data(), doc.size(), &root);
    benchmark::DoNotOptimize(root.elements + root.attributes + root.chars);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

struct ExpatCounts {
  size_t elements = 0, attributes = 0, chars = 0;
};

void expatXML(benchmark::State& state) {
  const std::string& doc = xmlFrames();
  for (auto _ : state) {
    ExpatCounts counts;
    XML_Parser p = XML_ParserCreate(nullptr);
    XML_SetUserData(p, &counts);
    XML_SetElementHandler(
        p,
        [](void* user, const XML_Char*, const XML_Char** atts) {
          auto* c = static_cast<ExpatCounts*>(user);
          ++c->elements;
          for (; *atts; atts += 2)
            ++c->attributes;
        },
        [](void*, const XML_Char*) {});
    XML_SetCharacterDataHandler(p, [](void* user, const XML_Char*, int len) {
      static_cast<ExpatCounts*>(user)->chars += static_cast<size_t>(len);
    });
    if (XML_Parse(p, doc.data(), static_cast<int>(doc.size()), 1) != XML_STATUS_OK)
      state.SkipWithError("expat parse error");
    XML_ParserFree(p);
    benchmark::DoNotOptimize(counts.elements + counts.attributes + counts.chars);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

BENCHMARK(ourXML)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(expatXML)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  qrv_bench::MedianReporter reporter;
  qrv_bench::run(reporter, argc, argv);
  qrv_bench::MedianReporter::printRatioHeader("ours", "reference");
  reporter.printRatio("JSON canada.json vs RapidJSON", "ourJSON/canada", "rapidJSON/canada");
  reporter.printRatio("JSON citm_catalog.json vs RapidJSON", "ourJSON/citm_catalog",
                      "rapidJSON/citm_catalog");
  reporter.printRatio("JSON twitter.json vs RapidJSON", "ourJSON/twitter", "rapidJSON/twitter");
  reporter.printRatio("XML frames vs expat", "ourXML", "expatXML");
  printPeakHeap("twitter.json");
  return 0;
}
