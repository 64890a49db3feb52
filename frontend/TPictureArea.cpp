#include "frontend/TPictureArea.h"

#include <QMouseEvent>
#include <QPainter>

#include "frontend/UMain.h"

namespace zelvo {

TPictureArea::TPictureArea(TfrmMainWnd* owner) : QWidget(owner), owner_(owner) {
  // Every pixel is painted each time, so Qt need not clear the area first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
  setMinimumSize(1, 1);
}

void TPictureArea::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QImage& picture = owner_->Picture();
  if (picture.isNull()) {
    painter.fillRect(rect(), Qt::black);
    return;
  }
  painter.drawImage(rect(), picture);
}

void TPictureArea::mousePressEvent(QMouseEvent* e) { owner_->FormMouseDown(e->button()); }

}  // namespace zelvo
