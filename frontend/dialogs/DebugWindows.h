// The debugger's three windows: TfrmDebug (registers, flags, pages, next instruction, watches and
// breakpoints), TfrmAddWatch and TfrmBreakPoint. They show the state of Debugger.h and forward their
// buttons to it; Redraw() is what the debugger calls after every refresh while the window is visible.
#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QWidget>
#include <array>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QToolButton;

namespace zelvo {

// Accepts only backspace and hexadecimal digits, shown in upper case, at most `length` characters.
class HexEdit : public QLineEdit {
 public:
  HexEdit(int length, const QString& text, QWidget* parent = nullptr);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

class TfrmAddWatch : public QDialog {
 public:
  explicit TfrmAddWatch(QWidget* parent = nullptr);
  // The record for the fields as they stand, e.g. "C000,00,5,0,1,?????".
  std::string Record() const;
  // "OK" stays disabled while the address or the displacement edit is empty.
  void UpdateOk();

  QButtonGroup* rgAddress = nullptr;
  QButtonGroup* rgView = nullptr;
  QButtonGroup* rgType = nullptr;
  HexEdit* edAddr = nullptr;
  HexEdit* edDesloc = nullptr;
  QPushButton* btnOK = nullptr;
  QPushButton* btnCancel = nullptr;
};

class TfrmBreakPoint : public QDialog {
 public:
  explicit TfrmBreakPoint(QWidget* parent = nullptr);
  HexEdit* edAddr = nullptr;
  QPushButton* btnOK = nullptr;
  QPushButton* btnCancel = nullptr;
};

class TfrmDebug : public QWidget {
 public:
  TfrmDebug(TfrmAddWatch& addWatch, TfrmBreakPoint& breakPoint, QWidget* parent = nullptr);

  void Redraw();
  void AddWatchClick();
  void DeleteWatchClick();
  void AddBreakpointClick();
  void DeleteBreakpointClick();

  // AF, BC, DE, HL, IX, IY, SP, PC, IR, IM, IFF1, IFF2
  std::array<QLabel*, 12> lblRegisters{};
  // S, Z, UD5, H, UD3, P/V, N, C
  std::array<QLabel*, 8> lblFlags{};
  std::array<QLabel*, 5> lblRam{};
  QLabel* lblVideo = nullptr;
  QLabel* lblBytes = nullptr;
  QLabel* lblOper = nullptr;
  QListWidget* lbWatches = nullptr;
  QToolButton* btnAddWatch = nullptr;
  QToolButton* btnDeleteWatch = nullptr;
  QToolButton* btnStop = nullptr;
  QToolButton* btnPlay = nullptr;
  QToolButton* btnStep = nullptr;
  QCheckBox* cbBreak = nullptr;
  QToolButton* btnAddBreak = nullptr;
  QToolButton* btnDeleteBreak = nullptr;
  QComboBox* cbBreakpoints = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  TfrmAddWatch& addWatch_;
  TfrmBreakPoint& breakPoint_;
};

}  // namespace zelvo
