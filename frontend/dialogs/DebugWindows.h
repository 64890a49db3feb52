// The debugger's windows: TfrmDebug (registers, flags, pages, next instruction, watches, and the
// code, memory, breakpoint and trace pages), TfrmAddWatch and TfrmBreakPoint, which belong to the
// debugger window so that they open above it. They show the state of debugger/Debugger.h and forward
// their buttons to it; Redraw() is what the debugger calls after every refresh while the window is
// visible.
#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QWidget>
#include <array>
#include <cstdint>
#include <string>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QScrollBar;
class QSpinBox;
class QTabWidget;
class QTableWidget;
class QToolButton;

namespace zelvo {

// An ordinary edit for up to `length` hexadecimal digits: every editing key works, anything but a
// hexadecimal digit is refused, and digits show in upper case.
class HexEdit : public QLineEdit {
 public:
  HexEdit(int length, QWidget* parent = nullptr);
};

class TfrmAddWatch : public QDialog {
 public:
  explicit TfrmAddWatch(QWidget* parent = nullptr);
  // The record for the fields as they stand, e.g. "C000,00,5,0,1,?????"; an empty field reads as 0.
  std::string Record() const;
  // "OK" stays disabled while the address the chosen kind needs ([nnnn]) is empty.
  void UpdateOk();

  QButtonGroup* rgAddress = nullptr;
  QButtonGroup* rgView = nullptr;
  QButtonGroup* rgType = nullptr;
  HexEdit* edAddr = nullptr;
  HexEdit* edDisplacement = nullptr;
  QPushButton* btnOK = nullptr;
  QPushButton* btnCancel = nullptr;
};

class TfrmBreakPoint : public QDialog {
 public:
  explicit TfrmBreakPoint(QWidget* parent = nullptr);
  // Sets the breakpoint the fields describe; false with the reason shown when they describe none.
  bool AddFromFields();

  QComboBox* cbKind = nullptr;
  QLineEdit* edAddr = nullptr;  // an address in hexadecimal or a label
  QLineEdit* edLast = nullptr;  // the range's last address; empty for one address
  HexEdit* edMask = nullptr;    // ports: the bits compared
  QLineEdit* edCondition = nullptr;
  QSpinBox* spHitCount = nullptr;
  QCheckBox* cbTemporary = nullptr;
  QPushButton* btnOK = nullptr;
  QPushButton* btnCancel = nullptr;
};

class TfrmDebug : public QWidget {
 public:
  explicit TfrmDebug(QWidget* parent = nullptr);

  void Redraw();
  void AddWatchClick();
  void DeleteWatchClick();
  void AddBreakpointClick();
  void DeleteBreakpointClick();
  // The code page: the listing from codeTop, following PC when it leaves the listing.
  void GoTo(const QString& text);
  uint16_t SelectedAddress() const;
  void ToggleSelectedBreakpoint();
  void LoadLabelsClick();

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

  QTabWidget* tabs = nullptr;
  // Code
  QListWidget* lstCode = nullptr;
  QLineEdit* edGoTo = nullptr;
  QPushButton *btnStepInto = nullptr, *btnStepOver = nullptr, *btnStepOut = nullptr, *btnRunToCursor = nullptr;
  QPushButton* btnLoadLabels = nullptr;
  QLabel* lblStatus = nullptr;
  uint16_t codeTop = 0;
  // Memory
  QComboBox* cbMemorySource = nullptr;  // "Address", then "Page 0" ... one per page
  QComboBox* cbFollow = nullptr;        // "None", then FollowNames
  QLineEdit* edMemoryGoTo = nullptr;
  QTableWidget* tblMemory = nullptr;
  QScrollBar* sbMemory = nullptr;
  // Breakpoints
  QTableWidget* tblBreakpoints = nullptr;
  // Trace
  QCheckBox* cbTrace = nullptr;
  QPlainTextEdit* txtTrace = nullptr;

  TfrmAddWatch* addWatch = nullptr;
  TfrmBreakPoint* breakPoint = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void RedrawCode();
  void RedrawMemory();
  void RedrawBreakpoints();
  void RedrawTrace();
  int32_t MemoryPage() const;
  void MemoryEdited(int row, int column);
  bool filling_ = false;
  uint16_t lastPc_ = 0;
};

// Where the value of a watch starts in its row: after its label, never under it.
int WatchValueOffset(const QFontMetrics& metrics, const QString& label);

}  // namespace zelvo
