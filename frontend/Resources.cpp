#include "frontend/Resources.h"

#include <QtCore/qglobal.h>

// Qt registers a static library's resources by the resource file's name, outside any namespace.
static void RegisterFrontendResources() { Q_INIT_RESOURCE(frontend); }

namespace zelvo {

void InitFrontendResources() {
  static const bool registered = (RegisterFrontendResources(), true);
  (void)registered;
}

}  // namespace zelvo
