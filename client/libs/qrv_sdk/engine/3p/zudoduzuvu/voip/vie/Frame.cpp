/*
 * Views foreign pixels, dropping owned storage first because pixels() prefers it.
 */
#include "voip/vie/Frame.h"

namespace gn {
namespace ViE {

Frame::~Frame() = default;

void Frame::setExternalData(const uint8_t* data_, uint32_t size_) {
  storage.reset();
  data = data_;
  size = size_;
}

}  // namespace ViE
}  // namespace gn
