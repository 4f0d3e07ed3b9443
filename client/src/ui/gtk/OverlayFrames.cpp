#include "ui/gtk/OverlayFrames.h"

#include <algorithm>
#include <cstring>

#include "third_party/libyuv/include/libyuv/scale_argb.h"

namespace uie::gtk {

OverlayFrames::~OverlayFrames() { drop(); }

bool OverlayFrames::startStreaming(int32_t width, int32_t height) {
  std::lock_guard<std::mutex> writing(writeLock_);
  std::lock_guard<std::mutex> guard(lock_);
  for (Picture& picture : pictures_) picture.complete = false;
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384) {
    width_ = height_ = 0;
    return false;
  }
  width_ = width;
  height_ = height;
  return true;
}

void OverlayFrames::stopStreaming() {
  std::lock_guard<std::mutex> writing(writeLock_);
  std::lock_guard<std::mutex> guard(lock_);
  width_ = height_ = 0;
  for (int i = 0; i < 2; ++i) {
    pictures_[i].complete = false;
    if (i != painting_) std::vector<uint8_t>().swap(pictures_[i].pixels);
  }
}

void OverlayFrames::setAreaSize(int32_t width, int32_t height) {
  std::lock_guard<std::mutex> guard(lock_);
  areaWidth_ = width;
  areaHeight_ = height;
}

bool OverlayFrames::write(const uint8_t* data, uint32_t size, int32_t stride) {
  if (!data) return false;
  std::lock_guard<std::mutex> writing(writeLock_);
  int32_t width = 0, height = 0, w = 0, h = 0;
  int index = 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    width = width_;
    height = height_;
    const size_t row = static_cast<size_t>(width) * 4;
    if (stride < 0) stride = static_cast<int32_t>(row);
    if (width == 0 || stride < static_cast<int32_t>(row) ||
        static_cast<size_t>(stride) * static_cast<size_t>(height - 1) + row > size)
      return false;
    // The picture as the area shows it: scaled to fit, aspect kept, here
    // rather than on every paint (the toolkit's bilinear scaling of a
    // screen-sized picture takes many milliseconds of the UI thread). One
    // drawn in its own pixels is only made smaller.
    w = width;
    h = height;
    if (areaWidth_ > 0 && areaHeight_ > 0) {
      const double scale = std::min(double(areaWidth_) / width, double(areaHeight_) / height);
      if (scale < 1.0 || (scale > 1.0 && !ownPixels_)) {
        w = std::max<int32_t>(1, static_cast<int32_t>(width * scale + 0.5));
        h = std::max<int32_t>(1, static_cast<int32_t>(height * scale + 0.5));
      }
    }
    // Not the one being painted; otherwise the older one, so that a paint
    // starting now still finds the newest.
    if (painting_ >= 0) {
      index = 1 - painting_;
    } else {
      const Picture& a = pictures_[0];
      const Picture& b = pictures_[1];
      index = !a.complete ? 0 : !b.complete ? 1 : (a.sequence < b.sequence ? 0 : 1);
    }
    writing_ = index;
    pictures_[index].complete = false;
  }

  Picture& picture = pictures_[index];
  uint8_t* target = nullptr;
  int32_t targetStride = w * 4;
  if (picture.surface && picture.surfaceWidth == w && picture.surfaceHeight == h) {
    target = picture.surfaceData;
    targetStride = picture.surfaceStride;
    picture.inSurface = true;
  } else {
    const size_t needed = static_cast<size_t>(w) * static_cast<size_t>(h) * 4;
    if (picture.pixels.size() < needed) picture.pixels.resize(needed);
    target = picture.pixels.data();
    picture.inSurface = false;
  }
  const size_t row = static_cast<size_t>(width) * 4;
  if (w == width && h == height) {
    if (stride == targetStride && static_cast<size_t>(stride) == row)
      std::memcpy(target, data, row * static_cast<size_t>(height));
    else
      for (int32_t y = 0; y < height; ++y)
        std::memcpy(target + static_cast<size_t>(y) * targetStride, data + static_cast<size_t>(y) * stride, row);
  } else {
    libyuv::ARGBScale(data, stride, width, height, target, targetStride, w, h, libyuv::kFilterBilinear);
  }
  picture.width = w;
  picture.height = h;

  std::lock_guard<std::mutex> guard(lock_);
  writing_ = -1;
  // A new streaming size started meanwhile leaves this frame out.
  if (width == width_ && height == height_) {
    picture.complete = true;
    picture.sequence = ++written_;
  }
  return true;
}

void OverlayFrames::paint(const SurfaceMaker& make, const Painter& draw) {
  int index = -1;
  {
    std::lock_guard<std::mutex> guard(lock_);
    for (int i = 0; i < 2; ++i) {
      const Picture& candidate = pictures_[i];
      if (i == writing_ || !candidate.complete) continue;
      if (index < 0 || candidate.sequence > pictures_[index].sequence) index = i;
    }
    painting_ = index;
  }
  if (index < 0) {
    draw(nullptr, 0, 0);
    return;
  }

  Picture& picture = pictures_[index];
  const int32_t w = picture.width, h = picture.height;
  if (!picture.inSurface) {
    if (!picture.surface || picture.surfaceWidth != w || picture.surfaceHeight != h) {
      dropSurface(picture);
      if (cairo_surface_t* made = make ? make(w, h) : nullptr) {
        if (cairo_surface_status(made) == CAIRO_STATUS_SUCCESS &&
            cairo_surface_get_type(made) == CAIRO_SURFACE_TYPE_IMAGE && cairo_image_surface_get_data(made) &&
            cairo_image_surface_get_width(made) == w && cairo_image_surface_get_height(made) == h) {
          picture.surface = made;
          picture.surfaceWidth = w;
          picture.surfaceHeight = h;
          picture.surfaceStride = cairo_image_surface_get_stride(made);
          picture.surfaceData = cairo_image_surface_get_data(made);
        } else {
          cairo_surface_destroy(made);
        }
      }
    }
    if (picture.surface) {
      cairo_surface_flush(picture.surface);
      const size_t row = static_cast<size_t>(w) * 4;
      for (int32_t y = 0; y < h; ++y)
        std::memcpy(picture.surfaceData + static_cast<size_t>(y) * picture.surfaceStride, &picture.pixels[y * row],
                    row);
      picture.inSurface = true;
    }
  }
  if (picture.inSurface) {
    cairo_surface_mark_dirty(picture.surface);
    draw(picture.surface, w, h);
    // The display has read the picture before a frame is written into it.
    cairo_surface_flush(picture.surface);
  } else {
    cairo_surface_t* wrapped =
        cairo_image_surface_create_for_data(picture.pixels.data(), alpha_ ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24,
                                            w, h, w * 4);
    draw(wrapped, w, h);
    cairo_surface_destroy(wrapped);
  }

  std::lock_guard<std::mutex> guard(lock_);
  painting_ = -1;
}

void OverlayFrames::drop() {
  std::lock_guard<std::mutex> writing(writeLock_);
  std::lock_guard<std::mutex> guard(lock_);
  for (Picture& picture : pictures_) {
    if (picture.inSurface) picture.complete = false;
    dropSurface(picture);
  }
}

void OverlayFrames::dropSurface(Picture& picture) {
  if (picture.surface) cairo_surface_destroy(picture.surface);
  picture.surface = nullptr;
  picture.surfaceData = nullptr;
  picture.surfaceWidth = picture.surfaceHeight = picture.surfaceStride = 0;
  picture.inSurface = false;
}

}  // namespace uie::gtk
