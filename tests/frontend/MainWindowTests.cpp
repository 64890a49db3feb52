// The main window on the offscreen platform: its menus, tool bar and shortcuts, what each command
// reaches, the key events, EmulationState's transitions and the display size.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QSpinBox>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>

#include "frontend/Desktop.h"
#include "machine/Hardware.h"
#include "tests/support/RecordingHost.h"
#include "app/MediaFiles.h"
#include "app/RomRows.h"
#include "app/Wiring.h"
#include "frontend/DesktopDialogs.h"
#include "frontend/QtHost.h"
#include "frontend/TPictureArea.h"
#include "frontend/UAbout.h"
#include "frontend/UConsole.h"
#include "frontend/dialogs/DebugWindows.h"
#include "sound/AY8912.h"
#include "frontend/UKeyboard.h"
#include "frontend/UMain.h"
#include "frontend/dialogs/SetupDialog.h"
#include "machine/ConfigKeys.h"
#include "machine/Keyboard.h"
#include "processor/Memory.h"
#include "machine/Models.h"
#include "machine/Settings.h"
#include "machine/StartUp.h"
#include "machine/Display.h"
#include "processor/Z80.h"
#include "media/Tape.h"
#include "media/Betadisk.h"
#include "media/MediaState.h"
#include "tests/frontend/WindowFixture.h"
#include "tests/support/TestSupport.h"

namespace zelvo::test {
namespace {

std::string IniText(const std::filesystem::path& ini) {
  std::ifstream in(ini);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Records the messages, and hands the status panel and the pictures to the window as the desktop's
// host does.
struct WindowHost : RecordingHost {
  void SetStatusPanel(std::string_view text) override {
    RecordingHost::SetStatusPanel(text);
    if (Desktop.MainWnd) Desktop.MainWnd->statusPanel->setText(QString::fromStdString(std::string(text)));
  }
  void PresentPicture(const IndexedPicture& picture) override {
    RecordingHost::PresentPicture(picture);
    if (Desktop.MainWnd) Desktop.MainWnd->ShowPicture(picture);
  }
};

class MainWindowTest : public WindowFixture<WindowHost> {
 protected:
  void SetUp() override {
    DesktopSeams desktop;
    desktop.ConsoleLog = WriteConsoleLog;
    desktop.SizeWindow = [](int32_t w, int32_t h) { Desktop.MainWnd->SizePictureArea(w, h); };
    desktop.SetEmulationState = DesktopSetEmulationState;
    OpenWindow(desktop);
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) window->MyIdleHandler();
  }
  void Key(QEvent::Type type, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, bool repeat = false,
           const QString& text = QString()) {
    QKeyEvent event(type, key, mods, text, repeat);
    QApplication::sendEvent(window->pictureArea, &event);
  }

};

#define ZELVO_START() \
  if (!Start()) GTEST_SKIP() << "test data not found: " << RomDir() / "spectrum.rom"

QStringList Captions(const QList<QAction*>& actions) {
  QStringList out;
  for (QAction* a : actions) out << (a->isSeparator() ? "-" : a->text());
  return out;
}

TEST_F(MainWindowTest, MenusToolBarAndShortcutsAreAsTheUserSeesThem) {
  EXPECT_EQ(window->windowTitle(), "Zelvo");
  const QList<QAction*> menus = window->menuBar()->actions();
  ASSERT_EQ(menus.size(), 4);
  const QStringList expected[] = {
      {"&Open...", "&Save As...", "Tape for SA&VE...", "Recent &Files", "-", "&Quick Save", "Quick &Load",
       "Save Screens&hot", "Save Screen &as SCR", "-", "&Tape Browser", "&Insert Disk", "-", "&NMI",
       "&Reset Spectrum", "&Pause", "Re&wind", "Re&cording", "Trai&ners...", "Poke &Memory...", "-", "&Exit"},
      {"&General Settings...", "&Display..."},
      {"&Console", "&Debugger", "-", "&Fullscreen", "&Integer Scaling"},
      {"Spectrum &Keyboard...", "&About..."}};
  const QStringList titles = {"&File", "&Options", "&View", "&Help"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(menus[i]->text(), titles[i]);
    EXPECT_EQ(Captions(menus[i]->menu()->actions()), expected[i]);
  }
  EXPECT_EQ(Captions(window->toolBar->actions()),
            (QStringList{"-", "Reset", "Open", "Save", "-", "Spectrum 48k", "Spectrum 128k", "Pentagon", "-", "Setup",
                         "Keyboard", "Debug", "-", "Pause"}));
  for (QAction* a : window->toolBar->actions()) {
    if (!a->isSeparator()) {
      EXPECT_FALSE(a->icon().isNull()) << a->text().toStdString();
    }
  }
  EXPECT_EQ(window->tbSpec48->data().toInt(), 0);
  EXPECT_EQ(window->tbSpec128->data().toInt(), 1);
  EXPECT_EQ(window->tbPentagon->data().toInt(), 5);

  EXPECT_EQ(window->mnuNMI->shortcut(), QKeySequence(Qt::Key_F2));
  EXPECT_EQ(window->mnuFileResetSpectrum->shortcut(), QKeySequence(Qt::Key_F11));
  EXPECT_EQ(window->mnuTapebrowser->shortcut(), QKeySequence(Qt::ALT | Qt::Key_F2));
  EXPECT_EQ(window->mnuFullscreen->shortcut(), QKeySequence(Qt::ALT | Qt::Key_Return));
  EXPECT_EQ(window->statusBar()->findChildren<QLabel*>().size(), 5);
  EXPECT_EQ(window->toolBar->height(), 30);
  EXPECT_TRUE(window->KeyboardWindow()->PictureValid());
  EXPECT_EQ(window->KeyboardWindow()->windowTitle(), "Keyboard layout");
  EXPECT_EQ(window->KeyboardWindow()->size(), QSize(704, 243));
}

// A desktop's icon theme gives the tool bar its pictures where it has them, our tiles stand in for the
// rest; with no theme but hicolor (programs' own icons) the tiles are used without a search.
TEST_F(MainWindowTest, TheToolBarTakesTheIconThemeWhereThereIsOne) {
  const std::filesystem::path theme = dir / "icons" / "zelvo-test";
  std::filesystem::create_directories(theme / "16x16" / "actions");
  std::ofstream(theme / "index.theme") << "[Icon Theme]\nName=zelvo-test\nDirectories=16x16/actions\n\n"
                                          "[16x16/actions]\nSize=16\nType=Fixed\n";
  QImage picture(16, 16, QImage::Format_ARGB32);
  picture.fill(Qt::red);
  ASSERT_TRUE(picture.save(QString::fromStdString((theme / "16x16" / "actions" / "document-open.png").string())));
  const QStringList searchPaths = QIcon::themeSearchPaths();
  const QString themeName = QIcon::themeName();
  QIcon::setThemeSearchPaths({QString::fromStdString((dir / "icons").string())});

  struct Case {
    const char* theme;
    const char* openIcon;  // the name the Open button's icon came by; empty: our tile
  };
  for (const Case& c : {Case{"zelvo-test", "document-open"}, Case{"hicolor", ""}}) {
    QIcon::setThemeName(c.theme);
    window.reset();
    window = std::make_unique<TfrmMainWnd>();
    EXPECT_EQ(window->tbOpen->icon().name().toStdString(), c.openIcon) << c.theme;
    // The theme has no picture for Save, and the models always have our tiles.
    for (QAction* tile : {window->tbSave, window->tbPentagon}) {
      EXPECT_TRUE(tile->icon().name().isEmpty()) << c.theme << " " << tile->text().toStdString();
      EXPECT_FALSE(tile->icon().isNull()) << c.theme << " " << tile->text().toStdString();
    }
  }
  QIcon::setThemeName(themeName);
  QIcon::setThemeSearchPaths(searchPaths);
}

// The windows classes have no meta-object of their own, so qobject_cast cannot tell them apart.
template <class W>
QList<QWidget*> Built(QWidget& parent) {
  QList<QWidget*> out;
  for (QWidget* w : parent.findChildren<QWidget*>())
    if (dynamic_cast<W*>(w)) out << w;
  return out;
}

// The other windows hold memory that most runs never use: none is there before it is asked for,
// and asking again shows the one already built.
TEST_F(MainWindowTest, TheOtherWindowsAreBuiltWhenFirstAskedFor) {
  EXPECT_TRUE(Built<TfrmAbout>(*window).empty());
  EXPECT_TRUE(Built<TfrmSetup>(*window).empty());
  struct Opening {
    const char* name;
    std::vector<QAction*> commands;
    QList<QWidget*> (*built)(QWidget&);
  };
  const Opening openings[] = {
      {"console", {window->mnuConsole, window->mnuConsole}, Built<TfrmConsole>},
      {"keyboard", {window->mnuHelpSpectrumKeyboard, window->tbKeyboard}, Built<TfrmKeyboard>},
      {"debugger", {window->mnuDebugger, window->tbDebug}, Built<TfrmDebug>},
  };
  for (const Opening& opening : openings) {
    SCOPED_TRACE(opening.name);
    EXPECT_TRUE(opening.built(*window).empty());
    for (QAction* command : opening.commands) {
      command->trigger();
      const QList<QWidget*> built = opening.built(*window);
      ASSERT_EQ(built.size(), 1);
      EXPECT_TRUE(built.front()->isVisible());
    }
    opening.built(*window).front()->close();
  }
}

TEST_F(MainWindowTest, TapeForSaveChoosesTheFileSaveAddsTo) {
  ZELVO_START();
  std::unique_ptr<QFileDialog> dialog(window->MakeTapeForSaveDialog());
  EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
  EXPECT_EQ(dialog->nameFilters(), QStringList{"TAP files (*.tap)"});
  EXPECT_EQ(dialog->defaultSuffix(), "tap");
  EXPECT_TRUE(dialog->testOption(QFileDialog::DontConfirmOverwrite)) << "SAVE adds to a tape, it replaces nothing";
  const QString chosen = QString::fromStdString((dir / "mine.tap").string());
  ASSERT_TRUE(window->SetTapeForSave(chosen));
  EXPECT_EQ(window->statusBar()->currentMessage(), "SAVE writes to " + chosen);
  ASSERT_TRUE(SaveBlock(0xFF, 0x4000, 10));
  EXPECT_EQ(std::filesystem::file_size(dir / "mine.tap"), 14u);
  EXPECT_EQ(host.Count(RecordingHost::Kind::Note), 0) << "a chosen tape needs no note";
}

TEST_F(MainWindowTest, ClosingWithAChangedDiskNamesItAndCancelKeepsTheWindow) {
  ZELVO_START();
  window->show();
  TDiskIO& disk = Emulated.Media->Betadisk->Drives[1];
  disk.CreateBlankImage();
  const uint8_t changed[1] = {1};
  disk.WriteBytes(changed, 1);
  host.messages.clear();
  host.cancels = 1;
  EXPECT_FALSE(window->close());
  EXPECT_TRUE(window->isVisible());
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text, "The new disk in drive B has changed. Do you want to save it?");
  EXPECT_TRUE(disk.Modified);
  host.cancels = 1;
  window->ExitCommand();
  EXPECT_FALSE(host.terminateRequested()) << "Exit asks the same";
  EXPECT_TRUE(disk.Modified);
  host.answer = false;  // No: the changes go
  EXPECT_TRUE(window->close());
  EXPECT_EQ(host.Count(RecordingHost::Kind::Question), 3);
}

TEST_F(MainWindowTest, TheStatusBarShowsTheTapeAndTheDiskAtWork) {
  ZELVO_START();
  const std::filesystem::path tap = std::filesystem::path(ZELVO_FIXTURE_DIR) / "hello.tap";
  ZELVO_REQUIRE_SHARED_FILE(tap);
  EXPECT_TRUE(window->tapePanel->isHidden());
  EXPECT_TRUE(window->diskPanel->isHidden());
  ASSERT_TRUE(window->OpenFile(QString::fromStdString(tap.string())));
  bool running = false;
  for (int frame = 0; frame < 400 && !running; ++frame) {
    Frames(1);
    running = window->tapePanel->text().endsWith(QString::fromUtf8("▶"));
  }
  EXPECT_TRUE(running) << "the light is on while the tape loads";
  EXPECT_FALSE(window->tapePanel->isHidden());
  EXPECT_TRUE(window->tapePanel->text().startsWith("Tape ")) << window->tapePanel->text().toStdString();
  Frames(StatusLights::AfterglowFrames + 200);
  EXPECT_FALSE(window->tapePanel->text().endsWith(QString::fromUtf8("▶"))) << "and off once it stands";
  EXPECT_EQ(window->tapePanel->text(), "Tape 2/2");

  // The Beta Disk reading drive A while TR-DOS boots a disk.
  ZELVO_REQUIRE_SHARED_FILE(RomDir() / "trdos.rom");
  WriteSetting("Betadisk", "1");
  Emulated.Hw->Config.Betadisk = true;
  window->ResetSpectrum();
  Frames(100);
  TDiskIO blank;
  blank.CreateBlankImage();
  std::string reason;
  ASSERT_TRUE(blank.WriteImage(dir / "blank.trd", reason)) << reason;
  ASSERT_TRUE(window->OpenFile(QString::fromStdString((dir / "blank.trd").string())));
  bool lit = false;
  for (int frame = 0; frame < 300 && !lit; ++frame) {
    Frames(1);
    lit = window->diskPanel->text() == "Disk A" && !window->diskPanel->isHidden();
  }
  EXPECT_TRUE(lit);
  Frames(StatusLights::AfterglowFrames + 300);
  EXPECT_TRUE(window->diskPanel->isHidden()) << "the menu waits for an answer: the drive rests";
}

TEST_F(MainWindowTest, ANoticeIsABoxOnceThenAStatusNote) {
  QtHost desktop;
  SetHost(&desktop);
  // Each pass is one start of the program.
  for (int start = 0; start < 3; ++start) {
    SCOPED_TRACE(start);
    bool shown = false;
    QTimer::singleShot(0, [&shown] {
      if (QWidget* box = QApplication::activeModalWidget()) {
        shown = true;
        box->close();
      }
    });
    window->statusBar()->clearMessage();
    desktop.ShowNotice("OpenSENoticeShown", "the 48K runs OpenSE BASIC");
    QApplication::processEvents();
    EXPECT_EQ(shown, start == 0);
    EXPECT_EQ(window->statusBar()->currentMessage(), start == 0 ? "" : "the 48K runs OpenSE BASIC");
    EXPECT_NE(IniText(dir / "ZELVO.INI").find("OpenSENoticeShown=1"), std::string::npos);
  }
  SetHost(&host);
}

TEST_F(MainWindowTest, FileDialogsHaveTheirTitlesFiltersAndDefaults) {
  std::unique_ptr<QFileDialog> open(window->MakeOpenDialog());
  EXPECT_EQ(open->windowTitle(), "Open Snapshot, Tape, Disc or ROM image");
  EXPECT_EQ(open->fileMode(), QFileDialog::ExistingFile);
  EXPECT_EQ(open->defaultSuffix(), "sna");
  EXPECT_EQ(open->nameFilters().front(), "All Spectrum Files (*.sna *.z80 *.szx *.rzx *.rom *.tap *.tzx *.trd *.scl *.$* *.dsk)");
  EXPECT_EQ(open->nameFilters().back(), "All Files (*)");
  EXPECT_FALSE(open->sidebarUrls().isEmpty());
  std::unique_ptr<QFileDialog> save(window->MakeSaveDialog());
  EXPECT_EQ(save->windowTitle(), "Save As");
  EXPECT_EQ(save->acceptMode(), QFileDialog::AcceptSave);
  EXPECT_EQ(save->defaultSuffix(), "z80");
  EXPECT_FALSE(save->testOption(QFileDialog::DontConfirmOverwrite));
  EXPECT_EQ(save->nameFilters(), (QStringList{"Z80 snapshot (*.z80)", "SZX snapshot (*.szx)", "SNA snapshot (*.sna)", "ROM images (*.rom)"}));
}

TEST_F(MainWindowTest, FirstActivationStartsTheMachineAndFramesShowItsPicture) {
  ZELVO_START();
  EXPECT_EQ(Desktop.EmulationState, Running);
  EXPECT_EQ(Emulated.Hw->FrameLoop.Clock, -Emulated.Hw->FrameLoop.FrameTStates);
  EXPECT_EQ(window->statusPanel->text(), "ZX Spectrum 48K");
  Frames(2);
  // 256x192 with a 32-pixel border all round.
  EXPECT_EQ(window->Picture().size(), QSize(320, 256));
  EXPECT_EQ(window->Picture().format(), QImage::Format_Indexed8);
  EXPECT_EQ(window->Picture().colorTable().size(), 256);
}

TEST_F(MainWindowTest, ModelButtonWritesTheModelBeforeTheResetAndRunsAgain) {
  ZELVO_START();
  int32_t modelWhenReset = -1;
  std::string iniWhenReset;
  static std::function<void()> observe;
  observe = [&] {
    modelWhenReset = Emulated.Hw->CurrentModel;
    iniWhenReset = IniText(dir / "ZELVO.INI");
  };
  // The reset's model switch asks for the configured ROM files.
  static std::optional<std::string> (*romListName)(int32_t) = nullptr;
  const StartUpSeams installed = StartUpSeamsInForce();
  romListName = installed.RomListName;
  StartUpSeams observing = installed;
  observing.RomListName = [](int32_t slot) {
    observe();
    return romListName(slot);
  };
  InstallStartUpSeams(observing);
  window->tbSpec128->trigger();
  EXPECT_NE(iniWhenReset.find("EmulatedModel=1"), std::string::npos);
  EXPECT_EQ(modelWhenReset, 1);
  EXPECT_EQ(Emulated.Hw->CurrentModel, 1);
  EXPECT_EQ(window->statusPanel->text().toStdString(), ModelName(1));
  EXPECT_EQ(Desktop.EmulationState, Running);
  window->tbPentagon->trigger();
  EXPECT_EQ(Emulated.Hw->CurrentModel, 5);
  InstallStartUpSeams(installed);
  observe = nullptr;
}

TEST_F(MainWindowTest, KeyEventsDriveTheMatrixAndTheJoystick) {
  ZELVO_START();
  Key(QEvent::KeyPress, Qt::Key_Q);
  EXPECT_EQ(Emulated.Hw->Keyboard.KeyboardRows[2] & 1, 0u) << "Q is down";
  EXPECT_EQ(Emulated.Hw->Keyboard.KempstonState, 8) << "Q is the joystick's up";
  // Auto-repeat pairs change nothing: the key stays down.
  Key(QEvent::KeyRelease, Qt::Key_Q, Qt::NoModifier, true);
  Key(QEvent::KeyPress, Qt::Key_Q, Qt::NoModifier, true);
  EXPECT_EQ(Emulated.Hw->Keyboard.KeyboardRows[2] & 1, 0u);
  EXPECT_EQ(Emulated.Hw->Keyboard.KempstonState, 8);
  Key(QEvent::KeyRelease, Qt::Key_Q);
  // A release waits for the machine to read the keyboard (the ROM is still testing its RAM here, with
  // no keyboard reads) or for three frames.
  Frames(3);
  EXPECT_EQ(Emulated.Hw->Keyboard.KeyboardRows[2] & 1, 1u);
  EXPECT_EQ(Emulated.Hw->Keyboard.KempstonState, 0);

  // Shift+1 arrives as '!': still the 1 key, with CAPS SHIFT.
  Key(QEvent::KeyPress, Qt::Key_Exclam, Qt::ShiftModifier);
  EXPECT_EQ(Emulated.Hw->Keyboard.KeyboardRows[3] & 1, 0u);
  EXPECT_EQ(Emulated.Hw->Keyboard.KeyboardRows[0] & 1, 0u);
  Key(QEvent::KeyRelease, Qt::Key_Exclam, Qt::ShiftModifier);
  Key(QEvent::KeyRelease, Qt::Key_Shift, Qt::ShiftModifier);
  Frames(3);
  EXPECT_EQ(Emulated.Hw->Keyboard.KeyboardRows[3] & 0x1F, 0x1Fu);
  EXPECT_EQ(Emulated.Hw->Keyboard.KeyboardRows[0] & 1, 1u) << "releasing Shift releases CAPS SHIFT";

  // Reset Spectrum releases every key.
  Key(QEvent::KeyPress, Qt::Key_A);
  window->mnuFileResetSpectrum->trigger();
  for (int k = 0; k < 8; ++k) EXPECT_EQ(Emulated.Hw->Keyboard.KeyboardRows[k], 0xFFu) << k;

  // Losing the window releases held keys.
  Key(QEvent::KeyPress, Qt::Key_P);
  QEvent deactivate(QEvent::WindowDeactivate);
  QApplication::sendEvent(window.get(), &deactivate);
  EXPECT_EQ(Emulated.Hw->Keyboard.KeyboardRows[5], 0xFFu);
  EXPECT_EQ(Emulated.Hw->Keyboard.KempstonState, 0);
}

TEST_F(MainWindowTest, EmulationStateFollowsItsTransitions) {
  ZELVO_START();
  window->StopEmulation();
  EXPECT_EQ(Desktop.EmulationState, Stopped);
  window->StopEmulation();
  EXPECT_EQ(Desktop.EmulationState, Stopped);
  window->ContinueEmulation();
  EXPECT_EQ(Desktop.EmulationState, Running);
  window->ContinueEmulation();
  EXPECT_EQ(Desktop.EmulationState, Running);

  window->tbPause->trigger();
  EXPECT_EQ(Desktop.EmulationState, Stopped);
  const uint16_t pc = Emulated.Cpu->Z80.PC;
  EXPECT_FALSE(window->MyIdleHandler()) << "a stopped machine runs no frame";
  EXPECT_EQ(Emulated.Cpu->Z80.PC, pc);
  window->tbPause->trigger();
  EXPECT_EQ(Desktop.EmulationState, Running);
  EXPECT_TRUE(window->MyIdleHandler());

  // InDialog while the about box is open, Running after.
  int32_t during = -1;
  QTimer::singleShot(0, window.get(), [&] {
    during = Desktop.EmulationState;
    window->AboutBox()->accept();
  });
  window->mnuHelpAbout->trigger();
  EXPECT_EQ(during, InDialog);
  EXPECT_EQ(Desktop.EmulationState, Running);

  // InDialog while the options dialog is open, Running after, also when it was Stopped before.
  window->StopEmulation();
  QTimer::singleShot(0, window.get(), [&] {
    during = Desktop.EmulationState;
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->reject();
  });
  window->mnuTapebrowser->trigger();
  EXPECT_EQ(during, InDialog);
  EXPECT_EQ(Desktop.EmulationState, Running);
}

// A stopped machine leaves the idle timer asleep instead of looking at its state over and over;
// each way of letting it run again wakes the timer.
TEST_F(MainWindowTest, AStoppedMachineSleepsUntilSomethingLetsItRun) {
  ZELVO_START();
  auto tickOnce = [this] {
    window->idleTimer.start(0);
    QCoreApplication::processEvents();
  };
  const std::pair<const char*, std::function<void()>> stops[] = {
      {"the user's pause", [this] { window->tbPause->trigger(); }},
      {"the focus going away", [this] { window->StopEmulation(); }},
  };
  const std::pair<const char*, std::function<void()>> wakes[] = {
      {"the user's pause", [this] { window->tbPause->trigger(); }},
      {"the focus coming back", [this] { window->ContinueEmulation(); }},
  };
  for (size_t i = 0; i < std::size(stops); ++i) {
    SCOPED_TRACE(stops[i].first);
    stops[i].second();
    ASSERT_EQ(Desktop.EmulationState, Stopped);
    tickOnce();
    EXPECT_FALSE(window->idleTimer.isActive()) << "the timer still ticks while the machine is stopped";
    wakes[i].second();
    EXPECT_EQ(Desktop.EmulationState, Running);
    EXPECT_TRUE(window->idleTimer.isActive()) << wakes[i].first << " left the timer asleep";
    window->idleTimer.stop();
  }
  // A running machine keeps its timer going from frame to frame.
  tickOnce();
  EXPECT_TRUE(window->idleTimer.isActive());
  window->idleTimer.stop();
}

TEST_F(MainWindowTest, FailingCommandShowsItsErrorAndDoesNotStickTheState) {
  // Guarded is what every menu and tool bar command runs through.
  struct Probe : TfrmMainWnd {
    using TfrmMainWnd::TfrmMainWnd;
    void Run(const std::function<void()>& f) { Guarded(f); }
  };
  window.reset();
  auto probe = std::make_unique<Probe>();
  Desktop.EmulationState = Running;
  probe->Run([] {
    Desktop.EmulationState = InDialog;
    throw IoError("Cannot read \"x.sna\": Input/output error");
  });
  EXPECT_EQ(Desktop.EmulationState, Running);
  ASSERT_EQ(host.Count(RecordingHost::Kind::GeneralError), 1);
  EXPECT_EQ(host.messages.back().text, "Cannot read \"x.sna\": Input/output error");
  probe->Run([] {
    Desktop.EmulationState = Stopped;
    throw std::runtime_error("device error");
  });
  EXPECT_EQ(Desktop.EmulationState, Running);
  // A pause the user made stays.
  Desktop.EmulationState = Stopped;
  probe->Run([] { throw std::runtime_error("again"); });
  EXPECT_EQ(Desktop.EmulationState, Stopped);
}

TEST_F(MainWindowTest, OpeningABadRomKeepsTheMachineAndAGoodOneReplacesThe48KRom) {
  ZELVO_START();
  Frames(50);
  const uint16_t pc = Emulated.Cpu->Z80.PC;
  const uint8_t firstByte = Emulated.Cpu->PageStore[15][0];
  {
    std::ofstream(dir / "short.rom") << "not a ROM";
  }
  EXPECT_FALSE(window->OpenFile(QString::fromStdString((dir / "short.rom").string())));
  EXPECT_FALSE(host.terminateRequested());
  EXPECT_EQ(host.Count(RecordingHost::Kind::Error), 1);
  EXPECT_EQ(Emulated.Cpu->Z80.PC, pc) << "no reset";
  EXPECT_EQ(Emulated.Cpu->PageStore[15][0], firstByte);
  EXPECT_FALSE(window->OpenFile(QString::fromStdString((dir / "missing.rom").string())));
  EXPECT_EQ(host.Count(RecordingHost::Kind::Information), 1);
  EXPECT_FALSE(host.terminateRequested());

  std::vector<char> rom(16384, 0);
  rom[0] = 0x76;  // HALT; the 48K ROM begins with DI
  std::ofstream(dir / "MINE.ROM", std::ios::binary).write(rom.data(), static_cast<std::streamsize>(rom.size()));
  EXPECT_TRUE(window->OpenFile(QString::fromStdString((dir / "MINE.ROM").string())));
  EXPECT_EQ(Emulated.Cpu->PageStore[15][0], 0x76);
  EXPECT_EQ(Emulated.Hw->CurrentModel, Model48K);
}

TEST_F(MainWindowTest, DroppedFileOpensAsOpenDoes) {
  ZELVO_START();
  std::vector<char> rom(16384, 0);
  rom[0] = 0x18;  // JR
  std::ofstream(dir / "drop.rom", std::ios::binary).write(rom.data(), static_cast<std::streamsize>(rom.size()));
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(QString::fromStdString((dir / "drop.rom").string()))});
  window->OpenDroppedFiles(mime);
  EXPECT_EQ(Emulated.Cpu->PageStore[15][0], 0x18);
}

TEST_F(MainWindowTest, DisplaySizeGivesThePictureAreaExactlyThePictureSize) {
  ZELVO_START();
  window->show();
  struct Case {
    int32_t width, height;
    bool border;
    QSize area;
  };
  for (const Case& c : {Case{512, 384, true, {640, 512}}, Case{256, 192, false, {256, 192}},
                        Case{768, 576, true, {960, 768}}}) {
    Emulated.Hw->Config.DisplayBorder = c.border;
    window->SetDisplaySize(c.width, c.height);
    QApplication::processEvents();
    EXPECT_EQ(window->pictureArea->size(), c.area) << c.width;
  }
  const QSize before = window->size();
  window->SetDisplaySize(300, 200);
  EXPECT_EQ(window->size(), before) << "an unknown width leaves the window alone";
  const std::string ini = IniText(dir / "ZELVO.INI");
  EXPECT_NE(ini.find("DisplayWidth=300"), std::string::npos);
  EXPECT_NE(ini.find("DisplayHeight=200"), std::string::npos);
}

TEST_F(MainWindowTest, BareWindowHidesTheBarsAndComesBackAtThePictureSize) {
  ZELVO_START();
  window->show();
  Emulated.Hw->Config.DisplayBorder = true;
  window->SetDisplaySize(512, 384);
  window->FormMouseDown(Qt::RightButton);
  EXPECT_TRUE(window->bareWindow);
  EXPECT_TRUE(window->menuBar()->isHidden());
  EXPECT_TRUE(window->toolBar->isHidden());
  EXPECT_TRUE(window->statusBar()->isHidden());
  EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
  QApplication::processEvents();
  EXPECT_EQ(window->pictureArea->size(), QSize(640, 512));
  window->FormMouseDown(Qt::RightButton);
  EXPECT_FALSE(window->bareWindow);
  EXPECT_FALSE(window->menuBar()->isHidden());
  EXPECT_FALSE(window->windowFlags() & Qt::FramelessWindowHint);
  QApplication::processEvents();
  EXPECT_EQ(window->pictureArea->size(), QSize(640, 512));
}

TEST_F(MainWindowTest, FullscreenTwiceRebuildsTheDisplayTwice) {
  ZELVO_START();
  window->show();
  window->mnuFullscreen->trigger();
  EXPECT_TRUE(window->fullscreen);
  EXPECT_TRUE(window->isFullScreen());
  window->mnuFullscreen->trigger();
  EXPECT_FALSE(window->fullscreen);
  EXPECT_FALSE(window->isFullScreen());
  EXPECT_NE(Output, nullptr);
}

}  // namespace
}  // namespace zelvo::test

namespace zelvo::test {
namespace {

TEST_F(MainWindowTest, RomFilesNamedInTheConfigurationFileAreUsedFromStartUp) {
  std::vector<char> rom(16384, 0);
  rom[0] = 0x76;
  std::ofstream(dir / "mine.rom", std::ios::binary).write(rom.data(), static_cast<std::streamsize>(rom.size()));
  WriteSetting("48K", "mine.rom");
  ZELVO_START();
  EXPECT_EQ(RomFileForSlot(0), dir / "mine.rom");
  EXPECT_EQ(Emulated.Cpu->PageStore[15][0], 0x76);
  EXPECT_EQ(RomFileForSlot(1).filename(), "zx128_0.rom") << "a slot without a stored name keeps its default";
}

}  // namespace
}  // namespace zelvo::test

namespace zelvo::test {
namespace {

// The window with the 48K ROM alone, in folders of the test's own, so the other models' ROMs are
// found nowhere.
class MissingRomWindowTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    for (const char* name : {"HOME", "XDG_DATA_HOME"}) {
      if (const char* old = std::getenv(name)) saved.emplace_back(name, old);
      ::setenv(name, (dir / "elsewhere").c_str(), 1);
    }
    SetSystemRomFolder(dir / "system");
    SetLocalRomFolder(dir / "local");
  }
  void TearDown() override {
    MainWindowTest::TearDown();
    for (const char* name : {"HOME", "XDG_DATA_HOME"}) ::unsetenv(name);
    for (const auto& [name, value] : saved) ::setenv(name.c_str(), value.c_str(), 1);
  }
  bool StartWith48KRomOnly() {
    if (!std::filesystem::exists(RomDir() / "spectrum.rom")) return false;
    std::filesystem::create_directories(dir / "roms");
    std::filesystem::copy_file(RomDir() / "spectrum.rom", dir / "roms" / "spectrum.rom");
    SetRomFolder(dir / "roms");
    FillRomRowsFromSettings();
    window->FormActivate();
    window->idleTimer.stop();
    Emulated.Hw->FrameLoop.FramePeriodUs = 0;
    return true;
  }
  std::vector<std::pair<std::string, std::string>> saved;
};

#define ZELVO_START_48K_ONLY() \
  if (!StartWith48KRomOnly()) GTEST_SKIP() << "test data not found: " << RomDir() / "spectrum.rom"

TEST_F(MissingRomWindowTest, AModelWithoutItsRomsIsRefusedAndTheMachineAndStoredModelStay) {
  ZELVO_START_48K_ONLY();
  Frames(20);
  for (QAction* button : {window->tbSpec128, window->tbPentagon}) {
    host.messages.clear();
    const uint16_t pc = Emulated.Cpu->Z80.PC;
    button->trigger();
    ASSERT_EQ(host.Count(RecordingHost::Kind::Error), 1) << button->text().toStdString();
    EXPECT_NE(host.messages.back().text.find("could not be found"), std::string::npos);
    EXPECT_FALSE(host.terminateRequested());
    EXPECT_EQ(Emulated.Hw->CurrentModel, Model48K);
    EXPECT_EQ(Emulated.Cpu->Z80.PC, pc) << "no reset";
    EXPECT_EQ(Desktop.EmulationState, Running);
    EXPECT_EQ(IniText(dir / "ZELVO.INI").find("EmulatedModel=" + std::to_string(button->data().toInt())),
              std::string::npos);
  }
  // The options dialog's model is refused the same way, and the stored model goes back.
  host.messages.clear();
  QTimer::singleShot(0, window.get(), [] {
    TfrmSetup* dialog = DesktopSetupDialog();
    dialog->rgModel->button(Model128K)->setChecked(true);
    dialog->cbAutoreboot->setChecked(true);
    dialog->btnOKClick();
  });
  window->mnuOptionsGeneralSettings->trigger();
  EXPECT_EQ(host.Count(RecordingHost::Kind::Error), 1);
  EXPECT_FALSE(host.terminateRequested());
  EXPECT_EQ(Emulated.Hw->CurrentModel, Model48K);
  EXPECT_EQ(ReadSettings().EmulatedModel, Model48K);
}

TEST_F(MissingRomWindowTest, AStoredModelWhoseRomsWentMissingStartsThe48KWithAWarning) {
  struct Case {
    const char* key;
    const char* value;
  };
  for (const Case& c : {Case{"EmulatedModel", "4"}, Case{"Betadisk", "1"}}) WriteSetting(c.key, c.value);
  ZELVO_START_48K_ONLY();
  EXPECT_FALSE(host.terminateRequested());
  EXPECT_EQ(host.Count(RecordingHost::Kind::Error), 0);
  // One warning for the model, one for the Beta Disk's TR-DOS, which the 48K would need.
  ASSERT_EQ(host.Count(RecordingHost::Kind::Warning), 2);
  const auto said = [&](const char* words) {
    return std::any_of(host.messages.begin(), host.messages.end(),
                       [&](const RecordingHost::Message& m) { return m.text.find(words) != std::string::npos; });
  };
  EXPECT_TRUE(said("is started instead"));
  EXPECT_TRUE(said("The Beta Disk is not fitted"));
  EXPECT_EQ(Emulated.Hw->CurrentModel, Model48K);
  EXPECT_EQ(window->statusPanel->text().toStdString(), ModelName(Model48K));
  EXPECT_NE(IniText(dir / "ZELVO.INI").find("EmulatedModel=4"), std::string::npos) << "the stored model is kept";
  Frames(5);
  EXPECT_EQ(Desktop.EmulationState, Running);
  // A reset finds the same: the 48K again, without a second message.
  window->mnuFileResetSpectrum->trigger();
  EXPECT_EQ(Emulated.Hw->CurrentModel, Model48K);
  EXPECT_EQ(host.Count(RecordingHost::Kind::Warning), 2);
  EXPECT_FALSE(host.terminateRequested());
}

// Runs the options dialog from the menu, with what the test does to it before "OK".
template <class Change>
void OkInOptions(TfrmMainWnd& window, Change change) {
  QTimer::singleShot(0, &window, [change] {
    TfrmSetup* dialog = DesktopSetupDialog();
    change(*dialog);
    dialog->btnOKClick();
  });
  window.mnuOptionsGeneralSettings->trigger();
}

TEST_F(MainWindowTest, OptionsApplyOnOkOrSayThatTheyWaitForAReset) {
  ZELVO_START();
  struct Speed {
    int radio;
    int32_t period;
  };
  for (const Speed& s : {Speed{2, 10}, Speed{0, 40}, Speed{3, 0}, Speed{1, 20}}) {
    OkInOptions(*window, [&](TfrmSetup& d) { d.rgSpeed->button(s.radio)->setChecked(true); });
    EXPECT_EQ(Emulated.Hw->FrameLoop.FramePeriodUs, s.period * 1000) << s.radio;
  }
  // Any percentage, shown in the title; the fast-forward key runs unpaced while it is held.
  OkInOptions(*window, [](TfrmSetup& d) { d.spSpeed->setValue(350); });
  EXPECT_EQ(Emulated.Hw->FrameLoop.FramePeriodUs, 5714);
  window->UpdateIndicators();
  EXPECT_EQ(window->windowTitle(), "Zelvo - 350%");
  EXPECT_EQ(window->speedPanel->text(), "350%");
  Key(QEvent::KeyPress, FastForwardKey);
  EXPECT_EQ(Emulated.Hw->FrameLoop.FramePeriodUs, 0);
  EXPECT_EQ(window->windowTitle(), "Zelvo - fastest");
  Key(QEvent::KeyPress, FastForwardKey, Qt::NoModifier, true);
  Key(QEvent::KeyRelease, FastForwardKey, Qt::NoModifier, true);
  EXPECT_EQ(Emulated.Hw->FrameLoop.FramePeriodUs, 0) << "the key's repeat is no release";
  Key(QEvent::KeyRelease, FastForwardKey);
  EXPECT_EQ(Emulated.Hw->FrameLoop.FramePeriodUs, 5714);
  EXPECT_EQ(window->windowTitle(), "Zelvo - 350%");
  OkInOptions(*window, [](TfrmSetup& d) { d.rgSpeed->button(1)->setChecked(true); });
  EXPECT_EQ(Emulated.Hw->FrameLoop.FramePeriodUs, 20000);
  // A model change without Autoreboot waits for the reset and the status bar says so.
  OkInOptions(*window, [](TfrmSetup& d) {
    d.cbAutoreboot->setChecked(false);
    d.rgModel->button(Model128K)->setChecked(true);
  });
  EXPECT_EQ(Emulated.Hw->CurrentModel, Model48K);
  EXPECT_NE(window->statusBar()->currentMessage().indexOf("next reset"), -1);
  EXPECT_EQ(ReadSettings().EmulatedModel, Model128K);
  window->mnuFileResetSpectrum->trigger();
  EXPECT_EQ(Emulated.Hw->CurrentModel, Model128K);
  // With Autoreboot it is reset into at once.
  window->statusBar()->clearMessage();
  OkInOptions(*window, [](TfrmSetup& d) {
    d.cbAutoreboot->setChecked(true);
    d.rgModel->button(ModelPentagon)->setChecked(true);
  });
  EXPECT_EQ(Emulated.Hw->CurrentModel, ModelPentagon);
  EXPECT_EQ(window->statusBar()->currentMessage(), "");
  // Nothing changed, nothing said.
  OkInOptions(*window, [](TfrmSetup&) {});
  EXPECT_EQ(window->statusBar()->currentMessage(), "");
}

// An opened ROM is the user's machine until a model is chosen: the resets, a tape's auto-load and a
// 48K snapshot all keep it, and the status bar names it.
TEST_F(MainWindowTest, AnOpenedRomStaysOverResetsUntilAModelIsChosen) {
  ZELVO_START();
  ZELVO_REQUIRE_SHARED_FILE(RomDir() / "zx128_0.rom");
  const uint8_t configuredFirstByte = Emulated.Cpu->PageStore[15][0];
  std::vector<char> rom(16384, 0);
  rom[0] = 0x76;  // HALT; the 48K ROM begins with DI
  std::ofstream(dir / "mine.rom", std::ios::binary).write(rom.data(), static_cast<std::streamsize>(rom.size()));
  ASSERT_TRUE(window->OpenFile(QString::fromStdString((dir / "mine.rom").string())));
  ASSERT_TRUE(SaveMediaFile(dir / "on-mine.z80"));
  EXPECT_EQ(window->statusPanel->text().toStdString(), "ZX Spectrum 48K, ROM mine.rom");

  const std::pair<const char*, std::function<void()>> resets[] = {
      {"Reset", [&] { window->ResetSpectrum(); }},
      {"the tool bar's Reset", [&] { window->ResetButton(); }},
      {"a tape's auto-load", [&] { window->OpenFile(QString(ZELVO_FIXTURE_DIR "/hello.tap")); }},
      {"a 48K snapshot", [&] { window->OpenFile(QString::fromStdString((dir / "on-mine.z80").string())); }},
  };
  for (const auto& [name, reset] : resets) {
    Emulated.Cpu->PageStore[15][0] = 0;
    reset();
    EXPECT_EQ(Emulated.Cpu->PageStore[15][0], 0x76) << name;
    EXPECT_EQ(Emulated.Hw->CurrentModel, Model48K) << name;
    EXPECT_EQ(window->statusPanel->text().toStdString(), "ZX Spectrum 48K, ROM mine.rom") << name;
    EXPECT_EQ(Emulated.Hw->FrameLoop.TapeTrapPage, -1) << name << ": the trap knows no loader in this ROM";
  }
  OkInOptions(*window, [](TfrmSetup&) {});
  window->ResetSpectrum();
  EXPECT_EQ(Emulated.Cpu->PageStore[15][0], 0x76) << "options left as they were keep it";

  // Chosen in the options (and reset into) or on the tool bar, a model brings its own ROM back.
  OkInOptions(*window, [](TfrmSetup& d) {
    d.cbAutoreboot->setChecked(true);
    d.rgModel->button(Model128K)->setChecked(true);
  });
  EXPECT_EQ(Emulated.Hw->CurrentModel, Model128K);
  ASSERT_TRUE(window->OpenFile(QString::fromStdString((dir / "mine.rom").string())));
  window->tbSpec48->trigger();
  EXPECT_EQ(Emulated.Cpu->PageStore[15][0], configuredFirstByte);
  EXPECT_EQ(Emulated.Hw->FrameLoop.TapeTrapPage, 15) << "and the trap watches that ROM's loader again";
  window->ResetSpectrum();
  EXPECT_EQ(Emulated.Cpu->PageStore[15][0], configuredFirstByte);
}

TEST_F(MainWindowTest, EveryFormatZelvoOpensIsInTheFiltersThatShouldListIt) {
  // A file name and the filters (by their first word) that must list it; the first filter and All
  // Files list everything.
  struct Case {
    const char* file;
    QStringList filters;
  };
  const Case cases[] = {
      {"game.tap", {"Tapes", "TAP"}}, {"GAME.TZX", {"Tapes", "TZX"}}, {"demo.trd", {"Disks", "TRD"}},
      {"demo.scl", {"Disks", "SCL"}}, {"prog.$b", {"Disks", "Hobeta"}}, {"snap.z80", {"Z80"}},
      {"snap.sna", {"SNA"}},          {"mine.rom", {"ROM"}},
  };
  const auto matches = [](const QString& filter, const QString& file) {
    return QDir::match(filter.section('(', 1).section(')', 0, 0).split(' '), file);
  };
  const QStringList open = OpenDialogFilters();
  for (const Case& c : cases) {
    EXPECT_TRUE(matches(open.front(), c.file)) << c.file;
    EXPECT_TRUE(matches(open.back(), c.file)) << c.file;
    for (const QString& name : c.filters) {
      const auto it = std::find_if(open.begin(), open.end(), [&](const QString& f) { return f.startsWith(name + " "); });
      ASSERT_NE(it, open.end()) << name.toStdString();
      EXPECT_TRUE(matches(*it, c.file)) << c.file << " in " << it->toStdString();
    }
  }
  // The options dialog's rows: the tape row opens both tape formats, the disk row every disk image,
  // and each offers any file too.
  struct Row {
    const char* filters;
    QStringList files;
  };
  for (const Row& row : {Row{TapeFileFilter, {"a.tap", "b.TZX"}}, Row{DiskFileFilter, {"a.trd", "b.scl", "c.$C"}},
                         Row{RomFileFilter, {"a.rom"}}}) {
    const QStringList filters = QString(row.filters).split(";;");
    EXPECT_EQ(filters.back(), "All Files (*)");
    for (const QString& file : row.files) EXPECT_TRUE(matches(filters.front(), file)) << file.toStdString();
  }
}

TEST_F(MainWindowTest, PauseIsInTheMenuWithAKeyAndShowsInTheTitleAndStatusBar) {
  ZELVO_START();
  window->show();
  EXPECT_EQ(window->mnuPause->shortcuts(), (QList<QKeySequence>{QKeySequence(Qt::Key_Pause), QKeySequence(Qt::Key_F12)}));
  EXPECT_TRUE(window->menuBar()->actions().front()->menu()->actions().contains(window->mnuPause));
  window->UpdateIndicators();
  EXPECT_EQ(window->windowTitle(), "Zelvo");
  EXPECT_TRUE(window->pausePanel->isHidden());
  window->mnuPause->trigger();
  EXPECT_EQ(Desktop.EmulationState, Stopped);
  EXPECT_EQ(window->windowTitle(), "Zelvo - paused");
  EXPECT_FALSE(window->pausePanel->isHidden());
  EXPECT_TRUE(window->mnuPause->isChecked());
  // The focus coming back does not end the user's pause.
  window->StopEmulation();
  window->ContinueEmulation();
  EXPECT_EQ(Desktop.EmulationState, Stopped);
  EXPECT_FALSE(window->MyIdleHandler());
  window->mnuPause->trigger();
  EXPECT_EQ(Desktop.EmulationState, Running);
  EXPECT_EQ(window->windowTitle(), "Zelvo");
  EXPECT_TRUE(window->pausePanel->isHidden());
  // The speed is in the title when it is not the real one.
  Emulated.Hw->EmulationSpeed = 200;
  window->UpdateIndicators();
  EXPECT_EQ(window->windowTitle(), "Zelvo - 200%");
  EXPECT_EQ(window->speedPanel->text(), "200%");
}

TEST_F(MainWindowTest, TheToolBarsOverflowShowsTheButtonsThatDoNotFit) {
  ZELVO_START();
  window->show();
  window->resize(272, 282);
  QApplication::processEvents();
  QWidget* pause = window->toolBar->widgetForAction(window->tbPause);
  ASSERT_NE(pause, nullptr);
  ASSERT_FALSE(pause->isVisible()) << "the window is narrow enough to need the overflow";
  auto* extension = window->toolBar->findChild<QToolButton*>("qt_toolbar_ext_button");
  ASSERT_NE(extension, nullptr);
  ASSERT_TRUE(extension->isVisible());
  extension->click();
  // The main window may animate the unfolding.
  QElapsedTimer waited;
  waited.start();
  while (!pause->isVisible() && waited.elapsed() < 2000) QApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_TRUE(pause->isVisible());
  EXPECT_GT(window->toolBar->height(), 30);
}

}  // namespace
}  // namespace zelvo::test

namespace zelvo::test {
namespace {

TEST_F(MainWindowTest, ANewSizeKeepsTheWindowOnTheScreen) {
  ZELVO_START();
  window->show();
  const QRect area = window->screen()->availableGeometry();
  struct Case {
    int32_t width, height;
    QPoint at;
  };
  for (const Case& c : {Case{256, 192, area.bottomRight() - QPoint(50, 50)}, Case{512, 384, area.topLeft() + QPoint(300, 200)},
                        Case{768, 576, area.topLeft() + QPoint(100, 100)}}) {
    window->move(c.at);
    window->SetDisplaySize(c.width, c.height);
    QApplication::processEvents();
    const QRect frame = window->frameGeometry();
    if (frame.width() <= area.width() && frame.height() <= area.height())
      EXPECT_TRUE(area.contains(frame)) << c.width;
    else
      EXPECT_EQ(frame.topLeft(), area.topLeft()) << c.width << ": larger than the screen, shown from its top left";
  }
}

TEST_F(MainWindowTest, ALargerAreaKeepsThePicturesShapeOrWholeMultiples) {
  ZELVO_START();
  struct Case {
    QSize area;
    bool integer;
    QRect expected;
  };
  // The 320x256 picture with its border.
  const Case cases[] = {
      {{320, 256}, false, {0, 0, 320, 256}},   {{1280, 800}, false, {140, 0, 1000, 800}},
      {{1280, 800}, true, {160, 16, 960, 768}}, {{700, 1000}, false, {0, 220, 700, 560}},
      {{200, 100}, true, {-60, -78, 320, 256}},
  };
  for (const Case& c : cases) {
    window->pictureArea->resize(c.area);
    window->pictureArea->SetIntegerScaling(c.integer);
    EXPECT_EQ(window->pictureArea->PictureRect({320, 256}), c.expected) << c.area.width() << "x" << c.area.height();
  }
  window->pictureArea->SetIntegerScaling(false);
}

TEST_F(MainWindowTest, FullscreenShowsThePictureAloneAndLeavingBringsTheBarsBack) {
  ZELVO_START();
  window->show();
  window->mnuFullscreen->trigger();
  for (QWidget* bar : {static_cast<QWidget*>(window->menuBar()), static_cast<QWidget*>(window->toolBar),
                       static_cast<QWidget*>(window->statusBar())})
    EXPECT_TRUE(bar->isHidden());
  window->mnuFullscreen->trigger();
  for (QWidget* bar : {static_cast<QWidget*>(window->menuBar()), static_cast<QWidget*>(window->toolBar),
                       static_cast<QWidget*>(window->statusBar())})
    EXPECT_FALSE(bar->isHidden());
}

}  // namespace
}  // namespace zelvo::test

namespace zelvo::test {
namespace {

bool Down(char key) {
  static constexpr const char* rows[8] = {"^ZXCV", "ASDFG", "QWERT", "12345", "09876", "POIUY", "\nLKJH", " $MNB"};
  for (int row = 0; row < 8; ++row)
    for (int bit = 0; bit < 5; ++bit)
      if (rows[row][bit] == key) return (Emulated.Hw->Keyboard.KeyboardRows[row] & (1u << bit)) == 0;
  return false;
}

TEST_F(MainWindowTest, SymbolsTypeWhatTheHostKeyShowsWithSymbolShift) {
  ZELVO_START();
  // The Qt key, modifiers and text a layout gives, and the Spectrum key pressed with SYMBOL SHIFT.
  struct Case {
    int key;
    Qt::KeyboardModifiers mods;
    const char* text;
    char spectrumKey;
  };
  const Case cases[] = {
      {Qt::Key_Comma, Qt::NoModifier, ",", 'N'},        {Qt::Key_Period, Qt::NoModifier, ".", 'M'},
      {Qt::Key_Slash, Qt::NoModifier, "/", 'V'},        {Qt::Key_Apostrophe, Qt::NoModifier, "'", '7'},
      {Qt::Key_QuoteDbl, Qt::ShiftModifier, "\"", 'P'}, {Qt::Key_Less, Qt::ShiftModifier, "<", 'R'},
      {Qt::Key_Question, Qt::ShiftModifier, "?", 'C'},  {Qt::Key_Semicolon, Qt::NoModifier, ";", 'O'},
      {Qt::Key_Colon, Qt::ShiftModifier, ":", 'Z'},     {Qt::Key_Equal, Qt::NoModifier, "=", 'L'},
      {Qt::Key_Plus, Qt::ShiftModifier, "+", 'K'},      {Qt::Key_Underscore, Qt::ShiftModifier, "_", '0'},
  };
  for (const Case& c : cases) {
    Key(QEvent::KeyPress, c.key, c.mods, false, c.text);
    EXPECT_TRUE(Down(c.spectrumKey)) << c.text;
    EXPECT_TRUE(Down('$')) << c.text << ": SYMBOL SHIFT";
    EXPECT_FALSE(Down('^')) << c.text << ": no CAPS SHIFT even with the host's Shift";
    Key(QEvent::KeyRelease, c.key, c.mods, false, c.text);
    if (c.mods & Qt::ShiftModifier) Key(QEvent::KeyRelease, Qt::Key_Shift, Qt::ShiftModifier);
    Frames(3);
    for (int row = 0; row < 8; ++row) EXPECT_EQ(Emulated.Hw->Keyboard.KeyboardRows[row] & 0x1F, 0x1Fu) << c.text << " row " << row;
  }
}

TEST_F(MainWindowTest, AKeyTappedBetweenTwoFramesIsSeenByTheRom) {
  ZELVO_START();
  Frames(100);  // at the prompt
  constexpr uint16_t LastK = 0x5C08;  // the ROM's last key read, decoded; P at the prompt is PRINT
  constexpr uint8_t Print = 0xF5;
  ASSERT_NE(ReadByte(LastK), Print);
  Key(QEvent::KeyPress, Qt::Key_P);
  Key(QEvent::KeyRelease, Qt::Key_P);
  EXPECT_TRUE(Down('P')) << "still down until the machine has read the keyboard";
  Frames(2);
  EXPECT_EQ(ReadByte(LastK), Print) << "the ROM's scan saw the key";
  EXPECT_FALSE(Down('P'));
  // Pressed again before the frame: the earlier release does not let go of it.
  Key(QEvent::KeyPress, Qt::Key_O);
  Key(QEvent::KeyRelease, Qt::Key_O);
  Key(QEvent::KeyPress, Qt::Key_O);
  Frames(2);
  EXPECT_TRUE(Down('O'));
  Key(QEvent::KeyRelease, Qt::Key_O);
  Frames(1);
  EXPECT_FALSE(Down('O'));
}

}  // namespace
}  // namespace zelvo::test
