#include "frontend/Resources.h"

#include <QIcon>
#include <QtCore/qglobal.h>

// Qt registers a static library's resources by the resource file's name, outside any namespace.
static void RegisterFrontendResources() { Q_INIT_RESOURCE(frontend); }

namespace zelvo {

void InitFrontendResources() {
  static const bool registered = (RegisterFrontendResources(), true);
  (void)registered;
}

QIcon ProgramIcon() {
  InitFrontendResources();
  QIcon icon;
  for (int size : ProgramIconSizes) icon.addFile(QString(":/zelvo/zelvo-%1.png").arg(size), QSize(size, size));
  return icon;
}

}  // namespace zelvo
