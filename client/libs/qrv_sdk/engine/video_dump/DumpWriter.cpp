#include "video_dump/DumpWriter.h"

#include "common/Logger.h"

namespace tb {

DumpWriter& DumpWriter::instance() {
  static DumpWriter writer;
  return writer;
}

void DumpWriter::configure(const std::string& folder, const std::string& prefix) {
  m_folder = folder;
  m_prefix = prefix;
}

void DumpWriter::setMetadata(const std::string& metadata) {
  if (metadata.size() > kMaxMetadata) return;
  m_metadata = metadata;
}

bool DumpWriter::open() {
  LOG_WRN("[VideoDump] can't open a dump file in [%s]: the writer cannot write files", m_folder.c_str());
  return false;
}

bool DumpWriter::writeFrame(const VideoProcessing::I420FrameBuffer& frame) {
  (void)frame;
  return false;
}

void DumpWriter::close() {}

}  // namespace tb
