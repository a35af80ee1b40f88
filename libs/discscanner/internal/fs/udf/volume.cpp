#include "discscanner/internal/fs/udf/volume.h"

namespace strev::discscanner::fs::udf {

Result<util::Bytes> Volume::readBlock(uint32_t block) const {
  if (blockSize == 0) return Error::New("udf: block size not set");
  return image->ReadAt(static_cast<uint64_t>(block) * blockSize, blockSize);
}

Result<uint32_t> Volume::resolveLBAddr(uint32_t block, uint16_t pref) const {
  if (pref < partitionMaps.size()) {
    const partitionMap& map = partitionMaps[pref];
    if (map.kind == partitionMapKind::type1) {
      auto it = partitionStarts.find(map.partitionNumber);
      return block + (it != partitionStarts.end() ? it->second : partitionStart);  // wraps at 32 bits
    }
    if (map.kind == partitionMapKind::type2 && map.isMetadata) return resolveMetadataBlock(block);
  }
  return block + partitionStart;
}

Result<uint32_t> Volume::resolveMetadataBlock(uint32_t block) const {
  if (!metadataFileAllocDescsLoaded) return Error::New("metadata partition present but metadata file ICB not set");
  const uint64_t size = blockSize == 0 ? 2048 : blockSize;
  uint64_t before = 0;
  for (const allocationDescriptor& ad : metadataFileAllocDescs) {
    if (ad.length == 0) continue;
    const uint64_t blocks = (ad.length + size - 1) / size;
    if (block < before + blocks) {
      // The metadata file lives in a physical partition. An extent that names any other map
      // (the metadata map itself above all) would send resolution round in a circle.
      if (ad.pref >= partitionMaps.size() || partitionMaps[ad.pref].kind != partitionMapKind::type1) {
        return Errorf("metadata block {}: metadata file extent names partition reference {}, not a type 1 partition",
                      block, ad.pref);
      }
      return resolveLBAddr(static_cast<uint32_t>(ad.lbn + (block - before)), ad.pref);
    }
    before += blocks;
  }
  return Errorf("metadata block out of range: {}", block);
}

Result<void> Volume::loadMetadataFileAllocationDescriptors() {
  if (!metadataFileICB) return Error::New("metadata partition present but metadata file ICB not set");
  auto entry = readFileEntryWithData(*metadataFileICB);
  if (!entry) return Wrap(entry.error(), "failed to read metadata file entry");
  auto descs = readAllocationDescriptors(*entry, metadataFileICB->ExtentLocation.PartitionReferenceNumber);
  if (descs.empty()) return Error::New("metadata file has no allocation descriptors");
  metadataFileAllocDescs = std::move(descs);
  metadataFileAllocDescsLoaded = true;
  return Ok();
}

Result<Volume::EntryWithData> Volume::readFileEntryWithData(const LongAD& icb) const {
  const uint32_t location =
      TRY(resolveLBAddr(icb.ExtentLocation.LogicalBlockNumber, icb.ExtentLocation.PartitionReferenceNumber));
  util::Bytes block = TRY(readBlock(location));
  const Tag tag = TRY(DecodeTag(block));
  if (tag.TagIdentifier != kTagFileEntry && tag.TagIdentifier != kTagExtendedFileEntry) {
    return Errorf("unexpected tag type: {} at location {}", tag.TagIdentifier, location);
  }
  FileEntry entry = TRY(DecodeFileEntry(block, tag.TagIdentifier));
  return EntryWithData{entry, std::move(block)};
}

std::vector<allocationDescriptor> Volume::readAllocationDescriptors(const EntryWithData& e, uint16_t pref) const {
  std::vector<allocationDescriptor> out;
  const uint64_t length = e.entry.LengthOfAllocationDescriptors;
  const uint64_t start = e.entry.FixedSize() + static_cast<uint64_t>(e.entry.LengthOfExtendedAttributes);
  if (length == 0 || e.block.size() < start + length) return out;
  const ByteSpan data = ByteSpan(e.block).subspan(static_cast<size_t>(start), static_cast<size_t>(length));
  switch (e.entry.ICB.AllocationType()) {
    case kAllocShort:
      for (size_t off = 0; off + 8 <= data.size(); off += 8) {
        out.push_back({LE32(data, off) & 0x3FFFFFFF, LE32(data, off + 4), pref});
      }
      break;
    case kAllocLong:
      for (size_t off = 0; off + 16 <= data.size(); off += 16) {
        const LongAD ad = DecodeLongAD(data, off);
        out.push_back({ad.ExtentLength & 0x3FFFFFFF, ad.ExtentLocation.LogicalBlockNumber,
                       ad.ExtentLocation.PartitionReferenceNumber});
      }
      break;
    default:
      break;
  }
  return out;
}

Result<ByteSpan> Volume::embeddedData(const EntryWithData& e, std::string_view what) const {
  const uint64_t start = e.entry.FixedSize() + static_cast<uint64_t>(e.entry.LengthOfExtendedAttributes);
  const uint64_t length = e.entry.LengthOfAllocationDescriptors;
  if (start > e.block.size() || length > e.block.size() - start) {
    return Errorf("embedded {} data out of range (offset={} length={})", what, start, length);
  }
  return ByteSpan(e.block).subspan(static_cast<size_t>(start), static_cast<size_t>(length));
}

}  // namespace strev::discscanner::fs::udf
