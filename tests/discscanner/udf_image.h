// A writer of small UDF images from a declarative description, for the reader's tests.
//
// The images follow ECMA-167 / UDF 2.50 closely enough for Debian's udfinfo to read them: a
// volume recognition sequence, anchors, main and reserve descriptor sequences (primary,
// implementation use, partition, logical volume, unallocated space, terminating), a closed
// logical volume integrity descriptor, one physical partition with an optional metadata
// partition (metadata file and mirror), a file set descriptor and the directory tree. Every
// descriptor carries a valid tag checksum and CRC. Offsets of the interesting records are
// returned so a test can damage exactly one of them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace strev::discscanner::testing {

struct UdfTime {
  int year = 2024, month = 5, day = 17, hour = 12, minute = 34, second = 56, microsecond = 0;
};

struct UdfNode {
  std::string name;  // UTF-8; written with 8-bit compression unless `name16` or not Latin-1
  bool directory = false;
  std::string data;  // file contents
  std::vector<UdfNode> children;
  // Split the file's data into extents of this many blocks, laid out with a foreign block
  // between consecutive extents (0: one extent).
  uint32_t extentBlocks = 0;
  bool embedded = false;  // data (files) or identifiers (directories) inside the entry
  bool deleted = false;   // listed with the deleted bit
  bool name16 = false;    // 16-bit compressed name
  UdfTime modified;
};

enum class Anchor { k256, kLastMinus256, kLast };

struct UdfImageSpec {
  std::string volumeId = "TESTDISC";
  bool volumeId16 = false;
  bool metadataPartition = true;       // maps [type 1, metadata] (UDF 2.50) or [type 1]
  bool extendedEntries = true;         // extended file entries (266) or file entries (261)
  std::vector<Anchor> anchors = {Anchor::k256};
  bool logicalVolumeFirst = false;     // the logical volume descriptor before the partition descriptor
  bool fileSetAtDefault = false;       // contents-use length 0: the file set is at block 32 of reference 0
  std::vector<std::string> recognition = {"BEA01", "NSR03", "TEA01"};
  uint32_t partitionStart = 288;
  UdfNode root{.name = "", .directory = true};
};

struct UdfImage {
  std::vector<uint8_t> bytes;
  // Byte offsets of records: "pvd", "pd", "lvd", "maps", "fsd", "metadata_fe", "root_fe",
  // "fe:<path>" for each entry, "dir:<path>" for each directory's identifiers, "vrs".
  std::map<std::string, size_t> at;
  uint32_t partitionStart = 0;
  uint32_t metadataBlocks = 0;  // blocks of the metadata file (0 without one)
};

UdfImage BuildUdfImage(const UdfImageSpec& spec);

// Writes the bytes to a file; false on failure.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);

// The CRC of UDF descriptor tags (CRC-ITU-T, polynomial 0x1021, initial value 0).
uint16_t UdfCrc(const uint8_t* data, size_t size);

}  // namespace strev::discscanner::testing
