// The picture shown through an X window of its own, a child of the main window's, rather than through
// Qt's back buffer: the rows that changed are converted a band at a time into a small buffer and sent
// at their own size into a picture the X server keeps, which the server scales into the window
// (RENDER, nearest pixel), so no copy of the picture at the size shown is kept in the program (the
// back buffer's part under the child is never painted) and a quarter of the pixels cross to the
// server at 2x. An exposed window is drawn again from the server's picture. Only on the xcb platform
// with RENDER, at 1:1 device pixels and a whole multiple, on a 24- or 32-bit TrueColor window with
// little-endian 32-bit pixels; elsewhere Open gives nothing and the window paints the picture itself.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QImage>
#include <QRect>
#include <cstdint>
#include <memory>
#include <vector>

struct xcb_connection_t;

namespace zelvo {

class XPictureWindow : public QAbstractNativeEventFilter {
 public:
  static std::unique_ptr<XPictureWindow> Open();
  ~XPictureWindow() override;
  XPictureWindow(const XPictureWindow&) = delete;
  XPictureWindow& operator=(const XPictureWindow&) = delete;

  // Shows `picture` at `scale` over `rect` of the X window `parent` (a new parent, one Qt made again,
  // gets a new child); false when that window's pixels are not ones the rows can be sent in.
  bool Place(uint32_t parent, const QRect& rect, const QImage* picture, int scale);
  void Hide();
  // Gives the child back while `parent` (the main window's X window now) still holds it.
  void Close(uint32_t parent);
  bool Shown() const { return shown_; }
  // Rows first..last of the placed picture, sent again and shown.
  void Draw(int first, int last);

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;

 private:
  explicit XPictureWindow(xcb_connection_t* connection);
  bool UsableParent(uint32_t parent);
  // The server's picture at the placed picture's size, made again when that changes.
  void MakeSource();
  void FreeSource();
  // Rows of the window, in its pixels, scaled from the server's picture.
  void Compose(int top, int height);

  xcb_connection_t* connection_;
  uint32_t parent_ = 0;
  bool parentUsable_ = false;
  uint8_t depth_ = 0;
  uint32_t format_ = 0;  // RENDER's format of the parent's visual
  uint32_t window_ = 0;
  uint32_t windowPicture_ = 0;
  uint32_t gc_ = 0;
  uint32_t pixmap_ = 0;  // the picture at its own size, in the server
  uint32_t sourcePicture_ = 0;
  QSize sourceSize_;
  int sourceScale_ = 0;
  bool shown_ = false;
  QRect rect_;
  const QImage* picture_ = nullptr;
  int scale_ = 1;
  int bandRows_ = 1;
  std::vector<uint32_t> band_;
};

}  // namespace zelvo
