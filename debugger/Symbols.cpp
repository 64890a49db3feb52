#include "debugger/Symbols.h"

#include <cctype>
#include <exception>
#include <vector>

#include "media/FileOutput.h"

namespace zelvo {

namespace {

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

std::optional<uint32_t> Digits(std::string_view text, int base) {
  if (text.empty() || text.size() > 17) return std::nullopt;
  uint32_t value = 0;
  for (char c : text) {
    const int lower = std::tolower(static_cast<unsigned char>(c));
    const int digit = std::isdigit(lower) ? lower - '0' : lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : 99;
    if (digit >= base) return std::nullopt;
    value = value * static_cast<uint32_t>(base) + static_cast<uint32_t>(digit);
    if (value > 0xFFFF) return std::nullopt;
  }
  return value;
}

bool IsNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '@'; }
bool IsNameChar(char c) {
  return IsNameStart(c) || std::isdigit(static_cast<unsigned char>(c)) || c == '$' || c == '?';
}

}  // namespace

std::optional<uint16_t> ParseNumber(std::string_view text) {
  text = Trim(text);
  std::optional<uint32_t> value;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    value = Digits(text.substr(2), 16);
  else if (text.size() > 1 && (text[0] == '#' || text[0] == '$'))
    value = Digits(text.substr(1), 16);
  else if (text.size() > 1 && text[0] == '%')
    value = Digits(text.substr(1), 2);
  else if (text.size() > 1 && (text.back() == 'h' || text.back() == 'H') && std::isdigit(static_cast<unsigned char>(text[0])))
    value = Digits(text.substr(0, text.size() - 1), 16);
  else
    value = Digits(text, 10);
  if (!value) return std::nullopt;
  return static_cast<uint16_t>(*value);
}

std::optional<uint16_t> ParseAddress(std::string_view text, const SymbolTable& symbols, bool bareIsHex) {
  text = Trim(text);
  if (text.empty()) return std::nullopt;
  if (bareIsHex) {
    if (auto hex = Digits(text, 16)) return static_cast<uint16_t>(*hex);
  }
  if (auto number = ParseNumber(text)) return number;
  return symbols.Find(text);
}

bool SymbolTable::LoadText(std::string_view text, std::string& error) {
  std::map<std::string, uint16_t> byName;
  std::map<uint16_t, std::string> byAddress;
  int lineNumber = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = Trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++lineNumber;
    if (line.empty() || line.front() == ';') continue;
    size_t at = 0;
    while (at < line.size() && IsNameChar(line[at])) ++at;
    std::string_view name = line.substr(0, at);
    std::string_view rest = Trim(line.substr(at));
    if (!rest.empty() && rest.front() == ':') rest = Trim(rest.substr(1));
    const bool isEqu = rest.size() > 3 && Upper(rest.substr(0, 3)) == "EQU" &&
                       std::isspace(static_cast<unsigned char>(rest[3]));
    const std::optional<uint16_t> value = isEqu ? ParseNumber(rest.substr(4)) : std::nullopt;
    if (name.empty() || !IsNameStart(name.front()) || !value) {
      error = "line " + std::to_string(lineNumber) + " is not \"label EQU value\"";
      return false;
    }
    byName.emplace(Upper(name), *value);
    byAddress.emplace(*value, std::string(name));
  }
  byName_ = std::move(byName);
  byAddress_ = std::move(byAddress);
  return true;
}

bool SymbolTable::LoadFile(const std::string& path, std::string& error) {
  // A label per line for every byte of the 64 KB address space is well under this.
  constexpr uint64_t MaxSymbolFileSize = 16u << 20;
  std::vector<uint8_t> bytes;
  try {
    bytes = ReadWholeFile(path, MaxSymbolFileSize, "a symbol file");
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
  if (!LoadText(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

void SymbolTable::Clear() {
  byName_.clear();
  byAddress_.clear();
}

std::optional<uint16_t> SymbolTable::Find(std::string_view name) const {
  const auto it = byName_.find(Upper(Trim(name)));
  if (it == byName_.end()) return std::nullopt;
  return it->second;
}

const std::string& SymbolTable::NameAt(uint16_t address) const {
  static const std::string none;
  const auto it = byAddress_.find(address);
  return it == byAddress_.end() ? none : it->second;
}

}  // namespace zelvo
