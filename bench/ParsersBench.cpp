// JSON parse into the tree beside RapidJSON's DOM parse of the same bytes,
// and the XML reader beside expat on the same generated frames.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <expat.h>
#include <rapidjson/document.h>

#include "common/JSONTree.h"
#include "common/XMLParser.h"

namespace {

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

BENCHMARK_CAPTURE(ourJSON, canada, "canada.json");
BENCHMARK_CAPTURE(rapidJSON, canada, "canada.json");
BENCHMARK_CAPTURE(ourJSON, citm_catalog, "citm_catalog.json");
BENCHMARK_CAPTURE(rapidJSON, citm_catalog, "citm_catalog.json");
BENCHMARK_CAPTURE(ourJSON, twitter, "twitter.json");
BENCHMARK_CAPTURE(rapidJSON, twitter, "twitter.json");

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

BENCHMARK(ourXML);
BENCHMARK(expatXML);

}  // namespace

BENCHMARK_MAIN();
