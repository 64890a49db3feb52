// The debugger's windows on the offscreen platform: captions, the hexadecimal edits, the watch record
// the add-watch dialog builds, and the labels the window shows from the debugger's state.
#include <gtest/gtest.h>

#include "tests/support/RecordingHost.h"
#include "tests/dialogs/QtTestApp.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>

#include "frontend/dialogs/DebugWindows.h"
#include "debugger/Debugger.h"
#include "platform/Host.h"
#include "processor/Z80.h"

namespace zelvo::test {
namespace {


void Type(QWidget* widget, const QString& keys) {
  for (QChar c : keys) {
    const int key = c == '\b' ? static_cast<int>(Qt::Key_Backspace) : static_cast<int>(c.toUpper().unicode());
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, c == '\b' ? QString() : QString(c));
    QApplication::sendEvent(widget, &event);
  }
}

TEST(DebugWindows, DialogsCaptionsEditsAndRecord) {
  EnsureQtApp();
  TfrmAddWatch addWatch;
  TfrmBreakPoint breakPoint;
  EXPECT_EQ(addWatch.windowTitle(), "Add new Watch");
  EXPECT_EQ(breakPoint.windowTitle(), "Add Breakpoints");
  EXPECT_EQ(addWatch.rgAddress->checkedButton()->text(), "[nnnn]");
  EXPECT_EQ(addWatch.rgView->checkedButton()->text(), "Hexa");
  EXPECT_EQ(addWatch.rgType->checkedButton()->text(), "byte ptr");

  // Only hexadecimal digits and backspace reach the edit, in upper case, four at most.
  addWatch.edAddr->clear();
  Type(addWatch.edAddr, "c0g-z0ff1");
  EXPECT_EQ(addWatch.edAddr->text(), "C00F");
  Type(addWatch.edAddr, "\b\b");
  EXPECT_EQ(addWatch.edAddr->text(), "C0");
  addWatch.rgType->button(1)->setChecked(true);
  addWatch.rgView->button(2)->setChecked(true);
  EXPECT_EQ(addWatch.Record(), "C0,00,5,2,1,?????");
  addWatch.rgAddress->button(3)->setChecked(true);  // [IY+nn]
  EXPECT_EQ(addWatch.Record().substr(0, 8), "C0,00,4,");
  addWatch.rgAddress->button(4)->setChecked(true);  // [IX+nn]
  EXPECT_EQ(addWatch.Record().substr(0, 8), "C0,00,3,");

  // An empty edit keeps "OK" disabled.
  addWatch.edDesloc->clear();
  EXPECT_FALSE(addWatch.btnOK->isEnabled());
  addWatch.edDesloc->setText("80");
  EXPECT_TRUE(addWatch.btnOK->isEnabled());
  breakPoint.edAddr->clear();
  EXPECT_FALSE(breakPoint.btnOK->isEnabled());
  for (QToolButton* button : breakPoint.findChildren<QToolButton*>())
    if (button->text() == "NMI") button->click();
  EXPECT_EQ(breakPoint.edAddr->text(), "0066");
  EXPECT_TRUE(breakPoint.btnOK->isEnabled());
}

TEST(DebugWindows, WindowShowsTheDebuggerState) {
  EnsureQtApp();
  RecordingHost host;
  SetHost(&host);
  ResetDebuggerModule();
  TfrmAddWatch addWatch;
  TfrmBreakPoint breakPoint;
  TfrmDebug window(addWatch, breakPoint);
  EXPECT_EQ(window.windowTitle(), "Z80 Registers");
  EXPECT_EQ(window.lblRegisters[0]->text(), "0000");
  EXPECT_EQ(window.lblRegisters[9]->text(), "00");
  EXPECT_EQ(window.lblRegisters[10]->text(), "0");
  EXPECT_EQ(window.lblOper->text(), "???????????");
  EXPECT_EQ(window.lbWatches->count(), 7);
  EXPECT_TRUE(window.cbBreak->isChecked());
  EXPECT_EQ(window.btnStep->toolTip(), "Step");

  window.show();
  EXPECT_TRUE(Debugger.windowVisible);
  MapFlatTestMemory();
  Z80 = Z80State{};
  Z80.AF = 0x1241;
  Z80.PC = 0xC000;
  UpdateDebuggerView();
  window.Redraw();
  EXPECT_EQ(window.lblRegisters[0]->text(), "1241");
  EXPECT_TRUE(window.lblFlags[1]->isVisibleTo(&window));   // Z
  EXPECT_FALSE(window.lblFlags[0]->isVisibleTo(&window));  // S
  EXPECT_EQ(window.lblRam[3]->palette().color(QPalette::WindowText), QColor(128, 0, 0));
  EXPECT_EQ(window.lblRam[0]->palette().color(QPalette::WindowText), QColor(0, 0, 128));

  window.btnPlay->click();
  EXPECT_EQ(window.windowTitle(), "Debug (Running)");
  window.btnStop->click();
  EXPECT_EQ(window.windowTitle(), "Debug (Paused)");

  window.DeleteWatchClick();  // nothing selected
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text, NoWatchSelectedText);
  window.lbWatches->item(0)->setSelected(true);
  window.DeleteWatchClick();
  EXPECT_EQ(window.lbWatches->count(), 6);

  AddBreakpoint("8");
  AddBreakpoint("1000");
  window.Redraw();
  ASSERT_EQ(window.cbBreakpoints->count(), 2);
  EXPECT_EQ(window.cbBreakpoints->itemText(0), "1000");
  EXPECT_EQ(window.cbBreakpoints->currentIndex(), 0);
  window.cbBreak->setChecked(false);
  EXPECT_FALSE(Debugger.breakEnabled);
  window.hide();
  EXPECT_FALSE(Debugger.windowVisible);
  ResetDebuggerModule();
  SetHost(nullptr);
}

}  // namespace
}  // namespace zelvo::test
