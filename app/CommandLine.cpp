#include "app/CommandLine.h"

#include <algorithm>
#include <cctype>

#include "debugger/Symbols.h"
#include "machine/Settings.h"

namespace zelvo {

namespace {

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

bool ParseCount(const std::string& text, int32_t& out) {
  auto value = ParseStrictInt(text);
  if (!value || *value < 0) return false;
  out = *value;
  return true;
}

// A number up to 0xFFFF, or a word that can be a label (looked up once the labels are loaded).
bool LooksLikeAddress(const std::string& text) {
  if (ParseNumber(text)) return true;
  if (text.empty() || !(std::isalpha(static_cast<unsigned char>(text[0])) || text[0] == '_' || text[0] == '.'))
    return false;
  for (char c : text)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '.' && c != '$' && c != '?' && c != '@')
      return false;
  return true;
}

}  // namespace

std::optional<int32_t> ParseModelName(const std::string& text) {
  static const char* const names[] = {"48k", "128k", "plus2", "plus2a", "plus3", "pentagon", "scorpion"};
  const std::string lower = Lower(text);
  for (int32_t i = 0; i < 7; ++i)
    if (lower == names[i] || lower == std::to_string(i)) return i;
  return std::nullopt;
}

std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& args, std::string& error) {
  CommandLine cl;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) {
        error = arg + " needs a value";
        return false;
      }
      out = args[++i];
      return true;
    };
    std::string v;
    if (arg == "--headless") {
      cl.headless = true;
    } else if (arg == "--help" || arg == "-h") {
      cl.help = true;
    } else if (arg == "--version") {
      cl.version = true;
    } else if (arg == "--realtime") {
      cl.realtime = true;
    } else if (arg == "--tape-signal") {
      cl.tapeSignal = true;
    } else if (arg == "--config") {
      if (!value(cl.config)) return std::nullopt;
    } else if (arg == "--roms") {
      if (!value(cl.roms)) return std::nullopt;
    } else if (arg == "--model") {
      if (!value(v)) return std::nullopt;
      cl.model = ParseModelName(v);
      if (!cl.model) {
        error = "unknown model \"" + v + "\" (0 to 6, or 48k, 128k, plus2, plus2a, plus3, pentagon, scorpion)";
        return std::nullopt;
      }
    } else if (arg == "--set") {
      if (!value(v)) return std::nullopt;
      const auto eq = v.find('=');
      if (eq == std::string::npos || eq == 0) {
        error = "--set needs KEY=VALUE, not \"" + v + "\"";
        return std::nullopt;
      }
      cl.settings.emplace_back(v.substr(0, eq), v.substr(eq + 1));
    } else if (arg == "--frames" || arg == "--type-at") {
      if (!value(v)) return std::nullopt;
      if (!ParseCount(v, arg == "--frames" ? cl.frames : cl.typeAt)) {
        error = arg + " needs a whole number of frames, not \"" + v + "\"";
        return std::nullopt;
      }
    } else if (arg == "--type") {
      if (!value(v)) return std::nullopt;
      cl.type = v;
    } else if (arg == "--screenshot") {
      if (!value(cl.screenshot)) return std::nullopt;
    } else if (arg == "--scr") {
      if (!value(cl.scr)) return std::nullopt;
    } else if (arg == "--save") {
      if (!value(cl.save)) return std::nullopt;
    } else if (arg == "--wav") {
      if (!value(cl.wav)) return std::nullopt;
    } else if (arg == "--disk-b" || arg == "--disk-c" || arg == "--disk-d") {
      if (!value(cl.disks[arg.back() - 'a'])) return std::nullopt;
    } else if (arg == "--save-disks") {
      cl.saveDisks = true;
    } else if (arg == "--tape-out") {
      if (!value(cl.tapeOut)) return std::nullopt;
    } else if (arg == "--pok") {
      if (!value(cl.pok)) return std::nullopt;
    } else if (arg == "--record") {
      if (!value(cl.record)) return std::nullopt;
    } else if (arg == "--break" || arg == "--trace-from") {
      if (!value(v)) return std::nullopt;
      if (!LooksLikeAddress(v)) {
        error = arg + " needs an address (0x0038, #0038, decimal or a label), not \"" + v + "\"";
        return std::nullopt;
      }
      if (arg == "--break")
        cl.breaks.push_back(v);
      else
        cl.traceFrom = v;
    } else if (arg == "--trace") {
      if (!value(cl.trace)) return std::nullopt;
    } else if (arg == "--symbols") {
      if (!value(cl.symbols)) return std::nullopt;
    } else if (arg == "--") {
      cl.files.insert(cl.files.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      break;
    } else if (arg.size() > 1 && arg[0] == '-') {
      error = "unknown option " + arg + " (see --help)";
      return std::nullopt;
    } else {
      cl.files.push_back(arg);
    }
  }
  return cl;
}

const char* UsageText() {
  return R"(Usage: zelvo [--headless] [options] [FILE ...]

Zelvo emulates the ZX Spectrum 48K, 128K, +2, +2A, +3, Pentagon 128K and Scorpion 256K.
--headless runs the same start-up, frames and commands without any window.

  FILE ...             opened after start-up, in order, by extension: .tap or .tzx
                       inserts the tape (and starts loading it unless TapeAutoLoad=0),
                       .trd, .scl or an extension holding $ go into drive A, .dsk into
                       the +3's drive A: (switching to the +3 first), .z80, .szx, .rom,
                       .rzx plays the recording, and .sna or anything else as an SNA
                       snapshot
  --config PATH        use this configuration file
  --roms DIR           look for ROM files in DIR first
  --model M            this run only: the model, 0 to 6 or 48k, 128k, plus2, plus2a,
                       plus3, pentagon, scorpion; nothing is written to the file
  --set KEY=VALUE      this run only: a configuration key reads as VALUE (repeatable)
  --frames N           run N frames after start-up, then finish (default 250)
  --realtime           keep the configured pacing (headless runs unpaced otherwise)
  --tape-signal        play every tape block as a signal, paced like any frame (as TapeFastLoad=0)
  --type TEXT          type TEXT on the Spectrum keyboard from frame --type-at
  --type-at N          the frame typing starts at (default 100)
                       letters and digits press their key, space is SPACE, \n is ENTER,
                       \c and \s hold CAPS SHIFT or SYMBOL SHIFT with the next key,
                       \p pauses 25 frames, and " + - * / = ; : , . < > ( ) $ ? ! @ # % & ' _ ^
                       press SYMBOL SHIFT with their key
  --screenshot F.png   at the end, write the last presented picture as PNG
  --scr F.scr          at the end, write the 6,912 bytes of the screen in SCR layout
  --save FILE          at the end, save as Save As would, by extension: .sna, .szx,
                       .rom, anything else as a Z80 snapshot
  --pok FILE.pok       apply every trainer of the POK file at frame --type-at
  --record FILE.rzx    record the whole run as an RZX file, written at its end
  --tape-out F.tap     SAVE to tape appends its blocks to F.tap
  --wav F.wav          write the sound as played: 16-bit stereo at 48 kHz, or with
                       SoundQuality=0 8-bit mono at 22,050 Hz
  --disk-b FILE        insert a disk image into drive B (likewise --disk-c, --disk-d);
                       a .dsk goes into the +3's drive B:
  --save-disks         at the end, write each changed disk back in TRD layout: to its
                       own file, or for an SCL or Hobeta source to NAME.trd beside it;
                       each changed DSK disk to its own file
  --break ADDR         stop when the instruction at ADDR is next (repeatable; 0x0038,
                       #0038, decimal or a label): the registers and the disassembly
                       around PC go to standard output, then the outputs are written
  --trace FILE         write every instruction run to FILE: address, bytes, mnemonic
                       and the registers after it, one a line
  --trace-from ADDR    start the trace the first time PC reaches ADDR
  --symbols FILE       labels ("name EQU value", as pasmo writes them) for --break,
                       --trace-from and the disassembly
  --help               print this text
  --version            print the version

Messages go to standard error. Exit status: 0 when the run completed, 2 for bad
arguments, 1 when a ROM the model needs is missing or a FILE is refused.
)";
}

}  // namespace zelvo
