#include "discscanner/udf_image.h"

#include <cstring>
#include <fstream>
#include <functional>

namespace strev::discscanner::testing {

namespace {

constexpr uint32_t kBlock = 2048;
constexpr uint16_t kDescriptorVersion = 3;
constexpr uint16_t kUdfRevision = 0x0250;

using Block = std::vector<uint8_t>;

void Put16(uint8_t* p, uint16_t v) { p[0] = v & 0xFF; p[1] = v >> 8; }
void Put32(uint8_t* p, uint32_t v) { for (int i = 0; i < 4; ++i) p[i] = (v >> (8 * i)) & 0xFF; }
void Put64(uint8_t* p, uint64_t v) { for (int i = 0; i < 8; ++i) p[i] = (v >> (8 * i)) & 0xFF; }

// Fills in a tag at p for a descriptor of `length` bytes (CRC over the bytes after the tag).
void Tag(uint8_t* p, uint16_t id, uint32_t location, size_t length) {
  Put16(p, id);
  Put16(p + 2, kDescriptorVersion);
  p[5] = 0;
  Put16(p + 6, 1);
  const uint16_t crc_length = static_cast<uint16_t>(length - 16);
  Put16(p + 8, UdfCrc(p + 16, crc_length));
  Put16(p + 10, crc_length);
  Put32(p + 12, location);
  uint8_t sum = 0;
  for (int i = 0; i < 16; ++i) {
    if (i != 4) sum = static_cast<uint8_t>(sum + p[i]);
  }
  p[4] = sum;
}

void EntityId(uint8_t* p, const std::string& id, bool udf_suffix) {
  std::memset(p, 0, 32);
  std::memcpy(p + 1, id.data(), std::min<size_t>(id.size(), 23));
  if (udf_suffix) {
    Put16(p + 24, kUdfRevision);
    p[26] = 0;  // domain flags / OS class
  }
}

void CharSpec(uint8_t* p) {
  std::memset(p, 0, 64);
  p[0] = 0;
  const char* osta = "OSTA Compressed Unicode";
  std::memcpy(p + 1, osta, std::strlen(osta));
}

bool IsLatin1(const std::u32string& s) {
  for (char32_t c : s) {
    if (c > 0xFF) return false;
  }
  return true;
}

std::u32string Runes(const std::string& utf8) {
  std::u32string out;
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char c = utf8[i];
    int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
    char32_t r = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (int k = 1; k < n && i + k < utf8.size(); ++k) r = r << 6 | (utf8[i + k] & 0x3F);
    out.push_back(r);
    i += n;
  }
  return out;
}

// d-characters: compression id then the characters.
std::vector<uint8_t> DChars(const std::string& utf8, bool force16) {
  const std::u32string runes = Runes(utf8);
  std::vector<uint8_t> out;
  if (!force16 && IsLatin1(runes)) {
    out.push_back(8);
    for (char32_t r : runes) out.push_back(static_cast<uint8_t>(r));
  } else {
    out.push_back(16);
    for (char32_t r : runes) {
      out.push_back(static_cast<uint8_t>(r >> 8));
      out.push_back(static_cast<uint8_t>(r));
    }
  }
  return out;
}

// A d-string field of `size` bytes: d-characters, zero fill, the used length in the last byte.
void DString(uint8_t* p, size_t size, const std::string& utf8, bool force16 = false) {
  std::memset(p, 0, size);
  if (utf8.empty()) return;
  auto chars = DChars(utf8, force16);
  if (chars.size() > size - 1) chars.resize(size - 1);
  std::memcpy(p, chars.data(), chars.size());
  p[size - 1] = static_cast<uint8_t>(chars.size());
}

void Timestamp(uint8_t* p, const UdfTime& t) {
  Put16(p, 0x1000);  // local time, offset 0
  Put16(p + 2, static_cast<uint16_t>(t.year));
  p[4] = static_cast<uint8_t>(t.month);
  p[5] = static_cast<uint8_t>(t.day);
  p[6] = static_cast<uint8_t>(t.hour);
  p[7] = static_cast<uint8_t>(t.minute);
  p[8] = static_cast<uint8_t>(t.second);
  p[9] = static_cast<uint8_t>(t.microsecond / 10000);
  p[10] = static_cast<uint8_t>(t.microsecond / 100 % 100);
  p[11] = static_cast<uint8_t>(t.microsecond % 100);
}

void LongAd(uint8_t* p, uint32_t length, uint32_t lbn, uint16_t pref) {
  Put32(p, length);
  Put32(p + 4, lbn);
  Put16(p + 8, pref);
  std::memset(p + 10, 0, 6);
}

struct Extent {
  uint32_t length;  // bytes
  uint32_t lbn;
  uint16_t pref;
};

class Writer {
 public:
  explicit Writer(const UdfImageSpec& spec) : spec_(spec) {}

  UdfImage Build() {
    icbPref_ = spec_.metadataPartition ? 1 : 0;
    // The file set descriptor and its terminator come first in the entry space.
    fsd_ = spec_.fileSetAtDefault ? 32 : 0;
    meta_.resize(fsd_ + 2, Block(kBlock, 0));
    AllocateEntries(spec_.root);
    BuildDirectories(spec_.root, "", spec_.root);
    // Physical layout of the partition: [metadata file, mirror file, metadata, mirror copy] or
    // the entry space alone, then the file data.
    const uint32_t m = static_cast<uint32_t>(meta_.size());
    metaBase_ = spec_.metadataPartition ? 2 : 0;
    dataBase_ = spec_.metadataPartition ? 2 + 2 * m : m;
    WriteEntries(spec_.root, "");
    WriteFileSet();

    const uint32_t partition_length = dataBase_ + static_cast<uint32_t>(data_.size()) + 1;
    const uint32_t ps = spec_.partitionStart;
    uint32_t last = ps + partition_length - 1;
    bool tail_anchor = false;
    for (Anchor a : spec_.anchors) tail_anchor |= a != Anchor::k256;
    if (tail_anchor) last = ps + partition_length + 256;
    image_.bytes.assign(static_cast<size_t>(last + 1) * kBlock, 0);
    image_.partitionStart = ps;
    image_.metadataBlocks = spec_.metadataPartition ? m : 0;

    WriteRecognition();
    WriteVolumeSequence(32, partition_length, true);
    WriteVolumeSequence(48, partition_length, false);
    WriteIntegrity(64);
    for (Anchor a : spec_.anchors) {
      const uint32_t at = a == Anchor::k256 ? 256 : (a == Anchor::kLastMinus256 ? last - 256 : last);
      WriteAnchor(at);
    }
    // The partition's contents.
    if (spec_.metadataPartition) {
      WriteMetadataFile(ps + 0, 250, metaBase_ + 0);
      WriteMetadataFile(ps + 1, 251, metaBase_ + m);
      for (uint32_t i = 0; i < m; ++i) {
        PlaceBlock(ps + metaBase_ + i, meta_[i]);
        PlaceBlock(ps + metaBase_ + m + i, meta_[i]);
      }
    } else {
      for (uint32_t i = 0; i < m; ++i) PlaceBlock(ps + i, meta_[i]);
    }
    for (size_t j = 0; j < data_.size(); ++j) PlaceBlock(ps + dataBase_ + static_cast<uint32_t>(j), data_[j]);
    for (const auto& [name, meta_block] : metaOffsets_) {
      image_.at[name] = (static_cast<size_t>(ps) + (spec_.metadataPartition ? metaBase_ : 0) + meta_block.first) * kBlock +
                        meta_block.second;
    }
    return std::move(image_);
  }

 private:
  struct EntryPlace {
    uint32_t block = 0;  // in the entry space
  };

  uint32_t AllocMeta() {
    meta_.emplace_back(kBlock, 0);
    return static_cast<uint32_t>(meta_.size() - 1);
  }

  void AllocateEntries(const UdfNode& node) {
    entry_[&node].block = AllocMeta();
    if (&node != &spec_.root) (node.directory ? dirs_ : files_) += 1;
    for (const UdfNode& child : node.children) AllocateEntries(child);
  }

  // The identifiers of a directory, and where they go.
  void BuildDirectories(const UdfNode& dir, const std::string& path, const UdfNode& parent) {
    if (!dir.directory) return;
    std::vector<uint8_t> fids;
    AppendFid(fids, 0x0A, "", false, entry_[&parent].block);
    for (const UdfNode& child : dir.children) {
      uint8_t characteristics = child.directory ? 0x02 : 0x00;
      if (child.deleted) characteristics |= 0x04;
      AppendFid(fids, characteristics, child.name, child.name16, entry_[&child].block);
    }
    dirData_[&dir] = fids;
    if (!dir.embedded) {
      const uint32_t blocks = static_cast<uint32_t>((fids.size() + kBlock - 1) / kBlock);
      const uint32_t first = static_cast<uint32_t>(meta_.size());
      for (uint32_t i = 0; i < blocks; ++i) {
        const uint32_t b = AllocMeta();
        const size_t n = std::min<size_t>(kBlock, fids.size() - i * kBlock);
        std::memcpy(meta_[b].data(), fids.data() + i * kBlock, n);
      }
      dirExtent_[&dir] = {static_cast<uint32_t>(fids.size()), first, icbPref_};
      metaOffsets_["dir:" + (path.empty() ? "/" : path)] = {first, 0};
    }
    for (const UdfNode& child : dir.children) BuildDirectories(child, path + "/" + child.name, dir);
  }

  void AppendFid(std::vector<uint8_t>& out, uint8_t characteristics, const std::string& name, bool name16,
                 uint32_t icb_block) {
    const std::vector<uint8_t> chars = name.empty() ? std::vector<uint8_t>{} : DChars(name, name16);
    const size_t length = 38 + chars.size();
    const size_t padded = (length + 3) / 4 * 4;
    std::vector<uint8_t> fid(padded, 0);
    Put16(&fid[16], 1);  // file version
    fid[18] = characteristics;
    fid[19] = static_cast<uint8_t>(chars.size());
    LongAd(&fid[20], kBlock, icb_block, icbPref_);
    Put16(&fid[36], 0);
    if (!chars.empty()) std::memcpy(&fid[38], chars.data(), chars.size());
    Tag(fid.data(), 257, 0, padded);
    out.insert(out.end(), fid.begin(), fid.end());
  }

  // The file's data in the physical partition: its extents.
  std::vector<Extent> PlaceData(const UdfNode& file) {
    std::vector<Extent> extents;
    const size_t size = file.data.size();
    if (size == 0) return extents;
    const size_t per = file.extentBlocks == 0 ? size : static_cast<size_t>(file.extentBlocks) * kBlock;
    for (size_t off = 0; off < size; off += per) {
      if (!extents.empty()) data_.push_back(Block(kBlock, 0xEE));  // a foreign block between extents
      const size_t n = std::min(per, size - off);
      const uint32_t first = static_cast<uint32_t>(data_.size());
      for (size_t b = 0; b < n; b += kBlock) {
        Block block(kBlock, 0);
        std::memcpy(block.data(), file.data.data() + off + b, std::min<size_t>(kBlock, n - b));
        data_.push_back(block);
      }
      extents.push_back({static_cast<uint32_t>(n), dataBase_ + first, 0});
    }
    return extents;
  }

  void WriteEntries(const UdfNode& node, const std::string& path) {
    const uint32_t block = entry_[&node].block;
    std::vector<uint8_t> embedded;
    std::vector<Extent> extents;
    bool long_ads = false;
    uint64_t information_length = 0;
    if (node.directory) {
      const auto& fids = dirData_[&node];
      information_length = fids.size();
      if (node.embedded) {
        embedded = fids;
      } else {
        extents.push_back(dirExtent_[&node]);
      }
    } else {
      information_length = node.data.size();
      if (node.embedded) {
        embedded.assign(node.data.begin(), node.data.end());
      } else {
        extents = PlaceData(node);
        long_ads = spec_.metadataPartition;  // data lives outside the entries' partition
      }
    }
    WriteEntry(meta_[block], block, node.directory ? 4 : 5, information_length, node.modified, embedded,
               node.embedded, extents, long_ads);
    metaOffsets_[path.empty() ? "root_fe" : "fe:" + path] = {block, 0};
    for (const UdfNode& child : node.children) WriteEntries(child, path + "/" + child.name);
  }

  void WriteEntry(Block& b, uint32_t location, uint8_t file_type, uint64_t information_length, const UdfTime& t,
                  const std::vector<uint8_t>& embedded, bool is_embedded, const std::vector<Extent>& extents,
                  bool long_ads) {
    const bool efe = spec_.extendedEntries;
    const size_t fixed = efe ? 216 : 176;
    std::vector<uint8_t> ads;
    if (is_embedded) {
      ads = embedded;
    } else {
      for (const Extent& e : extents) {
        if (long_ads) {
          uint8_t ad[16];
          LongAd(ad, e.length, e.lbn, e.pref);
          ads.insert(ads.end(), ad, ad + 16);
        } else {
          uint8_t ad[8];
          Put32(ad, e.length);
          Put32(ad + 4, e.lbn);
          ads.insert(ads.end(), ad, ad + 8);
        }
      }
    }
    std::fill(b.begin(), b.end(), 0);
    uint8_t* p = b.data();
    // ICB tag: strategy 4, one entry.
    Put16(p + 16 + 4, 4);
    Put16(p + 16 + 8, 1);
    p[16 + 11] = file_type;
    Put16(p + 16 + 18, static_cast<uint16_t>(is_embedded ? 3 : (long_ads ? 1 : 0)));
    Put32(p + 36, 0);           // uid
    Put32(p + 40, 0);           // gid
    Put32(p + 44, 0x14A5);      // permissions
    Put16(p + 48, 1);           // link count
    Put64(p + 56, information_length);
    const uint64_t recorded = is_embedded ? 0 : (information_length + kBlock - 1) / kBlock;
    if (efe) {
      Put64(p + 64, information_length);  // object size
      Put64(p + 72, recorded);
      Timestamp(p + 80, t);
      Timestamp(p + 92, t);
      Timestamp(p + 104, t);
      Timestamp(p + 116, t);
      Put32(p + 128, 1);
      EntityId(p + 168, "*strev test writer", false);
      Put64(p + 200, file_type >= 250 ? 0 : nextUnique_++);
      Put32(p + 208, 0);
      Put32(p + 212, static_cast<uint32_t>(ads.size()));
    } else {
      Put64(p + 64, recorded);
      Timestamp(p + 72, t);
      Timestamp(p + 84, t);
      Timestamp(p + 96, t);
      Put32(p + 108, 1);
      EntityId(p + 128, "*strev test writer", false);
      Put64(p + 160, file_type >= 250 ? 0 : nextUnique_++);
      Put32(p + 168, 0);
      Put32(p + 172, static_cast<uint32_t>(ads.size()));
    }
    if (fixed + ads.size() > kBlock) ads.resize(kBlock - fixed);
    std::memcpy(p + fixed, ads.data(), ads.size());
    Tag(p, efe ? 266 : 261, location, fixed + ads.size());
  }

  void WriteFileSet() {
    uint8_t* p = meta_[fsd_].data();
    Timestamp(p + 16, {});
    Put16(p + 28, 3);
    Put16(p + 30, 3);
    Put32(p + 32, 1);
    Put32(p + 36, 1);
    CharSpec(p + 48);
    DString(p + 112, 128, spec_.volumeId);
    CharSpec(p + 240);
    DString(p + 304, 32, "strev file set");
    LongAd(p + 400, kBlock, entry_[&spec_.root].block, icbPref_);
    EntityId(p + 416, "*OSTA UDF Compliant", true);
    Tag(p, 256, fsd_, 512);
    uint8_t* td = meta_[fsd_ + 1].data();
    Tag(td, 8, fsd_ + 1, 512);
    metaOffsets_["fsd"] = {fsd_, 0};
  }

  void WriteMetadataFile(uint32_t at, uint8_t file_type, uint32_t first) {
    Block b(kBlock, 0);
    const uint32_t m = static_cast<uint32_t>(meta_.size());
    WriteEntry(b, at - spec_.partitionStart, file_type, static_cast<uint64_t>(m) * kBlock, {}, {}, false,
               {{m * kBlock, first, 0}}, false);
    PlaceBlock(at, b);
    if (file_type == 250) image_.at["metadata_fe"] = static_cast<size_t>(at) * kBlock;
  }

  void PlaceBlock(uint32_t at, const Block& b) {
    std::memcpy(image_.bytes.data() + static_cast<size_t>(at) * kBlock, b.data(), kBlock);
  }

  uint8_t* BlockAt(uint32_t at) { return image_.bytes.data() + static_cast<size_t>(at) * kBlock; }

  void WriteRecognition() {
    for (size_t i = 0; i < spec_.recognition.size(); ++i) {
      uint8_t* p = BlockAt(16 + static_cast<uint32_t>(i));
      p[0] = 0;
      std::memcpy(p + 1, spec_.recognition[i].data(), std::min<size_t>(5, spec_.recognition[i].size()));
      p[6] = 1;
    }
    image_.at["vrs"] = 16 * kBlock;
  }

  void WriteVolumeSequence(uint32_t start, uint32_t partition_length, bool main) {
    uint32_t at = start;
    uint32_t number = 0;
    auto next = [&] { return at++; };
    // Primary volume descriptor.
    {
      const uint32_t b = next();
      uint8_t* p = BlockAt(b);
      Put32(p + 16, number++);
      Put32(p + 20, 0);
      DString(p + 24, 32, spec_.volumeId, spec_.volumeId16);
      Put16(p + 56, 1);
      Put16(p + 58, 1);
      Put16(p + 60, 2);
      Put16(p + 62, 3);
      Put32(p + 64, 1);
      Put32(p + 68, 1);
      DString(p + 72, 128, "0123456789ABCDEFstrev");
      CharSpec(p + 200);
      CharSpec(p + 264);
      EntityId(p + 344, "*strev", false);
      Timestamp(p + 376, {});
      EntityId(p + 388, "*strev test writer", false);
      Tag(p, 1, b, 512);
      if (main) image_.at["pvd"] = static_cast<size_t>(b) * kBlock;
    }
    // Implementation use volume descriptor.
    {
      const uint32_t b = next();
      uint8_t* p = BlockAt(b);
      Put32(p + 16, number++);
      EntityId(p + 20, "*UDF LV Info", true);
      CharSpec(p + 52);
      DString(p + 116, 128, spec_.volumeId);
      EntityId(p + 352, "*strev test writer", false);
      Tag(p, 4, b, 512);
    }
    auto partition = [&] {
      const uint32_t b = next();
      uint8_t* p = BlockAt(b);
      Put32(p + 16, number++);
      Put16(p + 20, 1);
      Put16(p + 22, 0);
      EntityId(p + 24, "+NSR03", false);
      Put32(p + 184, 1);  // read-only
      Put32(p + 188, spec_.partitionStart);
      Put32(p + 192, partition_length);
      EntityId(p + 196, "*strev test writer", false);
      Tag(p, 5, b, 512);
      if (main) image_.at["pd"] = static_cast<size_t>(b) * kBlock;
    };
    auto logical = [&] {
      const uint32_t b = next();
      uint8_t* p = BlockAt(b);
      Put32(p + 16, number++);
      CharSpec(p + 20);
      DString(p + 84, 128, spec_.volumeId);
      Put32(p + 212, kBlock);
      EntityId(p + 216, "*OSTA UDF Compliant", true);
      if (spec_.fileSetAtDefault) {
        LongAd(p + 248, 0, 0, 0);
      } else {
        LongAd(p + 248, kBlock, fsd_, icbPref_);
      }
      std::vector<uint8_t> maps = {1, 6, 1, 0, 0, 0};
      if (spec_.metadataPartition) {
        std::vector<uint8_t> meta(64, 0);
        meta[0] = 2;
        meta[1] = 64;
        EntityId(&meta[4], "*UDF Metadata Partition", true);
        Put16(&meta[36], 1);
        Put16(&meta[38], 0);
        Put32(&meta[40], 0);           // metadata file
        Put32(&meta[44], 1);           // mirror file
        Put32(&meta[48], 0xFFFFFFFF);  // no bitmap file
        Put32(&meta[52], 32);
        Put16(&meta[56], 1);
        maps.insert(maps.end(), meta.begin(), meta.end());
      }
      Put32(p + 264, static_cast<uint32_t>(maps.size()));
      Put32(p + 268, spec_.metadataPartition ? 2 : 1);
      EntityId(p + 272, "*strev test writer", false);
      Put32(p + 432, 4 * kBlock);
      Put32(p + 436, 64);
      std::memcpy(p + 440, maps.data(), maps.size());
      Tag(p, 6, b, 440 + maps.size());
      if (main) {
        image_.at["lvd"] = static_cast<size_t>(b) * kBlock;
        image_.at["maps"] = static_cast<size_t>(b) * kBlock + 440;
      }
    };
    if (spec_.logicalVolumeFirst) {
      logical();
      partition();
    } else {
      partition();
      logical();
    }
    // Unallocated space descriptor, then the terminator.
    {
      const uint32_t b = next();
      uint8_t* p = BlockAt(b);
      Put32(p + 16, number++);
      Put32(p + 20, 0);
      Tag(p, 7, b, 24);
    }
    {
      const uint32_t b = next();
      Tag(BlockAt(b), 8, b, 512);
    }
  }

  void WriteIntegrity(uint32_t at) {
    uint8_t* p = BlockAt(at);
    const uint32_t partitions = spec_.metadataPartition ? 2 : 1;
    Timestamp(p + 16, {});
    Put32(p + 28, 1);  // closed
    Put64(p + 40, nextUnique_);
    Put32(p + 72, partitions);
    const uint32_t impl_use = 46;
    Put32(p + 76, impl_use);
    size_t off = 80;
    for (uint32_t i = 0; i < partitions; ++i, off += 4) Put32(p + off, 0);  // free space
    for (uint32_t i = 0; i < partitions; ++i, off += 4) Put32(p + off, 0);  // size
    EntityId(p + off, "*strev test writer", false);
    Put32(p + off + 32, files_);
    Put32(p + off + 36, dirs_);
    Put16(p + off + 40, kUdfRevision);
    Put16(p + off + 42, kUdfRevision);
    Put16(p + off + 44, kUdfRevision);
    Tag(p, 9, at, off + impl_use);
    Tag(BlockAt(at + 1), 8, at + 1, 512);
  }

  void WriteAnchor(uint32_t at) {
    uint8_t* p = BlockAt(at);
    Put32(p + 16, 16 * kBlock);
    Put32(p + 20, 32);
    Put32(p + 24, 16 * kBlock);
    Put32(p + 28, 48);
    Tag(p, 2, at, 512);
    image_.at["anchor@" + std::to_string(at)] = static_cast<size_t>(at) * kBlock;
  }

  const UdfImageSpec& spec_;
  UdfImage image_;
  uint16_t icbPref_ = 1;
  uint32_t fsd_ = 0;
  uint32_t metaBase_ = 0;
  uint32_t dataBase_ = 0;
  uint64_t nextUnique_ = 16;
  uint32_t files_ = 0;
  uint32_t dirs_ = 1;
  std::vector<Block> meta_;
  std::vector<Block> data_;
  std::map<const UdfNode*, EntryPlace> entry_;
  std::map<const UdfNode*, std::vector<uint8_t>> dirData_;
  std::map<const UdfNode*, Extent> dirExtent_;
  std::map<std::string, std::pair<uint32_t, size_t>> metaOffsets_;
};

}  // namespace

uint16_t UdfCrc(const uint8_t* data, size_t size) {
  uint16_t crc = 0;
  for (size_t i = 0; i < size; ++i) {
    crc ^= static_cast<uint16_t>(data[i] << 8);
    for (int k = 0; k < 8; ++k) crc = (crc & 0x8000) ? static_cast<uint16_t>(crc << 1 ^ 0x1021) : static_cast<uint16_t>(crc << 1);
  }
  return crc;
}

UdfImage BuildUdfImage(const UdfImageSpec& spec) { return Writer(spec).Build(); }

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace strev::discscanner::testing
