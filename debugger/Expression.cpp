#include "debugger/Expression.h"

#include <cctype>
#include <optional>

#include "debugger/Symbols.h"
#include "processor/Memory.h"
#include "processor/Z80.h"

namespace zelvo {

enum Expression::Op : uint8_t {
  Push,      // value
  Register,  // value: a RegisterId
  Peek,
  PeekWord,
  Not,
  Complement,
  Negate,
  Multiply,
  Divide,
  Remainder,
  Add,
  Subtract,
  ShiftLeft,
  ShiftRight,
  Less,
  LessEqual,
  Greater,
  GreaterEqual,
  Equal,
  NotEqual,
  BitAnd,
  BitXor,
  BitOr,
  LogicalAnd,
  LogicalOr,
};

namespace {

// The stack depth Evaluate has room for; deeper expressions are refused when compiled.
constexpr int MaxDepth = 32;
// Brackets and unary operators nested deeper than this are refused before the compiler's recursion
// can run out of stack on a pasted or generated text; no condition a person writes comes near it.
constexpr int MaxNesting = 256;

enum RegisterId : int32_t {
  RegA, RegF, RegB, RegC, RegD, RegE, RegH, RegL, RegI, RegR, RegIXH, RegIXL, RegIYH, RegIYL,
  RegAF, RegBC, RegDE, RegHL, RegIX, RegIY, RegSP, RegPC, RegAF2, RegBC2, RegDE2, RegHL2,
  RegIM, RegIFF1, RegIFF2, FlagZero, FlagCarry, FlagSign, FlagHalf, FlagParity, FlagSubtract,
};

struct Name {
  const char* text;
  RegisterId id;
};
constexpr Name RegisterNames[] = {
    {"A", RegA},       {"F", RegF},       {"B", RegB},       {"C", RegC},       {"D", RegD},
    {"E", RegE},       {"H", RegH},       {"L", RegL},       {"I", RegI},       {"R", RegR},
    {"IXH", RegIXH},   {"IXL", RegIXL},   {"IYH", RegIYH},   {"IYL", RegIYL},   {"AF", RegAF},
    {"BC", RegBC},     {"DE", RegDE},     {"HL", RegHL},     {"IX", RegIX},     {"IY", RegIY},
    {"SP", RegSP},     {"PC", RegPC},     {"AF'", RegAF2},   {"BC'", RegBC2},   {"DE'", RegDE2},
    {"HL'", RegHL2},   {"IM", RegIM},     {"IFF1", RegIFF1}, {"IFF2", RegIFF2}, {"ZF", FlagZero},
    {"CF", FlagCarry}, {"SF", FlagSign},  {"HF", FlagHalf},  {"PF", FlagParity}, {"VF", FlagParity},
    {"NF", FlagSubtract},
};

int32_t RegisterValue(int32_t id) {
  const uint8_t f = static_cast<uint8_t>(Emulated.Cpu->Z80.AF);
  switch (id) {
    case RegA: return Emulated.Cpu->Z80.AF >> 8;
    case RegF: return f;
    case RegB: return Emulated.Cpu->Z80.BC >> 8;
    case RegC: return Emulated.Cpu->Z80.BC & 0xFF;
    case RegD: return Emulated.Cpu->Z80.DE >> 8;
    case RegE: return Emulated.Cpu->Z80.DE & 0xFF;
    case RegH: return Emulated.Cpu->Z80.HL >> 8;
    case RegL: return Emulated.Cpu->Z80.HL & 0xFF;
    case RegI: return Emulated.Cpu->Z80.I;
    case RegR: return Emulated.Cpu->Z80.R;
    case RegIXH: return Emulated.Cpu->Z80.IX >> 8;
    case RegIXL: return Emulated.Cpu->Z80.IX & 0xFF;
    case RegIYH: return Emulated.Cpu->Z80.IY >> 8;
    case RegIYL: return Emulated.Cpu->Z80.IY & 0xFF;
    case RegAF: return Emulated.Cpu->Z80.AF;
    case RegBC: return Emulated.Cpu->Z80.BC;
    case RegDE: return Emulated.Cpu->Z80.DE;
    case RegHL: return Emulated.Cpu->Z80.HL;
    case RegIX: return Emulated.Cpu->Z80.IX;
    case RegIY: return Emulated.Cpu->Z80.IY;
    case RegSP: return Emulated.Cpu->Z80.SP;
    case RegPC: return Emulated.Cpu->Z80.PC;
    case RegAF2: return Emulated.Cpu->Z80.AltAF;
    case RegBC2: return Emulated.Cpu->Z80.AltBC;
    case RegDE2: return Emulated.Cpu->Z80.AltDE;
    case RegHL2: return Emulated.Cpu->Z80.AltHL;
    case RegIM: return Emulated.Cpu->Z80.IM;
    case RegIFF1: return Emulated.Cpu->Z80.IFF1 & 1;
    case RegIFF2: return Emulated.Cpu->Z80.IFF2 & 1;
    case FlagZero: return (f & FlagZ) ? 1 : 0;
    case FlagCarry: return (f & FlagC) ? 1 : 0;
    case FlagSign: return (f & FlagS) ? 1 : 0;
    case FlagHalf: return (f & FlagH) ? 1 : 0;
    case FlagParity: return (f & FlagPV) ? 1 : 0;
    case FlagSubtract: return (f & FlagN) ? 1 : 0;
    default: return 0;
  }
}

// Binary operators by precedence level, loosest first.
struct Binary {
  const char* text;
  Expression::Op op;
  int level;
};
constexpr Binary BinaryOperators[] = {
    {"||", Expression::LogicalOr, 0}, {"&&", Expression::LogicalAnd, 1}, {"==", Expression::Equal, 5},
    {"!=", Expression::NotEqual, 5},  {"<=", Expression::LessEqual, 6},  {">=", Expression::GreaterEqual, 6},
    {"<<", Expression::ShiftLeft, 7}, {">>", Expression::ShiftRight, 7}, {"|", Expression::BitOr, 2},
    {"^", Expression::BitXor, 3},     {"&", Expression::BitAnd, 4},      {"=", Expression::Equal, 5},
    {"<", Expression::Less, 6},       {">", Expression::Greater, 6},     {"+", Expression::Add, 8},
    {"-", Expression::Subtract, 8},   {"*", Expression::Multiply, 9},    {"/", Expression::Divide, 9},
    {"%", Expression::Remainder, 9},
};
constexpr int LoosestLevel = 0, TightestLevel = 9;

class Compiler {
 public:
  Compiler(std::string_view text, const SymbolTable& symbols, std::vector<Expression::Step>& code)
      : text_(text), symbols_(symbols), code_(code) {}

  bool Run(std::string& error) {
    if (!ParseLevel(LoosestLevel)) {
    } else if (SkipSpace(), at_ != text_.size()) {
      Fail("unexpected \"" + std::string(text_.substr(at_, 8)) + "\"");
    } else if (maxDepth_ > MaxDepth) {
      Fail("too deeply nested");
    }
    error = error_;
    return error_.empty();
  }

 private:
  void SkipSpace() {
    while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
  }
  bool Fail(const std::string& reason) {
    if (error_.empty()) error_ = reason;
    return false;
  }
  void Emit(Expression::Op op, int32_t value, int depthChange) {
    code_.push_back({op, value});
    depth_ += depthChange;
    if (depth_ > maxDepth_) maxDepth_ = depth_;
  }
  bool Accept(char c) {
    SkipSpace();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }

  const Binary* BinaryAt(int level) {
    SkipSpace();
    for (const Binary& b : BinaryOperators) {
      const std::string_view t(b.text);
      if (text_.substr(at_, t.size()) != t) continue;
      if (b.level != level) return nullptr;  // the longest match is the operator, at whatever level
      // "|" and "&" must not be the first half of "||" and "&&"; that is matched first above.
      return &b;
    }
    return nullptr;
  }

  bool ParseLevel(int level) {
    if (level > TightestLevel) return ParseUnary();
    if (!ParseLevel(level + 1)) return false;
    while (const Binary* b = BinaryAt(level)) {
      at_ += std::string_view(b->text).size();
      if (!ParseLevel(level + 1)) return false;
      Emit(b->op, 0, -1);
    }
    return true;
  }

  bool ParseUnary() {
    if (nesting_ >= MaxNesting) return Fail("too deeply nested");
    ++nesting_;
    const bool parsed = ParseUnaryOperand();
    --nesting_;
    return parsed;
  }

  bool ParseUnaryOperand() {
    if (Accept('!')) return ParseUnary() && (Emit(Expression::Not, 0, 0), true);
    if (Accept('~')) return ParseUnary() && (Emit(Expression::Complement, 0, 0), true);
    if (Accept('-')) return ParseUnary() && (Emit(Expression::Negate, 0, 0), true);
    return ParsePrimary();
  }

  bool ParseBracketed(char close, Expression::Op op) {
    if (!ParseLevel(LoosestLevel)) return false;
    if (!Accept(close)) return Fail(std::string("missing \"") + close + "\"");
    if (op != Expression::Push) Emit(op, 0, 0);
    return true;
  }

  bool ParsePrimary() {
    SkipSpace();
    if (at_ >= text_.size()) return Fail("an operand is missing at the end");
    if (Accept('(')) return ParseBracketed(')', Expression::Peek);
    if (Accept('[')) return ParseBracketed(']', Expression::Push);
    const size_t start = at_;
    const char first = text_[at_];
    if (first == '#' || first == '$' || first == '%') ++at_;
    while (at_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[at_])) || text_[at_] == '_' ||
                                  text_[at_] == '.' || text_[at_] == '@'))
      ++at_;
    if (at_ < text_.size() && text_[at_] == '\'') ++at_;  // AF' and the other alternates
    const std::string_view word = text_.substr(start, at_ - start);
    if (word.empty()) return Fail("unexpected \"" + std::string(text_.substr(start, 8)) + "\"");
    std::string upper(word);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper == "PEEK" || upper == "WORD") {
      if (!Accept('(')) return Fail(upper + " needs (address)");
      return ParseBracketed(')', upper == "PEEK" ? Expression::Peek : Expression::PeekWord);
    }
    for (const Name& name : RegisterNames)
      if (upper == name.text) return Emit(Expression::Register, name.id, 1), true;
    const bool numeric = std::isdigit(static_cast<unsigned char>(first)) || first == '#' || first == '$' || first == '%';
    const std::optional<uint16_t> value = numeric ? ParseNumber(word) : symbols_.Find(word);
    if (!value) return Fail(numeric ? "\"" + std::string(word) + "\" is not a number up to 0xFFFF"
                                    : "\"" + std::string(word) + "\" is neither a register nor a label");
    Emit(Expression::Push, *value, 1);
    return true;
  }

  std::string_view text_;
  const SymbolTable& symbols_;
  std::vector<Expression::Step>& code_;
  size_t at_ = 0;
  int depth_ = 0, maxDepth_ = 0;
  int nesting_ = 0;
  std::string error_;
};

}  // namespace

bool Expression::Compile(std::string_view text, const SymbolTable& symbols, std::string& error) {
  code_.clear();
  size_t first = 0;
  while (first < text.size() && std::isspace(static_cast<unsigned char>(text[first]))) ++first;
  if (first == text.size()) return true;
  std::vector<Step> code;
  Compiler compiler(text, symbols, code);
  if (!compiler.Run(error)) return false;
  code_ = std::move(code);
  return true;
}

int32_t Expression::Evaluate() const {
  int32_t stack[MaxDepth + 1];
  int top = -1;
  for (const Step& step : code_) {
    if (step.op == Push) {
      stack[++top] = step.value;
      continue;
    }
    if (step.op == Register) {
      stack[++top] = RegisterValue(step.value);
      continue;
    }
    int32_t& x = stack[top];
    switch (step.op) {
      case Peek: x = ReadByte(static_cast<uint16_t>(x)); continue;
      case PeekWord: x = ReadWord(static_cast<uint16_t>(x)); continue;
      case Not: x = !x; continue;
      case Complement: x = ~x; continue;
      case Negate: x = static_cast<int32_t>(0u - static_cast<uint32_t>(x)); continue;
      default: break;
    }
    const int32_t y = stack[top--];
    int32_t& z = stack[top];
    const auto uz = static_cast<uint32_t>(z), uy = static_cast<uint32_t>(y);
    switch (step.op) {
      case Multiply: z = static_cast<int32_t>(uz * uy); break;
      case Divide: z = y == 0 || (z == INT32_MIN && y == -1) ? 0 : z / y; break;
      case Remainder: z = y == 0 || (z == INT32_MIN && y == -1) ? 0 : z % y; break;
      case Add: z = static_cast<int32_t>(uz + uy); break;
      case Subtract: z = static_cast<int32_t>(uz - uy); break;
      case ShiftLeft: z = static_cast<int32_t>(uz << (uy & 31)); break;
      case ShiftRight: z = static_cast<int32_t>(uz >> (uy & 31)); break;
      case Less: z = z < y; break;
      case LessEqual: z = z <= y; break;
      case Greater: z = z > y; break;
      case GreaterEqual: z = z >= y; break;
      case Equal: z = z == y; break;
      case NotEqual: z = z != y; break;
      case BitAnd: z = z & y; break;
      case BitXor: z = z ^ y; break;
      case BitOr: z = z | y; break;
      case LogicalAnd: z = z && y; break;
      case LogicalOr: z = z || y; break;
      default: break;
    }
  }
  return top >= 0 ? stack[top] : 1;
}

}  // namespace zelvo
