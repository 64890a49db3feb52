// The main window's picture area: the last frame at the largest size the area holds with the
// picture's own shape (whole multiples only with integer scaling), centred on black; pixel for pixel
// at the whole-number window sizes, where the rows that changed are converted from the indexed
// picture straight into an X window of the picture's own (XPictureWindow.h) or, off X, into the
// window's pixels as they are painted (no picture is kept at the size shown). The OpenGL surface,
// when a renderer draws, covers just that part. The mouse presses are the bare-window mode's.
#pragma once

#include <QImage>
#include <QWidget>
#include <memory>

class QPainter;

namespace zelvo {

class TfrmMainWnd;
class XPictureWindow;

// Rows `out` (in the destination's pixels) of the indexed picture placed with its top left at
// `origin` and each pixel made scale x scale, in 32-bit RGB; a source row is converted once and
// copied for its other rows.
void ConvertScaled(const QImage& picture, int scale, QPoint origin, const QRect& out, uchar* bits, qsizetype stride);

class TPictureArea : public QWidget {
 public:
  explicit TPictureArea(TfrmMainWnd* owner);
  ~TPictureArea() override;

  // Where a picture of this size is drawn in the area.
  QRect PictureRect(QSize picture) const;
  // The picture's size before scaling: the screen with its border or without.
  QSize NativePictureSize() const;
  void SetIntegerScaling(bool on);
  bool IntegerScaling() const { return integerScaling_; }
  // The child that shows the renderers' picture, placed over PictureRect.
  void SetSurface(QWidget* surface);
  // Places the surface again after the picture's size changed (the border on or off).
  void PlaceSurface();
  // Rows first..last of the owner's picture changed.
  void ShowRows(int first, int last);

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void moveEvent(QMoveEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;

 private:
  // The part `area` of the picture placed at `origin` at a whole multiple.
  void PaintScaled(QPainter& painter, const QImage& picture, QPoint origin, int scale, const QRect& area);
  // Puts the X window of the picture over it where one can show it; false where the area paints it.
  bool PlaceXPicture();

  TfrmMainWnd* owner_;
  QWidget* surface_ = nullptr;
  QImage scratch_;  // the rows, for a device the picture cannot be converted into
  std::unique_ptr<XPictureWindow> xPicture_;  // none off X, and from the first OpenGL surface on
  bool integerScaling_ = false;
};

}  // namespace zelvo
