#include "app/MachineControl.h"
#include "app/Session.h"
#include "app/Wiring.h"
#include "frontend/Desktop.h"
#include "frontend/Resources.h"
#include "frontend/UMain.h"

#include <malloc.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QScreen>
#include <QStandardPaths>
#include <QStatusBar>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <array>
#include <cstring>

#include "app/FrameDriver.h"
#include "app/MachineRun.h"
#include "app/MediaFiles.h"
#include "app/PortDecoders.h"
#include "app/ProgramFiles.h"
#include "app/RomRows.h"
#include "app/Rewind.h"
#include "app/TapeDeck.h"
#include "frontend/DesktopDialogs.h"
#include "frontend/Gamepad.h"
#include "debugger/Debugger.h"
#include "frontend/ProgramCommands.h"
#include "frontend/QtHost.h"
#include "frontend/TPictureArea.h"
#include "frontend/UAbout.h"
#include "frontend/UConsole.h"
#include "frontend/UKeyboard.h"
#include "frontend/VirtualKeys.h"
#include "frontend/WindowVideo.h"
#include "frontend/dialogs/DebugWindows.h"
#include "frontend/dialogs/StateMenus.h"
#include "frontend/video/GLSurface.h"
#include "machine/ConfigKeys.h"
#include "machine/Display.h"
#include "machine/Hardware.h"
#include "machine/Keyboard.h"
#include "machine/Models.h"
#include "machine/Multiface.h"
#include "machine/Settings.h"
#include "machine/StartUp.h"
#include "media/Snapshots.h"
#include "media/Tape.h"
#include "processor/Z80.h"
#include "sound/WaveOutput.h"

namespace zelvo {


const char* const OpenDialogTitle = "Open Snapshot, Tape, Disc or ROM image";
const char* const SaveDialogTitle = "Save As";
const char* const WindowTitle = "Zelvo";

QStringList OpenDialogFilters() {
  return {"All Spectrum Files (*.sna *.z80 *.szx *.rzx *.rom *.tap *.tzx *.trd *.scl *.$* *.dsk)",
          "SNA snapshots (*.sna)",
          "Z80 snapshots (*.z80)",
          "SZX snapshots (*.szx)",
          "RZX recordings (*.rzx)",
          "Tapes (*.tap *.tzx)",
          "TAP files (*.tap)",
          "TZX files (*.tzx)",
          "Disks (*.trd *.scl *.$* *.dsk)",
          "TRD files (*.trd)",
          "SCL files (*.scl)",
          "Hobeta files (*.$*)",
          "+3 disks (*.dsk)",
          "ROM images (*.rom)",
          "All Files (*)"};
}

QStringList SaveDialogFilters() { return {"Z80 snapshot (*.z80)", "SZX snapshot (*.szx)", "SNA snapshot (*.sna)", "ROM images (*.rom)"}; }

namespace {

constexpr int FailedFrameWaitMs = 100;
constexpr int ToolBarHeight = 30;
constexpr int StatusPanelWidth = 50;

void SoundPause() {
  StopWaveOut();
}

void SoundRestart() { RestartWaveOut(); }

// Our own picture for a tool button when the icon theme has none: a rounded tile with a short label.
QIcon TileIcon(const QString& label, QColor colour) {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(colour);
  p.setPen(colour.darker(140));
  p.drawRoundedRect(QRectF(1.5, 1.5, 29, 29), 6, 6);
  QFont font = p.font();
  font.setPixelSize(label.size() > 2 ? 11 : 15);
  p.setFont(font);
  p.setPen(Qt::white);
  p.drawText(pixmap.rect(), Qt::AlignCenter, label);
  return QIcon(pixmap);
}

QIcon ThemeIcon(const char* name, const QString& label, QColor colour) {
  // Without a desktop's icon theme Qt searches hicolor alone, which holds programs' own icons and no
  // actions': the search never finds one and costs the window a fifth of a MiB.
  const QString theme = QIcon::themeName();
  if (theme.isEmpty() || theme == QLatin1String("hicolor")) return TileIcon(label, colour);
  return QIcon::fromTheme(name, TileIcon(label, colour));
}

void SetSidebar(QFileDialog* dialog) {
  QList<QUrl> places;
  for (auto location : {QStandardPaths::HomeLocation, QStandardPaths::DesktopLocation,
                        QStandardPaths::DocumentsLocation, QStandardPaths::DownloadLocation}) {
    const QString path = QStandardPaths::writableLocation(location);
    if (!path.isEmpty() && QDir(path).exists()) places << QUrl::fromLocalFile(path);
  }
  places << QUrl::fromLocalFile(QDir::rootPath());
  dialog->setSidebarUrls(places);
}

}  // namespace

TfrmMainWnd::TfrmMainWnd(std::vector<std::string> startFiles) : startFiles_(std::move(startFiles)) {
  InitFrontendResources();
  Desktop.MainWnd = this;
  setWindowTitle(WindowTitle);
  setWindowIcon(ProgramIcon());
  setAcceptDrops(true);

  pictureArea = new TPictureArea(this);
  setCentralWidget(pictureArea);
  BuildMenus();
  programCommands = new ProgramCommands(*this, qobject_cast<QMenu*>(mnuTapebrowser->parent()), mnuTapebrowser);
  BuildToolBar();
  // Messages take the bar's left; the panels stay on its right.
  pausePanel = new QLabel("Paused", this);
  pausePanel->hide();
  tapePanel = new QLabel(this);
  diskPanel = new QLabel(this);
  tapePanel->hide();
  diskPanel->hide();
  speedPanel = new QLabel(this);
  statusPanel = new QLabel(this);
  statusPanel->setMinimumWidth(StatusPanelWidth);
  for (QLabel* panel : {tapePanel, diskPanel, pausePanel, speedPanel, statusPanel}) statusBar()->addPermanentWidget(panel);
  statusBar()->setSizeGripEnabled(false);

  AttachDialogs(*this);

  resize(272, 282);
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - QPoint(272 / 2, 282 / 2));

  idleTimer.setInterval(0);
  connect(&idleTimer, &QTimer::timeout, this, [this] { IdleTick(); });
  qApp->installEventFilter(this);
}

TfrmMainWnd::~TfrmMainWnd() {
  qApp->removeEventFilter(this);
  if (frmConsole_ && Desktop.Console.window == frmConsole_) Desktop.Console.window = nullptr;
  if (Desktop.MainWnd == this) Desktop.MainWnd = nullptr;
}

void TfrmMainWnd::BuildMenus() {
  auto add = [this](QMenu* menu, const char* caption, auto slot, QList<QKeySequence> keys = {}) {
    QAction* a = menu->addAction(caption);
    a->setShortcuts(keys);
    // Shortcuts also work while the menu bar is hidden in bare-window mode.
    addAction(a);
    connect(a, &QAction::triggered, this, [this, slot] { Guarded([this, slot] { (this->*slot)(); }); });
    return a;
  };
  QMenu* file = menuBar()->addMenu("&File");
  mnuFileOpen = add(file, "&Open...", &TfrmMainWnd::OpenMediaFile);
  mnuFileSaveAs = add(file, "&Save As...", &TfrmMainWnd::SaveMediaFile);
  mnuTapeForSave = add(file, "Tape for SA&VE...", &TfrmMainWnd::ChooseTapeForSave);
  mnuTapebrowser = file->addAction("&Tape Browser");
  mnuTapebrowser->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F2));
  addAction(mnuTapebrowser);
  connect(mnuTapebrowser, &QAction::triggered, this, [this] { Guarded([this] { ShowOptions("Tape"); }); });
  mnuInsertDisk = file->addAction("&Insert Disk");
  connect(mnuInsertDisk, &QAction::triggered, this, [this] { Guarded([this] { ShowOptions("Betadisk"); }); });
  file->addSeparator();
  mnuNMI = file->addAction("&NMI");
  mnuNMI->setShortcut(QKeySequence(Qt::Key_F2));
  addAction(mnuNMI);
  connect(mnuNMI, &QAction::triggered, this, [this] { Guarded([] { TriggerNMI(); }); });
  mnuFileResetSpectrum = add(file, "&Reset Spectrum", &TfrmMainWnd::ResetSpectrum, {QKeySequence(Qt::Key_F11)});
  mnuPause = add(file, "&Pause", &TfrmMainWnd::PauseClick, {QKeySequence(Qt::Key_Pause), QKeySequence(Qt::Key_F12)});
  mnuPause->setCheckable(true);
  // Held, the key repeats and walks back a second at a time.
  mnuRewind = add(file, "Re&wind", &TfrmMainWnd::RewindStep, {QKeySequence(Qt::Key_F6)});
  AddStateMenus(this, file, {[this](const std::function<void()>& command) { Guarded(command); },
                             [this](const QString& text) { ShowStatusMessage(text); }});
  file->addSeparator();
  mnuFileExit = add(file, "&Exit", &TfrmMainWnd::ExitCommand);

  QMenu* options = menuBar()->addMenu("&Options");
  mnuOptionsGeneralSettings = options->addAction("&General Settings...");
  connect(mnuOptionsGeneralSettings, &QAction::triggered, this, [this] { Guarded([this] { ShowOptions("Generic"); }); });
  mnuOptionsDisplay = options->addAction("&Display...");
  connect(mnuOptionsDisplay, &QAction::triggered, this, [this] { Guarded([this] { ShowOptions("Video"); }); });

  QMenu* view = menuBar()->addMenu("&View");
  mnuConsole = view->addAction("&Console");
  connect(mnuConsole, &QAction::triggered, this, [this] { ConsoleWindow()->show(); });
  mnuDebugger = view->addAction("&Debugger");
  connect(mnuDebugger, &QAction::triggered, this, [this] { ShowDebugger(); });
  view->addSeparator();
  mnuFullscreen = add(view, "&Fullscreen", &TfrmMainWnd::mnuFullscreenClick,
                      {QKeySequence(Qt::ALT | Qt::Key_Return), QKeySequence(Qt::ALT | Qt::Key_Enter)});
  mnuIntegerScaling = view->addAction("&Integer Scaling");
  mnuIntegerScaling->setCheckable(true);
  mnuIntegerScaling->setChecked(Emulated.Hw->Config.IntegerScaling);
  pictureArea->SetIntegerScaling(mnuIntegerScaling->isChecked());
  connect(mnuIntegerScaling, &QAction::toggled, this, [this](bool on) {
    pictureArea->SetIntegerScaling(on);
    Emulated.Hw->Config.IntegerScaling = on;
    SaveSetting(Emulated.Hw->Config, "IntegerScaling");
  });

  QMenu* help = menuBar()->addMenu("&Help");
  mnuHelpSpectrumKeyboard = help->addAction("Spectrum &Keyboard...");
  connect(mnuHelpSpectrumKeyboard, &QAction::triggered, this, [this] { KeyboardWindow()->show(); });
  mnuHelpAbout = add(help, "&About...", &TfrmMainWnd::ShowAbout);
}

void TfrmMainWnd::BuildToolBar() {
  toolBar = new QToolBar(this);
  toolBar->setMovable(false);
  toolBar->setFloatable(false);
  // A fixed height would leave the overflow button nowhere to unfold the buttons that do not fit.
  toolBar->setMinimumHeight(ToolBarHeight);
  toolBar->setIconSize(QSize(20, 20));
  toolBar->toggleViewAction()->setVisible(false);
  addToolBar(Qt::TopToolBarArea, toolBar);
  auto add = [this](const char* text, QIcon icon, std::function<void()> command) {
    QAction* a = toolBar->addAction(icon, text);
    a->setToolTip(text);
    connect(a, &QAction::triggered, this, [this, command] { Guarded(command); });
    return a;
  };
  toolBar->addSeparator();
  tbReset = add("Reset", ThemeIcon("view-refresh", "R", QColor(0xc0, 0x30, 0x30)), [this] { ResetButton(); });
  tbOpen = add("Open", ThemeIcon("document-open", "O", QColor(0x30, 0x70, 0xc0)), [this] { OpenMediaFile(); });
  tbSave = add("Save", ThemeIcon("document-save", "S", QColor(0x30, 0x90, 0x50)), [this] { SaveMediaFile(); });
  toolBar->addSeparator();
  // The model buttons keep our own tiles: a theme has no picture that tells the models apart.
  tbSpec48 = add("Spectrum 48k", TileIcon("48", QColor(0x20, 0x20, 0x20)), [this] { tbModelClick(0); });
  tbSpec128 = add("Spectrum 128k", TileIcon("128", QColor(0x40, 0x40, 0x60)), [this] { tbModelClick(1); });
  tbPentagon = add("Pentagon", TileIcon("P", QColor(0x60, 0x30, 0x80)), [this] { tbModelClick(5); });
  tbSpec48->setData(0);
  tbSpec128->setData(1);
  tbPentagon->setData(5);
  toolBar->addSeparator();
  tbSetup = add("Setup", ThemeIcon("preferences-system", "Se", QColor(0x70, 0x70, 0x70)), [this] { ShowOptions("Generic"); });
  tbKeyboard = add("Keyboard", ThemeIcon("input-keyboard", "K", QColor(0x80, 0x60, 0x20)), [this] { KeyboardWindow()->show(); });
  tbDebug = add("Debug", ThemeIcon("system-search", "D", QColor(0x20, 0x80, 0x80)), [this] { ShowDebugger(); });
  toolBar->addSeparator();
  tbPause = add("Pause", ThemeIcon("media-playback-pause", "||", QColor(0x50, 0x50, 0x50)), [this] { PauseClick(); });
}

bool TfrmMainWnd::MyIdleHandler() {
  if (Desktop.EmulationState != Running) return false;
  PollGamepad();
  FramePacingWaited(pacingWait_);
  RunEmulatedFrame();
  Session.Rewind.AfterFrame();
  if (lights_.Update()) {
    tapePanel->setText(lights_.TapeText());
    tapePanel->setVisible(!lights_.TapeText().isEmpty());
    diskPanel->setText(lights_.DiskText());
    diskPanel->setVisible(!lights_.DiskText().isEmpty());
  }
  pacingWait_ = FramePacingWait();
  KeysAfterFrame();
  if (refreshDebugger) refreshDebugger();
  return true;
}

void TfrmMainWnd::IdleTick() {
  // A message box opened inside a frame runs its own event loop; no frame may start inside it.
  QtHost* host = DesktopHost();
  if (inIdle_ || (host && (host->modalDepth > 0 || host->terminateRequested))) return;
  inIdle_ = true;
  bool more = false;
  try {
    more = MyIdleHandler();
  } catch (const std::exception& e) {
    CurrentHost().ShowGeneralError(e.what());
  }
  inIdle_ = false;
  UpdateIndicators();
  // A running emulator waits out the frame's pacing on the timer. A stopped one sleeps, sound card
  // and timer both, until whatever lets it run again wakes it (WakeIdle).
  if (more) {
    idleTimer.setInterval(pacingWait_);
  } else if (Desktop.EmulationState == Running) {
    idleTimer.setInterval(FailedFrameWaitMs);  // the frame failed: try again, without spinning
  } else {
    idleTimer.stop();
    parked_ = true;
    RestWaveOut();
  }
}

void TfrmMainWnd::WakeIdle() {
  if (closed_) return;
  if (!parked_) {
    idleTimer.setInterval(0);
    return;
  }
  parked_ = false;
  SoundRestart();
  idleTimer.start(0);
}

void TfrmMainWnd::ContinueEmulation() {
  // The focus coming back ends only the focus pause, not the user's.
  if (Desktop.EmulationState == Stopped && !UserPaused()) {
    Desktop.EmulationState = Running;
    WakeIdle();
  }
}

void TfrmMainWnd::StopEmulation() {
  if (Desktop.EmulationState == Running) Desktop.EmulationState = Stopped;
}

void TfrmMainWnd::FormActivate() {
  if (started_) return;
  started_ = true;
  Desktop.Console.lineCounter = 0;
  StartEmulator();
  // The window was made before start-up read the settings.
  mnuIntegerScaling->setChecked(Emulated.Hw->Config.IntegerScaling);
  UseGameController(Emulated.Hw->Config.JoystickController);
  Desktop.EmulationState = Running;
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive)
      ContinueEmulation();
    else
      StopEmulation();
  });
  Emulated.Hw->FrameLoop.Clock = -Emulated.Hw->FrameLoop.FrameTStates;
  for (const std::string& file : startFiles_)
    if (!OpenFile(QString::fromStdString(file))) break;
  idleTimer.start();
  // Start-up and the first file leave freed blocks between live ones that the heap keeps resident;
  // the window's steady use would never reuse most of them.
  malloc_trim(0);
}

void TfrmMainWnd::Guarded(const std::function<void()>& command) {
  const int32_t entry = Desktop.EmulationState;
  try {
    command();
  } catch (const std::exception& e) {
    CurrentHost().ShowGeneralError(e.what());
    if (Desktop.EmulationState == InDialog || (Desktop.EmulationState == Stopped && entry != Stopped))
      Desktop.EmulationState = entry == Stopped || entry == EmulationNotStarted ? entry : Running;
    if (Desktop.EmulationState == Running) WakeIdle();
  }
}

QFileDialog* TfrmMainWnd::MakeOpenDialog() {
  auto* dialog = new QFileDialog(this, OpenDialogTitle);
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setOption(QFileDialog::ReadOnly, false);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setDefaultSuffix("sna");
  dialog->setNameFilters(OpenDialogFilters());
  dialog->setSizeGripEnabled(true);
  SetSidebar(dialog);
  return dialog;
}

QFileDialog* TfrmMainWnd::MakeSaveDialog() {
  auto* dialog = new QFileDialog(this, SaveDialogTitle);
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setDefaultSuffix("z80");
  dialog->setNameFilters(SaveDialogFilters());
  dialog->setSizeGripEnabled(true);
  SetSidebar(dialog);
  return dialog;
}

QFileDialog* TfrmMainWnd::MakeTapeForSaveDialog() {
  auto* dialog = new QFileDialog(this, "Tape for SAVE");
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  // SAVE adds to the tape: choosing one that exists replaces nothing.
  dialog->setOption(QFileDialog::DontConfirmOverwrite);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setDefaultSuffix("tap");
  dialog->setNameFilters({"TAP files (*.tap)"});
  dialog->setSizeGripEnabled(true);
  SetSidebar(dialog);
  return dialog;
}

namespace {

// The chosen name, or empty when the dialog was cancelled.
QString AskFileName(QFileDialog* made) {
  std::unique_ptr<QFileDialog> dialog(made);
  if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return {};
  return dialog->selectedFiles().front();
}

// The sound is paused around a file command and restarted after it, also when it fails.
bool WithSoundPaused(const std::function<bool()>& command) {
  SoundPause();
  bool done = false;
  try {
    done = command();
  } catch (...) {
    SoundRestart();
    throw;
  }
  SoundRestart();
  return done;
}

}  // namespace

void TfrmMainWnd::OpenMediaFile() { AskAndRun(MakeOpenDialog(), &TfrmMainWnd::OpenFile); }

bool TfrmMainWnd::OpenFile(const QString& file) {
  const bool opened = WithSoundPaused([&file] { return zelvo::OpenMediaFile(file.toStdString()); });
  if (opened) OfferTrainersBeside(file);
  return opened;
}

void TfrmMainWnd::SaveMediaFile() { AskAndRun(MakeSaveDialog(), &TfrmMainWnd::SaveFile); }

void TfrmMainWnd::AskAndRun(QFileDialog* dialog, bool (TfrmMainWnd::*command)(const QString&)) {
  // The open and save commands leave EmulationState alone while their dialog is shown.
  SoundPause();
  const QString file = AskFileName(dialog);
  if (file.isEmpty())
    SoundRestart();
  else
    (this->*command)(file);
}

void TfrmMainWnd::ChooseTapeForSave() { AskAndRun(MakeTapeForSaveDialog(), &TfrmMainWnd::SetTapeForSave); }

bool TfrmMainWnd::SetTapeForSave(const QString& file) {
  SoundRestart();
  SetTapeOutFile(file.toStdString());
  ShowStatusMessage("SAVE writes to " + file);
  return true;
}

bool TfrmMainWnd::SaveFile(const QString& file) {
  return WithSoundPaused([&file] { return zelvo::SaveMediaFile(file.toStdString()); });
}

namespace {

// What a running machine takes only at a reset: the model, and the ROMs and interfaces it loads.
struct ResetBoundSettings {
  int32_t model = 0;
  bool betadisk = false;
  bool multiface = false;
  std::array<std::string, RomSlotCount> roms;
  bool operator==(const ResetBoundSettings&) const = default;
};

ResetBoundSettings ReadResetBoundSettings() {
  ResetBoundSettings s{Emulated.Hw->Config.EmulatedModel, Emulated.Hw->Config.Betadisk, Emulated.Hw->MultifaceEnabled, {}};
  for (int32_t slot = 0; slot < RomSlotCount; ++slot)
    s.roms[static_cast<size_t>(slot)] = ReadSetting(RomSlotTable[slot].label, RomSlotTable[slot].defaultFile);
  return s;
}

}  // namespace

void TfrmMainWnd::ShowOptions(const QString& tab) {
  if (!showSetupDialog) return;
  Desktop.EmulationState = InDialog;
  const ResetBoundSettings before = ReadResetBoundSettings();
  // Only "OK" changes anything; Cancel leaves the machine as it was.
  if (showSetupDialog(tab)) {
    const ResetBoundSettings after = ReadResetBoundSettings();
    // Another ROM file chosen in the options ends a ROM opened from a file, as another model does
    // once it is accepted.
    if (after.roms != before.roms) ForgetOpenedRom();
    ApplyOptions(before.model, before == after);
  }
  SoundRestart();
  Desktop.EmulationState = Running;
  WakeIdle();
}

void TfrmMainWnd::ApplyOptions(int32_t modelBefore, bool resetBoundUnchanged) {
  SetFramePeriod(fastForward_ ? 0 : FramePeriodUsAt(Emulated.Hw->EmulationSpeed));
  UseGameController(Emulated.Hw->Config.JoystickController);
  const int32_t model = Emulated.Hw->Config.EmulatedModel;
  if (model != modelBefore) {
    // A model whose ROM files are missing is refused here, before it is stored for good.
    if (const std::string missing = MissingModelRomsText(model, NeedsBetadiskRom(model)); !missing.empty()) {
      CurrentHost().ShowError(missing + " The model stays the " + ModelName(modelBefore) + ".");
      Emulated.Hw->Config.EmulatedModel = modelBefore;
      SaveSetting(Emulated.Hw->Config, "EmulatedModel");
      if (resetBoundUnchanged) return;
    } else {
      ForgetOpenedRom();
      if (Emulated.Hw->Config.Autoreboot) {
        ResetSpectrum();
        return;
      }
    }
  } else if (resetBoundUnchanged) {
    return;
  }
  ShowStatusMessage(QString("The new hardware settings apply at the next reset (%1).")
                        .arg(mnuFileResetSpectrum->shortcut().toString(QKeySequence::NativeText)));
}

void TfrmMainWnd::tbModelClick(int tag) {
  const int32_t entry = Desktop.EmulationState;
  Desktop.EmulationState = Stopped;
  if (!SwitchModel(tag)) {
    Desktop.EmulationState = entry;
    return;
  }
  Desktop.EmulationState = Running;
  WakeIdle();
}

void TfrmMainWnd::ResetSpectrum() { ResetCommand(); }
void TfrmMainWnd::ResetButton() { zelvo::ResetButton(); }
void TfrmMainWnd::ExitCommand() {
  // Asked while the sound still plays, so that Cancel leaves the machine as it was.
  if (!ReleaseChangedDisks()) return;
  exitCommanded = true;
  zelvo::ExitCommand();
}

void TfrmMainWnd::ShowAbout() {
  Desktop.EmulationState = InDialog;
  AboutBox()->exec();
  Desktop.EmulationState = Running;
  WakeIdle();
}

TfrmConsole* TfrmMainWnd::ConsoleWindow() {
  if (!frmConsole_) frmConsole_ = OpenConsoleWindow(this);
  return frmConsole_;
}

TfrmKeyboard* TfrmMainWnd::KeyboardWindow() {
  if (!frmKeyboard_) frmKeyboard_ = new TfrmKeyboard(this);
  return frmKeyboard_;
}

TfrmAbout* TfrmMainWnd::AboutBox() {
  if (!frmAbout_) frmAbout_ = new TfrmAbout(this);
  return frmAbout_;
}

void TfrmMainWnd::ShowDebugger() {
  if (QWidget* debug = DesktopDebugWindow()) debug->show();
}

void TfrmMainWnd::RewindStep() {
  if (!Session.Rewind.StepBack()) ShowStatusMessage("Nothing to rewind to yet.");
}

void TfrmMainWnd::PauseClick() {
  SetDebuggerMode(UserPaused() ? DebugRunning : DebugPaused);
  WakeIdle();
  UpdateIndicators();
}

bool TfrmMainWnd::UserPaused() const { return Debugger.mode != DebugRunning; }

void TfrmMainWnd::ShowStatusMessage(const QString& text) {
  constexpr int StatusMessageMs = 10000;
  statusBar()->showMessage(text, StatusMessageMs);
}

void TfrmMainWnd::UpdateIndicators() {
  const bool paused = UserPaused();
  const int32_t percent = fastForward_ ? 0 : Emulated.Hw->EmulationSpeed;
  // Only a change is shown: this runs between frames, and a label set to its own text still repaints.
  const uint32_t openings = Session.LoadedProgram.openings;
  if (paused == shownPaused_ && percent == shownSpeed_ && openings == shownOpenings_) return;
  if (openings != shownOpenings_) programCommands->FileOpened();
  shownPaused_ = paused;
  shownSpeed_ = percent;
  shownOpenings_ = openings;
  const QString speed = SpeedText(percent);
  speedPanel->setText(speed);
  pausePanel->setVisible(paused);
  QString title = WindowTitle;
  if (!Session.LoadedProgram.file.empty()) title += " - " + QString::fromStdString(Session.LoadedProgram.file.filename().string());
  if (paused)
    title += " - paused";
  else if (speed != "100%")
    title += " - " + speed;
  setWindowTitle(title);
  mnuPause->setChecked(paused);
}

QString SpeedText(int32_t percent) { return percent <= 0 ? QString("fastest") : QString("%1%").arg(percent); }

void TfrmMainWnd::SetFastForward(bool on) {
  if (on == fastForward_) return;
  fastForward_ = on;
  SetFramePeriod(on ? 0 : FramePeriodUsAt(Emulated.Hw->EmulationSpeed));
  // Coming back to the chosen speed must not replay the sound queued while running ahead.
  if (!on) SoundRestart();
  UpdateIndicators();
}

void TfrmMainWnd::mnuFullscreenClick() {
  fullscreen = !fullscreen;
  // Fullscreen is the picture alone; the keys still reach every command.
  for (QWidget* bar : {static_cast<QWidget*>(menuBar()), static_cast<QWidget*>(toolBar), static_cast<QWidget*>(statusBar())})
    bar->setVisible(!fullscreen && !bareWindow);
  if (fullscreen) {
    EnterFullscreenDisplayMode();
    showFullScreen();
  } else {
    LeaveFullscreenDisplayMode();
    showNormal();
  }
  SetDisplay(Emulated.Hw->Config.DisplayMode, Emulated.Hw->Config.DisplayBorder, Emulated.Hw->Config.EmulatedFlash, Emulated.Hw->Config.DisplayFrameSkip);
}

void TfrmMainWnd::ToggleBareWindow() {
  hide();
  bareWindow = !bareWindow;
  menuBar()->setVisible(!bareWindow);
  toolBar->setVisible(!bareWindow);
  statusBar()->setVisible(!bareWindow);
  setWindowFlag(Qt::FramelessWindowHint, bareWindow);
  SetDisplaySize(Emulated.Hw->Config.DisplayWidth, Emulated.Hw->Config.DisplayHeight);
  show();
  pictureArea->update();
}

void TfrmMainWnd::FormMouseDown(Qt::MouseButton button) {
  if (button == Qt::LeftButton && bareWindow && !isMaximized() && !isFullScreen()) {
    if (QWindow* w = windowHandle()) w->startSystemMove();
  } else if (button == Qt::RightButton) {
    ToggleBareWindow();
  }
}

GLSurfaceWidget* TfrmMainWnd::EnsureGLSurface() {
  // Made only once a renderer asks for it: an OpenGL widget switches the whole window to OpenGL
  // composition, which a session without OpenGL cannot do.
  if (glSurface) return glSurface;
  // Qt makes the window's native window again for that composition. The new one is not given the
  // keyboard, and without a window manager nothing else gives it: the window would neither take keys
  // nor ever hear that it lost them, so it would never pause.
  reactivate_ = isActiveWindow();
  glSurface = new GLSurfaceWidget(pictureArea);
  pictureArea->SetSurface(glSurface);
  glSurface->hide();
  glSurface->exposed = [] {
    if (Output && Output->Renderer()) Output->Clear();
  };
  return glSurface;
}

void TfrmMainWnd::SetDisplay(int32_t mode, bool border, bool flash, int32_t frameSkip) {
  SetUpDisplay(mode, border, flash, frameSkip);
  pictureArea->PlaceSurface();
  if (glSurface && !glSurface->isHidden()) glSurface->exposed();
  pictureArea->update();
}

void TfrmMainWnd::SetDisplaySize(int32_t width, int32_t height) {
  SetWindowSize(width, height);
}

int32_t TfrmMainWnd::Allowance() const {
  int32_t allowance = 0;
  for (const QWidget* bar : {static_cast<const QWidget*>(menuBar()), static_cast<const QWidget*>(toolBar),
                             static_cast<const QWidget*>(statusBar())})
    if (!bar->isHidden()) allowance += bar->sizeHint().height();
  return allowance;
}

void TfrmMainWnd::SizePictureArea(int32_t width, int32_t height) {
  (void)height;
  if (windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen)) return;
  int32_t factor = 0;
  if (width == 256 || width == 512 || width == 768) factor = width / 256;
  if (factor == 0) return;
  QSize picture(256 * factor, 192 * factor);
  if (Emulated.Hw->Config.DisplayBorder) picture += QSize(64 * factor, 64 * factor);
  resize(picture.width(), picture.height() + Allowance());
  // The bars' real heights are known only once laid out: settle the allowance so that the picture
  // area has exactly the picture's size.
  if (layout()) layout()->activate();
  const QSize off = picture - pictureArea->size();
  if (!off.isEmpty() || off != QSize(0, 0)) resize(size() + off);
  KeepOnScreen();
}

void TfrmMainWnd::KeepOnScreen() {
  QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  // The frame is known once a window manager has framed the window; until then its margins are guessed
  // from none.
  const QRect frame = frameGeometry().isValid() ? frameGeometry() : geometry();
  if (area.contains(frame)) return;
  // Centred when it fits; else from the area's top left, where the menu and the title stay reachable.
  QPoint topLeft = area.center() - QPoint(frame.width() / 2, frame.height() / 2);
  topLeft.setX(std::max(topLeft.x(), area.left()));
  topLeft.setY(std::max(topLeft.y(), area.top()));
  move(topLeft);  // a window's position is its frame's
}

void TfrmMainWnd::FormKeyDown(uint16_t key, uint8_t shift, char symbol) {
  hostShift_ = shift;
  // Pressed again before the machine saw it go up: it stays down.
  for (int i = 0; i < pendingUpCount_; ++i)
    if (pendingUps_[static_cast<size_t>(i)] == key) pendingUps_[static_cast<size_t>(i)] = pendingUps_[static_cast<size_t>(--pendingUpCount_)];
  KeyDown(key, shift);
  if (symbol && !(shift & ssAlt) && HoldSymbol(symbol, true)) heldSymbols_[static_cast<uint8_t>(key)] = symbol;
  Emulated.Hw->Keyboard.RowsRead = 0;
  framesSincePress_ = 0;
}

void TfrmMainWnd::FormKeyUp(uint16_t key, uint8_t shift) {
  hostShift_ = shift;
  // A tap shorter than a frame would come and go before the ROM scans the keyboard: the key stays down
  // until the machine has read the keyboard since the press.
  if (framesSincePress_ >= 0 && pendingUpCount_ < static_cast<int>(pendingUps_.size())) {
    pendingUps_[static_cast<size_t>(pendingUpCount_++)] = key;
    return;
  }
  ReleaseHostKey(key, shift);
}

void TfrmMainWnd::ReleaseHostKey(uint16_t key, uint8_t shift) {
  KeyUp(key, shift);
  char& symbol = heldSymbols_[static_cast<uint8_t>(key)];
  if (symbol) HoldSymbol(symbol, false);
  symbol = 0;
}

void TfrmMainWnd::KeysAfterFrame() {
  // A program that reads no keyboard at all still gets its releases after a few frames.
  constexpr int MaxHeldFrames = 3;
  if (framesSincePress_ < 0) return;
  if (Emulated.Hw->Keyboard.RowsRead == 0 && ++framesSincePress_ < MaxHeldFrames) return;
  framesSincePress_ = -1;
  // The shifts as the host holds them now, not as they were when each release came.
  for (int i = 0; i < pendingUpCount_; ++i) ReleaseHostKey(pendingUps_[static_cast<size_t>(i)], hostShift_);
  pendingUpCount_ = 0;
}

void TfrmMainWnd::ForgetHostKeys() {
  ReleaseAllKeys();
  Emulated.Hw->Keyboard.KempstonState = 0;
  heldSymbols_.fill(0);
  pendingUpCount_ = 0;
  framesSincePress_ = -1;
}

void TfrmMainWnd::ShowPicture(const IndexedPicture& picture) {
  // Indexed pictures come only while no renderer draws.
  if (glSurface && !glSurface->isHidden()) glSurface->hide();
  const int w = picture.width, h = picture.height;
  if (picture_.width() != w || picture_.height() != h) {
    picture_ = QImage(w, h, QImage::Format_Indexed8);
    QList<QRgb> colours(256, qRgb(0, 0, 0));
    for (int i = 0; i < 16; ++i) colours[i] = qRgb(picture.palette[i][0], picture.palette[i][1], picture.palette[i][2]);
    picture_.setColorTable(colours);
    picture_.fill(0);
  }
  // Most frames repeat the last one, and a game changes only part of the picture: only the rows that
  // changed are converted and painted again.
  int first = h, last = -1;
  for (int row = 0; row < h; ++row) {
    const uint8_t* src = picture.pixels + static_cast<size_t>(row) * w;
    uchar* dst = picture_.scanLine(row);
    if (std::memcmp(dst, src, static_cast<size_t>(w)) == 0) continue;
    first = std::min(first, row);
    last = row;
    std::memcpy(dst, src, static_cast<size_t>(w));
  }
  if (last < 0) return;
  pictureArea->ShowRows(first, last);
}


bool TfrmMainWnd::event(QEvent* e) {
  switch (e->type()) {
    case QEvent::WindowActivate:
      if (!activatedOnce_) {
        activatedOnce_ = true;
        // Start-up runs from the event loop, after the activation has been handled.
        QTimer::singleShot(0, this, [this] { Guarded([this] { FormActivate(); }); });
      }
      break;
    case QEvent::WinIdChange:
      if (reactivate_) {
        reactivate_ = false;
        QTimer::singleShot(0, this, [this] {
          if (isVisible()) activateWindow();
        });
      }
      break;
    case QEvent::WindowDeactivate:
      // Keys held while the window loses the keyboard would never see their release.
      ForgetHostKeys();
      SetFastForward(false);
      break;
    default:
      break;
  }
  return QMainWindow::event(e);
}

namespace {

// The symbol a host key typed, for the keys the Spectrum reads by their position: none for letters,
// digits (with Shift they are the Spectrum's CAPS SHIFT functions) and the numeric pad.
char TypedSymbol(uint16_t code, const QString& text) {
  const bool positional = (code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z') || (code >= 96 && code <= 111);
  if (positional || text.size() != 1 || text[0].unicode() > 0x7E) return 0;
  return static_cast<char>(text[0].unicode());
}

}  // namespace

bool TfrmMainWnd::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() != QEvent::KeyPress && e->type() != QEvent::KeyRelease) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget || widget->window() != this) return false;
  auto* key = static_cast<QKeyEvent*>(e);
  if (key->key() == FastForwardKey) {
    if (!key->isAutoRepeat()) SetFastForward(e->type() == QEvent::KeyPress);
    return true;
  }
  // The host's repeat would release and press a held Spectrum key again; the Spectrum repeats by itself.
  if (!key->isAutoRepeat()) {
    const uint16_t code = VirtualKeyOf(*key);
    const ShiftState shift = ShiftStateOf(*key);
    if (e->type() == QEvent::KeyPress)
      FormKeyDown(code, shift, TypedSymbol(code, key->text()));
    else
      FormKeyUp(code, shift);
  }
  return true;
}

void TfrmMainWnd::closeEvent(QCloseEvent* e) {
  if (!closed_) {
    bool release = false;
    Guarded([&release] { release = ReleaseChangedDisks(); });
    if (!release) {
      e->ignore();
      if (QtHost* host = DesktopHost()) host->terminateRequested = false;
      return;
    }
    closed_ = true;
    idleTimer.stop();
    for (QWidget* other : {static_cast<QWidget*>(BuiltDebugWindow()), static_cast<QWidget*>(frmConsole_),
                           static_cast<QWidget*>(frmKeyboard_)})
      if (other) other->close();
    CloseGamepad();
    CloseEmulator();
    CloseWindowDisplayModes();
    Desktop.EmulationState = EmulationNotStarted;
  }
  e->accept();
  QApplication::quit();
}

void TfrmMainWnd::dragEnterEvent(QDragEnterEvent* e) {
  if (e->mimeData()->hasUrls()) e->acceptProposedAction();
}

void TfrmMainWnd::dropEvent(QDropEvent* e) {
  e->acceptProposedAction();
  OpenDroppedFiles(*e->mimeData());
}

void TfrmMainWnd::OpenDroppedFiles(const QMimeData& mime) {
  for (const QUrl& url : mime.urls())
    if (url.isLocalFile()) Guarded([this, file = url.toLocalFile()] { OpenFile(file); });
}

}  // namespace zelvo
