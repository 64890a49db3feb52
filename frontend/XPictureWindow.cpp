#include "frontend/XPictureWindow.h"

#include <xcb/render.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <algorithm>
#include <cstdlib>

#include "frontend/TPictureArea.h"

namespace zelvo {

namespace {

// A band at most this big goes in one request: small enough for any server's request limit, big
// enough that a frame takes a handful of them.
constexpr size_t BandBytes = 32 * 1024;

template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

}  // namespace

std::unique_ptr<XPictureWindow> XPictureWindow::Open() {
  // Another platform (offscreen, Wayland) may also answer as X11 without windows of the server's.
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (x11 == nullptr || x11->connection() == nullptr) return nullptr;
  xcb_connection_t* connection = x11->connection();
  if (xcb_get_setup(connection)->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return nullptr;
  const xcb_query_extension_reply_t* render = xcb_get_extension_data(connection, &xcb_render_id);
  if (render == nullptr || !render->present) return nullptr;
  return std::unique_ptr<XPictureWindow>(new XPictureWindow(connection));
}

XPictureWindow::XPictureWindow(xcb_connection_t* connection) : connection_(connection) {
  QCoreApplication::instance()->installNativeEventFilter(this);
}

XPictureWindow::~XPictureWindow() {
  if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
  FreeSource();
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
  bool trueColour = false;
  for (auto screen = xcb_setup_roots_iterator(setup); screen.rem; xcb_screen_next(&screen))
    for (auto depth = xcb_screen_allowed_depths_iterator(screen.data); depth.rem; xcb_depth_next(&depth))
      for (auto visual = xcb_depth_visuals_iterator(depth.data); visual.rem; xcb_visualtype_next(&visual))
        if (visual.data->visual_id == attributes->visual)
          // The colours as QRgb holds them: 0x00RRGGBB.
          trueColour = visual.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR && visual.data->red_mask == 0xff0000 &&
                       visual.data->green_mask == 0xff00 && visual.data->blue_mask == 0xff;
  if (!trueColour) return false;
  const ReplyPtr<xcb_render_query_pict_formats_reply_t> formats(
      xcb_render_query_pict_formats_reply(connection_, xcb_render_query_pict_formats(connection_), nullptr), &std::free);
  if (!formats) return false;
  format_ = 0;
  for (auto screen = xcb_render_query_pict_formats_screens_iterator(formats.get()); screen.rem;
       xcb_render_pictscreen_next(&screen))
    for (auto depth = xcb_render_pictscreen_depths_iterator(screen.data); depth.rem; xcb_render_pictdepth_next(&depth))
      for (auto visual = xcb_render_pictdepth_visuals_iterator(depth.data); visual.rem;
           xcb_render_pictvisual_next(&visual))
        if (visual.data->visual == attributes->visual) format_ = visual.data->format;
  depth_ = geometry->depth;
  return format_ != 0;
}

void XPictureWindow::FreeSource() {
  if (sourcePicture_) xcb_render_free_picture(connection_, sourcePicture_);
  if (pixmap_) xcb_free_pixmap(connection_, pixmap_);
  sourcePicture_ = pixmap_ = 0;
  sourceSize_ = QSize();
  sourceScale_ = 0;
}

void XPictureWindow::MakeSource() {
  FreeSource();
  const QSize size = picture_->size();
  pixmap_ = xcb_generate_id(connection_);
  xcb_create_pixmap(connection_, depth_, pixmap_, window_, static_cast<uint16_t>(size.width()),
                    static_cast<uint16_t>(size.height()));
  sourcePicture_ = xcb_generate_id(connection_);
  xcb_render_create_picture(connection_, sourcePicture_, pixmap_, format_, 0, nullptr);
  // The window's pixels map back to the picture's by 1/scale; each takes its nearest picture pixel,
  // so a whole multiple gives each picture pixel a square of its own colour.
  const xcb_render_fixed_t step = 65536 / scale_;
  xcb_render_set_picture_transform(connection_, sourcePicture_, {step, 0, 0, 0, step, 0, 0, 0, 65536});
  static constexpr char Nearest[] = "nearest";
  xcb_render_set_picture_filter(connection_, sourcePicture_, sizeof Nearest - 1, Nearest, 0, nullptr);
  sourceSize_ = size;
  sourceScale_ = scale_;
  const size_t rowPixels = static_cast<size_t>(size.width());
  bandRows_ = static_cast<int>(std::max<size_t>(1, BandBytes / (rowPixels * sizeof(uint32_t))));
  band_.resize(rowPixels * static_cast<size_t>(bandRows_));
}

bool XPictureWindow::Place(uint32_t parent, const QRect& rect, const QImage* picture, int scale) {
  if (parent != parent_) {
    // The old parent, and the child and its picture with it, went when Qt made the window again.
    parent_ = parent;
    window_ = windowPicture_ = 0;
    shown_ = false;
    FreeSource();
    if (gc_) xcb_free_gc(connection_, gc_);
    gc_ = 0;
    parentUsable_ = UsableParent(parent);
  }
  if (!parentUsable_ || rect.isEmpty() || picture == nullptr || picture->isNull() || scale < 1) {
    Hide();
    return false;
  }
  picture_ = picture;
  scale_ = scale;
  if (window_ == 0) {
    window_ = xcb_generate_id(connection_);
    // No background: the server never clears the picture before it is drawn again.
    const uint32_t values[] = {XCB_BACK_PIXMAP_NONE, XCB_EVENT_MASK_EXPOSURE};
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, parent, static_cast<int16_t>(rect.x()),
                      static_cast<int16_t>(rect.y()), static_cast<uint16_t>(rect.width()),
                      static_cast<uint16_t>(rect.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                      XCB_CW_BACK_PIXMAP | XCB_CW_EVENT_MASK, values);
    windowPicture_ = xcb_generate_id(connection_);
    xcb_render_create_picture(connection_, windowPicture_, window_, format_, 0, nullptr);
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
  // The server's picture must hold every row once it is new or the rows went unsent while hidden.
  const bool whole = !shown_ || sourceSize_ != picture->size() || sourceScale_ != scale;
  if (sourceSize_ != picture->size() || sourceScale_ != scale) MakeSource();
  if (!shown_) {
    // Mapped, it is exposed, and drawn from the server's picture then.
    xcb_map_window(connection_, window_);
    shown_ = true;
  }
  if (whole) Draw(0, picture->height() - 1);
  return true;
}

void XPictureWindow::Hide() {
  if (!shown_) return;
  xcb_unmap_window(connection_, window_);
  xcb_flush(connection_);
  shown_ = false;
}

void XPictureWindow::Close(uint32_t parent) {
  if (window_ && parent == parent_) {
    xcb_render_free_picture(connection_, windowPicture_);
    xcb_destroy_window(connection_, window_);
  }
  window_ = windowPicture_ = 0;
  shown_ = false;
  parent_ = 0;
  xcb_flush(connection_);
}

void XPictureWindow::Compose(int top, int height) {
  const int bottom = std::min(top + height, rect_.height());
  top = std::max(top, 0);
  if (!shown_ || sourcePicture_ == 0 || bottom <= top) return;
  xcb_render_composite(connection_, XCB_RENDER_PICT_OP_SRC, sourcePicture_, XCB_NONE, windowPicture_, 0,
                       static_cast<int16_t>(top), 0, 0, 0, static_cast<int16_t>(top),
                       static_cast<uint16_t>(rect_.width()), static_cast<uint16_t>(bottom - top));
}

void XPictureWindow::Draw(int first, int last) {
  if (!shown_ || picture_ == nullptr || picture_->size() != sourceSize_) return;
  first = std::max(first, 0);
  last = std::min(last, picture_->height() - 1);
  if (last < first) return;
  const int width = picture_->width();
  const qsizetype stride = static_cast<qsizetype>(width) * static_cast<qsizetype>(sizeof(uint32_t));
  for (int y = first; y <= last; y += bandRows_) {
    const int rows = std::min(bandRows_, last + 1 - y);
    ConvertScaled(*picture_, 1, QPoint(0, -y), QRect(0, 0, width, rows), reinterpret_cast<uchar*>(band_.data()),
                  stride);
    xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap_, gc_, static_cast<uint16_t>(width),
                  static_cast<uint16_t>(rows), 0, static_cast<int16_t>(y), 0, depth_,
                  static_cast<uint32_t>(static_cast<qsizetype>(rows) * stride),
                  reinterpret_cast<const uint8_t*>(band_.data()));
  }
  Compose(first * scale_, (last - first + 1) * scale_);
  xcb_flush(connection_);
}

bool XPictureWindow::nativeEventFilter(const QByteArray& type, void* message, qintptr*) {
  if (window_ == 0 || type != "xcb_generic_event_t") return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  if ((event->response_type & 0x7f) != XCB_EXPOSE) return false;
  const auto* expose = static_cast<const xcb_expose_event_t*>(message);
  if (expose->window != window_) return false;
  Compose(expose->y, expose->height);
  xcb_flush(connection_);
  return true;
}

}  // namespace zelvo
