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

}  // namespace zelvo
