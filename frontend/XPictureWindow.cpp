#include "frontend/XPictureWindow.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <algorithm>
#include <cstdlib>

#include "frontend/TPictureArea.h"

namespace zelvo {

namespace {

// A band at most this big goes in one request: small enough for any server's request limit, big
// enough that a frame takes a handful of them.
constexpr size_t BandBytes = 64 * 1024;

template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

}  // namespace

std::unique_ptr<XPictureWindow> XPictureWindow::Open() {
  // Another platform (offscreen, Wayland) may also answer as X11 without windows of the server's.
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (x11 == nullptr || x11->connection() == nullptr) return nullptr;
  if (xcb_get_setup(x11->connection())->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return nullptr;
  return std::unique_ptr<XPictureWindow>(new XPictureWindow(x11->connection()));
}

XPictureWindow::XPictureWindow(xcb_connection_t* connection) : connection_(connection) {
  QCoreApplication::instance()->installNativeEventFilter(this);
}

XPictureWindow::~XPictureWindow() {
  if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
  if (gc_) xcb_free_gc(connection_, gc_);
  xcb_flush(connection_);
}

bool XPictureWindow::UsableParent(uint32_t parent) {
  const ReplyPtr<xcb_get_window_attributes_reply_t> attributes(
      xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, parent), nullptr), &std::free);
  const ReplyPtr<xcb_get_geometry_reply_t> geometry(
      xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, parent), nullptr), &std::free);
  if (!attributes || !geometry || (geometry->depth != 24 && geometry->depth != 32)) return false;
  const xcb_setup_t* setup = xcb_get_setup(connection_);
  bool pixels32 = false;
  for (auto format = xcb_setup_pixmap_formats_iterator(setup); format.rem; xcb_format_next(&format))
    if (format.data->depth == geometry->depth) pixels32 = format.data->bits_per_pixel == 32;
  if (!pixels32) return false;
  for (auto screen = xcb_setup_roots_iterator(setup); screen.rem; xcb_screen_next(&screen)) {
    for (auto depth = xcb_screen_allowed_depths_iterator(screen.data); depth.rem; xcb_depth_next(&depth)) {
      for (auto visual = xcb_depth_visuals_iterator(depth.data); visual.rem; xcb_visualtype_next(&visual)) {
        if (visual.data->visual_id != attributes->visual) continue;
        depth_ = geometry->depth;
        // The colours as QRgb holds them: 0x00RRGGBB.
        return visual.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR && visual.data->red_mask == 0xff0000 &&
               visual.data->green_mask == 0xff00 && visual.data->blue_mask == 0xff;
      }
    }
  }
  return false;
}

bool XPictureWindow::Place(uint32_t parent, const QRect& rect, const QImage* picture, int scale) {
  if (parent != parent_) {
    // The old parent, and the child with it, went when Qt made the window again.
    parent_ = parent;
    window_ = 0;
    shown_ = false;
    if (gc_) xcb_free_gc(connection_, gc_);
    gc_ = 0;
    parentUsable_ = UsableParent(parent);
  }
  if (!parentUsable_ || rect.isEmpty()) {
    Hide();
    return false;
  }
  picture_ = picture;
  scale_ = scale;
  const size_t rowPixels = static_cast<size_t>(rect.width());
  if (band_.size() < rowPixels) {
    bandRows_ = static_cast<int>(std::max<size_t>(1, BandBytes / (rowPixels * sizeof(uint32_t))));
    band_.assign(rowPixels * static_cast<size_t>(bandRows_), 0);
  }
  if (window_ == 0) {
    window_ = xcb_generate_id(connection_);
    // No background: the server never clears the picture before it is drawn again.
    const uint32_t values[] = {XCB_BACK_PIXMAP_NONE, XCB_EVENT_MASK_EXPOSURE};
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, parent, static_cast<int16_t>(rect.x()),
                      static_cast<int16_t>(rect.y()), static_cast<uint16_t>(rect.width()),
                      static_cast<uint16_t>(rect.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                      XCB_CW_BACK_PIXMAP | XCB_CW_EVENT_MASK, values);
    gc_ = xcb_generate_id(connection_);
    const uint32_t noExposures = 0;
    xcb_create_gc(connection_, gc_, window_, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
    rect_ = rect;
  } else if (rect != rect_) {
    const uint32_t values[] = {static_cast<uint32_t>(rect.x()), static_cast<uint32_t>(rect.y()),
                               static_cast<uint32_t>(rect.width()), static_cast<uint32_t>(rect.height())};
    xcb_configure_window(connection_, window_,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                         values);
    rect_ = rect;
  }
  if (!shown_) {
    // Mapped, it is exposed, and the whole picture is drawn then.
    xcb_map_window(connection_, window_);
    shown_ = true;
    xcb_flush(connection_);
  }
  return true;
}

void XPictureWindow::Hide() {
  if (!shown_) return;
  xcb_unmap_window(connection_, window_);
  xcb_flush(connection_);
  shown_ = false;
}

void XPictureWindow::Close(uint32_t parent) {
  if (window_ && parent == parent_) xcb_destroy_window(connection_, window_);
  window_ = 0;
  shown_ = false;
  parent_ = 0;
  xcb_flush(connection_);
}

void XPictureWindow::Draw(int first, int last) {
  if (!shown_ || picture_ == nullptr || picture_->isNull()) return;
  const int width = picture_->width() * scale_;
  if (width != rect_.width() || picture_->height() * scale_ != rect_.height()) return;
  const qsizetype stride = static_cast<qsizetype>(width) * static_cast<qsizetype>(sizeof(uint32_t));
  const int end = std::min(last + 1, picture_->height()) * scale_;
  for (int y = std::max(first, 0) * scale_; y < end; y += bandRows_) {
    const int rows = std::min(bandRows_, end - y);
    ConvertScaled(*picture_, scale_, QPoint(0, -y), QRect(0, 0, width, rows), reinterpret_cast<uchar*>(band_.data()),
                  stride);
    xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, gc_, static_cast<uint16_t>(width),
                  static_cast<uint16_t>(rows), 0, static_cast<int16_t>(y), 0, depth_,
                  static_cast<uint32_t>(static_cast<qsizetype>(rows) * stride),
                  reinterpret_cast<const uint8_t*>(band_.data()));
  }
  xcb_flush(connection_);
}

bool XPictureWindow::nativeEventFilter(const QByteArray& type, void* message, qintptr*) {
  if (window_ == 0 || type != "xcb_generic_event_t") return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  if ((event->response_type & 0x7f) != XCB_EXPOSE) return false;
  const auto* expose = static_cast<const xcb_expose_event_t*>(message);
  if (expose->window != window_) return false;
  if (scale_ > 0) Draw(expose->y / scale_, (expose->y + expose->height - 1) / scale_);
  return true;
}

}  // namespace zelvo
