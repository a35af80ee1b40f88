// The on-disc records of a UDF volume that the reader uses, decoded from their little-endian
// ECMA-167 / UDF layout. Only the fields the reader looks at are kept; offsets are noted at
// each field. A decoder fails with ErrUnexpectedEOF when the bytes are shorter than the
// record.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "base/result.h"
#include "base/time.h"

namespace strev::discscanner::fs::udf {

using ByteSpan = std::span<const uint8_t>;

// Tag identifiers the reader acts on.
inline constexpr uint16_t kTagPrimaryVolume = 1;
inline constexpr uint16_t kTagAnchor = 2;
inline constexpr uint16_t kTagPartition = 5;
inline constexpr uint16_t kTagLogicalVolume = 6;
inline constexpr uint16_t kTagTerminating = 8;
inline constexpr uint16_t kTagFileSet = 256;
inline constexpr uint16_t kTagFileEntry = 261;
inline constexpr uint16_t kTagExtendedFileEntry = 266;

// Fixed sizes of the records as read.
inline constexpr size_t kTagSize = 16;
inline constexpr size_t kSectorSize = 2048;
inline constexpr size_t kAnchorSize = 512;
inline constexpr size_t kPrimaryVolumeSize = 512;
inline constexpr size_t kPartitionSize = 512;
inline constexpr size_t kLogicalVolumeSize = 440;
inline constexpr size_t kFileSetSize = 512;
inline constexpr size_t kFileEntrySize = 176;
inline constexpr size_t kExtendedFileEntrySize = 216;
inline constexpr size_t kFileIdentifierSize = 38;

uint16_t LE16(ByteSpan b, size_t off);
uint32_t LE32(ByteSpan b, size_t off);
uint64_t LE64(ByteSpan b, size_t off);

struct Tag {
  uint16_t TagIdentifier = 0;  // at 0; checksum, CRC and location are not verified
};
Result<Tag> DecodeTag(ByteSpan b);

struct LBAddr {
  uint32_t LogicalBlockNumber = 0;
  uint16_t PartitionReferenceNumber = 0;
};

struct LongAD {
  uint32_t ExtentLength = 0;  // the top two bits are the extent type
  LBAddr ExtentLocation;
};
LongAD DecodeLongAD(ByteSpan b, size_t off);

struct ExtentAD {
  uint32_t Length = 0;
  uint32_t Location = 0;
};

struct Timestamp {
  uint16_t TypeAndTimezone = 0;
  uint16_t Year = 0;
  uint8_t Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
  uint8_t Centiseconds = 0, HundredsOfMicroseconds = 0, Microseconds = 0;
};
Timestamp DecodeTimestamp(ByteSpan b, size_t off);

struct ICBTag {
  uint8_t FileType = 0;  // at 11
  uint16_t Flags = 0;    // at 18; bits 0-2 the allocation type
  int AllocationType() const { return Flags & 7; }
};

inline constexpr int kAllocShort = 0;
inline constexpr int kAllocLong = 1;
inline constexpr int kAllocEmbedded = 3;

struct AnchorVolumeDescriptorPointer {
  ExtentAD MainVolumeDescriptorSequenceExtent;     // at 16
  ExtentAD ReserveVolumeDescriptorSequenceExtent;  // at 24
};
Result<AnchorVolumeDescriptorPointer> DecodeAnchor(ByteSpan b);

struct PrimaryVolumeDescriptor {
  ByteSpan VolumeIdentifier;  // 32 bytes at 24 (a view into the decoded bytes)
};
Result<PrimaryVolumeDescriptor> DecodePrimaryVolume(ByteSpan b);

struct PartitionDescriptor {
  uint16_t PartitionNumber = 0;            // at 22
  uint32_t PartitionStartingLocation = 0;  // at 188
  uint32_t PartitionLength = 0;            // at 192
};
Result<PartitionDescriptor> DecodePartition(ByteSpan b);

struct LogicalVolumeDescriptor {
  uint32_t LogicalBlockSize = 0;        // at 212
  LongAD LogicalVolumeContentsUse;      // at 248: where the file set descriptor is
  uint32_t MapTableLength = 0;          // at 264
  uint32_t NumberOfPartitionMaps = 0;   // at 268
};
Result<LogicalVolumeDescriptor> DecodeLogicalVolume(ByteSpan b);

struct FileSetDescriptor {
  Tag DescriptorTag;
  LongAD RootDirectoryICB;  // at 400
};
Result<FileSetDescriptor> DecodeFileSet(ByteSpan b);

// A file entry or an extended file entry, with the fields both share.
struct FileEntry {
  bool Extended = false;  // an extended file entry (tag 266)
  ICBTag ICB;
  uint64_t InformationLength = 0;
  Timestamp ModificationTime;
  uint32_t LengthOfExtendedAttributes = 0;
  uint32_t LengthOfAllocationDescriptors = 0;
  // Where the extended attributes start: 176 or 216.
  size_t FixedSize() const { return Extended ? kExtendedFileEntrySize : kFileEntrySize; }
};
// Decodes the entry of the given tag (261 or 266).
Result<FileEntry> DecodeFileEntry(ByteSpan b, uint16_t tag);

inline constexpr uint8_t kFileDirectory = 2;
inline constexpr uint8_t kFileDeleted = 4;
inline constexpr uint8_t kFileParent = 8;

struct FileIdentifierDescriptor {
  uint8_t FileCharacteristics = 0;
  uint8_t LengthOfFileIdentifier = 0;
  LongAD ICB;
  uint16_t LengthOfImplementationUse = 0;
  std::string fileName;  // the decoded identifier
};

// Text of a d-string or d-characters field: compression 8 is Latin-1, 16 is UCS-2 big-endian,
// each up to its first zero and without trailing spaces; anything else is empty. The result
// is UTF-8.
std::string decodeString(ByteSpan b);

// The UTC time of a timestamp (its time zone and sub-microsecond fields are not used).
Time convertTimestamp(const Timestamp& ts);

}  // namespace strev::discscanner::fs::udf
