#include "frontend/dialogs/DebugWindows.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

#include "debugger/Debugger.h"
#include "frontend/dialogs/RadioGroup.h"

namespace zelvo {

namespace {

const QColor Navy(0, 0, 128);
const QColor Maroon(128, 0, 0);

QFont SmallFont(bool bold) {
  QFont font("Small Fonts");
  font.setPixelSize(9);
  font.setBold(bold);
  return font;
}

QLabel* ValueLabel(const QString& text, const QColor& colour = Navy) {
  auto* label = new QLabel(text);
  label->setFont(SmallFont(false));
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, colour);
  label->setPalette(palette);
  return label;
}

QLabel* NameLabel(const QString& text) {
  auto* label = new QLabel(text);
  label->setFont(SmallFont(true));
  return label;
}

void SetColour(QLabel* label, const QColor& colour) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, colour);
  label->setPalette(palette);
}

QToolButton* SmallButton(const QString& text, const QString& hint) {
  auto* button = new QToolButton;
  button->setText(text);
  button->setToolTip(hint);
  return button;
}

QButtonGroup* RadioGroup(QObject* owner, QGroupBox* box, const QStringList& items, int columns, int checked) {
  QButtonGroup* group = NewRadioGroup(owner, box, items, columns);
  group->button(checked)->setChecked(true);
  return group;
}

// The watch list draws each item as its label in blue and its cached value in red, 48 pixels right.
class WatchDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const bool selected = option.state & QStyle::State_Selected;
    painter->fillRect(option.rect, selected ? option.palette.highlight() : option.palette.base());
    const size_t row = static_cast<size_t>(index.row());
    const WatchRecord record = ParseWatch(row < Debugger.watches.size() ? Debugger.watches[row] : std::string());
    const QString value = row < Debugger.watchValues.size() ? QString::fromStdString(Debugger.watchValues[row]) : "";
    painter->setFont(SmallFont(false));
    painter->setPen(selected ? option.palette.highlightedText().color() : QColor(Qt::blue));
    painter->drawText(option.rect, Qt::AlignVCenter | Qt::AlignLeft, QString::fromStdString(WatchLabel(record)));
    painter->setPen(selected ? option.palette.highlightedText().color() : QColor(Qt::red));
    painter->drawText(option.rect.adjusted(48, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, value);
  }
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {100, 12}; }
};

}  // namespace

// ---- hexadecimal edits ----

HexEdit::HexEdit(int length, const QString& text, QWidget* parent) : QLineEdit(text, parent) { setMaxLength(length); }

void HexEdit::keyPressEvent(QKeyEvent* event) {
  const QString text = event->text();
  if (event->key() == Qt::Key_Backspace) {
    QLineEdit::keyPressEvent(event);
    return;
  }
  if (text.size() == 1 && QString("0123456789abcdefABCDEF").contains(text[0])) {
    insert(text.toUpper());
    return;
  }
  event->accept();  // anything else is discarded
}

// ---- add watch ----

TfrmAddWatch::TfrmAddWatch(QWidget* parent) : QDialog(parent, Qt::Tool) {
  setWindowTitle("Add new Watch");
  resize(297, 176);
  auto* layout = new QGridLayout(this);
  auto* addressBox = new QGroupBox(" &Memory Address ");
  rgAddress = RadioGroup(this, addressBox, {"[BC]", "[DE]", "[HL]", "[IY+nn]", "[IX+nn]", "[nnnn]"}, 2, 5);
  auto* viewBox = new QGroupBox(" &View ");
  rgView = RadioGroup(this, viewBox, {"Hexa", "Decimal", "Binary"}, 1, 0);
  auto* typeBox = new QGroupBox(" &Type ");
  rgType = RadioGroup(this, typeBox, {"byte ptr", "word ptr"}, 1, 0);
  auto* editBox = new QGroupBox;
  auto* editLayout = new QGridLayout(editBox);
  edAddr = new HexEdit(4, "0000");
  edDesloc = new HexEdit(2, "00");
  editLayout->addWidget(new QLabel("Address (Hex)"), 0, 0);
  editLayout->addWidget(edAddr, 0, 1);
  editLayout->addWidget(new QLabel("Desloc (Hex)"), 1, 0);
  editLayout->addWidget(edDesloc, 1, 1);
  btnOK = new QPushButton("OK");
  btnOK->setDefault(true);
  btnCancel = new QPushButton("Cancel");
  layout->addWidget(addressBox, 0, 0);
  layout->addWidget(viewBox, 0, 1);
  layout->addWidget(typeBox, 0, 2);
  layout->addWidget(editBox, 1, 0, 1, 2);
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  layout->addLayout(buttons, 1, 2);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(edAddr, &QLineEdit::textChanged, this, &TfrmAddWatch::UpdateOk);
  connect(edDesloc, &QLineEdit::textChanged, this, &TfrmAddWatch::UpdateOk);
}

void TfrmAddWatch::UpdateOk() { btnOK->setEnabled(!edAddr->text().isEmpty() && !edDesloc->text().isEmpty()); }

std::string TfrmAddWatch::Record() const {
  // Radio order [BC] [DE] [HL] [IY+nn] [IX+nn] [nnnn] → kinds 0 1 2 4 3 5.
  constexpr int32_t kinds[] = {0, 1, 2, 4, 3, 5};
  return FormatWatch(edAddr->text().toStdString(), edDesloc->text().toStdString(), kinds[rgAddress->checkedId()],
                     rgView->checkedId(), rgType->checkedId());
}

// ---- add breakpoint ----

TfrmBreakPoint::TfrmBreakPoint(QWidget* parent) : QDialog(parent, Qt::Tool) {
  setWindowTitle("Add Breakpoints");
  resize(191, 104);
  auto* layout = new QGridLayout(this);
  edAddr = new HexEdit(4, "0000");
  layout->addWidget(new QLabel("Address"), 0, 0);
  layout->addWidget(edAddr, 0, 1, 1, 2);
  const std::pair<const char*, const char*> fixed[] = {{"RST00", "0000"}, {"RST08", "0008"}, {"RST10", "0010"},
                                                       {"RST18", "0018"}, {"RST20", "0020"}, {"RST28", "0028"},
                                                       {"RST30", "0030"}, {"RST38", "0038"}, {"NMI", "0066"}};
  int i = 0;
  for (const auto& [caption, address] : fixed) {
    auto* button = new QToolButton;
    button->setText(caption);
    const QString text = address;
    connect(button, &QToolButton::clicked, this, [this, text] { edAddr->setText(text); });
    layout->addWidget(button, 1 + i / 3, i % 3);
    ++i;
  }
  btnOK = new QPushButton("OK");
  btnOK->setDefault(true);
  btnCancel = new QPushButton("Cancel");
  layout->addWidget(btnOK, 4, 1);
  layout->addWidget(btnCancel, 4, 2);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(edAddr, &QLineEdit::textChanged, this, [this] { btnOK->setEnabled(!edAddr->text().isEmpty()); });
}

// ---- debugger window ----

TfrmDebug::TfrmDebug(TfrmAddWatch& addWatch, TfrmBreakPoint& breakPoint, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowCloseButtonHint),
      addWatch_(addWatch),
      breakPoint_(breakPoint) {
  setWindowTitle(QString::fromStdString(Debugger.caption));
  resize(155, 254);
  auto* layout = new QGridLayout(this);
  layout->setSpacing(1);
  const char* registers[] = {"AF", "BC", "DE", "HL", "IX", "IY", "SP", "PC", "IR", "IM", "IFF1", "IFF2"};
  for (int i = 0; i < 12; ++i) {
    const QString initial = i < 9 ? "0000" : i == 9 ? "00" : "0";
    lblRegisters[static_cast<size_t>(i)] = ValueLabel(initial);
    layout->addWidget(NameLabel(registers[i]), i % 6, (i / 6) * 2);
    layout->addWidget(lblRegisters[static_cast<size_t>(i)], i % 6, (i / 6) * 2 + 1);
  }
  layout->addWidget(NameLabel("FLAGS"), 6, 0, 1, 4);
  const char* flags[] = {"S", "Z", "UD5", "H", "UD3", "P/V", "N", "C"};
  auto* flagRow = new QHBoxLayout;
  for (int i = 0; i < 8; ++i) {
    lblFlags[static_cast<size_t>(i)] = NameLabel(flags[i]);
    flagRow->addWidget(lblFlags[static_cast<size_t>(i)]);
  }
  layout->addLayout(flagRow, 7, 0, 1, 4);

  layout->addWidget(NameLabel("Watches"), 8, 0, 1, 2);
  btnAddWatch = SmallButton("+", "Add Watch");
  btnDeleteWatch = SmallButton("-", "Delete Watch");
  layout->addWidget(btnAddWatch, 8, 2);
  layout->addWidget(btnDeleteWatch, 8, 3);
  lbWatches = new QListWidget;
  lbWatches->setItemDelegate(new WatchDelegate(lbWatches));
  layout->addWidget(lbWatches, 9, 0, 1, 4);

  btnStop = SmallButton("||", "Stop");
  btnPlay = SmallButton(">", "Play");
  btnStep = SmallButton(">|", "Step");
  auto* modeRow = new QHBoxLayout;
  for (QToolButton* button : {btnStop, btnPlay, btnStep}) modeRow->addWidget(button);
  layout->addLayout(modeRow, 10, 0, 1, 4);

  lblBytes = ValueLabel("00 00 00 00", Maroon);
  lblOper = ValueLabel("???????????", Navy);
  layout->addWidget(lblBytes, 11, 0, 1, 4);
  layout->addWidget(lblOper, 12, 0, 1, 4);

  const char* pages[] = {"RAM 0", "RAM 1", "RAM 2", "RAM 3", "RAM 4"};
  auto* pageRow = new QGridLayout;
  for (int i = 0; i < 5; ++i) {
    lblRam[static_cast<size_t>(i)] = ValueLabel("00");
    pageRow->addWidget(NameLabel(pages[i]), 0, i);
    pageRow->addWidget(lblRam[static_cast<size_t>(i)], 1, i);
  }
  lblVideo = ValueLabel("00");
  pageRow->addWidget(NameLabel("VIDEO"), 0, 5);
  pageRow->addWidget(lblVideo, 1, 5);
  layout->addLayout(pageRow, 13, 0, 1, 4);

  cbBreak = new QCheckBox("Break");
  cbBreak->setChecked(Debugger.breakEnabled);
  btnAddBreak = SmallButton("+", "Add Break Point");
  btnDeleteBreak = SmallButton("-", "Delete Current Break Point");
  cbBreakpoints = new QComboBox;
  auto* breakRow = new QHBoxLayout;
  breakRow->addWidget(cbBreak);
  breakRow->addWidget(btnAddBreak);
  breakRow->addWidget(btnDeleteBreak);
  breakRow->addWidget(cbBreakpoints);
  layout->addLayout(breakRow, 14, 0, 1, 4);

  connect(btnStop, &QToolButton::clicked, this, [this] {
    SetDebuggerMode(DebugPaused);
    Redraw();
  });
  connect(btnPlay, &QToolButton::clicked, this, [this] {
    SetDebuggerMode(DebugRunning);
    Redraw();
  });
  connect(btnStep, &QToolButton::clicked, this, [this] {
    SetDebuggerMode(DebugStep);
    Redraw();
  });
  connect(btnAddWatch, &QToolButton::clicked, this, &TfrmDebug::AddWatchClick);
  connect(btnDeleteWatch, &QToolButton::clicked, this, &TfrmDebug::DeleteWatchClick);
  connect(btnAddBreak, &QToolButton::clicked, this, &TfrmDebug::AddBreakpointClick);
  connect(btnDeleteBreak, &QToolButton::clicked, this, &TfrmDebug::DeleteBreakpointClick);
  connect(cbBreak, &QCheckBox::toggled, this, [](bool on) { SetBreakEnabled(on); });
  connect(cbBreakpoints, &QComboBox::currentIndexChanged, this, [](int index) { Debugger.selectedBreakpoint = index; });
  Redraw();
}

void TfrmDebug::showEvent(QShowEvent* event) {
  Debugger.windowVisible = true;
  QWidget::showEvent(event);
}

void TfrmDebug::hideEvent(QHideEvent* event) {
  Debugger.windowVisible = false;
  QWidget::hideEvent(event);
}

void TfrmDebug::Redraw() {
  const DebuggerLabels& v = DebuggerView;
  setWindowTitle(QString::fromStdString(Debugger.caption));
  const std::string* values[] = {&v.af, &v.bc, &v.de, &v.hl, &v.ix, &v.iy, &v.sp, &v.pc, &v.ir, &v.im, &v.iff1, &v.iff2};
  for (size_t i = 0; i < lblRegisters.size(); ++i)
    if (!values[i]->empty()) lblRegisters[i]->setText(QString::fromStdString(*values[i]));
  for (size_t i = 0; i < lblFlags.size(); ++i) lblFlags[i]->setVisible(v.flags[i]);
  for (size_t i = 0; i < lblRam.size(); ++i) {
    if (!v.ram[i].empty()) lblRam[i]->setText(QString::fromStdString(v.ram[i]));
    SetColour(lblRam[i], static_cast<int32_t>(i) == v.pcSlot ? Maroon : Navy);
  }
  if (!v.video.empty()) lblVideo->setText(QString::fromStdString(v.video));
  lblBytes->setText(QString::fromStdString(v.bytes));
  lblOper->setText(QString::fromStdString(v.mnemonic));
  // The lists follow the debugger's: one row per watch, one item per breakpoint.
  while (lbWatches->count() > static_cast<int>(Debugger.watches.size())) delete lbWatches->takeItem(lbWatches->count() - 1);
  while (lbWatches->count() < static_cast<int>(Debugger.watches.size())) lbWatches->addItem(QString());
  lbWatches->viewport()->update();
  QSignalBlocker block(cbBreakpoints);
  cbBreakpoints->clear();
  for (const std::string& item : Debugger.breakpointItems) cbBreakpoints->addItem(QString::fromStdString(item));
  cbBreakpoints->setCurrentIndex(Debugger.selectedBreakpoint);
}

void TfrmDebug::AddWatchClick() {
  addWatch_.move(x() + 64, y() + 16);
  addWatch_.UpdateOk();
  if (addWatch_.exec() == QDialog::Accepted && AddWatch(addWatch_.Record())) RefreshDebugger();
  Redraw();
}

void TfrmDebug::DeleteWatchClick() {
  const QList<QListWidgetItem*> selected = lbWatches->selectedItems();
  DeleteWatch(selected.isEmpty() ? -1 : lbWatches->row(selected.first()));
  Redraw();
}

void TfrmDebug::AddBreakpointClick() {
  const int left = x() + btnAddBreak->x() + 8, top = y() + btnAddBreak->y() + 8;
  breakPoint_.move(left >= 0 ? left : breakPoint_.x(), top >= 0 ? top : breakPoint_.y());
  if (breakPoint_.exec() == QDialog::Accepted) AddBreakpoint(breakPoint_.edAddr->text().toStdString());
  Redraw();
}

void TfrmDebug::DeleteBreakpointClick() {
  DeleteBreakpoint();
  Redraw();
}

}  // namespace zelvo
