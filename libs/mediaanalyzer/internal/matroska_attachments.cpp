#include "mediaanalyzer/internal/matroska_attachments.h"

#include <algorithm>
#include <map>

#include "base/strings.h"
#include "mediaanalyzer/internal/picture_headers.h"

namespace strev::mediaanalyzer {

namespace matroska_attachments_detail {

constexpr uint64_t kAttachedFile = 0x61A7;
constexpr uint64_t kFileDescription = 0x467E;
constexpr uint64_t kFileName = 0x466E;
constexpr uint64_t kFileMimeType = 0x4660;
constexpr uint64_t kFileData = 0x465C;
constexpr uint64_t kFileUID = 0x46AE;
constexpr int64_t kMimeLimit = 1024;
constexpr int64_t kTextLimit = 4096;
constexpr int64_t kSniffWindow = 65536;
constexpr int64_t kScanBuffer = 262144;

std::string TrimNul(EbmlBytes bytes) {
  size_t n = bytes.size();
  while (n > 0 && bytes[n - 1] == 0) --n;
  return std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
}

uint64_t BigEndian(EbmlBytes bytes) {
  if (bytes.empty() || bytes.size() > 8) return 0;
  uint64_t v = 0;
  for (uint8_t b : bytes) v = (v << 8) | b;
  return v;
}

// One child of a master payload; false ends the walk (unreadable, open-ended or overlong).
bool NextChild(EbmlBytes payload, size_t& pos, uint64_t& id, EbmlBytes& data) {
  if (pos >= payload.size()) return false;
  const EbmlVint vid = ReadEbmlID(payload, pos);
  if (!vid.ok) return false;
  const EbmlVint vsize = ReadEbmlSize(payload, pos + vid.length);
  if (!vsize.ok || vsize.value == kEbmlUnknownSize) return false;
  const size_t start = pos + vid.length + vsize.length;
  if (start > payload.size() || vsize.value > payload.size() - start) return false;
  id = vid.value;
  data = payload.subspan(start, vsize.value);
  pos = start + vsize.value;
  return true;
}

// The text limit of a text child, 0 for other IDs.
int64_t TextLimit(uint64_t id) {
  if (id == kFileMimeType) return kMimeLimit;
  if (id == kFileName || id == kFileDescription) return kTextLimit;
  return 0;
}

void StoreText(MatroskaAttachment& a, uint64_t id, std::string text) {
  if (id == kFileMimeType) a.mime = std::move(text);
  if (id == kFileName) a.name = std::move(text);
  if (id == kFileDescription) a.description = std::move(text);
}

bool StartsWith(const std::vector<uint8_t>& data, const std::vector<uint8_t>& prefix) {
  return data.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), data.begin());
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace matroska_attachments_detail

bool EmbeddedAssetBudget::ReserveItem() {
  if (items_ >= kMaxItems) return false;
  ++items_;
  return true;
}

bool EmbeddedAssetBudget::ReserveString(int64_t n) {
  if (n < 0 || kMaxStringBytes - strings_ < n) return false;
  strings_ += n;
  return true;
}

bool EmbeddedAssetBudget::ReservePayload(int64_t n) {
  if (n < 0 || n > kMaxSinglePayload || kMaxPayloadBytes - payload_ < n) return false;
  payload_ += n;
  return true;
}

void EmbeddedAssetBudget::ReleasePayload(int64_t n) { payload_ = std::max<int64_t>(0, payload_ - n); }

std::optional<int64_t> CheckedEmbeddedOffset(int64_t base, uint64_t relative, int64_t size) {
  if (relative == UINT64_MAX || base < 0 || base > size) return std::nullopt;
  if (relative > static_cast<uint64_t>(size - base)) return std::nullopt;
  const int64_t offset = base + static_cast<int64_t>(relative);
  if (offset >= size) return std::nullopt;
  return offset;
}

bool CheckedEmbeddedRange(int64_t offset, int64_t length, int64_t size) {
  return offset >= 0 && length >= 0 && offset < size && length <= size - offset;
}

bool RetainMatroskaAttachmentPayload(MatroskaAttachment& a, EbmlBytes payload, EmbeddedAssetBudget& budget) {
  using namespace matroska_attachments_detail;
  if (payload.empty()) return false;
  const EbmlBytes window = payload.first(std::min<size_t>(payload.size(), kSniffWindow));
  const EmbeddedImage image = DetectEmbeddedImage(window);
  if (!image.ok) return false;
  if (a.mime.empty()) a.mime = image.mime;
  size_t n = window.size();
  if (a.size >= 1 && a.size <= EmbeddedAssetBudget::kMaxSinglePayload && payload.size() >= static_cast<size_t>(a.size)) {
    n = static_cast<size_t>(a.size);
  }
  if (!budget.ReservePayload(static_cast<int64_t>(n))) return true;
  a.data.assign(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(n));
  a.complete = a.size > 0 && static_cast<int64_t>(n) == a.size;
  return true;
}

MatroskaAttachment ParseMatroskaAttachedFile(EbmlBytes payload, EmbeddedAssetBudget& budget) {
  using namespace matroska_attachments_detail;
  MatroskaAttachment a;
  std::optional<EbmlBytes> fileData;
  size_t pos = 0;
  uint64_t id = 0;
  EbmlBytes data;
  while (NextChild(payload, pos, id, data)) {
    if (const int64_t limit = TextLimit(id); limit > 0) {
      if (static_cast<int64_t>(data.size()) <= limit && budget.ReserveString(static_cast<int64_t>(data.size()))) {
        StoreText(a, id, TrimNul(data));
      }
    } else if (id == kFileUID) {
      a.uid = BigEndian(data);
    } else if (id == kFileData) {
      a.size = static_cast<int64_t>(data.size());
      fileData = data;
    }
  }
  if (fileData) RetainMatroskaAttachmentPayload(a, *fileData, budget);
  return a;
}

std::vector<MatroskaAttachment> ParseMatroskaAttachmentsWithBudget(EbmlBytes payload, EmbeddedAssetBudget& budget) {
  using namespace matroska_attachments_detail;
  std::vector<MatroskaAttachment> out;
  size_t pos = 0;
  uint64_t id = 0;
  EbmlBytes data;
  while (NextChild(payload, pos, id, data)) {
    if (id != kAttachedFile) continue;
    if (!budget.ReserveItem()) break;
    MatroskaAttachment a = ParseMatroskaAttachedFile(data, budget);
    if (!a.name.empty()) out.push_back(std::move(a));
  }
  return out;
}

std::vector<MatroskaAttachment> ScanMatroskaAttachmentsFromFile(MatroskaSource& source, int64_t start, int64_t end,
                                                                EmbeddedAssetBudget& budget) {
  using namespace matroska_attachments_detail;
  std::vector<MatroskaAttachment> out;
  if (!(start > 0 && start < end)) return out;
  const int64_t sectionSize = end - start;
  EbmlReader reader(source, start, sectionSize, true, kScanBuffer);
  const auto topID = reader.ReadVintID();
  if (!topID || topID->value != kMatroskaAttachmentsID) return out;
  const auto topSize = reader.ReadVintSize();
  if (!topSize || *topSize < 0 || *topSize > sectionSize - reader.position()) return out;
  const int64_t attachmentsEnd = reader.position() + *topSize;
  while (reader.position() < attachmentsEnd) {
    const auto cid = reader.ReadVintID();
    if (!cid) break;
    const auto csize = reader.ReadVintSize();
    if (!csize || *csize < 0 || *csize > attachmentsEnd - reader.position()) break;
    if (cid->value != kAttachedFile) {
      if (!reader.Skip(*csize)) break;
      continue;
    }
    if (!budget.ReserveItem()) break;
    const int64_t fileEnd = reader.position() + *csize;
    MatroskaAttachment a;
    int64_t dataPos = -1;
    bool stop = false;
    while (reader.position() < fileEnd) {
      const auto eid = reader.ReadVintID();
      if (!eid) break;
      const auto esize = reader.ReadVintSize();
      if (!esize || *esize < 0 || *esize > fileEnd - reader.position()) break;
      const uint64_t id = eid->value;
      if (const int64_t limit = TextLimit(id); limit > 0) {
        if (*esize <= limit && budget.ReserveString(*esize)) {
          const auto bytes = reader.ReadN(*esize);
          if (!bytes) break;
          StoreText(a, id, TrimNul(*bytes));
        } else if (!reader.Skip(*esize)) {
          stop = true;
          break;
        }
      } else if (id == kFileUID) {
        const auto bytes = reader.ReadN(*esize);
        if (!bytes) break;
        a.uid = BigEndian(*bytes);
      } else {
        if (id == kFileData) {
          a.size = *esize;
          dataPos = reader.position();
        }
        if (!reader.Skip(*esize)) {
          stop = true;
          break;
        }
      }
    }
    if (stop) break;
    if (dataPos >= 0) {
      const int64_t offset = start + dataPos;
      if (CheckedEmbeddedRange(offset, a.size, end) && a.size > 0) {
        const int64_t windowLen = std::min<int64_t>(a.size, kSniffWindow);
        std::vector<uint8_t> window(static_cast<size_t>(windowLen));
        const auto got = source.ReadAt(offset, window);
        if (got && *got == window.size()) {
          const EmbeddedImage image = DetectEmbeddedImage(window);
          if (image.ok) {
            if (a.mime.empty()) a.mime = image.mime;
            bool whole = false;
            if (a.size <= EmbeddedAssetBudget::kMaxSinglePayload && a.size > windowLen &&
                budget.ReservePayload(a.size)) {
              std::vector<uint8_t> all(static_cast<size_t>(a.size));
              const auto read = source.ReadAt(offset, all);
              if (read && *read == all.size()) {
                a.data = std::move(all);
                a.complete = true;
              } else {
                budget.ReleasePayload(a.size);
              }
              whole = true;
            }
            if (!whole && budget.ReservePayload(windowLen)) {
              a.data = std::move(window);
              a.complete = a.size == windowLen;
            }
          }
        }
      }
    }
    if (!a.name.empty()) out.push_back(std::move(a));
    if (reader.position() < fileEnd && !reader.Skip(fileEnd - reader.position())) break;
  }
  return out;
}

void AppendMatroskaAttachmentUnique(std::vector<MatroskaAttachment>& list, MatroskaAttachment attachment) {
  using namespace matroska_attachments_detail;
  for (MatroskaAttachment& listed : list) {
    if (!EqualFold(listed.name, attachment.name) || listed.size != attachment.size || listed.uid != attachment.uid) {
      continue;
    }
    if (listed.data == attachment.data) {
      if (listed.complete || attachment.complete || listed.uid != 0) {
        if (attachment.complete && !listed.complete) listed = std::move(attachment);
        return;
      }
      continue;
    }
    if (!listed.complete && attachment.complete && StartsWith(attachment.data, listed.data)) {
      listed = std::move(attachment);
      return;
    }
    if (listed.complete && !attachment.complete && StartsWith(listed.data, attachment.data)) return;
  }
  list.push_back(std::move(attachment));
}

std::vector<std::string> MergeMatroskaAttachmentNames(const std::vector<std::string>& names,
                                                      const std::vector<std::string>& more) {
  using namespace matroska_attachments_detail;
  std::vector<std::string> out = names;
  std::map<std::string, int> inResult;
  for (const std::string& n : names) ++inResult[Lower(n)];
  std::map<std::string, int> seen;
  for (const std::string& n : more) {
    const std::string key = Lower(n);
    if (++seen[key] > inResult[key]) {
      out.push_back(n);
      ++inResult[key];
    }
  }
  return out;
}

}  // namespace strev::mediaanalyzer
