/*
 * Builds an AmigaDOS floppy image in memory. add_file grows the AdfDir tree. write_adf then fills
 * a zeroed image with the boot block, the root, every folder and file, and finally the bitmap;
 * write_dir recurses through the tree. BlockAllocator hands out free blocks in a rotating scan.
 * Every word is written big-endian and each block is sealed with its checksum, so all writes to a
 * block must come before its seal. Linking a header into its folder's hash chain changes earlier
 * blocks, which are then sealed again.
 */
#include "core/formats/adf.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

namespace pixoria::adf {

namespace {

// kHashSize is both the slot count of a folder's table and the number of data-block pointers one
// file header or extension holds; kDataBytes is a data block's payload after its head of six
// words.
constexpr uint32_t kHashSize = 72;
constexpr uint32_t kDataBytes = 488;
constexpr uint32_t kTypeHeader = 2;
constexpr uint32_t kTypeData = 8;
constexpr uint32_t kTypeList = 16;
constexpr uint32_t kSecRoot = 1;
constexpr uint32_t kSecDir = 2;
constexpr uint32_t kSecFile = 0xFFFFFFFDu;

// Looks up the resident "dos.library" (FindResident, -96 off exec) and returns its init entry.
constexpr uint8_t kBootCode[] = {0x43, 0xFA, 0x00, 0x18, 0x4E, 0xAE, 0xFF, 0xA0, 0x4A,
                                 0x80, 0x67, 0x0A, 0x20, 0x40, 0x20, 0x68, 0x00, 0x16,
                                 0x70, 0x00, 0x4E, 0x75, 0x70, 0xFF, 0x4E, 0x75};
constexpr std::string_view kDosName{"dos.library\0", 12};

// Byte position of a field; callers keep block below kBlocks and offset inside the block.
size_t at(uint32_t block, uint32_t offset) { return size_t(block) * kBlockSize + offset; }

void put(std::vector<uint8_t>& img, uint32_t block, uint32_t offset, uint32_t v) {
  const size_t p = at(block, offset);
  img[p] = uint8_t(v >> 24);
  img[p + 1] = uint8_t(v >> 16);
  img[p + 2] = uint8_t(v >> 8);
  img[p + 3] = uint8_t(v);
}

uint32_t get(const std::vector<uint8_t>& img, uint32_t block, uint32_t offset) {
  const size_t p = at(block, offset);
  return uint32_t(img[p]) << 24 | uint32_t(img[p + 1]) << 16 | uint32_t(img[p + 2]) << 8 |
         img[p + 3];
}

// The negated word sum, stored at `offset`, so that the block's words add up to 0.
void seal(std::vector<uint8_t>& img, uint32_t block, uint32_t offset = 20) {
  // The checksum word is cleared first so its old value does not enter the sum. Header and data
  // blocks keep it at 20; the bitmap passes 0.
  put(img, block, offset, 0);
  uint32_t sum = 0;
  for (uint32_t o = 0; o < kBlockSize; o += 4) sum += get(img, block, o);
  put(img, block, offset, uint32_t(0) - sum);
}

// Byte 432 holds the name length and the name follows; lengths are checked against kMaxName before
// any writing.
void put_name(std::vector<uint8_t>& img, uint32_t block, std::string_view name) {
  const size_t p = at(block, 432);
  img[p] = uint8_t(name.size());
  std::copy(name.begin(), name.end(), img.begin() + std::ptrdiff_t(p + 1));
}

void put_date(std::vector<uint8_t>& img, uint32_t block, uint32_t offset, AdfDate date) {
  put(img, block, offset, date.days);
  put(img, block, offset + 4, date.minutes);
  put(img, block, offset + 8, 0);
}

std::string name_too_long(std::string_view name) {
  return fmt::format("nom trop long pour AmigaDOS ({} octets au plus) : {}", kMaxName, name);
}

// Runs before the image is built, so a long name anywhere in the tree fails without writing half
// an image.
std::expected<void, std::string> check_names(const std::vector<AdfEntry>& entries) {
  for (const AdfEntry& e : entries) {
    if (e.name.size() > kMaxName) return std::unexpected(name_too_long(e.name));
    if (e.is_dir) {
      if (auto r = check_names(e.entries); !r) return r;
    }
  }
  return {};
}

// Only ASCII letters fold, as in name_hash, so names differing only in case meet the same folder
// entry.
bool same_name(std::string_view a, std::string_view b) {
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return upper(x) == upper(y); });
}

void write_boot(std::vector<uint8_t>& img) {
  const uint8_t head[] = {'D', 'O', 'S', 0};
  std::copy(std::begin(head), std::end(head), img.begin());
  // The boot block points at the root block from offset 8.
  put(img, 0, 8, kRootBlock);
  std::copy(std::begin(kBootCode), std::end(kBootCode), img.begin() + 12);
  std::copy(kDosName.begin(), kDosName.end(), img.begin() + 12 + std::size(kBootCode));
  // The sum the Kickstart checks before it runs the boot code: the words of both blocks added
  // with end-around carry, inverted. (unadf 0.7.11a drops the carries and says "incorrect
  // checksum" of this block; the Amiga and the emulator boot it.)
  uint64_t sum = 0;
  // The image is still zero at offset 4, so the checksum word adds nothing. Example of the fold:
  // 0xFFFFFFFF + 2 gives 0x1_00000001, kept as 0x00000002.
  for (uint32_t o = 0; o < 2 * kBlockSize; o += 4) {
    sum += get(img, 0, o);
    if (sum > 0xFFFFFFFFu) sum = (sum & 0xFFFFFFFFu) + 1;
  }
  put(img, 0, 4, ~uint32_t(sum));
}

void write_bitmap(std::vector<uint8_t>& img, const BlockAllocator& blocks) {
  // Bit i stands for block i + 2, since blocks 0 and 1 have no bit. A set bit marks the block
  // free, so only unused blocks get theirs. Word i / 32 follows the checksum at 0.
  for (uint32_t i = 0; i + 2 < kBlocks; ++i) {
    if (blocks.used[i + 2]) continue;
    const uint32_t off = 4 + (i / 32) * 4;
    put(img, kBitmapBlock, off, get(img, kBitmapBlock, off) | (1u << (i % 32)));
  }
  seal(img, kBitmapBlock, 0);
}

// Links a new header into its folder: the end of the chain of its hash slot, then the checksums
// of the chain blocks before it again (one of them changed).
void link_entry(std::vector<uint8_t>& img, uint32_t dir_block, uint32_t header,
                std::string_view name) {
  // Folder slot words start at offset 24.
  const uint32_t slot_off = 24 + 4 * name_hash(name);
  uint32_t first = get(img, dir_block, slot_off);
  if (first == 0) {
    put(img, dir_block, slot_off, header);
    return;
  }
  uint32_t b = first;
  while (get(img, b, 496) != 0) b = get(img, b, 496);
  put(img, b, 496, header);
  // Each block from the first of the chain up to the new header is sealed again; the one whose
  // next pointer at 496 changed is among them. The new header was sealed by its writer and ends
  // the chain, its 496 being 0.
  for (uint32_t c = first; c != header; c = get(img, c, 496)) seal(img, c);
}

std::expected<void, std::string> write_file(std::vector<uint8_t>& img, BlockAllocator& blocks,
                                            uint32_t header, uint32_t parent, const AdfEntry& file,
                                            AdfDate date) {
  const size_t size = file.content.size();
  const size_t pieces = (size + kDataBytes - 1) / kDataBytes;
  // Example: 40000 bytes make 82 pieces (81 × 488 = 39528 falls short) and (82 − 1) / 72 = 1
  // extension; an empty file has no pieces and no extension.
  const size_t extensions = pieces == 0 ? 0 : (pieces - 1) / kHashSize;
  std::vector<uint32_t> data;
  std::vector<uint32_t> ext;
  data.reserve(pieces);
  for (size_t k = 0; k < pieces; ++k) {
    const uint32_t b = blocks.allocate();
    // Blocks already taken stay marked, but the whole write_adf fails with the error.
    if (b == 0) return std::unexpected(std::string(kDiskFull));
    data.push_back(b);
    // An extension is taken right after every 72nd data block while more data follow. With 82
    // pieces it comes after the 72nd; with exactly 72 pieces none is taken.
    if ((k + 1) % kHashSize == 0 && ext.size() < extensions) {
      const uint32_t e = blocks.allocate();
      if (e == 0) return std::unexpected(std::string(kDiskFull));
      ext.push_back(e);
    }
  }
  for (size_t k = 0; k < pieces; ++k) {
    const uint32_t b = data[k];
    const size_t from = k * kDataBytes;
    // Only the last piece is short: with 40000 bytes it holds 40000 − 39528 = 472.
    const uint32_t n = uint32_t(std::min<size_t>(kDataBytes, size - from));
    put(img, b, 0, kTypeData);
    put(img, b, 4, header);
    put(img, b, 8, uint32_t(k + 1));
    put(img, b, 12, n);
    // Data blocks are numbered from 1 and chained through offset 16; the last holds 0.
    put(img, b, 16, k + 1 < pieces ? data[k + 1] : 0);
    std::copy_n(file.content.begin() + std::ptrdiff_t(from), n,
                img.begin() + std::ptrdiff_t(at(b, 24)));
    seal(img, b);
  }
  // The header holds data blocks 1-72, extension r the next 72, last word first.
  for (size_t r = 0; r <= ext.size(); ++r) {
    const uint32_t b = r == 0 ? header : ext[r - 1];
    const size_t first = r * kHashSize;
    // The inner min keeps the subtraction from going below zero. With 82 pieces the header lists
    // 72 and the extension 10.
    const size_t count = std::min<size_t>(kHashSize, pieces - std::min(pieces, first));
    put(img, b, 0, r == 0 ? kTypeHeader : kTypeList);
    put(img, b, 4, b);
    put(img, b, 8, uint32_t(count));
    // Pointers fill downward: slot i lies at 308 − 4i, so 72 slots span 308 down to 24.
    for (size_t i = 0; i < count; ++i) put(img, b, uint32_t(308 - 4 * i), data[first + i]);
    // The header points back to its folder and each extension to its file header; 504 chains to
    // the next extension.
    put(img, b, 500, r == 0 ? parent : header);
    put(img, b, 504, r < ext.size() ? ext[r] : 0);
    put(img, b, 508, kSecFile);
  }
  // The header also keeps the first data block at 16, or 0 for an empty file.
  put(img, header, 16, pieces ? data[0] : 0);
  put(img, header, 324, uint32_t(size));
  put_date(img, header, 420, date);
  put_name(img, header, file.name);
  // Sealed only after its size, date and name are written; the extensions are sealed here for the
  // same reason.
  seal(img, header);
  for (uint32_t e : ext) seal(img, e);
  return {};
}

}  // namespace

std::expected<void, std::string> AdfDir::add_file(std::string_view path,
                                                  std::vector<uint8_t> content) {
  std::vector<std::string_view> parts;
  // Empty parts from leading, doubled or trailing slashes are skipped, so "/a//b/" adds file b to
  // folder a. The loop ends once start passes size.
  for (size_t start = 0; start <= path.size();) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  if (parts.empty())
    return std::unexpected(fmt::format("chemin sans nom de fichier : « {} »", path));
  for (std::string_view p : parts) {
    if (p.size() > kMaxName) return std::unexpected(name_too_long(p));
  }
  std::vector<AdfEntry>* list = &entries;
  // Folders missing along the path are created. A part that matches a file, case ignored, fails
  // the call.
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    auto it = std::find_if(list->begin(), list->end(),
                           [&](const AdfEntry& e) { return same_name(e.name, parts[i]); });
    if (it != list->end() && !it->is_dir) {
      return std::unexpected(
          fmt::format("{} est un fichier, pas un dossier : « {} »", it->name, path));
    }
    if (it == list->end()) {
      list->push_back(AdfEntry{std::string(parts[i]), true, {}, {}});
      it = list->end() - 1;
    }
    list = &it->entries;
  }
  list->push_back(AdfEntry{std::string(parts.back()), false, std::move(content), {}});
  return {};
}

AdfDate date_from_unix(int64_t seconds) {
  // 2922 days are eight years, two of them leap. Earlier times give day 0, minute 0.
  constexpr int64_t kEpoch1978 = 2922 * int64_t(86400);
  if (seconds < kEpoch1978) return {};
  const int64_t s = seconds - kEpoch1978;
  // Example: 90061 seconds past that start gives day 1 and 3661 / 60 = 61 minutes.
  return AdfDate{uint32_t(s / 86400), uint32_t(s % 86400 / 60)};
}

AdfDate date_now() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return date_from_unix(std::chrono::duration_cast<std::chrono::seconds>(now).count());
}

BlockAllocator::BlockAllocator() : used(kBlocks, false) {
  // The two boot blocks, the root and the bitmap are taken from the start, and block 0 is always
  // among them.
  used[0] = used[1] = used[kRootBlock] = used[kBitmapBlock] = true;
}

uint32_t BlockAllocator::allocate() {
  // The scan starts at next and wraps to 2, at most kBlocks − 2 tries. 0 means full, since block 0
  // can never be handed out.
  for (uint32_t tries = 0; tries < kBlocks - 2; ++tries) {
    const uint32_t b = next;
    next = b + 1 == kBlocks ? 2 : b + 1;
    if (!used[b]) {
      used[b] = true;
      return b;
    }
  }
  return 0;
}

uint32_t name_hash(std::string_view name) {
  uint32_t h = uint32_t(name.size());
  for (unsigned char c : name) {
    const uint32_t u = c >= 'a' && c <= 'z' ? c - 32u : c;
    // Example: "a" starts at 1, then 1 × 13 + 65 = 78, so slot 78 % 72 = 6.
    h = (h * 13 + u) & 0x7FF;
  }
  return h % kHashSize;
}

std::expected<void, std::string> write_dir(std::vector<uint8_t>& image, BlockAllocator& blocks,
                                           uint32_t dir_block, const std::vector<AdfEntry>& entries,
                                           AdfDate date) {
  // Depth first: a folder is sealed only after its children are written and linked into its slots,
  // since linking rewrites those words.
  for (const AdfEntry& e : entries) {
    const uint32_t header = blocks.allocate();
    if (header == 0) return std::unexpected(std::string(kDiskFull));
    if (e.is_dir) {
      put(image, header, 0, kTypeHeader);
      put(image, header, 4, header);
      put_date(image, header, 420, date);
      put_name(image, header, e.name);
      put(image, header, 500, dir_block);
      put(image, header, 508, kSecDir);
      if (auto r = write_dir(image, blocks, header, e.entries, date); !r) return r;
      seal(image, header);
    } else if (auto r = write_file(image, blocks, header, dir_block, e, date); !r) {
      return r;
    }
    link_entry(image, dir_block, header, e.name);
  }
  return {};
}

std::expected<std::vector<uint8_t>, std::string> write_adf(const AdfDir& disk) {
  return write_adf(disk, date_now());
}

std::expected<std::vector<uint8_t>, std::string> write_adf(const AdfDir& disk, AdfDate date) {
  if (disk.name.size() > kMaxName) return std::unexpected(name_too_long(disk.name));
  if (auto r = check_names(disk.entries); !r) return std::unexpected(r.error());
  std::vector<uint8_t> img(kImageBytes, 0);
  BlockAllocator blocks;
  write_boot(img);
  put(img, kRootBlock, 0, kTypeHeader);
  put(img, kRootBlock, 12, kHashSize);
  put(img, kRootBlock, 312, 0xFFFFFFFFu);
  put(img, kRootBlock, 316, kBitmapBlock);
  put_date(img, kRootBlock, 420, date);
  put_name(img, kRootBlock, disk.name);
  put_date(img, kRootBlock, 472, date);
  put_date(img, kRootBlock, 484, date);
  put(img, kRootBlock, 508, kSecRoot);
  if (auto r = write_dir(img, blocks, kRootBlock, disk.entries, date); !r) {
    return std::unexpected(r.error());
  }
  // The root is sealed after write_dir because its children were linked into its slots.
  seal(img, kRootBlock);
  // Written last, once every block has been allocated.
  write_bitmap(img, blocks);
  return img;
}

std::string amiga_name(std::string_view text, size_t max) {
  std::string out;
  // Bytes of 128 and above, '/' and ':' are dropped, and at most max bytes are kept.
  for (unsigned char c : text) {
    if (out.size() >= max) break;
    if (c >= 128 || c == '/' || c == ':') continue;
    out.push_back(char(c));
  }
  return out;
}

}  // namespace pixoria::adf
