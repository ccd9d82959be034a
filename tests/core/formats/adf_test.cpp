/*
 * Tests the ADF writer by building AdfDir trees, writing them as disk images with one fixed date,
 * and reading each image back through the adfcheck verifier. The verifier reports faults, used
 * blocks, folders, file contents and header block numbers. Files are filled with seeded patterns
 * so contents can be compared byte for byte, and single 32-bit words are read at byte offsets
 * within a block. Other tests cover path refusals, name hashing, safe names and date conversion. A
 * fixture runs the external unadf and file commands on written images and fails on any unadf
 * warning except its boot-block checksum notice.
 */
#include "core/formats/adf.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <sstream>

#include "support/adf_verify.hpp"
#include "support/files.hpp"
#include "support/shell.hpp"

namespace {

using namespace pixoria;
using Bytes = std::vector<uint8_t>;
namespace adfcheck = test::adfcheck;

// Every write uses this date, so the root block's date words can be compared with its two parts.
constexpr adf::AdfDate kDate{17500, 754};

// Deterministic bytes: index times 31, plus seed times 7, plus one more every 251 bytes, so the
// pattern does not repeat every 256 bytes. For example, seed 1 gives 7 at index 0 and 109 at index
// 251 (7781 + 7 + 1 = 7789, and 7789 & 0xFF = 109).
Bytes pattern(size_t n, uint32_t seed = 1) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t((i * 31 + seed * 7 + i / 251) & 0xFF);
  return b;
}

// On failure the writer's message is reported and an empty vector is returned, so the calling test
// carries on and fails on its own checks.
Bytes image_of(const adf::AdfDir& disk) {
  auto img = adf::write_adf(disk, kDate);
  EXPECT_TRUE(img.has_value()) << img.error();
  return img.value_or(Bytes{});
}

// Seeds count from 1 in list order, so the first file always holds pattern(size, 1), which the
// block tests compare against.
adf::AdfDir disk_with(std::initializer_list<std::pair<const char*, size_t>> files) {
  adf::AdfDir d{"Test", {}};
  uint32_t seed = 0;
  for (auto [path, size] : files) EXPECT_TRUE(d.add_file(path, pattern(size, ++seed)));
  return d;
}

// Any fault the verifier finds fails the test, with the list printed, but the disk is still
// returned so field checks can run.
adfcheck::Disk checked(const Bytes& img) {
  auto disk = adfcheck::read(img);
  EXPECT_TRUE(disk.faults.empty()) << ::testing::PrintToString(disk.faults);
  return disk;
}

// off is a byte offset inside the given block, and a new reader is made on each call.
uint32_t word(const Bytes& img, uint32_t block, uint32_t off) {
  return adfcheck::Reader(img).word(block, off);
}

TEST(Adf, EmptyDiskHasValidBootRootAndAnAllFreeBitmap) {
  const Bytes img = image_of(adf::AdfDir{"Vide", {}});
  ASSERT_EQ(img.size(), adf::kImageBytes);
  const auto disk = checked(img);
  EXPECT_EQ(disk.volume, "Vide");
  // An empty disk uses four blocks: 0 and 1, the root 880 whose words are checked below, and 881.
  EXPECT_EQ(disk.used, (std::set<uint32_t>{0, 1, 880, 881}));
  // The boot code, then "dos.library" and its zero.
  const Bytes code{0x43, 0xFA, 0x00, 0x18, 0x4E, 0xAE, 0xFF, 0xA0, 0x4A, 0x80, 0x67, 0x0A, 0x20,
                   0x40, 0x20, 0x68, 0x00, 0x16, 0x70, 0x00, 0x4E, 0x75, 0x70, 0xFF, 0x4E, 0x75};
  // The boot code fills bytes 12 to 37, the 12-byte name with its zero fills 38 to 49, and the
  // rest of the first 1024 bytes stays zero.
  EXPECT_EQ(Bytes(img.begin() + 12, img.begin() + 38), code);
  EXPECT_EQ(std::string(img.begin() + 38, img.begin() + 50), std::string("dos.library\0", 12));
  EXPECT_TRUE(std::all_of(img.begin() + 50, img.begin() + 1024, [](uint8_t b) { return b == 0; }));
  // Three triples in the root, at offsets 420, 472 and 484: days, then minutes, then a word that
  // must be zero.
  for (uint32_t off : {420u, 472u, 484u}) {
    EXPECT_EQ(word(img, 880, off), kDate.days);
    EXPECT_EQ(word(img, 880, off + 4), kDate.minutes);
    EXPECT_EQ(word(img, 880, off + 8), 0u);
  }
}

TEST(Adf, BlocksAndExtensionsFollowTheFileSize) {
  struct Case {
    size_t size;
    size_t data_blocks;
    size_t extensions;
  };
  // A data block holds 488 bytes, so 1000 bytes take 3 blocks. 35136 is 72 × 488, exactly what the
  // header can list, so 35137 needs a 73rd block and one extension. 488 × 144 fills that extension
  // as well, so one byte more needs a second.
  for (const Case c : {Case{0, 0, 0}, Case{1000, 3, 0}, Case{35136, 72, 0}, Case{35137, 73, 1},
                       Case{488 * 144, 144, 1}, Case{488 * 144 + 1, 145, 2}}) {
    SCOPED_TRACE(c.size);
    const Bytes img = image_of(disk_with({{"f", c.size}}));
    const auto disk = checked(img);
    EXPECT_EQ(disk.files.at("f"), pattern(c.size, 1));
    EXPECT_EQ(disk.headers.at("f"), 882u);
    // Four fixed blocks, one file header, the data blocks and the extensions.
    EXPECT_EQ(disk.used.size(), 4 + 1 + c.data_blocks + c.extensions);
    // The header lists at most 72 blocks (offset 8). Offset 16 is the first data block, 883, right
    // after the header at 882, or 0 for an empty file. Offset 324 is the size in bytes.
    EXPECT_EQ(word(img, 882, 8), std::min<size_t>(72, c.data_blocks));
    EXPECT_EQ(word(img, 882, 16), c.data_blocks ? 883u : 0u);
    EXPECT_EQ(word(img, 882, 324), c.size);
  }
}

TEST(Adf, TheExtensionBlockComesRightAfterThe72ndDataBlock) {
  const Bytes img = image_of(disk_with({{"f", 35137}}));
  checked(img);
  // The header at 882 is followed by 72 data blocks, 883 to 954, so the extension takes 955 and
  // the 73rd data block takes 956.
  EXPECT_EQ(word(img, 882, 504), 955u);  // data 883..954, then the extension
  // The extension lists one block, stored at offset 308. The 72nd data block's link at offset 16
  // skips the extension and goes straight to 956.
  EXPECT_EQ(word(img, 955, 8), 1u);
  EXPECT_EQ(word(img, 955, 308), 956u);
  EXPECT_EQ(word(img, 954, 16), 956u);
}

TEST(Adf, LastDataBlockOfA1000ByteFile) {
  const Bytes img = image_of(disk_with({{"f", 1000}}));
  checked(img);
  // 1000 = 488 + 488 + 24, so the third data block, 885, carries sequence number 3, 24 bytes and
  // no next block.
  EXPECT_EQ(word(img, 885, 8), 3u);
  EXPECT_EQ(word(img, 885, 12), 24u);
  EXPECT_EQ(word(img, 885, 16), 0u);
}

TEST(Adf, AFullDiskFitsExactlyAndOneByteMoreIsRefused) {
  // 844728 bytes take 1731 data blocks, and the 1659 beyond the header's 72 need 24 extensions.
  // With the header and the 4 fixed blocks that makes 1760, every block. One more byte needs 1732
  // data blocks, still 24 extensions, and so 1761 blocks.
  const Bytes img = image_of(disk_with({{"big", 844728}}));
  const auto disk = checked(img);
  EXPECT_EQ(disk.used.size(), adf::kBlocks);
  // Blocks wrap from 1759 to 2.
  EXPECT_EQ(word(img, 1759, 16), 2u);
  auto over = adf::write_adf(disk_with({{"big", 844729}}), kDate);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "disquette pleine (880 Ko)");
}

TEST(Adf, TreesReadBackWholeWithFoldersMergedWithoutCase) {
  adf::AdfDir d{"Arbre", {}};
  // Empty path parts are dropped, and "S" joins the folder "s" without changing its spelling. A
  // second "c/intro" is added next to the first rather than replacing it.
  ASSERT_TRUE(d.add_file("s//startup-sequence", pattern(20)));
  ASSERT_TRUE(d.add_file("S/other", pattern(700, 2)));
  ASSERT_TRUE(d.add_file("c/intro", pattern(10, 3)));
  ASSERT_TRUE(d.add_file("c/intro", pattern(11, 4)));
  ASSERT_TRUE(d.add_file("a/b/c/deep", pattern(5000, 5)));
  ASSERT_EQ(d.entries.size(), 3u);
  EXPECT_EQ(d.entries[0].name, "s");
  EXPECT_EQ(d.entries[0].entries.size(), 2u);
  EXPECT_EQ(d.entries[1].entries.size(), 2u);  // both c/intro stay
  const auto disk = checked(image_of(d));
  EXPECT_EQ(disk.dirs, (std::set<std::string>{"a", "a/b", "a/b/c", "c", "s"}));
  EXPECT_EQ(disk.files.at("s/startup-sequence"), pattern(20));
  EXPECT_EQ(disk.files.at("s/other"), pattern(700, 2));
  EXPECT_EQ(disk.files.at("a/b/c/deep"), pattern(5000, 5));
}

TEST(Adf, NamesOfOneHashSlotChainInWritingOrder) {
  std::vector<std::string> same;
  // Tries n0, n1, … until three names share n0's hash slot, and adds them in that order.
  for (int i = 0; same.size() < 3; ++i) {
    const std::string n = "n" + std::to_string(i);
    if (adfcheck::Reader::hash(n) == adfcheck::Reader::hash("n0")) same.push_back(n);
  }
  adf::AdfDir d{"Chaine", {}};
  for (const auto& n : same) ASSERT_TRUE(d.add_file(n, pattern(3)));
  const Bytes img = image_of(d);
  const auto disk = checked(img);  // every checksum of the chain still holds
  // The root's slot table starts at byte 24, four bytes per slot. The slot names the first file,
  // and each header's word at 496 names the next file in the chain.
  const uint32_t first = word(img, 880, 24 + 4 * adf::name_hash(same[0]));
  EXPECT_EQ(first, disk.headers.at(same[0]));
  EXPECT_EQ(word(img, first, 496), disk.headers.at(same[1]));
  EXPECT_EQ(word(img, disk.headers.at(same[1]), 496), disk.headers.at(same[2]));
}

TEST(Adf, HashAgreesWithTheIndependentReader) {
  // Covers the empty name and bytes above 127.
  for (std::string n :
       {"", "a", "ORVIntro", "intro.dat", "startup-sequence", "zZ~!9", "\xC3\xA9t"}) {
    EXPECT_EQ(adf::name_hash(n), adfcheck::Reader::hash(n)) << n;
  }
}

TEST(Adf, AddFileRefusals) {
  struct Refusal {
    const char* path;
    const char* text;
  };
  for (const Refusal r :
       {Refusal{"", "chemin sans nom de fichier : «  »"},
        Refusal{"//", "chemin sans nom de fichier : « // »"},
        Refusal{"f/x", "f est un fichier, pas un dossier : « f/x »"},
        Refusal{
            "d/0123456789012345678901234567890",
            "nom trop long pour AmigaDOS (30 octets au plus) : 0123456789012345678901234567890"}}) {
    adf::AdfDir d{"R", {}};
    ASSERT_TRUE(d.add_file("f", {}));
    // Every refusal leaves the tree as it was, holding only the file "f". The last name is 31
    // bytes, one over the limit.
    auto got = d.add_file(r.path, pattern(4));
    ASSERT_FALSE(got) << r.path;
    EXPECT_EQ(got.error(), r.text);
    EXPECT_EQ(d.entries.size(), 1u);
  }
}

TEST(Adf, WriteRefusesNamesThatDoNotFitTheirField) {
  const std::string name31(31, 'x');
  adf::AdfDir long_volume{name31, {}};
  adf::AdfDir long_entry{"ok",
                         {adf::AdfEntry{"d", true, {}, {adf::AdfEntry{name31, false, {}, {}}}}}};
  // 31 bytes are refused both as the volume name and as a nested entry name, with the same
  // message, while 30 bytes are accepted.
  for (const auto* d : {&long_volume, &long_entry}) {
    auto got = adf::write_adf(*d, kDate);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "nom trop long pour AmigaDOS (30 octets au plus) : " + name31);
  }
  EXPECT_TRUE(adf::write_adf(adf::AdfDir{std::string(30, 'x'), {}}, kDate));
}

TEST(Adf, SafeNames) {
  struct Case {
    const char* text;
    size_t max;
    const char* safe;
  };
  // The accented letters, ":" and "/" are removed, spaces are kept, and the result is cut to max
  // bytes, so a limit of 3 gives "t d" and a limit of 0 gives nothing.
  for (const Case c :
       {Case{"Été: démo/1", 30, "t dmo1"}, Case{"Été: démo/1", 3, "t d"},
        Case{"ORV Studio", 30, "ORV Studio"}, Case{"a:b/c", 0, ""},
        Case{"0123456789012345678901234567890123", 30, "012345678901234567890123456789"}}) {
    EXPECT_EQ(adf::amiga_name(c.text, c.max), c.safe) << c.text;
  }
}

TEST(Adf, DatesCountFrom1978) {
  struct Case {
    int64_t unix_seconds;
    adf::AdfDate date;
  };
  // Times before 252460800 clamp to day 0, minute 0. One day and 61 seconds after that gives day
  // 1, minute 1, with the odd second dropped. 13:07:59 gives minute 13 × 60 + 7 = 787.
  for (const Case c : {Case{0, {0, 0}}, Case{252460799, {0, 0}}, Case{252460800, {0, 0}},
                       Case{252460800 + 86400 + 61, {1, 1}},
                       Case{1735689600 + 3600 * 13 + 60 * 7 + 59, {17167, 787}}}) {
    const auto d = adf::date_from_unix(c.unix_seconds);
    EXPECT_EQ(d.days, c.date.days) << c.unix_seconds;
    EXPECT_EQ(d.minutes, c.date.minutes) << c.unix_seconds;
  }
  EXPECT_GT(adf::date_now().days, 17167u);
}

// The outside reader of ADF images: its listing, its extraction and its pipe, and not one
// warning beyond its boot-block checksum notice (see BootBlockNoticeIsItsSumWithoutCarries).
class UnadfCheck : public ::testing::Test {
 protected:
  // Runs unadf with the arguments through the shell and returns its output. Every other line
  // containing "Warning" adds a failure without stopping the test.
  std::string run(const std::string& args) {
    const std::string out = test::capture("unadf " + args);
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      if (line.find("Warning") != std::string::npos &&
          line.find("adfReadBootBlock : incorrect checksum") == std::string::npos) {
        ADD_FAILURE() << line;
      }
    }
    return out;
  }
  test::TempDir tmp{"adf"};
};

TEST_F(UnadfCheck, ListsExtractsAndPipesWhatWasWritten) {
  adf::AdfDir d{"ORV Studio", {}};
  ASSERT_TRUE(d.add_file("ORVIntro", pattern(9000, 1)));
  ASSERT_TRUE(d.add_file("intro.dat", pattern(120000, 2)));
  ASSERT_TRUE(d.add_file("s/startup-sequence", {'O', 'R', 'V', 'I', 'n', 't', 'r', 'o', '\n'}));
  const std::string adf_path = tmp.file("disk.adf");
  test::write_bytes(adf_path, image_of(d));

  // -l lists the root, and -lr must also show the nested file.
  const std::string root = run("-l " + adf_path);
  for (const char* name : {"ORVIntro", "intro.dat", "s/"}) {
    EXPECT_NE(root.find(name), std::string::npos) << name << "\n" << root;
  }
  EXPECT_NE(run("-lr " + adf_path).find("s/startup-sequence"), std::string::npos);

  const std::string out = tmp.file("x");
  std::filesystem::create_directory(out);
  // Extracts the whole disk into out, keeping the folder.
  run(adf_path + " -d " + out);
  EXPECT_EQ(test::read_bytes(out + "/ORVIntro"), pattern(9000, 1));
  EXPECT_EQ(test::read_bytes(out + "/intro.dat"), pattern(120000, 2));
  EXPECT_EQ(test::read_bytes(out + "/s/startup-sequence"), Bytes(d.entries[2].entries[0].content));

  // -p sends one file to standard output; stderr is dropped so that only the content is compared.
  EXPECT_EQ(test::capture("unadf -p " + adf_path + " s/startup-sequence", test::Stderr::Dropped),
            "ORVIntro\n");
  const std::string kind = test::capture("file -b " + adf_path);
  EXPECT_NE(kind.find("Amiga DOS disk"), std::string::npos) << kind;
  EXPECT_NE(kind.find("bootable"), std::string::npos) << kind;
  EXPECT_NE(kind.find("\"ORV Studio\""), std::string::npos) << kind;
}

// The boot block's checksum is the one the Amiga checks before it runs the boot code: 32-bit
// words added with end-around carry, then inverted (the verifier's rule). unadf 0.7.11a adds
// the words without the end-around carry: on a block whose additions carry it prints
// "incorrect checksum", off by the number of carries, and on one that never carries it agrees.
// Its notice on our floppies is its own; the emulator boots them.
TEST_F(UnadfCheck, BootBlockNoticeIsItsSumWithoutCarries) {
  const Bytes ours = image_of(disk_with({{"a", 10}}));
  const auto word = [](const Bytes& img, size_t at) {
    return uint32_t(img[at]) << 24 | uint32_t(img[at + 1]) << 16 | uint32_t(img[at + 2]) << 8 |
           img[at + 3];
  };
  // Recomputes the checksum over the 256 words of the first 1024 bytes, skipping the checksum word
  // at byte 4, and stores the inverted sum there with the high byte first.
  const auto with_sum = [&](Bytes img, bool carries) {
    uint64_t sum = 0;
    for (size_t at = 0; at < 1024; at += 4) {
      if (at == 4) continue;
      sum += word(img, at);
      // With carries, a sum such as 0x1_0000_0003 folds to 0x4 before the next word is added.
      if (carries && sum > 0xFFFFFFFFu) sum = (sum & 0xFFFFFFFFu) + 1;
    }
    const uint32_t v = ~uint32_t(sum);
    for (size_t k = 0; k < 4; ++k) img[4 + k] = uint8_t(v >> (24 - 8 * k));
    return img;
  };
  // Our boot code with all but its first byte cleared: a block whose additions never carry.
  Bytes small = ours;
  // Bytes 0 to 12 are kept, so the header words and the first code byte remain.
  std::fill(small.begin() + 13, small.begin() + 1024, uint8_t(0));
  struct Case {
    const char* what;
    Bytes img;
    bool amiga_sum;  // the verifier accepts it
    bool notice;     // unadf prints its notice
  };
  // Our image passes the verifier, yet unadf warns. unadf's own sum silences unadf but fails the
  // verifier. On the block that never carries, both sums are equal, so both readers accept it.
  const Case cases[] = {
      {"as written", ours, true, true},
      {"unadf's sum", with_sum(ours, false), false, false},
      {"no carries, Amiga sum", with_sum(small, true), true, false},
  };
  // Recomputing the carrying sum leaves our image unchanged.
  EXPECT_EQ(with_sum(ours, true), ours);  // what we write is the Amiga's sum
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto faults = adfcheck::read(c.img).faults;
    EXPECT_EQ(std::find(faults.begin(), faults.end(), "boot: checksum") == faults.end(),
              c.amiga_sum);
    // The same path is overwritten for each case.
    const std::string path = tmp.file("boot.adf");
    test::write_bytes(path, c.img);
    const std::string out = test::capture("unadf -l " + path);
    EXPECT_EQ(out.find("adfReadBootBlock : incorrect checksum") != std::string::npos, c.notice)
        << out;
  }
}

TEST_F(UnadfCheck, AFullDiskExtractsWhole) {
  const std::string adf_path = tmp.file("full.adf");
  test::write_bytes(adf_path, image_of(disk_with({{"big", 844728}})));
  std::filesystem::create_directory(tmp.file("x"));
  run(adf_path + " -d " + tmp.file("x"));
  EXPECT_EQ(test::read_bytes(tmp.file("x") + "/big"), pattern(844728, 1));
}

}  // namespace
