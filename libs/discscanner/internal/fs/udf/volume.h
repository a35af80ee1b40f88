// The opened state of a UDF volume and the block-level operations the directory and file
// records share. A Volume is built completely by Open and only read afterwards, so every
// operation here is safe from several tasks at once (all reads are positional).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "discscanner/internal/fs/udf/descriptors.h"
#include "discscanner/internal/fs/udf/image.h"
#include "discscanner/internal/util/io.h"

namespace strev::discscanner::fs::udf {

enum class partitionMapKind : uint8_t { other = 0, type1 = 1, type2 = 2 };

struct partitionMap {
  partitionMapKind kind = partitionMapKind::other;
  uint16_t partitionNumber = 0;
  uint32_t metadataICBLBN = 0;
  bool isMetadata = false;
};

struct allocationDescriptor {
  uint32_t length = 0;  // the extent length without its two type bits
  uint32_t lbn = 0;
  uint16_t pref = 0;
};

struct Volume {
  std::shared_ptr<ImageFile> image;
  std::string volumeLabel;
  uint32_t blockSize = 2048;
  uint32_t partitionStart = 0;
  uint32_t partitionSize = 0;
  std::map<uint16_t, uint32_t> partitionStarts;
  std::vector<partitionMap> partitionMaps;
  LongAD rootICB;
  std::optional<FileSetDescriptor> fileSetDesc;
  uint32_t fileSetLocation = 0;
  uint16_t fileSetPartitionReference = 0;
  bool fileSetLocationValid = false;
  std::optional<LongAD> metadataFileICB;
  std::vector<allocationDescriptor> metadataFileAllocDescs;
  bool metadataFileAllocDescsLoaded = false;

  // One block of blockSize bytes at an absolute block.
  Result<util::Bytes> readBlock(uint32_t block) const;
  // The absolute block of a block in a partition reference.
  Result<uint32_t> resolveLBAddr(uint32_t block, uint16_t pref) const;
  Result<uint32_t> resolveMetadataBlock(uint32_t block) const;
  // Reads and caches the metadata file's allocation descriptors (done once, while opening).
  Result<void> loadMetadataFileAllocationDescriptors();

  struct EntryWithData {
    FileEntry entry;
    util::Bytes block;  // the whole block the entry was read from
  };
  // The file entry of an ICB and the block it sits in; nothing beyond that block is read.
  Result<EntryWithData> readFileEntryWithData(const LongAD& icb) const;
  // The entry's short or long allocation descriptors (short ones take `pref`); empty for any
  // other allocation type or when the block does not hold them.
  std::vector<allocationDescriptor> readAllocationDescriptors(const EntryWithData& e, uint16_t pref) const;
  // The data embedded in an entry (allocation type 3): the L_AD bytes after the extended
  // attributes, which must lie within the block.
  Result<ByteSpan> embeddedData(const EntryWithData& e, std::string_view what) const;
};

// Opens the image and builds the volume: recognition, anchor, descriptor sequence, partition
// maps and metadata file, file set descriptor.
Result<std::shared_ptr<Volume>> openVolume(const std::string& path);

}  // namespace strev::discscanner::fs::udf
