#pragma once
// Bootable 880 KB Amiga floppy images (ADF) in the original AmigaDOS file system (OFS).
//
//   adf::AdfDir disk{adf::amiga_name("Ma démo", 30), {}};
//   disk.add_file("s/startup-sequence", bytes);      // creates the folder s on the way
//   auto image = adf::write_adf(disk);              // 901,120 bytes or "disquette pleine (880 Ko)"
//
// The image is written in one pass: boot block (blocks 0-1, code that starts AmigaDOS), root
// directory at block 880, bitmap at 881, then header, data and extension blocks handed out from
// 882 upward, wrapping to 2. Every number is a big-endian 32-bit word; every block but the boot
// block carries a checksum that makes its words add up to 0.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace pixoria::adf {

inline constexpr uint32_t kBlockSize = 512;
inline constexpr uint32_t kBlocks = 1760;
inline constexpr size_t kImageBytes = size_t(kBlockSize) * kBlocks;
inline constexpr uint32_t kRootBlock = 880;
inline constexpr uint32_t kBitmapBlock = 881;
// The room of a name in a header block, after its length byte.
inline constexpr size_t kMaxName = 30;
inline constexpr std::string_view kDiskFull = "disquette pleine (880 Ko)";

// A file (its bytes) or a folder (its own entries), in the order they were added.
struct AdfEntry {
  std::string name;
  bool is_dir = false;
  std::vector<uint8_t> content;
  std::vector<AdfEntry> entries;
};

// The disk to write: volume name and top-level entries.
struct AdfDir {
  std::string name;
  std::vector<AdfEntry> entries;

  // Adds a file at a "/"-separated path (empty parts dropped), creating the folders on the way;
  // an existing folder is found without regard to ASCII case. A file of the same name already
  // there stays beside the new one. Refused: a path with no name, a part over 30 bytes, a
  // leading part that names a file.
  std::expected<void, std::string> add_file(std::string_view path, std::vector<uint8_t> content);
};

// The one time stamp of a disk: days since 1 January 1978, minutes since midnight (UTC).
struct AdfDate {
  uint32_t days = 0;
  uint32_t minutes = 0;
};

// The time stamp of the system clock now (day 0, minute 0 before 1978).
AdfDate date_now();
// The time stamp of a count of seconds since 1970 (UTC).
AdfDate date_from_unix(int64_t seconds);

// Hands out blocks: the first free one at or after the search position, wrapping to 2.
struct BlockAllocator {
  std::vector<bool> used;
  uint32_t next = 882;
  BlockAllocator();
  // The block taken, or 0 when the disk is full.
  uint32_t allocate();
};

// The image of the disk, time-stamped now or with the date given. Refused: a volume or entry name
// over 30 bytes; the files not fitting ("disquette pleine (880 Ko)").
std::expected<std::vector<uint8_t>, std::string> write_adf(const AdfDir& disk);
std::expected<std::vector<uint8_t>, std::string> write_adf(const AdfDir& disk, AdfDate date);

// Writes the entries of the folder whose header is `dir_block` (its hash table filled, its
// checksum left to the caller).
std::expected<void, std::string> write_dir(std::vector<uint8_t>& image, BlockAllocator& blocks,
                                           uint32_t dir_block, const std::vector<AdfEntry>& entries,
                                           AdfDate date);

// The text made safe as an AmigaDOS name: bytes of 128 and over, "/" and ":" dropped, at most
// `max` characters kept.
std::string amiga_name(std::string_view text, size_t max);

// The slot of a name in a folder's 72-word hash table.
uint32_t name_hash(std::string_view name);

}  // namespace pixoria::adf
