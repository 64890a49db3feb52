// The console log's counter and line format, the about box's summary and scrolling, the host key
// translation and the game controller's joystick bits.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTextBlock>
#include <QTextDocument>
#include <cstring>

#include "frontend/Gamepad.h"
#include "frontend/SystemSummary.h"
#include "frontend/UAbout.h"
#include "frontend/UConsole.h"
#include "frontend/VirtualKeys.h"
#include "machine/Keyboard.h"

namespace zelvo::test {
namespace {

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetConsoleModule();
    Console.window = &window;
    Console.frameClock = &clock;
    baseline = window.memo()->blockCount();
  }
  void TearDown() override { ResetConsoleModule(); }
  int Written() const { return window.memo()->blockCount() - baseline; }
  std::string LastLine() const { return window.memo()->document()->lastBlock().text().toStdString(); }

  TfrmConsole window;
  int32_t clock = -12;
  int baseline = 0;
};

TEST_F(ConsoleTest, CounterDecidesWhichCallsAreWritten) {
  struct Case {
    int32_t counter;
    bool force;
    bool written;
  };
  for (const Case& c : {Case{0, false, true}, Case{1, false, false}, Case{100000, false, true},
                        Case{100001, false, false}, Case{100001, true, true}, Case{1000000, true, true},
                        Case{1000000, false, true}, Case{1000001, true, false}, Case{1000001, false, false},
                        Case{-5, true, false}}) {
    Console.lineCounter = c.counter;
    const int before = Written();
    WriteConsoleLog(LogInfo, "next PC", 0x1234, c.force);
    EXPECT_EQ(Written() - before, c.written ? 1 : 0) << c.counter << (c.force ? " forced" : "");
  }
}

TEST_F(ConsoleTest, CounterCountsEveryCallAndStopsPastTheLimit) {
  for (int i = 0; i < 250; ++i) WriteConsoleLog(LogInfo, "next PC", 0, false);
  EXPECT_EQ(Console.lineCounter, 250);
  EXPECT_EQ(Written(), 1);
  Console.lineCounter = 1000001;
  WriteConsoleLog(LogInfo, "Interrupt", 0, true);
  EXPECT_EQ(Console.lineCounter, 1000001) << "it never counts on towards a wrap";
}

TEST_F(ConsoleTest, LineFormat) {
  WriteConsoleLog(LogInfo, "next PC", 0x1234, true);
  EXPECT_EQ(LastLine(), "Info:         next PC\tPC=1234\tTstates=-12");
  clock = 70000;
  WriteConsoleLog(LogWarning, "x", 0xabc, true);
  EXPECT_EQ(LastLine(), "Warning:      x\tPC=ABC\tTstates=70000");
  WriteConsoleLog(static_cast<LogLevel>(7), "Interrupt", 0, true);
  EXPECT_EQ(LastLine(), "Error:        Interrupt\tPC=0\tTstates=70000");
  for (int level : {0, 1, 2}) EXPECT_EQ(std::strlen(LogLevelPrefix(level)), 14u);
  EXPECT_EQ(window.windowTitle(), "Console");
  EXPECT_EQ(window.memo()->document()->firstBlock().text().left(14).toStdString(), LogLevelPrefix(LogInfo));
}

TEST(SystemSummaryTest, CpuInfoFieldsAndTheirFallbacks) {
  const CpuIdentity x86 = ParseCpuInfo(
      "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Intel(R) Core(TM) i7 CPU @ 2.80GHz\n\n"
      "processor\t: 1\nvendor_id\t: Other\nmodel name\t: second\n");
  EXPECT_EQ(x86.name, "Intel(R) Core(TM) i7 CPU @ 2.80GHz");
  EXPECT_EQ(x86.vendor, "GenuineIntel");
  for (const char* text : {"", "processor : 0\n", "model name\t:\nvendor_id\t:   \n"}) {
    const CpuIdentity none = ParseCpuInfo(text);
    EXPECT_EQ(none.name, "(unavailable)") << text;
    EXPECT_EQ(none.vendor, "(unavailable)") << text;
  }
  EXPECT_EQ(ParseAvailableMemoryKb("MemTotal: 100 kB\nMemFree: 20 kB\nMemAvailable:   51234 kB\n"), 51234);
  EXPECT_EQ(ParseAvailableMemoryKb("MemFree: 20 kB\n"), 20);
  EXPECT_EQ(ParseAvailableMemoryKb(""), -1);
}

TEST(SystemSummaryTest, LabelTextAndThisMachine) {
  EXPECT_EQ(SystemSummaryText({"CPU", "Vendor"}, 2800.123, 4, 1024, "Debian, Linux 6.1"),
            "CPU\n\nVendor: Vendor\nSpeed: 2800.12 MHz\nProcessors: 4\nFree Memory: 1024\n\nOS: Debian, Linux 6.1");
  const std::string here = ReadSystemSummary();
  EXPECT_NE(here.find("Processors: "), std::string::npos);
  EXPECT_NE(here.find("OS: "), std::string::npos);
  EXPECT_NE(here.find("Linux"), std::string::npos);
  EXPECT_EQ(here.find("Windows"), std::string::npos);
}

TEST(AboutBoxTest, CreditsScrollUpAndStartAgainAtTheBottom) {
  TfrmAbout about;
  EXPECT_EQ(about.windowTitle(), "About");
  EXPECT_EQ(about.size(), QSize(569, 230));
  EXPECT_EQ(about.lblName->text(), "Zelvo 2");
  EXPECT_EQ(about.lblVersion->text(), "Version 0.5.0");
  EXPECT_EQ(about.lblSystem->text(), "OS");
  about.show();
  EXPECT_TRUE(about.timer1.isActive());
  EXPECT_EQ(about.timer1.interval(), 100);
  EXPECT_NE(about.lblSystem->text(), "OS");
  EXPECT_EQ(about.CreditsTop(), 184);
  for (int tick = 0; tick < 368; ++tick) about.Timer1Timer();
  EXPECT_EQ(about.CreditsTop(), -184);
  about.Timer1Timer();
  EXPECT_EQ(about.CreditsTop(), 184);
  about.accept();
  EXPECT_FALSE(about.timer1.isActive());
  about.show();
  EXPECT_EQ(about.CreditsTop(), 184) << "each showing starts from the bottom";
  about.accept();
}

TEST(VirtualKeysTest, PhysicalKeysOnAUsLayoutWhateverShiftSays) {
  struct Case {
    uint32_t x11;
    int qtKey;
    Qt::KeyboardModifiers mods;
    uint16_t vk;
  };
  for (const Case& c : {
           Case{24, Qt::Key_Q, Qt::NoModifier, 81},        Case{38, Qt::Key_A, Qt::ShiftModifier, 65},
           Case{10, Qt::Key_Exclam, Qt::ShiftModifier, 49}, Case{19, Qt::Key_ParenRight, Qt::ShiftModifier, 48},
           Case{36, Qt::Key_Return, Qt::NoModifier, 13},   Case{65, Qt::Key_Space, Qt::NoModifier, 32},
           Case{22, Qt::Key_Backspace, Qt::NoModifier, 8}, Case{113, Qt::Key_Left, Qt::NoModifier, 37},
           Case{116, Qt::Key_Down, Qt::NoModifier, 40},    Case{47, Qt::Key_Colon, Qt::ShiftModifier, 186},
           Case{21, Qt::Key_Plus, Qt::ShiftModifier, 187}, Case{20, Qt::Key_Underscore, Qt::ShiftModifier, 189},
           Case{59, Qt::Key_Less, Qt::ShiftModifier, 188}, Case{90, Qt::Key_0, Qt::KeypadModifier, 96},
           Case{63, Qt::Key_Asterisk, Qt::KeypadModifier, 106}, Case{86, Qt::Key_Plus, Qt::KeypadModifier, 107},
           Case{82, Qt::Key_Minus, Qt::KeypadModifier, 109}, Case{106, Qt::Key_Slash, Qt::KeypadModifier, 111},
           Case{50, Qt::Key_Shift, Qt::ShiftModifier, 16}, Case{37, Qt::Key_Control, Qt::ControlModifier, 17},
       }) {
    EXPECT_EQ(VirtualKeyFromX11Keycode(c.x11), c.vk) << "X11 keycode " << c.x11;
    EXPECT_EQ(VirtualKeyFromQtKey(c.qtKey, c.mods), c.vk) << "Qt key " << c.qtKey;
  }
  EXPECT_EQ(VirtualKeyFromX11Keycode(500), 0);
  EXPECT_EQ(VirtualKeyFromQtKey(Qt::Key_MediaPlay, Qt::NoModifier), 0);
}

TEST(VirtualKeysTest, ModifierKeysCountTheirOwnPressAndRelease) {
  const QKeyEvent shiftDown(QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier);
  const QKeyEvent shiftUp(QEvent::KeyRelease, Qt::Key_Shift, Qt::ShiftModifier);
  const QKeyEvent ctrlA(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_EQ(ShiftStateOf(shiftDown), ssShift);
  EXPECT_EQ(ShiftStateOf(shiftUp), 0);
  EXPECT_EQ(ShiftStateOf(ctrlA), ssCtrl | ssAlt);
}

TEST(GamepadTest, ControllerStateBecomesKempstonBitsBesideTheKeyboardOnes) {
  EXPECT_EQ(GamepadKempstonBits(false, false, false, false, 0, 0, false), 0);
  EXPECT_EQ(GamepadKempstonBits(true, false, false, true, 0, 0, true), 8 | 1 | 16);
  EXPECT_EQ(GamepadKempstonBits(false, false, false, false, -32768, 32767, false), 2 | 4);
  EXPECT_EQ(GamepadKempstonBits(false, false, false, false, 15000, -15000, false), 0) << "inside the dead zone";

  Gamepad = GamepadModule();
  Keyboard.KempstonState = 8;  // the keyboard's up
  ApplyGamepadBits(16);
  EXPECT_EQ(Keyboard.KempstonState, 8 | 16);
  ApplyGamepadBits(1);
  EXPECT_EQ(Keyboard.KempstonState, 8 | 1) << "the controller's fire is released, the key's up stays";
  ApplyGamepadBits(0);
  EXPECT_EQ(Keyboard.KempstonState, 8);
  Keyboard.KempstonState = 0;
  Gamepad = GamepadModule();
}

}  // namespace
}  // namespace zelvo::test
