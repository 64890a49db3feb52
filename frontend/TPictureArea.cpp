#include "frontend/TPictureArea.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "frontend/UMain.h"
#include "machine/Hardware.h"
#include "machine/StartUp.h"

namespace zelvo {

TPictureArea::TPictureArea(TfrmMainWnd* owner) : QWidget(owner), owner_(owner) {
  // Every pixel is painted each time, so Qt need not clear the area first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
  setMinimumSize(1, 1);
}

QSize TPictureArea::NativePictureSize() const {
  return Hw->Config.DisplayBorder ? QSize(320, 256) : QSize(256, 192);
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
  owner_->RefreshShownPicture();
  update();
}

void TPictureArea::SetSurface(QWidget* surface) {
  surface_ = surface;
  PlaceSurface();
}

void TPictureArea::PlaceSurface() {
  if (surface_) surface_->setGeometry(PictureRect(NativePictureSize()));
}

void TPictureArea::resizeEvent(QResizeEvent*) {
  PlaceSurface();
  owner_->RefreshShownPicture();
}

void TPictureArea::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QImage& picture = owner_->Picture();
  const QRect target = PictureRect(picture.isNull() ? NativePictureSize() : picture.size());
  // The bars around a picture of another shape than the area's.
  const QRegion bars = QRegion(rect()).subtracted(picture.isNull() ? QRegion() : QRegion(target));
  for (const QRect& bar : bars) painter.fillRect(bar, Qt::black);
  // The picture at its size already is a plain copy; otherwise Qt converts and scales as it draws.
  const QImage& shown = owner_->ShownPicture();
  if (shown.size() == target.size())
    painter.drawImage(target.topLeft(), shown);
  else if (!picture.isNull())
    painter.drawImage(target, picture);
}

void TPictureArea::mousePressEvent(QMouseEvent* e) { owner_->FormMouseDown(e->button()); }

}  // namespace zelvo
