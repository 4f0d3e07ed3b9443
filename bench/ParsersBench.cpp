// JSON parse into the tree beside RapidJSON's DOM parse of the same bytes,
// and the XML reader beside expat on the same generated frames. Each runs 5
// times; the medians are compared at the end.
//
// The tree keeps numbers as text and converts them when asked, so RapidJSON
// is asked to do the same (kParseNumbersAsStringsFlag); it is built with its
// SIMD scanning (RAPIDJSON_SSE42, or SSE2 where the compiler targets no more),
// as our reader uses SSE2. A second RapidJSON line parses in situ: it then
// copies no text at all, but needs a writable copy of the input that must
// outlive the document, which our callers cannot give. Beside each time: the
// peak heap of one parse of that file by each, and the time of a first parse
// on a fresh thread (see printArenaNote for what is reused otherwise).
#if defined(__SSE4_2__)
#define RAPIDJSON_SSE42
#define QRV_RAPIDJSON_SIMD "SSE4.2"
#elif defined(__SSE2__)
#define RAPIDJSON_SSE2
#define QRV_RAPIDJSON_SIMD "SSE2"
#else
#define QRV_RAPIDJSON_SIMD "none"
#endif

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr unsigned kRapidFlags = rapidjson::kParseNumbersAsStringsFlag;
constexpr unsigned kRapidInsituFlags = rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseInsituFlag;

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

// The folder holding json/<file>: QRV_BENCHDATA, else the first of the
// folders the build found (the shared folder beside this checkout or beside
// the checkout it was made from) that holds the files.
std::string dataFolder() {
  if (const char* dir = std::getenv("QRV_BENCHDATA"); dir && *dir)
    return dir;
  std::string tried;
  std::istringstream candidates(QRV_BENCHDATA_DIRS);
  for (std::string dir; std::getline(candidates, dir, '|');) {
    if (dir.empty())
      continue;
    std::error_code ec;
    if (fs::is_regular_file(fs::path(dir) / "json" / "twitter.json", ec))
      return dir;
    tried += "\n  " + dir;
  }
  std::fprintf(stderr,
               "parsers_bench: the JSON files (json/canada.json, json/citm_catalog.json, "
               "json/twitter.json) are in none of%s\nSet QRV_BENCHDATA to the folder that holds "
               "json/, e.g. QRV_BENCHDATA=/path/to/shared/benchdata\n",
               tried.empty() ? " the folders the build knows of" : (":" + tried).c_str());
  std::exit(1);
}

std::string benchFile(const char* name) {
  static const std::string dir = dataFolder();
  const std::string path = dir + "/json/" + name;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "parsers_bench: cannot read %s (QRV_BENCHDATA names the folder of json/)\n",
                 path.c_str());
    std::exit(1);
  }
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

const char* const kFiles[] = {"canada.json", "citm_catalog.json", "twitter.json"};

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
    doc.Parse<kRapidFlags>(text.data(), text.size());
    if (doc.HasParseError())
      state.SkipWithError("RapidJSON parse error");
    benchmark::DoNotOptimize(doc.MemberCount());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// In situ: the copy of the input it overwrites is made outside the timing.
void rapidJSONInsitu(benchmark::State& state, const char* file) {
  const std::string text = benchFile(file);
  std::vector<char> buffer(text.size() + 1);
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(buffer.data(), text.data(), text.size());
    buffer[text.size()] = '\0';
    state.ResumeTiming();
    rapidjson::Document doc;
    doc.ParseInsitu<kRapidInsituFlags>(buffer.data());
    if (doc.HasParseError())
      state.SkipWithError("RapidJSON parse error");
    benchmark::DoNotOptimize(doc.MemberCount());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

#define QRV_JSON_BENCH(name, file)                                                                 \
  BENCHMARK_CAPTURE(ourJSON, name, file)->Repetitions(5)->ReportAggregatesOnly(true);             \
  BENCHMARK_CAPTURE(rapidJSON, name, file)->Repetitions(5)->ReportAggregatesOnly(true);           \
  BENCHMARK_CAPTURE(rapidJSONInsitu, name, file)->Repetitions(5)->ReportAggregatesOnly(true)

QRV_JSON_BENCH(canada, "canada.json");
QRV_JSON_BENCH(citm_catalog, "citm_catalog.json");
QRV_JSON_BENCH(twitter, "twitter.json");

// Runs work on a thread of its own: nothing kept by an earlier parse (our
// arena's free blocks are per thread) is there to be reused.
template <class Work>
void onFreshThread(Work work) {
  std::thread(work).join();
}

struct FileFigures {
  int64_t ourPeak = 0;
  int64_t theirPeak = 0;
  double ourColdMs = 0;
  double theirColdMs = 0;
};

double medianOf(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Peak heap of one parse by each, and the median time of 5 first parses on
// fresh threads.
FileFigures measureFile(const char* file) {
  const std::string text = benchFile(file);
  FileFigures f;
  onFreshThread([&] {
    heap::PeakScope scope;
    {
      JSON::Object tree;
      tree.parse(text);
    }
    f.ourPeak = scope.bytes();
  });
  onFreshThread([&] {
    heap::PeakScope scope;
    {
      CountedDocument doc;
      doc.Parse<kRapidFlags>(text.data(), text.size());
    }
    f.theirPeak = scope.bytes();
  });
  std::vector<double> ours, theirs;
  for (int i = 0; i < 5; ++i) {
    onFreshThread([&] {
      const auto t0 = Clock::now();
      JSON::Object tree;
      tree.parse(text);
      ours.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    });
    onFreshThread([&] {
      const auto t0 = Clock::now();
      rapidjson::Document doc;
      doc.Parse<kRapidFlags>(text.data(), text.size());
      theirs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    });
  }
  f.ourColdMs = medianOf(ours);
  f.theirColdMs = medianOf(theirs);
  return f;
}

void printArenaNote() {
  std::printf(
      "\nBetween timed iterations: our tree's arena takes 64 KB blocks from a per-thread list of "
      "blocks freed by earlier trees\n(at most 16 MB kept), so every iteration but the first "
      "reuses them; RapidJSON's document takes its 64 KB pool\nchunks from malloc and frees them "
      "with the document, so malloc hands the same memory back. RapidJSON: %s scanning,\n"
      "numbers kept as strings. The first parse on a fresh thread (nothing of ours kept) is "
      "timed on its own below.\n",
      QRV_RAPIDJSON_SIMD);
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
  // A missing data folder is reported before any run.
  benchFile(kFiles[0]);
  qrv_bench::MedianReporter reporter;
  qrv_bench::run(reporter, argc, argv);

  printArenaNote();
  std::printf("\nJSON, medians of 5 (real time)      ours  RapidJSON  speed     in situ  speed"
              "   | peak heap: ours  RapidJSON  ratio | first parse: ours  RapidJSON\n");
  for (const char* file : kFiles) {
    const std::string name = std::string(file, std::strlen(file) - 5);
    const double ours = reporter.median("ourJSON/" + name);
    const double theirs = reporter.median("rapidJSON/" + name);
    const double insitu = reporter.median("rapidJSONInsitu/" + name);
    if (ours <= 0 || theirs <= 0)
      continue;
    const FileFigures f = measureFile(file);
    std::printf("%-30s %7.3f ms %7.3f ms  %5.2fx  %7.3f ms  %5.2fx   | %8.0f KB %8.0f KB  %5.2fx "
                "| %8.3f ms %8.3f ms\n",
                file, ours / 1e6, theirs / 1e6, theirs / ours, insitu / 1e6,
                insitu > 0 ? insitu / ours : 0.0, f.ourPeak / 1024.0, f.theirPeak / 1024.0,
                f.theirPeak ? static_cast<double>(f.ourPeak) / f.theirPeak : 0.0, f.ourColdMs,
                f.theirColdMs);
  }
  std::printf("(speed: RapidJSON's time / ours, goal at least 1.00x beside the parse that keeps "
              "numbers as strings; peak heap: ours / RapidJSON's, goal at most 1.25x)\n");

  qrv_bench::MedianReporter::printRatioHeader("ours", "expat");
  reporter.printRatio("XML frames vs expat", "ourXML", "expatXML");
  return 0;
}
