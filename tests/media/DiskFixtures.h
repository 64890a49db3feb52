// Small disk files made in the tests: TR-DOS BASIC programs, SCL archives and Hobeta files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace zelvo::test {

struct TrdosFile {
  std::string name;  // up to eight characters
  char type = 'C';
  uint16_t param1 = 0, param2 = 0;
  std::vector<uint8_t> data;  // whole sectors

  uint8_t Sectors() const { return static_cast<uint8_t>(data.size() / 256); }
  // Bytes 0-13 of its catalogue entry.
  std::vector<uint8_t> Entry() const {
    std::vector<uint8_t> e(name.begin(), name.end());
    e.resize(8, ' ');
    e.push_back(static_cast<uint8_t>(type));
    for (uint16_t p : {param1, param2}) {
      e.push_back(static_cast<uint8_t>(p));
      e.push_back(static_cast<uint8_t>(p >> 8));
    }
    e.push_back(Sectors());
    return e;
  }
};

// A code file whose every byte tells its sector and offset apart: 16 × file number + sector, offset.
inline TrdosFile CodeFile(const std::string& name, int sectors, uint8_t tag) {
  TrdosFile f{name, 'C', 32768, static_cast<uint16_t>(256 * sectors), {}};
  for (int s = 0; s < sectors; ++s)
    for (int i = 0; i < 256; ++i) f.data.push_back(static_cast<uint8_t>(i == 0 ? tag + s : i));
  return f;
}

// One-line TR-DOS BASIC program `10 PRINT "text"`, started at line 10.
inline TrdosFile PrintProgram(const std::string& name, const std::string& text) {
  const std::string body = "\xF5\"" + text + "\"\r";  // PRINT "text" ENTER
  std::string program = std::string("\x00\x0A", 2) + static_cast<char>(body.size()) + '\0' + body;
  const auto length = static_cast<uint16_t>(program.size());
  program += std::string("\x80\xAA\x0A\x00", 4);  // end of variables, autostart line 10
  program.resize((program.size() + 255) / 256 * 256, '\0');
  return {name, 'B', length, length, std::vector<uint8_t>(program.begin(), program.end())};
}

inline std::vector<uint8_t> SclBytes(const std::vector<TrdosFile>& files) {
  std::vector<uint8_t> scl = {'S', 'I', 'N', 'C', 'L', 'A', 'I', 'R', static_cast<uint8_t>(files.size())};
  for (const auto& f : files) {
    const auto e = f.Entry();
    scl.insert(scl.end(), e.begin(), e.end());
  }
  for (const auto& f : files) scl.insert(scl.end(), f.data.begin(), f.data.end());
  uint32_t sum = 0;
  for (uint8_t b : scl) sum += b;
  for (int i = 0; i < 4; ++i) scl.push_back(static_cast<uint8_t>(sum >> (8 * i)));
  return scl;
}

inline std::vector<uint8_t> HobetaBytes(const TrdosFile& f) {
  std::vector<uint8_t> h = f.Entry();
  h[13] = 0;
  h.push_back(f.Sectors());
  h.push_back(0);
  h.push_back(0);
  h.insert(h.end(), f.data.begin(), f.data.end());
  return h;
}

inline void WriteFile(const std::filesystem::path& file, const std::vector<uint8_t>& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace zelvo::test
