// The link previews' two scans beside general tools on the same bytes:
// the link scanner over 4,096-byte message texts beside RE2 and std::regex
// finding the same link tokens, and the page scan over 64 KiB HTML pages
// beside libxml2's HTML parser finding the same title and Open Graph values.
// Each runs 5 times; the medians are compared at the end.
//
// The texts keep to the cases where the scanner's rules and the expression
// agree (links after a blank, no quotes, brackets or trailing periods), and
// the agreement is checked before anything is timed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>
#include <re2/re2.h>

#include "BenchRatios.h"
#include "ucc/ui/LinkScanner.h"
#include "ucc/ui/OGPage.h"

namespace {

// Group 1 is the link without the blank before it. The blank after a link is left unconsumed, so
// it can serve as the leading blank of the next match; ^ covers a link at the very start of a
// text.
constexpr const char* kLinkPattern = "(?:^|[ \\t\\r\\n])((?:[hH][tT][tT][pP][sS]?://|[wW][wW][wW]\\.)[^ \\t\\r\\n]+)";

std::vector<std::string> makeTexts() {
  std::vector<std::string> texts;
  // The index i * 7 + t steps by 7, which shares no factor with 10, so ten consecutive values of i
  // reach ten different words; t shifts where a text begins.
  const char* words[] = {"meeting", "notes", "the", "plan", "for", "Tuesday", "see", "shared", "deck", "ok"};
  for (int t = 0; t < 64; ++t) {
    std::string text;
    for (int i = 0;; ++i) {
      std::string piece;
      if ((i + t) % 9 == 4)
        piece = (i % 3 == 0 ? "https://docs.quorvane.test/d/" : i % 3 == 1 ? "http://wiki.quorvane.test/p?q=" : "www.quorvane.test/x/") +
                std::to_string(i * 31 + t);
      else
        piece = words[(i * 7 + t) % 10];
      // Each piece ends in a blank from the pattern's class, so a link that follows has one before
      // it.
      piece += (i % 5 == 0) ? '\n' : ' ';
      // Whole words only, blanks to the end: no link is cut.
      if (text.size() + piece.size() > 4096)
        break;
      text += piece;
    }
    // Pads to exactly 4096 bytes, the size the byte rates below multiply by.
    text.resize(4096, ' ');
    texts.push_back(text);
  }
  return texts;
}

const std::vector<std::string>& texts() {
  // Built on the first call, which checkAgreement makes before the benchmarks run, so no timing
  // includes it.
  static const std::vector<std::string> t = makeTexts();
  return t;
}

// Appends to out without clearing it, as the two functions below do. All three copy each link into
// a string, so that cost is the same on each side.
void scannerLinks(const std::string& text, std::vector<std::string>& out) {
  UCC::UI::LinkScanner scanner(text.data(), static_cast<uint32_t>(text.size()));
  while (!scanner.done()) {
    UCC::UI::LinkToken token;
    scanner.next(token);
    if (token.isLink)
      out.emplace_back(token.begin, token.length);
  }
}

void re2Links(const RE2& re, const std::string& text, std::vector<std::string>& out) {
  // A view that FindAndConsume moves past each match; the text itself stays as it is. The captured
  // link is a view into the text too, hence the copy.
  re2::StringPiece input(text);
  re2::StringPiece link;
  while (RE2::FindAndConsume(&input, re, &link))
    out.emplace_back(link.data(), link.size());
}

void regexLinks(const std::regex& re, const std::string& text, std::vector<std::string>& out) {
  // Submatch 1 is the link alone; the whole match would carry the blank before it.
  for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it)
    out.push_back((*it)[1].str());
}

// ---- Pages ----

std::string makePage(int n) {
  std::string page = "<!DOCTYPE html>\n<html lang=\"en\"><head>\n<meta charset=\"utf-8\">\n";
  // The entity makes both sides decode: page 3 must give "Release notes 3 & plans".
  page += "<title>Release notes " + std::to_string(n) + " &amp; plans</title>\n";
  // Filler puts the Open Graph tags near the middle of the page, so a scan has to pass some 30000
  // bytes of other tags to reach them.
  for (int i = 0; page.size() < 30000; ++i)
    page += "<meta name=\"keyword" + std::to_string(i) + "\" content=\"value " + std::to_string(i * n) +
            "\">\n<link rel=\"preload\" href=\"/static/chunk-" + std::to_string(i) + ".js\" as=\"script\">\n";
  page += "<meta property=\"og:title\" content=\"Quorvane release " + std::to_string(n) + "\">\n";
  page += "<meta property=\"og:description\" content=\"What changed &amp; why, part " + std::to_string(n) + "\">\n";
  page += "<meta property=\"og:image\" content=\"https://cdn.quorvane.test/r" + std::to_string(n) + ".png\">\n";
  for (int i = 0; page.size() < 65000; ++i)
    page += "<meta name=\"twitter:data" + std::to_string(i) + "\" content=\"more " + std::to_string(i) + "\">\n";
  page += "</head><body><p>x</p></body></html>\n";
  // Only a cap. The loop ends less than one line past 65000 and the closing tags add 36 bytes, so
  // the pages stay below 65536 and keep their ends.
  page.resize(std::min<size_t>(page.size(), 65536));
  return page;
}

const std::vector<std::string>& pages() {
  static const std::vector<std::string> p = [] {
    std::vector<std::string> out;
    for (int i = 0; i < 8; ++i)
      out.push_back(makePage(i));
    return out;
  }();
  return p;
}

struct PageValues {
  // ourScan fills these by position, so its list must follow this order; with four strings, a swap
  // would still compile.
  std::string title, ogTitle, ogDescription, ogImage;
  bool operator==(const PageValues& o) const {
    return title == o.title && ogTitle == o.ogTitle && ogDescription == o.ogDescription && ogImage == o.ogImage;
  }
};

PageValues ourScan(const std::string& page) {
  UCC::UI::OGPage scan("http://bench.test/");
  scan.scan(page.data(), page.size());
  return {scan.title, scan.ogTitle, scan.ogDescription, scan.ogImage};
}

std::string prop(xmlNode* node, const char* name) {
  // xmlGetProp returns an allocated copy with the entities decoded, or null when the attribute is
  // absent, which becomes an empty string here. The copy must be freed with xmlFree.
  xmlChar* v = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
  std::string out = v ? reinterpret_cast<const char*>(v) : "";
  xmlFree(v);
  return out;
}

// Siblings are followed by the loop and children by recursion, so the stack grows with the depth
// of the tree, not with the thousands of tags in a row. Values are appended, so a repeated tag
// would lengthen its value instead of replacing it.
void walk(xmlNode* node, PageValues& out) {
  for (; node; node = node->next) {
    if (node->type == XML_ELEMENT_NODE) {
      const char* name = reinterpret_cast<const char*>(node->name);
      if (std::strcmp(name, "title") == 0) {
        xmlChar* text = xmlNodeGetContent(node);
        out.title += text ? reinterpret_cast<const char*>(text) : "";
        xmlFree(text);
      } else if (std::strcmp(name, "meta") == 0) {
        const std::string key = prop(node, "property");
        if (key == "og:title")
          out.ogTitle += prop(node, "content");
        else if (key == "og:description")
          out.ogDescription += prop(node, "content");
        else if (key == "og:image")
          out.ogImage += prop(node, "content");
      } else if (std::strcmp(name, "body") == 0) {
        // Moves on to the next sibling without descending into the body.
        continue;
      }
      walk(node->children, out);
    }
  }
}

PageValues libxmlScan(const std::string& page) {
  htmlDocPtr doc = htmlReadMemory(page.data(), static_cast<int>(page.size()), "http://bench.test/", "UTF-8",
                                  HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
  PageValues v;
  // Without a document the values stay empty, which checkAgreement reports as a disagreement.
  if (doc) {
    walk(xmlDocGetRootElement(doc), v);
    xmlFreeDoc(doc);
  }
  return v;
}

void checkAgreement() {
  const RE2 re(kLinkPattern);
  const std::regex sre(kLinkPattern);
  for (const std::string& text : texts()) {
    std::vector<std::string> a, b, c;
    scannerLinks(text, a);
    re2Links(re, text, b);
    regexLinks(sre, text, c);
    // The check for an empty list keeps three scans that find nothing from passing as agreement.
    if (a != b || a != c || a.empty()) {
      std::fprintf(stderr, "the link scans disagree (%zu, %zu, %zu links)\n", a.size(), b.size(), c.size());
      for (size_t i = 0; i < b.size(); ++i)
        if (i >= a.size() || a[i] != b[i]) {
          std::fprintf(stderr, "first difference: [%s] / [%s]\n", i < a.size() ? a[i].c_str() : "", b[i].c_str());
          break;
        }
      // Ends the program before any benchmark has run.
      std::exit(1);
    }
  }
  for (const std::string& page : pages()) {
    const PageValues ours = ourScan(page), theirs = libxmlScan(page);
    if (!(ours == theirs) || ours.ogTitle.empty()) {
      std::fprintf(stderr, "the page scans disagree: [%s] [%s] / [%s] [%s]\n", ours.title.c_str(),
                   ours.ogTitle.c_str(), theirs.title.c_str(), theirs.ogTitle.c_str());
      std::exit(1);
    }
  }
}

void BM_LinkScanner(benchmark::State& state) {
  std::vector<std::string> links;
  for (auto _ : state) {
    for (const std::string& text : texts()) {
      // Keeps the vector's capacity, so later rounds mostly pay for the scan and the strings.
      links.clear();
      scannerLinks(text, links);
      benchmark::DoNotOptimize(links.data());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 64 * 4096);
}

void BM_LinkRE2(benchmark::State& state) {
  // Compiled outside the timed loop, as in the std::regex benchmark, so only matching is measured.
  const RE2 re(kLinkPattern);
  std::vector<std::string> links;
  for (auto _ : state) {
    for (const std::string& text : texts()) {
      links.clear();
      re2Links(re, text, links);
      benchmark::DoNotOptimize(links.data());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 64 * 4096);
}

void BM_LinkStdRegex(benchmark::State& state) {
  const std::regex re(kLinkPattern);
  std::vector<std::string> links;
  for (auto _ : state) {
    for (const std::string& text : texts()) {
      links.clear();
      regexLinks(re, text, links);
      benchmark::DoNotOptimize(links.data());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 64 * 4096);
}

void BM_PageScan(benchmark::State& state) {
  for (auto _ : state)
    for (const std::string& page : pages())
      benchmark::DoNotOptimize(ourScan(page));
}

// The time covers building the tree, walking it and freeing it.
void BM_PageLibxml2(benchmark::State& state) {
  for (auto _ : state)
    for (const std::string& page : pages())
      benchmark::DoNotOptimize(libxmlScan(page));
}

// main looks up the medians by these function names as strings, so a rename has to be made there
// too.
BENCHMARK(BM_LinkScanner)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LinkRE2)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LinkStdRegex)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PageScan)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PageLibxml2)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // Set up before checkAgreement, which is the first to parse with libxml2.
  xmlInitParser();
  checkAgreement();
  qrv_bench::MedianReporter reporter;
  qrv_bench::run(reporter, argc, argv);
  qrv_bench::MedianReporter::printRatioHeader("ours", "reference");
  reporter.printRatio("links of 64 texts of 4 KiB vs RE2", "BM_LinkScanner", "BM_LinkRE2");
  reporter.printRatio("links of 64 texts of 4 KiB vs std::regex", "BM_LinkScanner", "BM_LinkStdRegex");
  reporter.printRatio("8 pages of 64 KiB vs libxml2 HTML", "BM_PageScan", "BM_PageLibxml2");
  // The goals are only printed; the exit code does not depend on the ratios.
  std::printf("Goals: at least 1.0x each.\n");
  xmlCleanupParser();
  return 0;
}
