#include "common/MultipartFormData.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "common/Exception.h"
#include "common/Format.h"
#include "common/Logger.h"
#include "common/QueryString.h"
#include "common/Random.h"
#include "common/StrRef.h"

namespace Protocols::HTTP {

void MultipartFormData::Part::setError(std::string text) {
  m_error = true;
  m_errorText = std::move(text);
  LOG_FLT("%s", m_errorText.c_str());
}

uint64_t MultipartFormData::Part::writeHeader(const std::string& boundary) {
  m_header = "--";
  m_header += boundary;
  m_header += "\r\nContent-Disposition: form-data";
  if (!m_name.empty()) {
    m_header += "; name=\"";
    QueryString::appendEncoded(m_header, m_name.c_str());
    m_header += '"';
  }
  if (!m_extra.empty()) {
    m_header += "; ";
    m_header += m_extra;
  }
  m_header += "\r\n";
  if (!m_contentType.empty()) {
    m_header += "Content-Type: ";
    m_header += m_contentType;
    m_header += "\r\n";
  }
  m_header += "\r\n";
  return m_header.size() + dataSize();
}

bool MultipartFormData::StringPart::checkBoundary(const std::string& boundary) {
  return m_data.find(boundary) == std::string::npos;
}

Utils::Buffer* MultipartFormData::StringPart::nextBuffer(uint32_t room, bool& more) {
  more = false;
  const uint64_t size = m_header.size() + m_data.size();
  if (size + room > UINT32_MAX) {
    setError("String part too large");
    return nullptr;
  }
  auto* b = new Utils::Buffer();
  b->reserve(static_cast<uint32_t>(size + room));
  b->append(m_header.data(), static_cast<uint32_t>(m_header.size()));
  b->append(m_data.data(), static_cast<uint32_t>(m_data.size()));
  return b;
}

MultipartFormData::FilePart::~FilePart() {
  if (m_file) std::fclose(m_file);
}

void MultipartFormData::FilePart::open() {
  if (m_file)
    Exception::raisef("MultipartFormData::FilePart::open() file [%s] already opened",
                      m_path.c_str());
  m_file = std::fopen(m_path.c_str(), "rb");
  if (!m_file) {
    int e = errno;
    std::string text;
    Utils::format(text, "File [%s] open error: %i '%s'", m_path.c_str(), e, std::strerror(e));
    setError(std::move(text));
    return;
  }
  // Blocks are read straight into the buffers that are sent, not copied
  // through the stream's own buffer (which would also split each read in two).
  std::setvbuf(m_file, nullptr, _IONBF, 0);
  if (std::fseek(m_file, 0, SEEK_END) == 0) {
    long size = std::ftell(m_file);
    m_size = size > 0 ? static_cast<uint64_t>(size) : 0;
  }
  std::fseek(m_file, 0, SEEK_SET);
  QRV_LOG(Log::DBG, "File [%s] size is %llu bytes", m_path.c_str(),
          static_cast<unsigned long long>(m_size));
}

bool MultipartFormData::FilePart::readExactly(uint8_t* to, uint64_t n) {
  size_t got = n ? std::fread(to, 1, static_cast<size_t>(n), m_file) : 0;
  if (got == n) return true;
  int e = std::ferror(m_file) ? errno : 0;
  std::string text;
  Utils::format(text, "File [%s] file read error: %i '%s'", m_path.c_str(), e,
                e ? std::strerror(e) : "unexpected end of file");
  setError(std::move(text));
  return false;
}

bool MultipartFormData::FilePart::checkBoundary(const std::string& boundary) {
  m_watched.clear();
  if (!m_file) return false;
  std::fseek(m_file, 0, SEEK_SET);
  const size_t keep = boundary.size() - 1;
  // Large reads and a two-way search: the whole file is read once more
  // before it is sent.
  std::vector<char> buf(keep + 1024 * 1024);
  size_t held = 0;  // bytes kept from the previous read
  uint64_t left = m_size;
  while (left > 0) {
    size_t want = std::min<uint64_t>(left, buf.size() - held);
    if (!readExactly(reinterpret_cast<uint8_t*>(buf.data() + held), want)) return false;
    left -= want;
    std::string_view window(buf.data(), held + want);
    if (::memmem(window.data(), window.size(), boundary.data(), boundary.size()) != nullptr) return false;
    // A boundary split across two reads is found in the next window.
    held = std::min(keep, window.size());
    std::memmove(buf.data(), window.data() + window.size() - held, held);
  }
  return true;
}

uint64_t MultipartFormData::FilePart::writeHeader(const std::string& boundary) {
  if (m_file) std::fseek(m_file, 0, SEEK_SET);
  m_read = 0;
  m_headerSent = 0;
  m_tail.clear();
  m_boundaryFound = false;
  return Part::writeHeader(boundary);
}

bool MultipartFormData::FilePart::watchBoundary(const std::string& boundary) {
  m_watched = boundary;
  return true;
}

bool MultipartFormData::FilePart::holdsWatched(const uint8_t* data, size_t n) {
  const std::string& b = m_watched;
  const size_t keep = b.size() - 1;
  if (!m_tail.empty()) {
    // A boundary that begins in the bytes before and ends in these.
    m_seam.assign(m_tail);
    m_seam.append(reinterpret_cast<const char*>(data), std::min(n, keep));
    if (::memmem(m_seam.data(), m_seam.size(), b.data(), b.size()) != nullptr) return true;
  }
  if (::memmem(data, n, b.data(), b.size()) != nullptr) return true;
  if (n >= keep) {
    m_tail.assign(reinterpret_cast<const char*>(data) + n - keep, keep);
  } else {
    m_tail.append(reinterpret_cast<const char*>(data), n);
    if (m_tail.size() > keep) m_tail.erase(0, m_tail.size() - keep);
  }
  return false;
}

Utils::Buffer* MultipartFormData::FilePart::nextBuffer(uint32_t room, bool& more) {
  const uint64_t header = m_header.size() - m_headerSent;
  const uint64_t remain = m_size - m_read;
  uint64_t capacity;
  if (remain >= kFileBlock) {
    capacity = kFileBlock;
    more = true;
  } else {
    capacity = remain + header + room;
    more = false;
  }
  auto* b = new Utils::Buffer();
  b->reserve(static_cast<uint32_t>(capacity));
  uint64_t free = capacity - (more ? 0 : room);
  if (header) {
    uint32_t h = static_cast<uint32_t>(std::min<uint64_t>(header, free));
    b->append(m_header.data() + m_headerSent, h);
    free -= h;
    m_headerSent += h;
  }
  const uint64_t n = std::min(free, remain);
  const uint32_t at = b->size();
  b->setSize(at + static_cast<uint32_t>(n));
  if (!readExactly(b->mutableData() + at, n)) {
    b->release();
    return nullptr;
  }
  if (!m_watched.empty() && holdsWatched(b->data() + at, static_cast<size_t>(n))) {
    QRV_LOG(Log::DBG, "Data boundary [%s] found in file [%s]", m_watched.c_str(), m_path.c_str());
    m_boundaryFound = true;
    b->release();
    return nullptr;
  }
  m_read += n;
  return b;
}

MultipartFormData::FilePart* MultipartFormData::addFile(const char* fieldName, const char* path,
                                                        const char* fileName,
                                                        const char* contentType) {
  auto part = std::make_unique<FilePart>();
  part->m_name = fieldName ? fieldName : "";
  part->m_path = path ? path : "";
  part->m_fileName = fileName && *fileName ? std::string(fileName)
                                           : Utils::StrRef(part->m_path).fileName().str();
  part->m_contentType = contentType && *contentType ? contentType : "application/octet-stream";
  if (!part->m_fileName.empty()) {
    part->m_extra = "filename=\"";
    QueryString::appendEncoded(part->m_extra, Utils::StrRef(part->m_fileName));
    part->m_extra += '"';
  }
  FilePart* raw = part.get();
  m_parts.push_back(std::move(part));
  return raw;
}

MultipartFormData::StringPart* MultipartFormData::addString(const char* value,
                                                            const char* fieldName,
                                                            const char* contentType) {
  auto part = std::make_unique<StringPart>();
  part->m_data = value ? value : "";
  part->m_name = fieldName ? fieldName : "";
  part->m_contentType = contentType ? contentType : "";
  StringPart* raw = part.get();
  m_parts.push_back(std::move(part));
  return raw;
}

bool MultipartFormData::openParts() {
  m_failed = nullptr;
  m_boundaryFound = false;
  for (auto& p : m_parts) {
    p->open();
    if (p->hasError()) {
      m_failed = p.get();
      return false;
    }
  }
  return true;
}

uint64_t MultipartFormData::chooseBoundary() { return openParts() ? drawBoundary(16, false) : UINT64_MAX; }

uint64_t MultipartFormData::chooseBoundaryAsSent() { return openParts() ? drawBoundary(16, true) : UINT64_MAX; }

uint64_t MultipartFormData::redrawBoundary() {
  if (m_failed) return UINT64_MAX;
  m_boundaryFound = false;
  const size_t drawn = m_boundary.size() > 8 ? m_boundary.size() - 8 : 12;
  return drawBoundary(static_cast<uint32_t>(drawn + 4), false);
}

uint64_t MultipartFormData::drawBoundary(uint32_t count, bool watchFiles) {
  for (;; count += 4) {
    m_boundary = "--------";
    randomText(m_boundary, count);
    QRV_LOG(Log::DBG, "Test data boundary [%s] ..", m_boundary.c_str());
    bool clean = true;
    for (auto& p : m_parts) {
      if (watchFiles && p->watchBoundary(m_boundary)) continue;
      if (!p->checkBoundary(m_boundary)) clean = false;
      if (p->hasError()) {
        m_failed = p.get();
        return UINT64_MAX;
      }
      if (!clean) break;
    }
    if (clean) break;
  }
  QRV_LOG(Log::DBG, "Data boundary [%s] accepted", m_boundary.c_str());
  uint64_t total = 0;
  for (auto& p : m_parts) total += p->writeHeader(m_boundary) + 2;
  total += m_boundary.size() + 4;
  m_current = 0;
  return total;
}

Utils::Buffer* MultipartFormData::nextBuffer() {
  if (m_failed || m_boundaryFound || m_current >= m_parts.size()) return nullptr;
  Part* part = m_parts[m_current].get();
  const bool last = m_current + 1 == m_parts.size();
  const uint32_t room = last ? static_cast<uint32_t>(m_boundary.size() + 6) : 2;
  bool more = false;
  Utils::Buffer* b = part->nextBuffer(room, more);
  if (!b) {
    if (part->m_boundaryFound)
      m_boundaryFound = true;
    else
      m_failed = part;
    return nullptr;
  }
  if (more) return b;
  ++m_current;
  if (last) {
    b->append("\r\n--", 4);
    b->append(m_boundary.data(), static_cast<uint32_t>(m_boundary.size()));
    b->append("--", 2);
  } else {
    b->append("\r\n", 2);
  }
  return b;
}

void MultipartFormData::randomText(std::string& out, uint32_t count) {
  // The thread's generator goes on from draw to draw. One seeded afresh for
  // each draw starts from the same seed all through a run (its start time
  // and an address on the stack), and so drew one boundary for every body.
  Utils::RandomGenerator::forThread().randomText(out, count);
}

void MultipartFormData::clear() {
  m_parts.clear();
  m_failed = nullptr;
  m_boundary.clear();
  m_current = 0;
  m_boundaryFound = false;
}

}  // namespace Protocols::HTTP
