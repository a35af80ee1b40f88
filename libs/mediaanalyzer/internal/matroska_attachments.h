// Matroska attachments: the named files of an Attachments element, read from the segment bytes
// already in memory or scanned straight from the file, with the picture payloads kept within
// one budget per analysed file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mediaanalyzer/internal/ebml.h"
#include "mediaanalyzer/internal/matroska_scan.h"

namespace strev::mediaanalyzer {

struct MatroskaAttachment {
  std::string name;
  std::string description;
  std::string mime;
  uint64_t uid = 0;
  std::vector<uint8_t> data;  // empty, the first bytes of the payload, or the whole payload
  int64_t size = 0;           // the declared size of the payload
  bool complete = false;      // data holds the whole payload
};

// The allowance of one analysed file: attachments taken, bytes of texts, retained payload bytes.
class EmbeddedAssetBudget {
 public:
  static constexpr int kMaxItems = 256;
  static constexpr int64_t kMaxStringBytes = 1048576;
  static constexpr int64_t kMaxPayloadBytes = 33554432;
  static constexpr int64_t kMaxSinglePayload = 4194304;

  bool ReserveItem();
  bool ReserveString(int64_t n);
  bool ReservePayload(int64_t n);
  void ReleasePayload(int64_t n);

 private:
  int items_ = 0;
  int64_t strings_ = 0;
  int64_t payload_ = 0;
};

inline constexpr uint64_t kMatroskaAttachmentsID = 0x1941A469;

// The named attachments of an Attachments payload, in file order.
std::vector<MatroskaAttachment> ParseMatroskaAttachmentsWithBudget(EbmlBytes payload, EmbeddedAssetBudget& budget);
// One AttachedFile (possibly unnamed).
MatroskaAttachment ParseMatroskaAttachedFile(EbmlBytes payload, EmbeddedAssetBudget& budget);
// Keeps the payload (or its first 64 KiB) of a recognised picture; true when it is one.
bool RetainMatroskaAttachmentPayload(MatroskaAttachment& attachment, EbmlBytes payload, EmbeddedAssetBudget& budget);
// The named attachments of the Attachments element that begins at file offset `start`.
std::vector<MatroskaAttachment> ScanMatroskaAttachmentsFromFile(MatroskaSource& source, int64_t start, int64_t end,
                                                                EmbeddedAssetBudget& budget);
// Adds the attachment unless the list already holds the same file; a complete copy replaces an
// incomplete one in place.
void AppendMatroskaAttachmentUnique(std::vector<MatroskaAttachment>& list, MatroskaAttachment attachment);
// Every name as many times as the larger of its counts in the two lists (case ignored).
std::vector<std::string> MergeMatroskaAttachmentNames(const std::vector<std::string>& names,
                                                      const std::vector<std::string>& more);

// A seek position as a file offset, when it lies inside the file.
std::optional<int64_t> CheckedEmbeddedOffset(int64_t base, uint64_t relative, int64_t size);
// Whether [offset, offset + length) lies inside the file.
bool CheckedEmbeddedRange(int64_t offset, int64_t length, int64_t size);

}  // namespace strev::mediaanalyzer
