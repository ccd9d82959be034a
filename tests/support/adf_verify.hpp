/*
 * Reader keeps a reference to the image and fills one Disk as it goes, collecting faults instead
 * of stopping, so a single pass reports them all. read() checks the size first and returns with
 * only that fault, since every later read indexes by block. It then checks the boot block and the
 * root at block 880, walks the tree from the root, and checks the bitmap last. The bitmap check
 * must follow the walk because it compares each bit with the blocks the walk recorded through
 * take().
 */
#pragma once
// An AmigaDOS (OFS) floppy reader for tests, written from the disk layout alone: it walks the
// image from the root block and lists every fault it meets (checksums, block types, header keys,
// parents, hash slots and chains, data block sequence numbers and byte counts, extension blocks,
// blocks used twice, the bitmap against the blocks the tree uses). It shares no code with the
// writer, so the writer cannot hide its own mistakes from it.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace pixoria::test::adfcheck {

struct Disk {
  // Faults in the order they were met; an empty list means none was found.
  std::vector<std::string> faults;
  std::string volume;
  std::map<std::string, std::vector<uint8_t>> files;  // path "s/startup-sequence" -> bytes
  std::set<std::string> dirs;
  std::map<std::string, uint32_t> headers;  // path -> header block
  std::set<uint32_t> used;                  // every block the tree takes, boot, root, bitmap
};

class Reader {
 public:
  explicit Reader(const std::vector<uint8_t>& img) : img_(img) {}

  // Reads the big-endian word at byte off of a 512-byte block: block 880, offset 316 is image byte
  // 450876.
  uint32_t word(uint32_t block, uint32_t off) const {
    const size_t p = size_t(block) * 512 + off;
    return uint32_t(img_[p]) << 24 | uint32_t(img_[p + 1]) << 16 | uint32_t(img_[p + 2]) << 8 |
           uint32_t(img_[p + 3]);
  }

  Disk read() {
    // 901120 bytes is 1760 blocks of 512 bytes, the only size accepted.
    if (img_.size() != 901120) {
      disk_.faults.push_back("size " + std::to_string(img_.size()));
      return disk_;
    }
    check_boot();
    if (word(880, 0) != 2 || word(880, 508) != 1) fault("root: types");
    if (word(880, 12) != 72) fault("root: hash table size");
    if (word(880, 312) != 0xFFFFFFFFu) fault("root: bitmap flag");
    if (word(880, 316) != 881) fault("root: bitmap block");
    check_sum(880);
    disk_.volume = name_of(880);
    // Boot, root and bitmap are taken before the walk, so a header or data block that reuses one
    // of them is reported as used twice.
    for (uint32_t b : {0u, 1u, 880u, 881u}) take(b);
    walk_dir(880, "");
    check_bitmap();
    return disk_;
  }

  // AmigaDOS name hash, international-free form: ASCII a-z fold to upper case.
  static uint32_t hash(const std::string& name) {
    // For "c": h starts at 1, then (1*13 + 67) & 0x7FF = 80, and 80 % 72 puts the name in slot 8.
    uint32_t h = uint32_t(name.size());
    for (unsigned char c : name) h = (h * 13 + uint32_t(std::toupper(c) & 0xFF)) & 0x7FF;
    return h % 72;
  }

 private:
  void fault(const std::string& what) { disk_.faults.push_back(what); }

  void take(uint32_t b) {
    // A repeated take of block 0 or 1 passes without a fault.
    if (b < 2 && disk_.used.count(b)) return;
    if (b >= 1760) {
      fault("block out of range " + std::to_string(b));
      return;
    }
    if (!disk_.used.insert(b).second) fault("block used twice " + std::to_string(b));
  }

  void check_sum(uint32_t b) {
    uint32_t sum = 0;
    // The stored checksum word makes every word of the block add up to zero modulo 2^32.
    for (uint32_t o = 0; o < 512; o += 4) sum += word(b, o);
    if (sum != 0) fault("checksum of block " + std::to_string(b));
  }

  void check_boot() {
    if (img_[0] != 'D' || img_[1] != 'O' || img_[2] != 'S' || img_[3] != 0) fault("boot: DOS");
    if (word(0, 8) != 880) fault("boot: root pointer");
    uint32_t sum = 0;
    // The boot checksum spans both boot blocks, 1024 bytes, adding each carry back in; the total
    // must be all ones.
    for (uint32_t o = 0; o < 1024; o += 4) {
      const uint32_t v = word(0, o);
      const uint32_t before = sum;
      sum += v;
      if (sum < before) ++sum;  // end-around carry
    }
    if (sum != 0xFFFFFFFFu) fault("boot: checksum");
  }

  std::string name_of(uint32_t b) const {
    const size_t p = size_t(b) * 512 + 432;
    const size_t n = img_[p];
    // The name's length byte is at offset 432; a length above 30 gives a marker name instead of
    // reading past the field.
    if (n > 30) return "<name too long>";
    return std::string(img_.begin() + std::ptrdiff_t(p + 1),
                       img_.begin() + std::ptrdiff_t(p + 1 + n));
  }

  void walk_dir(uint32_t dir, const std::string& prefix) {
    for (uint32_t slot = 0; slot < 72; ++slot) {
      uint32_t b = word(dir, 24 + 4 * slot);
      // The guard caps a chain at 1760 steps, so a chain that loops back on itself still ends.
      for (int guard = 0; b != 0 && guard < 1760; ++guard) {
        if (b >= 1760) {
          fault("hash chain leaves the disk");
          break;
        }
        const std::string name = name_of(b);
        const std::string path = prefix + name;
        if (word(b, 0) != 2) fault(path + ": header type");
        if (word(b, 4) != b) fault(path + ": header key");
        if (word(b, 500) != dir) fault(path + ": parent");
        if (hash(name) != slot) fault(path + ": hash slot");
        check_sum(b);
        take(b);
        disk_.headers[path] = b;
        const uint32_t sec = word(b, 508);
        // Secondary type 2 is a directory, walked with its path and "/" as the prefix; 0xFFFFFFFD
        // is a file.
        if (sec == 2) {
          disk_.dirs.insert(path);
          walk_dir(b, path + "/");
        } else if (sec == 0xFFFFFFFDu) {
          read_file(b, path);
        } else {
          fault(path + ": secondary type");
        }
        // Offset 496 holds the next header in the same hash chain.
        b = word(b, 496);
      }
    }
  }

  void read_file(uint32_t header, const std::string& path) {
    const uint32_t size = word(header, 324);
    std::vector<uint32_t> table;
    uint32_t block = header;
    // The first pointer table is in the header itself; extension blocks follow through offset 504,
    // and r bounds a looping list.
    for (int r = 0; block != 0 && r < 1760; ++r) {
      const uint32_t count = word(block, 8);
      if (count > 72) {
        fault(path + ": pointer count");
        return;
      }
      if (r > 0) {
        if (word(block, 0) != 16 || word(block, 4) != block) fault(path + ": extension header");
        if (word(block, 500) != header) fault(path + ": extension parent");
        if (word(block, 508) != 0xFFFFFFFDu) fault(path + ": extension type");
        check_sum(block);
        take(block);
      }
      // Pointers run backwards from offset 308: the first data block is at 308, the second at 304.
      for (uint32_t i = 0; i < count; ++i) table.push_back(word(block, 308 - 4 * i));
      for (uint32_t i = count; i < 72; ++i) {
        if (word(block, 308 - 4 * i) != 0) fault(path + ": stray table word");
      }
      if (count < 72 && word(block, 504) != 0) fault(path + ": extension after a short table");
      block = word(block, 504);
    }
    // Each OFS data block carries 488 bytes: a size of 1000 needs (1000 + 487) / 488 = 3 blocks.
    const size_t expected_blocks = (size_t(size) + 487) / 488;
    if (table.size() != expected_blocks) fault(path + ": data block count");
    if (word(header, 16) != (table.empty() ? 0 : table[0])) fault(path + ": first data block");
    std::vector<uint8_t> bytes;
    for (size_t k = 0; k < table.size(); ++k) {
      const uint32_t d = table[k];
      if (d < 2 || d >= 1760) {
        fault(path + ": data block out of range");
        return;
      }
      take(d);
      if (word(d, 0) != 8) fault(path + ": data type");
      if (word(d, 4) != header) fault(path + ": data header key");
      if (word(d, 8) != k + 1) fault(path + ": sequence number");
      const uint32_t n = word(d, 12);
      // The last block holds the rest: for a size of 1000 at k = 2, that is 1000 - 976 = 24 bytes.
      const uint32_t want = k + 1 < table.size() ? 488 : uint32_t(size - 488 * k);
      if (n != want) fault(path + ": data byte count");
      if (word(d, 16) != (k + 1 < table.size() ? table[k + 1] : 0)) fault(path + ": next data");
      check_sum(d);
      const size_t p = size_t(d) * 512 + 24;
      bytes.insert(bytes.end(), img_.begin() + std::ptrdiff_t(p),
                   img_.begin() + std::ptrdiff_t(p + std::min<uint32_t>(n, 488)));
      // Bytes past the block's count must be zero.
      for (uint32_t o = 24 + std::min<uint32_t>(n, 488); o < 512; ++o) {
        if (img_[size_t(d) * 512 + o] != 0) {
          fault(path + ": data block tail");
          break;
        }
      }
    }
    if (bytes.size() != size) fault(path + ": byte total");
    disk_.files[path] = std::move(bytes);
  }

  void check_bitmap() {
    uint32_t sum = 0;
    for (uint32_t o = 0; o < 512; o += 4) sum += word(881, o);
    if (sum != 0) fault("bitmap checksum");
    // After the checksum word come 127 words of 32 bits; bit i stands for block i + 2 and is set
    // when that block is free. Bits from 1758 up lie past block 1759 and must be clear. Only the
    // first wrong bit is reported.
    for (uint32_t i = 0; i < 127 * 32; ++i) {
      const bool bit = (word(881, 4 + (i / 32) * 4) >> (i % 32)) & 1;
      const bool want = i < 1758 && !disk_.used.count(i + 2);
      if (bit != want) {
        fault("bitmap bit " + std::to_string(i));
        return;
      }
    }
  }

  // The Reader keeps only a reference, so the image must outlive it.
  const std::vector<uint8_t>& img_;
  Disk disk_;
};

inline Disk read(const std::vector<uint8_t>& img) { return Reader(img).read(); }

}  // namespace pixoria::test::adfcheck
