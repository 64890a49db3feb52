// One QApplication for the widget tests, on the offscreen platform unless another is asked for.
#pragma once

#include <QApplication>

namespace zelvo::test {

inline void EnsureQtApp() {
  if (QApplication::instance()) return;
  static int argc = 1;
  static char name[] = "zelvo-tests";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  new QApplication(argc, argv);
}

}  // namespace zelvo::test
