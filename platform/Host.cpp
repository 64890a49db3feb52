#include "platform/Host.h"

namespace zelvo {

namespace {

class SilentHost : public Host {
 public:
  void ShowInformation(std::string_view) override {}
  void ShowError(std::string_view) override {}
  void ShowWarning(std::string_view) override {}
  bool AskYesNo(std::string_view) override { return false; }
  void SetStatusPanel(std::string_view) override {}
  void RequestTerminate() override {}
  void ShowGeneralError(std::string_view) override {}
  void PresentPicture(const IndexedPicture&) override {}
};

SilentHost silentHost;
Host* currentHost = &silentHost;

}  // namespace

Host& CurrentHost() { return *currentHost; }

void SetHost(Host* host) { currentHost = host ? host : &silentHost; }

void RecordingHost::PresentPicture(const IndexedPicture& picture) {
  ++presented;
  lastWidth = picture.width;
  lastHeight = picture.height;
  lastPicture.resize(static_cast<size_t>(picture.width) * picture.height);
  for (int row = 0; row < picture.height; ++row) {
    const uint8_t* src = picture.pixels + static_cast<size_t>(picture.height - 1 - row) * picture.width;
    std::copy(src, src + picture.width, lastPicture.begin() + static_cast<size_t>(row) * picture.width);
  }
}

int RecordingHost::Count(Kind kind) const {
  int n = 0;
  for (const auto& m : messages) n += m.kind == kind;
  return n;
}

}  // namespace zelvo
