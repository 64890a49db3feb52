// Conditions, numbers and labels as a developer types them, over a processor state and memory set up
// here; label files as pasmo writes them and in the "label: EQU value" form; the listing.
#include <gtest/gtest.h>

#include <string>

#include "debugger/Expression.h"
#include "debugger/Listing.h"
#include "debugger/Symbols.h"
#include "processor/Memory.h"
#include "processor/Z80.h"

namespace zelvo::test {
namespace {

class ExpressionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MapFlatTestMemory();
    Emulated.Cpu->Z80 = Z80State{};
    Emulated.Cpu->Z80.AF = 0x1041;  // A=10, Z and C set
    Emulated.Cpu->Z80.BC = 0x0203;
    Emulated.Cpu->Z80.HL = 0x4000;
    Emulated.Cpu->Z80.IX = 0x5C3A;
    Emulated.Cpu->Z80.SP = 0xFF00;
    Emulated.Cpu->Z80.AltHL = 0xBEEF;
    WriteByte(0x4000, 0x00);
    WriteByte(0x5C3A, 0xFF);
    WriteByte(0x5C3B, 0x12);
    std::string error;
    ASSERT_TRUE(symbols.LoadText("ERR_NR EQU 05C3AH\n", error)) << error;
  }
  SymbolTable symbols;
};

TEST_F(ExpressionTest, ValuesOverRegistersFlagsAndMemory) {
  struct Case {
    const char* text;
    int32_t value;
  } cases[] = {
      {"A==0x10 && (HL)==0", 1},
      {"A==0x11 || (HL)!=0", 0},
      {"a = #10", 1},
      {"B*256+C == BC", 1},
      {"ZF && CF && !SF", 1},
      {"F & 0x40", 0x40},
      {"(IX)", 0xFF},
      {"peek(ERR_NR+1)", 0x12},
      {"word(err_nr)", 0x12FF},
      {"(HL+0x1C3A)", 0xFF},
      {"[A+1]*2", 0x22},
      {"HL' == $BEEF", 1},
      {"SP >= 0xFF00 && SP < 65280+1", 1},
      {"-1 < 0", 1},
      {"%1010 + 10h + 10", 36},
      {"~0 & 0xFF", 0xFF},
      {"1 << 4 | 1", 17},
      {"7 / 0", 0},
      {"7 % 4", 3},
      {"IFF1 == 0 && IM == 1", 1},
  };
  for (const Case& c : cases) {
    Expression e;
    std::string error;
    ASSERT_TRUE(e.Compile(c.text, symbols, error)) << c.text << ": " << error;
    EXPECT_EQ(e.Evaluate(), c.value) << c.text;
  }
  Expression empty;
  std::string error;
  ASSERT_TRUE(empty.Compile("   ", symbols, error));
  EXPECT_TRUE(empty.Holds());
}

TEST_F(ExpressionTest, TextsThatAreNoExpressionAreRefusedWithTheReason) {
  struct Case {
    const char* text;
    const char* reason;
  } cases[] = {
      {"A==", "an operand is missing at the end"},
      {"(HL", "missing \")\""},
      {"nowhere == 1", "\"nowhere\" is neither a register nor a label"},
      {"0x10000", "\"0x10000\" is not a number up to 0xFFFF"},
      {"A B", "unexpected \"B\""},
      {"peek 4", "PEEK needs (address)"},
      {"A==1 @", "unexpected \"@\""},
      {"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]", ""},
  };
  for (const Case& c : cases) {
    Expression e;
    std::string error;
    EXPECT_FALSE(e.Compile(c.text, symbols, error)) << c.text;
    if (*c.reason) {
      EXPECT_EQ(error, c.reason) << c.text;
    }
    EXPECT_TRUE(e.Empty());
  }
}

TEST_F(ExpressionTest, NestingIsBoundedSoThatAPastedTextCannotExhaustTheStack) {
  // A hundred thousand brackets or unary operators once ran the compiler's recursion off the stack.
  const auto nested = [](const std::string& open, const std::string& close, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += open;
    text += "1";
    for (int i = 0; i < count; ++i) text += close;
    return text;
  };
  WriteByte(0x0001, 0x01);
  const struct {
    std::string text;
    bool compiles;
    int32_t value;
  } cases[] = {
      {nested("[", "]", 100), true, 1},
      {nested("(", ")", 100), true, 1},  // the byte at 1 is 1
      {nested("!", "", 200), true, 1},
      {nested("[", "]", 100000), false, 0},
      {nested("(", ")", 100000), false, 0},
      {nested("peek(", ")", 100000), false, 0},
      {nested("!", "", 1000000), false, 0},
      {nested("-~", "", 100000), false, 0},
  };
  for (const auto& c : cases) {
    Expression e;
    std::string error;
    ASSERT_EQ(e.Compile(c.text, symbols, error), c.compiles) << c.text.substr(0, 16) << ": " << error;
    if (c.compiles) {
      EXPECT_EQ(e.Evaluate(), c.value) << c.text.substr(0, 16);
    } else {
      EXPECT_EQ(error, "too deeply nested") << c.text.substr(0, 16);
      EXPECT_TRUE(e.Empty());
    }
  }
}

TEST(Symbols, NumbersAndLabelFiles) {
  struct Number {
    const char* text;
    std::optional<uint16_t> value;
  } numbers[] = {{"0x0038", 0x38}, {"#0038", 0x38}, {"$38", 0x38}, {"56", 56},     {"0038", 38},
                 {"38h", 0x38},    {"%111", 7},     {"65535", 0xFFFF}, {"65536", {}}, {"0x", {}},
                 {"15E6", {}},     {"", {}},        {"-1", {}}};
  for (const Number& n : numbers) EXPECT_EQ(ParseNumber(n.text), n.value) << n.text;

  SymbolTable table;
  std::string error;
  // pasmo's symbol table and --public output, and the hand-written form with a colon.
  ASSERT_TRUE(table.LoadText("again\t\tEQU 0800EH\r\nstart\t\tEQU 08000H\n\n; note\nPRINT: EQU $203C\nmain: equ 32768\n",
                             error))
      << error;
  EXPECT_EQ(table.Find("AGAIN"), 0x800E);
  EXPECT_EQ(table.Find("print"), 0x203C);
  EXPECT_EQ(table.NameAt(0x8000), "start") << "the first of two names at one address";
  EXPECT_EQ(table.NameAt(0x1234), "");
  EXPECT_EQ(ParseAddress("15E6", table, true), 0x15E6);
  EXPECT_EQ(ParseAddress("start", table, true), 0x8000);
  EXPECT_EQ(ParseAddress("0038", table, false), 38);

  // Anything else is refused whole: the table keeps what it had.
  EXPECT_FALSE(table.LoadText("start EQU 1\nthis is not a label file\n", error));
  EXPECT_EQ(error, "line 2 is not \"label EQU value\"");
  EXPECT_EQ(table.Find("print"), 0x203C);
  EXPECT_FALSE(table.LoadText("x EQU 70000\n", error));
  EXPECT_FALSE(table.LoadFile("/nonexistent/labels.sym", error));
  EXPECT_NE(error.find("/nonexistent/labels.sym"), std::string::npos);
}

TEST_F(ExpressionTest, ListingStepsAndStartsBeforeAnAddress) {
  // LD A,10 ; CALL 8010 ; DJNZ $ ; LDIR ; RET NZ ; RETI ; NOP ; an unknown ED
  const uint8_t code[] = {0x3E, 0x10, 0xCD, 0x10, 0x80, 0x10, 0xFE, 0xED, 0xB0, 0xC0, 0xED, 0x4D, 0x00, 0xED, 0x77};
  for (uint16_t a = 0x7FC0; a < 0x8000; ++a) WriteByte(a, 0x00);  // NOPs before it
  for (size_t i = 0; i < sizeof code; ++i) WriteByte(static_cast<uint16_t>(0x8000 + i), code[i]);
  std::string error;
  ASSERT_TRUE(symbols.LoadText("sub EQU 8010h\n", error));
  const std::vector<ListingLine> lines = ListFrom(0x8000, 8, symbols);
  const struct {
    uint16_t address;
    int length;
    const char* mnemonic;
    bool stepsOver, isReturn;
  } expected[] = {
      {0x8000, 2, "LD A,10", false, false}, {0x8002, 3, "CALL sub", true, false},
      {0x8005, 2, "DJNZ FE  ; 8005", true, false}, {0x8007, 2, "LDIR", true, false},
      {0x8009, 1, "RET NZ", false, true},   {0x800A, 2, "RETI", false, true},
      {0x800C, 1, "NOP", false, false},     {0x800D, 2, "?????????", false, false},
  };
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(lines[i].address, expected[i].address);
    EXPECT_EQ(lines[i].length, expected[i].length) << expected[i].mnemonic;
    EXPECT_EQ(lines[i].mnemonic, expected[i].mnemonic);
    EXPECT_EQ(StepsOver(lines[i].address), expected[i].stepsOver) << expected[i].mnemonic;
    EXPECT_EQ(IsReturn(lines[i].address), expected[i].isReturn) << expected[i].mnemonic;
  }
  EXPECT_EQ(ListingStart(0x8007, 2), 0x8002);
  EXPECT_EQ(ListingStart(0x8007, 0), 0x8007);
}

}  // namespace
}  // namespace zelvo::test
