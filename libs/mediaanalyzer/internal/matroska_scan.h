// The bounded walk over a Matroska Segment's clusters: per-track statistics (bytes, frames,
// first and last timestamps) and the first frames of every probed track handed to its audio
// or video probe. The walk reads through a small buffered EBML reader that seeks over what no
// probe wants, so a long file costs only the clusters the probes need.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "mediaanalyzer/internal/fields.h"
#include "mediaanalyzer/internal/matroska_probes.h"

namespace strev::mediaanalyzer {

// A reading of more bytes than one element may ask for.
inline const Error ErrMatroskaBoundedRead = Error::Sentinel("matroska element exceeds bounded read limit");
// The work limit ended the walk; treated like the end of the range.
inline const Error ErrMatroskaScanLimit = Error::Sentinel("matroska scan limit reached");
// The data ended before a value or element was complete.
inline const Error ErrMatroskaUnexpectedEnd = Error::Sentinel("unexpected EOF");

inline constexpr int64_t kMatroskaBoundedReadLimit = 32 * 1024 * 1024;
inline constexpr int64_t kMatroskaScanBuffer = 8192;

// Random access to the bytes of one file.
class MatroskaSource {
 public:
  virtual ~MatroskaSource() = default;
  // Up to out.size() bytes at `offset`; fewer (or 0) only at the end of the data.
  virtual Result<size_t> ReadAt(int64_t offset, std::span<uint8_t> out) = 0;
};

// A source over bytes in memory; the bytes must outlive it.
class MatroskaMemorySource : public MatroskaSource {
 public:
  explicit MatroskaMemorySource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  Result<size_t> ReadAt(int64_t offset, std::span<uint8_t> out) override;

 private:
  std::span<const uint8_t> bytes_;
};

// A source over an open file, read with positioned reads (no shared file offset). Once the
// analysis's context has ended every read fails with its error, so a cancelled analysis stops
// at its next read.
class MatroskaFileSource : public MatroskaSource {
 public:
  // Fails with the system's reason when the file cannot be opened for reading.
  static Result<std::unique_ptr<MatroskaFileSource>> Open(const std::string& path, Context ctx);
  ~MatroskaFileSource() override;
  MatroskaFileSource(const MatroskaFileSource&) = delete;
  MatroskaFileSource& operator=(const MatroskaFileSource&) = delete;

  Result<size_t> ReadAt(int64_t offset, std::span<uint8_t> out) override;
  // The file's size when it was opened.
  int64_t size() const { return size_; }

 private:
  MatroskaFileSource(int fd, int64_t size, std::string path, Context ctx)
      : fd_(fd), size_(size), path_(std::move(path)), ctx_(std::move(ctx)) {}
  int fd_;
  int64_t size_;
  std::string path_;
  Context ctx_;
};

// Reads the byte range [start, start + size) of a source through one buffer. `position` counts
// the bytes consumed from the start of the range, reads and skips alike; reading past the
// range's end is an unexpected end. Without seeking, skips read and discard.
class EbmlReader {
 public:
  EbmlReader(MatroskaSource& source, int64_t start, int64_t size, bool canSeek = true,
             int64_t bufferSize = kMatroskaScanBuffer);

  int64_t position() const { return position_; }
  Result<uint8_t> ReadByte();
  // Exactly n bytes. Reads of up to 4096 bytes share one scratch buffer: the span is valid until
  // the next read. More than 32 MiB fails at once and reads nothing.
  Result<std::span<const uint8_t>> ReadN(int64_t n);
  Result<void> Skip(int64_t n);

  struct Vint {
    uint64_t value = 0;
    int length = 0;
  };
  // The first byte of a variable-length integer and its length (1 to 8).
  Result<Vint> ReadVintHeader();
  Result<uint64_t> ReadVintTail(uint64_t value, int length);
  // An element ID with its marker bits kept.
  Result<Vint> ReadVintID();
  // A data size without its marker bit; the all-ones value gives -1 (not given).
  Result<int64_t> ReadVintSize();

 private:
  Result<void> Fill();

  MatroskaSource& source_;
  int64_t start_;
  int64_t size_;
  bool canSeek_;
  std::vector<uint8_t> buffer_;
  size_t bufPos_ = 0;
  size_t bufLen_ = 0;
  int64_t next_ = 0;  // range offset of the byte after the buffered ones
  int64_t position_ = 0;
  std::vector<uint8_t> scratch_;
  std::vector<uint8_t> large_;
};

struct MatroskaElementHeader {
  uint64_t id = 0;
  int64_t size = 0;
};
// An element inside a parent whose data began at `parentStart` and is `parentSize` long. A size
// not given becomes the rest of the parent; a size beyond the parent is an unexpected end.
Result<MatroskaElementHeader> ReadMatroskaElementHeader(EbmlReader& reader, int64_t parentSize, int64_t parentStart);

struct MatroskaTrackStats {
  int64_t dataBytes = 0;
  int64_t blockCount = 0;
  int64_t minTimeNs = 0;
  int64_t maxTimeNs = 0;
  int64_t maxEndNs = 0;
  bool hasTime = false;
  bool hasEnd = false;
};

// Whether a track's blocks count their frames toward the work limit, and until when.
struct MatroskaPayloadState {
  bool searching = false;
  int64_t frames = 0;
  int64_t packets = 0;
  int64_t finishAfterFrames = 0;  // 0: no frame limit
  int64_t finishAfterPacket = 0;  // 0: no block limit
};

using MatroskaAudioProbes = std::map<uint64_t, MatroskaAudioProbe>;
using MatroskaVideoProbes = std::map<uint64_t, MatroskaVideoProbe>;
using MatroskaPayloadStates = std::map<uint64_t, MatroskaPayloadState>;
using MatroskaStatsMap = std::map<uint64_t, MatroskaTrackStats>;

bool VideoProbeNeedsSample(const MatroskaVideoProbe* probe);
bool MatroskaProbesComplete(const MatroskaAudioProbes& audio, const MatroskaVideoProbes& video);

// The stream's "ID" as a track number; 0 when absent or not a number.
uint64_t StreamTrackNumber(const Stream& stream);
// An unsigned decimal track number or UID; 0 when empty or not a number, the largest value when
// the number does not fit in 64 bits.
uint64_t ParseMatroskaTrackID(std::string_view text);
// One state per stream with a track number, in stream order.
MatroskaPayloadStates NewMatroskaPayloadStates(const std::vector<Stream>& streams, const MatroskaAudioProbes& audio,
                                               const MatroskaVideoProbes& video);
// The probe of an MPEG-1/2 video track, primed with the codec private data's sequence header.
MatroskaVideoProbe NewMatroskaMPEG2VideoProbe(std::span<const uint8_t> codecPrivate);

struct MatroskaBlockHeader {
  uint64_t track = 0;
  int16_t timecode = 0;
  int64_t payloadBytes = 0;
  int64_t frames = 0;
};
// Reads one Block or SimpleBlock of `blockSize` bytes: header and lacing, then each wanted
// frame up to its cap handed to the track's probe, the rest skipped. `allowance`: 0 no limit,
// negative none of the frames, positive at most that many.
Result<MatroskaBlockHeader> ReadMatroskaBlockHeader(EbmlReader& reader, int64_t blockSize, MatroskaAudioProbes& audio,
                                                    MatroskaVideoProbes& video, int64_t allowance);

struct MatroskaScanInput {
  int64_t timecodeScale = 1000000;
  bool fullScan = false;
  bool countBytes = false;
  double parseSpeed = 0.5;
  int64_t trackCount = 0;
  MatroskaPayloadStates* payloadStates = nullptr;  // may be absent
  const std::set<uint64_t>* timedTracks = nullptr;  // may be absent
};

struct MatroskaScanResult {
  MatroskaStatsMap stats;
  bool ok = false;  // at least one track has statistics
};

// Scans [start, start + size) of the source, the Segment's data. Never fails: a read or format
// error ends the walk and what was gathered until then is kept.
MatroskaScanResult ScanMatroskaClusters(MatroskaSource& source, int64_t start, int64_t size,
                                        MatroskaAudioProbes& audio, MatroskaVideoProbes& video,
                                        const MatroskaScanInput& input);

// The probes the scan feeds, one frame at a time (header-strip bytes in front).
void ProbeMatroskaAudio(MatroskaAudioProbes& probes, uint64_t track, std::span<const uint8_t> data, int64_t frameSize,
                        bool laced);
void ProbeMatroskaVideo(MatroskaVideoProbes& probes, uint64_t track, std::span<const uint8_t> data);
// Length-prefixed NAL units as Annex B with four-byte start codes, each unit cut to 256 bytes.
std::vector<uint8_t> H264LengthPrefixedToAnnexB(std::span<const uint8_t> data, int64_t nalLengthSize);

// Saturating signed 64-bit arithmetic for times computed from file values.
int64_t SaturatingAdd(int64_t a, int64_t b);
int64_t SaturatingMul(int64_t a, int64_t b);
// A double as int64, clamped to the range (NaN gives 0).
int64_t ClampToInt64(double value);

}  // namespace strev::mediaanalyzer
