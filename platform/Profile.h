// Profile strings: one key of one section of an initialisation file, read or written with the file
// opened and closed on every call, section and key names compared without regard to case. The file
// is the common INI layout, CRLF or LF line ends as found, so any INI editor reads and writes it.
//
// The file is edited as lines of bytes, not parsed into a model and printed again: a write changes the
// one line of its key (or adds one) and every other byte stays as it was, comments, unknown sections,
// CRLF line ends, a byte-order mark and bytes that are not text included. A duplicated key reads as its
// first occurrence, and a write changes that line. Writers hold an exclusive lock on FILE.lock, re-read
// the file under it and replace the file by renaming a synced temporary over it, so concurrent runs
// lose no key and a killed run leaves the old file or the new one; readers hold the lock shared. A
// write whose value is already stored touches nothing.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace zelvo {

// Files larger than this are refused, read or write, and left as they are.
constexpr size_t MaxProfileFileSize = 1024 * 1024;

// The key's value, or the default when the file, the section or the key is missing. Throws IoError
// when the path is not a regular file (a folder, a pipe, a device), is too large, or cannot be read.
std::string GetProfileString(const std::filesystem::path& file, std::string_view section, std::string_view key,
                             std::string_view defaultText);
// Writes the key, creating the file (and its folder) when needed. Throws IoError, "Cannot write FILE:
// reason", when the file cannot be written or the key or text holds a line break (CR or LF); the file
// is then as it was.
void WriteProfileString(const std::filesystem::path& file, std::string_view section, std::string_view key,
                        std::string_view text);

// The edit itself, on the file's bytes: the new bytes with the key set to the text (the same bytes when
// it already holds that text).
std::string SetProfileValue(std::string_view bytes, std::string_view section, std::string_view key,
                            std::string_view text);
// The lookup itself: true with the value when the key is present.
bool FindProfileValue(std::string_view bytes, std::string_view section, std::string_view key, std::string& value);

}  // namespace zelvo
