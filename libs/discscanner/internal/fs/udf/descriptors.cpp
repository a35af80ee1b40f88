#include "discscanner/internal/fs/udf/descriptors.h"

#include "base/strings.h"
#include "discscanner/internal/fs/udf/image.h"

namespace strev::discscanner::fs::udf {

uint16_t LE16(ByteSpan b, size_t off) { return static_cast<uint16_t>(b[off] | b[off + 1] << 8); }

uint32_t LE32(ByteSpan b, size_t off) {
  return static_cast<uint32_t>(b[off]) | static_cast<uint32_t>(b[off + 1]) << 8 |
         static_cast<uint32_t>(b[off + 2]) << 16 | static_cast<uint32_t>(b[off + 3]) << 24;
}

uint64_t LE64(ByteSpan b, size_t off) {
  return static_cast<uint64_t>(LE32(b, off)) | static_cast<uint64_t>(LE32(b, off + 4)) << 32;
}

Result<Tag> DecodeTag(ByteSpan b) {
  if (b.size() < kTagSize) return ErrUnexpectedEOF;
  return Tag{LE16(b, 0)};
}

LongAD DecodeLongAD(ByteSpan b, size_t off) {
  return LongAD{LE32(b, off), LBAddr{LE32(b, off + 4), LE16(b, off + 8)}};
}

Timestamp DecodeTimestamp(ByteSpan b, size_t off) {
  Timestamp t;
  t.TypeAndTimezone = LE16(b, off);
  t.Year = LE16(b, off + 2);
  t.Month = b[off + 4];
  t.Day = b[off + 5];
  t.Hour = b[off + 6];
  t.Minute = b[off + 7];
  t.Second = b[off + 8];
  t.Centiseconds = b[off + 9];
  t.HundredsOfMicroseconds = b[off + 10];
  t.Microseconds = b[off + 11];
  return t;
}

Result<AnchorVolumeDescriptorPointer> DecodeAnchor(ByteSpan b) {
  if (b.size() < kAnchorSize) return ErrUnexpectedEOF;
  return AnchorVolumeDescriptorPointer{{LE32(b, 16), LE32(b, 20)}, {LE32(b, 24), LE32(b, 28)}};
}

Result<PrimaryVolumeDescriptor> DecodePrimaryVolume(ByteSpan b) {
  if (b.size() < kPrimaryVolumeSize) return ErrUnexpectedEOF;
  return PrimaryVolumeDescriptor{b.subspan(24, 32)};
}

Result<PartitionDescriptor> DecodePartition(ByteSpan b) {
  if (b.size() < kPartitionSize) return ErrUnexpectedEOF;
  return PartitionDescriptor{LE16(b, 22), LE32(b, 188), LE32(b, 192)};
}

Result<LogicalVolumeDescriptor> DecodeLogicalVolume(ByteSpan b) {
  if (b.size() < kLogicalVolumeSize) return ErrUnexpectedEOF;
  return LogicalVolumeDescriptor{LE32(b, 212), DecodeLongAD(b, 248), LE32(b, 264), LE32(b, 268)};
}

Result<FileSetDescriptor> DecodeFileSet(ByteSpan b) {
  if (b.size() < kFileSetSize) return ErrUnexpectedEOF;
  return FileSetDescriptor{Tag{LE16(b, 0)}, DecodeLongAD(b, 400)};
}

Result<FileEntry> DecodeFileEntry(ByteSpan b, uint16_t tag) {
  FileEntry e;
  e.Extended = tag == kTagExtendedFileEntry;
  if (b.size() < e.FixedSize()) return ErrUnexpectedEOF;
  e.ICB.FileType = b[16 + 11];
  e.ICB.Flags = LE16(b, 16 + 18);
  e.InformationLength = LE64(b, 56);
  if (e.Extended) {
    e.ModificationTime = DecodeTimestamp(b, 92);
    e.LengthOfExtendedAttributes = LE32(b, 208);
    e.LengthOfAllocationDescriptors = LE32(b, 212);
  } else {
    e.ModificationTime = DecodeTimestamp(b, 84);
    e.LengthOfExtendedAttributes = LE32(b, 168);
    e.LengthOfAllocationDescriptors = LE32(b, 172);
  }
  return e;
}

std::string decodeString(ByteSpan b) {
  if (b.empty()) return {};
  std::string out;
  if (b[0] == 8) {
    for (size_t i = 1; i < b.size() && b[i] != 0; ++i) AppendRune(out, b[i]);  // Latin-1
  } else if (b[0] == 16) {
    for (size_t i = 1; i + 1 < b.size(); i += 2) {
      const char32_t unit = static_cast<char32_t>(b[i] << 8 | b[i + 1]);
      if (unit == 0) break;
      AppendRune(out, unit >= 0xD800 && unit <= 0xDFFF ? kRuneError : unit);
    }
  } else {
    return {};
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

Time convertTimestamp(const Timestamp& ts) {
  return Time::FromCivil(ts.Year, ts.Month, ts.Day, ts.Hour, ts.Minute, ts.Second,
                         static_cast<int64_t>(ts.Microseconds) * 1000, 0);
}

}  // namespace strev::discscanner::fs::udf
