#include "frontend/video/GLSurface.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLShaderProgram>
#include <QScreen>
#include <cstring>

namespace zelvo {

namespace {

constexpr char VertexShader[] = R"(
attribute vec2 position;
attribute vec2 texcoord;
varying vec2 uv;
void main() {
  uv = texcoord;
  gl_Position = vec4(position, 0.0, 1.0);
})";

// The texture holds the surface's bytes as they stand: blue, green, red, unused.
constexpr char RgbShader[] = R"(
uniform sampler2D picture;
varying vec2 uv;
void main() {
  vec4 c = texture2D(picture, uv);
  gl_FragColor = vec4(c.b, c.g, c.r, 1.0);
})";

// One texel is a pixel pair: Y0 U Y1 V ("YUY2") or U Y0 V Y1 ("UYVY"). Full-range BT.601, the
// inverse of the screen generator's conversion.
constexpr char YuvShader[] = R"(
uniform sampler2D picture;
uniform float sourceWidth;
uniform float uyvy;
varying vec2 uv;
void main() {
  vec4 t = texture2D(picture, uv);
  vec4 q = uyvy > 0.5 ? t.grab : t;
  float odd = mod(floor(uv.x * sourceWidth), 2.0);
  float y = mix(q.r, q.b, odd);
  float u = q.g - 128.0 / 255.0;
  float v = q.a - 128.0 / 255.0;
  gl_FragColor = vec4(clamp(vec3(y + 1.402 * v, y - 0.344136 * u - 0.714136 * v, y + 1.772 * u), 0.0, 1.0), 1.0);
})";

bool Build(QOpenGLShaderProgram& program, const char* fragment) {
  return program.addShaderFromSourceCode(QOpenGLShader::Vertex, VertexShader) &&
         program.addShaderFromSourceCode(QOpenGLShader::Fragment, fragment) &&
         (program.bindAttributeLocation("position", 0), program.bindAttributeLocation("texcoord", 1), program.link());
}

// Plain memory in the surface's format: 32-bit RGB for off-screen surfaces, packed YUV for overlays.
class MemorySurface final : public DrawSurface {
 public:
  MemorySurface(GLSurfaceWidget& widget, int32_t width, int32_t height, uint32_t fourcc)
      : widget_(widget), width_(width), height_(height), fourcc_(fourcc),
        pitch_(width * (fourcc ? 2 : 4)), pixels_(static_cast<size_t>(pitch_) * static_cast<size_t>(height)) {}

  bool Lock(SurfaceLock& lock, bool /*writeOnly*/) override {
    lock = {pixels_.data(), pitch_, width_, height_, fourcc_ ? 0u : 32u, fourcc_};
    return true;
  }
  void Unlock() override {}
  BlitResult Blit(const SurfaceRect&, DrawSurface&, const SurfaceRect&) override { return BlitResult::Failed; }
  bool ColourFill(const SurfaceRect* rect, uint32_t colour) override {
    if (fourcc_) return false;
    const SurfaceRect all{0, 0, width_, height_};
    const SurfaceRect r = rect ? *rect : all;
    if (r.left < 0 || r.top < 0 || r.right > width_ || r.bottom > height_) return false;
    for (int32_t y = r.top; y < r.bottom; ++y)
      for (int32_t x = r.left; x < r.right; ++x) std::memcpy(&pixels_[static_cast<size_t>(y * pitch_ + x * 4)], &colour, 4);
    return true;
  }
  bool SetClipper(DrawClipper*) override { return false; }
  bool UpdateOverlay(const SurfaceRect& sourceRect, DrawSurface& /*primary*/, const SurfaceRect& destination,
                     uint32_t colourKey) override {
    if (!fourcc_) return false;
    widget_.ShowOverlay(pixels_.data(), pitch_, width_, height_, fourcc_, sourceRect, destination, colourKey);
    return true;
  }
  void ShowOn(const SurfaceRect& destination, const SurfaceRect& sourceRect) {
    widget_.ShowRgb(pixels_.data(), pitch_, width_, height_, sourceRect, destination);
  }
  bool IsOverlay() const { return fourcc_ != 0; }

 private:
  GLSurfaceWidget& widget_;
  int32_t width_, height_;
  uint32_t fourcc_;
  int32_t pitch_;
  std::vector<uint8_t> pixels_;
};

// The widget's part of the screen. Its own pixels are never read back, so a lock only tells the
// depth.
class PrimarySurface final : public DrawSurface {
 public:
  explicit PrimarySurface(GLSurfaceWidget& widget) : widget_(widget) {}
  bool Lock(SurfaceLock& lock, bool /*writeOnly*/) override {
    lock = {reinterpret_cast<uint8_t*>(&scratch_), 4, 1, 1, 32, 0};
    return true;
  }
  void Unlock() override {}
  BlitResult Blit(const SurfaceRect& destination, DrawSurface& source, const SurfaceRect& sourceRect) override {
    auto* memory = dynamic_cast<MemorySurface*>(&source);
    if (!memory || memory->IsOverlay()) return BlitResult::Failed;
    memory->ShowOn(destination, sourceRect);
    return BlitResult::Done;
  }
  bool ColourFill(const SurfaceRect* /*rect*/, uint32_t colour) override {
    // Every fill the renderers make covers the whole window.
    widget_.Fill(colour);
    return true;
  }
  bool SetClipper(DrawClipper* clipper) override { return clipper != nullptr; }
  bool UpdateOverlay(const SurfaceRect&, DrawSurface&, const SurfaceRect&, uint32_t) override { return false; }

 private:
  GLSurfaceWidget& widget_;
  uint32_t scratch_ = 0;
};

class WidgetClipper final : public DrawClipper {
 public:
  bool SetWindow(SurfaceWindow* window) override { return window != nullptr; }
};

class GLDevice final : public DrawDevice {
 public:
  explicit GLDevice(GLSurfaceWidget& widget) : widget_(widget) {}
  ~GLDevice() override { widget_.Forget(); }
  bool SetCooperativeLevel(SurfaceWindow* window) override { return window == &widget_; }
  std::unique_ptr<DrawSurface> CreatePrimarySurface(bool /*videoMemory*/) override {
    return std::make_unique<PrimarySurface>(widget_);
  }
  std::unique_ptr<DrawSurface> CreateOffscreenSurface(int32_t width, int32_t height) override {
    if (width < 1 || height < 1) return nullptr;
    return std::make_unique<MemorySurface>(widget_, width, height, 0);
  }
  std::unique_ptr<DrawSurface> CreateOverlaySurface(int32_t width, int32_t height, uint32_t fourcc) override {
    // A texel carries a pixel pair, so the width must be even.
    if ((fourcc != FourCCYuy2 && fourcc != FourCCUyvy) || width < 2 || (width & 1) || height < 1) return nullptr;
    return std::make_unique<MemorySurface>(widget_, width, height, fourcc);
  }
  std::unique_ptr<DrawClipper> CreateClipper() override { return std::make_unique<WidgetClipper>(); }
  void RestoreDisplayMode() override {}

 private:
  GLSurfaceWidget& widget_;
};

}  // namespace

GLSurfaceWidget::GLSurfaceWidget(QWidget* parent) : QOpenGLWidget(parent) { setMinimumSize(1, 1); }

GLSurfaceWidget::~GLSurfaceWidget() {
  if (!glReady_) return;
  makeCurrent();
  rgbProgram_.reset();
  yuvProgram_.reset();
  for (GLuint* t : {&rgbName_, &yuvName_})
    if (*t) glDeleteTextures(1, t);
  doneCurrent();
}

SurfaceRect GLSurfaceWidget::ClientRect() const { return {0, 0, width(), height()}; }

SurfacePoint GLSurfaceWidget::ClientOrigin() const {
  const QPoint origin = mapToGlobal(QPoint(0, 0));
  return {origin.x(), origin.y()};
}

int32_t GLSurfaceWidget::ScreenWidth() const { return screen() ? screen()->geometry().width() : width(); }
int32_t GLSurfaceWidget::ScreenHeight() const { return screen() ? screen()->geometry().height() : height(); }

SurfaceRect GLSurfaceWidget::FromScreen(const SurfaceRect& rect) const {
  const SurfacePoint origin = ClientOrigin();
  return {rect.left - origin.x, rect.top - origin.y, rect.right - origin.x, rect.bottom - origin.y};
}

void GLSurfaceWidget::Fill(uint32_t colour) {
  fill_ = colour;
  update();
}

void GLSurfaceWidget::ShowRgb(const uint8_t* bits, int32_t pitch, int32_t width, int32_t height,
                              const SurfaceRect& sourceRect, const SurfaceRect& screenRect) {
  if (rgb_.Take(bits, pitch, width * 4, width, height, sourceRect, FromScreen(screenRect))) update();
}

void GLSurfaceWidget::ShowOverlay(const uint8_t* bits, int32_t pitch, int32_t width, int32_t height, uint32_t fourcc,
                                  const SurfaceRect& sourceRect, const SurfaceRect& screenRect, uint32_t colourKey) {
  bool changed = overlay_.Take(bits, pitch, width * 2, width, height, sourceRect, FromScreen(screenRect));
  changed = changed || overlayFourcc_ != fourcc || colourKey_ != colourKey;
  overlayFourcc_ = fourcc;
  colourKey_ = colourKey;
  if (changed) update();
}

void GLSurfaceWidget::Forget() {
  rgb_.shown = false;
  overlay_.shown = false;
  fill_ = 0;
  update();
}

void GLSurfaceWidget::resizeGL(int, int) {
  if (exposed) exposed();
}

void GLSurfaceWidget::showEvent(QShowEvent* event) {
  QOpenGLWidget::showEvent(event);
  if (exposed) exposed();
}

void GLSurfaceWidget::initializeGL() {
  initializeOpenGLFunctions();
  rgbProgram_ = std::make_unique<QOpenGLShaderProgram>();
  yuvProgram_ = std::make_unique<QOpenGLShaderProgram>();
  glReady_ = Build(*rgbProgram_, RgbShader) && Build(*yuvProgram_, YuvShader);
  glGenTextures(1, &rgbName_);
  glGenTextures(1, &yuvName_);
  rgb_.changed = overlay_.changed = true;
}

void GLSurfaceWidget::Draw(QOpenGLShaderProgram& program, GLuint texture, KeptPicture& picture, int32_t texelWidth) {
  glBindTexture(GL_TEXTURE_2D, texture);
  if (picture.changed) {
    // Nearest texels: at whole-number sizes every Spectrum pixel becomes an exact block.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, texelWidth, picture.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 picture.pixels.data());
    picture.changed = false;
  }
  const float w = static_cast<float>(width()), h = static_cast<float>(height());
  const SurfaceRect& d = picture.destination;
  const SurfaceRect& s = picture.source;
  const float x0 = d.left / w * 2 - 1, x1 = d.right / w * 2 - 1;
  const float y0 = 1 - d.top / h * 2, y1 = 1 - d.bottom / h * 2;
  const float u0 = static_cast<float>(s.left) / picture.width, u1 = static_cast<float>(s.right) / picture.width;
  const float v0 = static_cast<float>(s.top) / picture.height, v1 = static_cast<float>(s.bottom) / picture.height;
  const GLfloat positions[] = {x0, y0, x1, y0, x0, y1, x1, y1};
  const GLfloat texcoords[] = {u0, v0, u1, v0, u0, v1, u1, v1};
  program.bind();
  program.setUniformValue("picture", 0);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture);
  program.enableAttributeArray(0);
  program.enableAttributeArray(1);
  program.setAttributeArray(0, positions, 2);
  program.setAttributeArray(1, texcoords, 2);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  program.disableAttributeArray(0);
  program.disableAttributeArray(1);
  program.release();
}

void GLSurfaceWidget::paintGL() {
  glClearColor(((fill_ >> 16) & 0xFF) / 255.0f, ((fill_ >> 8) & 0xFF) / 255.0f, (fill_ & 0xFF) / 255.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  if (!glReady_) return;
  if (rgb_.shown) Draw(*rgbProgram_, rgbName_, rgb_, rgb_.width);
  // The overlay shows through wherever the window holds the colour key; the renderers fill the whole
  // window with it.
  if (overlay_.shown && fill_ == colourKey_) {
    yuvProgram_->bind();
    yuvProgram_->setUniformValue("sourceWidth", static_cast<GLfloat>(overlay_.width));
    yuvProgram_->setUniformValue("uyvy", overlayFourcc_ == FourCCUyvy ? 1.0f : 0.0f);
    Draw(*yuvProgram_, yuvName_, overlay_, overlay_.width / 2);
  }
}

bool OpenGLSurfaceAvailable() {
  static const bool available = [] {
    QOpenGLContext context;
    if (!context.create()) return false;
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface)) return false;
    QOpenGLShaderProgram rgb, yuv;
    const bool built = Build(rgb, RgbShader) && Build(yuv, YuvShader);
    context.doneCurrent();
    return built;
  }();
  return available;
}

DrawDeviceFactory OpenGLDeviceFactory(GLSurfaceWidget* widget) {
  return [widget]() -> std::unique_ptr<DrawDevice> {
    if (!widget || !OpenGLSurfaceAvailable()) return nullptr;
    return std::make_unique<GLDevice>(*widget);
  };
}

}  // namespace zelvo
