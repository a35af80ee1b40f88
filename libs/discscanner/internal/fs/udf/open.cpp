// Opening a UDF volume: volume recognition, anchor, main volume descriptor sequence, partition
// maps with the metadata partition, and the file set descriptor.
#include <fmt/format.h>

#include <string>
#include <vector>

#include "base/strings.h"
#include "discscanner/internal/fs/udf/volume.h"

namespace strev::discscanner::fs::udf {

namespace {

constexpr uint64_t kRecognitionStart = 32768;  // sector 16
constexpr int kRecognitionSectors = 16;

std::string ListText(const std::vector<std::string>& lines) { return "[" + strev::Join(lines, " ") + "]"; }

bool IsEnd(const Error& err) { return err.Is(ErrEOF) || err.Is(ErrUnexpectedEOF); }

// Descriptors an ISO 9660 file system (or its boot record) puts in front of the UDF
// recognition sequence on bridge images.
bool IsISO9660Identifier(std::string_view id) { return id == "CD001" || id == "BOOT2" || id == "CDW02"; }

Result<void> verifyVolume(const Volume& v) {
  std::vector<std::string> found;
  bool recognised = false;
  bool beginning = false;  // a BEA01 was met
  bool iso9660 = false;    // ISO 9660 descriptors were walked past
  for (int i = 0; i < kRecognitionSectors; ++i) {
    const int sector = 16 + i;
    auto data = v.image->ReadAt(kRecognitionStart + static_cast<uint64_t>(i) * kSectorSize, kSectorSize);
    if (!data) {
      if (IsEnd(data.error())) break;
      return data.error();
    }
    const ByteSpan raw = ByteSpan(*data).subspan(1, 5);
    std::string id(raw.begin(), raw.end());
    while (!id.empty() && id.back() == '\0') id.pop_back();
    found.push_back(fmt::format("Sector {}: '{}' (raw: {})", sector, id,
                                HexEncode(std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size()))));
    if (id == "NSR02" || id == "NSR03") {
      recognised = true;
      continue;
    }
    if (id == "BEA01") {
      beginning = true;
      continue;
    }
    if (id == "TEA01" || id.empty()) break;
    if (!recognised && !beginning && IsISO9660Identifier(id)) {
      iso9660 = true;
      continue;
    }
    if (recognised) break;
    return Errorf("NSR descriptor not found in VRS. Found descriptors: {}", ListText(found));
  }
  if (!recognised) {
    // An ISO 9660 area with no UDF recognition sequence after it is refused as such.
    if (iso9660 && !beginning) return Errorf("NSR descriptor not found in VRS. Found descriptors: {}", ListText(found));
    return Errorf("NSR descriptor not found. Scanned descriptors: {}", ListText(found));
  }
  return Ok();
}

Result<AnchorVolumeDescriptorPointer> findAnchorVolumeDescriptor(const Volume& v) {
  const int64_t size = v.image->Size();
  const int64_t last = size / static_cast<int64_t>(kSectorSize) - 1;
  for (const int64_t candidate : {int64_t{256}, int64_t{512}, last - 256, last}) {
    if (candidate < 0 || candidate * static_cast<int64_t>(kSectorSize) >= size) continue;
    const uint64_t offset = static_cast<uint64_t>(candidate) * kSectorSize;
    auto head = v.image->ReadAt(offset, kTagSize);
    if (!head) continue;
    auto tag = DecodeTag(*head);
    if (!tag || tag->TagIdentifier != kTagAnchor) continue;
    auto data = v.image->ReadAt(offset, kAnchorSize);
    if (!data) continue;
    auto anchor = DecodeAnchor(*data);
    if (anchor) return *anchor;
  }
  return Error::New("anchor volume descriptor not found");
}

Result<void> parsePartitionMaps(Volume& v, ByteSpan table, uint32_t count) {
  v.partitionMaps.clear();
  v.metadataFileICB.reset();
  v.metadataFileAllocDescs.clear();
  v.metadataFileAllocDescsLoaded = false;
  size_t offset = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (table.size() - offset < 2) return Errorf("partition map {}: truncated header", i);
    const uint8_t type = table[offset];
    const uint8_t length = table[offset + 1];
    if (length < 2 || length > table.size() - offset) return Errorf("partition map {}: invalid length {}", i, length);
    const ByteSpan map = table.subspan(offset, length);
    partitionMap m;
    if (type == 1) {
      if (length < 6) return Errorf("partition map {}: type1 too short: {}", i, length);
      m.kind = partitionMapKind::type1;
      m.partitionNumber = LE16(map, 4);
    } else if (type == 2) {
      m.kind = partitionMapKind::type2;
      if (length >= 44) {
        std::string id(map.begin() + 5, map.begin() + 5 + 23);
        while (!id.empty() && id.back() == '\0') id.pop_back();
        if (id.starts_with('*')) id.erase(0, 1);
        if (id == "UDF Metadata Partition") {
          m.partitionNumber = LE16(map, 38);
          m.metadataICBLBN = LE32(map, 40);
          m.isMetadata = true;
        }
      }
    }
    v.partitionMaps.push_back(m);
    offset += length;
  }
  for (const partitionMap& m : v.partitionMaps) {
    if (!m.isMetadata) continue;
    size_t j = 0;
    for (; j < v.partitionMaps.size(); ++j) {
      if (v.partitionMaps[j].kind == partitionMapKind::type1 && v.partitionMaps[j].partitionNumber == m.partitionNumber) break;
    }
    if (j == v.partitionMaps.size()) {
      return Errorf("metadata partition map: no type1 partition map found for partition number {}", m.partitionNumber);
    }
    if (j > 65535) {
      return Errorf("metadata partition map: matching type1 index {} exceeds partition reference range", j);
    }
    v.metadataFileICB = LongAD{0, LBAddr{m.metadataICBLBN, static_cast<uint16_t>(j)}};
    break;
  }
  return Ok();
}

Result<void> readVolumeDescriptorSequence(Volume& v, const ExtentAD& extent) {
  const uint64_t base = static_cast<uint64_t>(extent.Location) * kSectorSize;
  for (uint64_t off = 0; off < extent.Length; off += kSectorSize) {
    const uint64_t at = base + off;
    const util::Bytes head = TRY(v.image->ReadAt(at, kTagSize));
    const Tag tag = TRY(DecodeTag(head));
    switch (tag.TagIdentifier) {
      case kTagPrimaryVolume: {
        const util::Bytes data = TRY(v.image->ReadAt(at, kPrimaryVolumeSize));
        const PrimaryVolumeDescriptor pvd = TRY(DecodePrimaryVolume(data));
        v.volumeLabel = decodeString(pvd.VolumeIdentifier);
        break;
      }
      case kTagPartition: {
        const util::Bytes data = TRY(v.image->ReadAt(at, kPartitionSize));
        const PartitionDescriptor pd = TRY(DecodePartition(data));
        v.partitionStarts[pd.PartitionNumber] = pd.PartitionStartingLocation;
        if (v.partitionStart == 0) {
          v.partitionStart = pd.PartitionStartingLocation;
          v.partitionSize = pd.PartitionLength;
        }
        break;
      }
      case kTagLogicalVolume: {
        const util::Bytes data = TRY(v.image->ReadAt(at, kLogicalVolumeSize));
        const LogicalVolumeDescriptor lvd = TRY(DecodeLogicalVolume(data));
        if (lvd.LogicalBlockSize != 0) v.blockSize = lvd.LogicalBlockSize;
        if (lvd.MapTableLength != 0 && lvd.NumberOfPartitionMaps != 0) {
          // The image bounds the read: a declared length beyond it fails before allocating.
          auto table = v.image->ReadAt(at + kLogicalVolumeSize, lvd.MapTableLength);
          if (!table) return Wrap(table.error(), "failed to read partition map table");
          if (auto parsed = parsePartitionMaps(v, *table, lvd.NumberOfPartitionMaps); !parsed) {
            return Wrap(parsed.error(), "failed to parse partition maps");
          }
        }
        const LongAD& use = lvd.LogicalVolumeContentsUse;
        if ((use.ExtentLength & 0x3FFFFFFF) != 0) {
          v.fileSetLocation = use.ExtentLocation.LogicalBlockNumber;
          v.fileSetPartitionReference = use.ExtentLocation.PartitionReferenceNumber;
        } else {
          v.fileSetLocation = 32;
          v.fileSetPartitionReference = 0;
        }
        v.fileSetLocationValid = true;
        break;
      }
      case kTagTerminating:
        return Ok();
      default:
        break;
    }
  }
  return Ok();
}

Result<void> initialize(Volume& v) {
  if (auto ok = verifyVolume(v); !ok) return Wrap(ok.error(), "not a valid UDF volume");
  auto anchor = findAnchorVolumeDescriptor(v);
  if (!anchor) return Wrap(anchor.error(), "failed to find anchor volume descriptor");
  if (auto ok = readVolumeDescriptorSequence(v, anchor->MainVolumeDescriptorSequenceExtent); !ok) {
    return Wrap(ok.error(), "failed to read volume descriptor sequence");
  }
  // The metadata file is located once the whole sequence is read: the partition descriptor
  // that places its blocks may come after the logical volume descriptor.
  if (v.metadataFileICB) {
    if (auto ok = v.loadMetadataFileAllocationDescriptors(); !ok) {
      return Wrap(Wrap(ok.error(), "failed to parse partition maps"), "failed to read volume descriptor sequence");
    }
  }
  if (!v.fileSetLocationValid) return Error::New("file set location not determined");
  auto block = v.resolveLBAddr(v.fileSetLocation, v.fileSetPartitionReference);
  if (!block) return Wrap(block.error(), "failed to resolve file set descriptor location");
  auto data = v.image->ReadAt(static_cast<uint64_t>(*block) * v.blockSize, kFileSetSize);
  if (!data) return Wrap(data.error(), "failed to read file set descriptor");
  const FileSetDescriptor fsd = TRY(DecodeFileSet(*data));
  if (fsd.DescriptorTag.TagIdentifier != kTagFileSet) {
    return Errorf("invalid file set descriptor tag: {} (expected {}) at location {} (partition start: {}, fileSetLocation: {})",
                  fsd.DescriptorTag.TagIdentifier, kTagFileSet, *block, v.partitionStart, v.fileSetLocation);
  }
  v.fileSetDesc = fsd;
  v.rootICB = fsd.RootDirectoryICB;
  return Ok();
}

}  // namespace

Result<std::shared_ptr<Volume>> openVolume(const std::string& path) {
  auto image = ImageFile::Open(path);
  if (!image) return Wrap(image.error(), "failed to open ISO file");
  auto v = std::make_shared<Volume>();
  v->image = *image;
  v->blockSize = 2048;
  if (auto ok = initialize(*v); !ok) {
    (void)v->image->Close();
    return ok.error();
  }
  return v;
}

}  // namespace strev::discscanner::fs::udf
