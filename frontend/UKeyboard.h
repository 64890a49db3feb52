// The keyboard picture window: the Spectrum keyboard drawn from Zelvo's own SVG, filling a fixed
// 641x243 client area.
#pragma once

#include <QWidget>

class QSvgRenderer;

namespace zelvo {

class TfrmKeyboard : public QWidget {
 public:
  explicit TfrmKeyboard(QWidget* parent = nullptr);
  bool PictureValid() const;

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  QSvgRenderer* svg_;
};

}  // namespace zelvo
