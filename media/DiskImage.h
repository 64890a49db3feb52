// The disk in one drive of the Beta Disk interface: the whole disk in memory as one image in TRD
// layout (80 cylinders, two sides, 16 sectors of 256 bytes), which the controller reads and writes by
// byte position. An image is a TRD file taken byte for byte, an SCL archive or a Hobeta file
// converted into a freshly formatted image, or a blank formatted disk. A changed image is only ever
// written back in TRD layout, after asking the user, when the disk is taken out.
//
// Drive it with InsertImage (a file name, or "" for a blank disk) and SeekImage/ReadBytes/WriteBytes.
// Not modelled: write protection, disk geometries other than TRD's, the SCL checksum.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zelvo {

constexpr uint32_t TrdImageSize = 655360;
constexpr uint32_t DiskSectorSize = 256;
constexpr uint32_t SystemSectorOffset = 2048;  // logical track 0, sector 9
constexpr int32_t CatalogueEntries = 128;

// Fields of the system sector, at offsets within it.
constexpr uint32_t SysFirstFreeSector = 0xE1;
constexpr uint32_t SysFirstFreeTrack = 0xE2;
constexpr uint32_t SysDiskType = 0xE3;
constexpr uint32_t SysFileCount = 0xE4;
constexpr uint32_t SysFreeSectors = 0xE5;
constexpr uint32_t SysTrdosId = 0xE7;
constexpr uint32_t SysDeletedFiles = 0xF4;

// The disk menu that a disk without a "boot" program gets: a Hobeta file whose BASIC program lists the
// disk's files, numbered, and runs the one the user names or numbers.
extern const uint8_t* const BootFile;
extern const size_t BootFileSize;

// What kind of disk file a name is, by its extension: ".scl", an extension holding "$" (Hobeta), or
// anything else (TRD).
enum class DiskFileKind { Trd, Scl, Hobeta };
DiskFileKind DiskFileKindOf(const std::filesystem::path& file);

// Checks a disk file's bytes as the open command does before anything changes: an SCL archive needs
// its signature and its whole list of entries, a Hobeta file its 17-byte header. A TRD file is taken
// as it is. False with a one-line reason otherwise.
bool CheckDiskFile(DiskFileKind kind, const std::vector<uint8_t>& bytes, std::string& reason);

// Reads a disk file whole, refusing (FileRefused) a file longer than its kind can be: a TRD image
// of the whole disk, a Hobeta file of 255 sectors, an SCL archive of 255 files of 255 sectors each.
std::vector<uint8_t> ReadDiskFile(const std::filesystem::path& file);

class TDiskIO {
 public:
  // A drive is part of the machine's value: copying one copies its disk, and dropping one asks
  // nothing. Whoever takes a disk out of the running machine calls ReleaseImage first.
  explicit TDiskIO(char letter = 'A') : Letter(letter) {}
  // Puts the named file's disk into the drive ("" takes the disk out and leaves a blank one). The same
  // name again does nothing. False when the changed disk in the drive could not be saved and stays.
  bool InsertImage(const std::string& name);
  // Offers to save a changed image (Yes, No or Cancel) and drops it. False when the image stays in the
  // drive: the question was cancelled, the save failed, or the user kept the changes after cancelling
  // the file dialog.
  bool ReleaseImage();
  // The question ReleaseImage asks, naming the drive and the disk.
  std::string SaveQuestion() const;
  void SeekImage(uint32_t position);
  // Copy up to count bytes at Position, as far as the image reaches; Position does not move.
  uint32_t ReadBytes(uint8_t* destination, uint32_t count);
  uint32_t WriteBytes(const uint8_t* source, uint32_t count);

  void CreateBlankImage();
  void ImportScl(const std::vector<uint8_t>& file);
  void ImportHobeta(const std::vector<uint8_t>& file);
  // Adds one TR-DOS file (a 14-byte catalogue entry and its sectors) at the first free sector. False
  // when it does not fit: too few free sectors, a full catalogue, or a system sector pointing outside
  // the image.
  bool AddFile(const uint8_t* entry, const uint8_t* data, size_t dataSize);
  // Adds BootFile as a file of the disk, in memory only: a saved image never holds it. False when it
  // does not fit.
  bool AddBootFile();
  // Whether the catalogue holds a BASIC program named "boot".
  bool HasBootProgram() const;

  // The image as it is saved: without the disk menu AddBootFile put in, unless the machine has since
  // written over it.
  std::vector<uint8_t> SavedImage() const;
  // Writes SavedImage in TRD layout beside the target under a temporary name, then renames it over.
  bool WriteImage(const std::filesystem::path& file, std::string& reason) const;
  // Where a changed image is saved without asking: FileName for a TRD image; for one converted from
  // an SCL or Hobeta file, a file of the same name with the extension ".trd". Empty for a blank disk.
  std::filesystem::path SaveTarget() const;

  std::vector<uint8_t> Image;
  uint32_t ImageSize = 0;
  uint32_t Position = 0;
  std::string FileName;
  bool Modified = false;
  // The image was converted from an SCL or Hobeta file, so FileName is no place to write it.
  bool Converted = false;
  char Letter;  // the drive's name in questions

 private:
  uint8_t* SystemSector() { return Image.data() + SystemSectorOffset; }
  // The catalogue entry AddBootFile filled, or -1.
  int32_t bootEntry_ = -1;
  // Adds the files of an SCL or Hobeta file; the names left out are collected for one message.
  void AddImported(const uint8_t* entry, const uint8_t* data, size_t dataSize, std::vector<std::string>& leftOut,
                   std::vector<std::string>& shortened);
};

}  // namespace zelvo
