#include "frontend/TPictureArea.h"

#include <QMouseEvent>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cstring>

#include "frontend/UMain.h"
#include "frontend/XPictureWindow.h"
#include "machine/Hardware.h"
#include "machine/StartUp.h"

namespace zelvo {

void ConvertScaled(const QImage& picture, int scale, QPoint origin, const QRect& out, uchar* bits, qsizetype stride) {
  const QRgb* colours = picture.colorTable().constData();
  const size_t rowBytes = static_cast<size_t>(out.width()) * sizeof(uint32_t);
  int converted = -1;  // the source row the last converted destination row shows
  const uint32_t* convertedRow = nullptr;
  for (int y = out.top(); y <= out.bottom(); ++y) {
    auto* dst = reinterpret_cast<uint32_t*>(bits + static_cast<qsizetype>(y) * stride) + out.left();
    const int sourceRow = (y - origin.y()) / scale;
    if (sourceRow == converted) {
      std::memcpy(dst, convertedRow, rowBytes);
      continue;
    }
    const uchar* src = picture.constScanLine(sourceRow) + (out.left() - origin.x()) / scale;
    // The first source pixel may be cut by the row's left edge, the last by its right.
    int run = scale - (out.left() - origin.x()) % scale;
    for (int x = 0; x < out.width(); run = scale) {
      const uint32_t colour = colours[*src++ & 15];
      const int end = std::min(x + run, out.width());
      for (; x < end; ++x) dst[x] = colour;
    }
    converted = sourceRow;
    convertedRow = dst;
  }
}

namespace {

// The window's own pixels when the painter draws straight into them (Qt's raster back buffer, one
// device pixel a pixel, moved only): the picture is then converted into them with no copy of its own.
QImage* DirectImage(QPainter& painter) {
  QPaintEngine* engine = painter.paintEngine();
  if (engine == nullptr || engine->type() != QPaintEngine::Raster) return nullptr;
  QPaintDevice* device = engine->paintDevice();
  if (device == nullptr || device->devType() != QInternal::Image) return nullptr;
  auto* image = static_cast<QImage*>(device);
  const QImage::Format format = image->format();
  const bool rgb32 = format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
                     format == QImage::Format_ARGB32_Premultiplied;
  // Shared, writing would make the image a copy of its own behind the painter's back.
  if (!rgb32 || !image->isDetached() || image->devicePixelRatio() != 1.0) return nullptr;
  if (painter.deviceTransform().type() > QTransform::TxTranslate) return nullptr;
  return image;
}

}  // namespace

void TPictureArea::PaintScaled(QPainter& painter, const QImage& picture, QPoint origin, int scale, const QRect& area) {
  if (QImage* image = DirectImage(painter)) {
    const QPoint offset = painter.deviceTransform().map(QPoint(0, 0));
    const QRect out = area.translated(offset) & image->rect();
    if (!out.isEmpty()) ConvertScaled(picture, scale, origin + offset, out, image->bits(), image->bytesPerLine());
    return;
  }
  // Another device (a grab into a pixmap, a scaled screen): the rows go through an image of their own.
  if (scratch_.size() != area.size()) scratch_ = QImage(area.size(), QImage::Format_RGB32);
  ConvertScaled(picture, scale, origin - area.topLeft(), scratch_.rect(), scratch_.bits(), scratch_.bytesPerLine());
  painter.drawImage(area.topLeft(), scratch_);
}

TPictureArea::TPictureArea(TfrmMainWnd* owner) : QWidget(owner), owner_(owner), xPicture_(XPictureWindow::Open()) {
  // Every pixel is painted each time (or lies under the picture's X window), so Qt need not clear the
  // area first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
  setMinimumSize(1, 1);
}

TPictureArea::~TPictureArea() {
  if (xPicture_) xPicture_->Close(static_cast<uint32_t>(window()->internalWinId()));
}

bool TPictureArea::PlaceXPicture() {
  if (!xPicture_) return false;
  const QImage& picture = owner_->Picture();
  const WId parent = window()->internalWinId();
  if (picture.isNull() || parent == 0 || !isVisible() || devicePixelRatioF() != 1.0) {
    xPicture_->Hide();
    return false;
  }
  const QRect target = PictureRect(picture.size());
  const int scale = target.width() / picture.width();
  if (scale < 1 || target.size() != picture.size() * scale) {
    xPicture_->Hide();
    return false;
  }
  return xPicture_->Place(static_cast<uint32_t>(parent), QRect(mapTo(window(), target.topLeft()), target.size()),
                          &picture, scale);
}

void TPictureArea::ShowRows(int first, int last) {
  const bool shown = xPicture_ && xPicture_->Shown();
  if (PlaceXPicture()) {
    // A window just shown was sent the whole picture as it was placed.
    if (shown) xPicture_->Draw(first, last);
    return;
  }
  // Back from the X window (or never on one): the area paints the picture again.
  if (shown) {
    update();
    return;
  }
  const QImage& picture = owner_->Picture();
  const QRect target = PictureRect(picture.size());
  const int scale = target.width() / picture.width();
  if (scale < 1 || target.size() != picture.size() * scale)
    update(target);
  else
    update(QRect(target.left(), target.top() + first * scale, target.width(), (last - first + 1) * scale));
}

QSize TPictureArea::NativePictureSize() const {
  return Emulated.Hw->Config.DisplayBorder ? QSize(320, 256) : QSize(256, 192);
}

QRect TPictureArea::PictureRect(QSize picture) const {
  if (picture.isEmpty()) return rect();
  QSize shown = picture.scaled(size(), Qt::KeepAspectRatio);
  if (integerScaling_) {
    const int factor = std::max(1, std::min(width() / picture.width(), height() / picture.height()));
    shown = picture * factor;
  }
  return QRect(QPoint((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown);
}

void TPictureArea::SetIntegerScaling(bool on) {
  integerScaling_ = on;
  PlaceSurface();
  update();
}

void TPictureArea::SetSurface(QWidget* surface) {
  // An OpenGL surface makes Qt compose the whole window through OpenGL, on a window of another
  // visual: the area paints the picture from then on.
  if (xPicture_) {
    xPicture_->Close(static_cast<uint32_t>(window()->internalWinId()));
    xPicture_.reset();
  }
  surface_ = surface;
  PlaceSurface();
}

void TPictureArea::PlaceSurface() {
  if (surface_) surface_->setGeometry(PictureRect(NativePictureSize()));
}

void TPictureArea::resizeEvent(QResizeEvent*) {
  PlaceSurface();
  PlaceXPicture();
}

void TPictureArea::moveEvent(QMoveEvent*) { PlaceXPicture(); }

void TPictureArea::showEvent(QShowEvent*) { PlaceXPicture(); }

void TPictureArea::paintEvent(QPaintEvent* e) {
  QPainter painter(this);
  const QImage& picture = owner_->Picture();
  const QRect target = PictureRect(picture.isNull() ? NativePictureSize() : picture.size());
  // The bars around a picture of another shape than the area's.
  const QRegion bars = QRegion(rect()).subtracted(picture.isNull() ? QRegion() : QRegion(target));
  for (const QRect& bar : bars) painter.fillRect(bar, Qt::black);
  if (picture.isNull() || PlaceXPicture()) return;
  const int scale = target.width() / picture.width();
  if (scale < 1 || target.size() != picture.size() * scale) {
    painter.drawImage(target, picture);  // Qt converts and scales as it draws
    return;
  }
  for (const QRect& part : e->region()) {
    const QRect area = part & target;
    if (!area.isEmpty()) PaintScaled(painter, picture, target.topLeft(), scale, area);
  }
}

void TPictureArea::mousePressEvent(QMouseEvent* e) { owner_->FormMouseDown(e->button()); }

}  // namespace zelvo
