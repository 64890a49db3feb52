// The main window's picture area: the last frame stretched to the whole area, pixel for pixel at the
// whole-number sizes, and the mouse presses the bare-window mode uses.
#pragma once

#include <QWidget>

namespace zelvo {

class TfrmMainWnd;

class TPictureArea : public QWidget {
 public:
  explicit TPictureArea(TfrmMainWnd* owner);

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;

 private:
  TfrmMainWnd* owner_;
};

}  // namespace zelvo
