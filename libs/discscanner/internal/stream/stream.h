// The stream records of the disc scanner: one elementary stream of a disc with its coding
// facts, counters and codec details, under a shared handle (`Info`).
//
// The clip information and playlist readers create the records, the stream file scanner and
// the codec probes fill them, and the report reads them through the name and description
// operations below. Records are plain values without locks: who may write one when is settled
// by the scan phases (one task per clip or stream file).
#pragma once

#include <any>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace strev::discscanner::stream {

// The transport-stream / Blu-ray stream coding type. Any value may be stored.
using StreamType = uint8_t;

inline constexpr StreamType kMPEG1Video = 0x01;
inline constexpr StreamType kMPEG2Video = 0x02;
inline constexpr StreamType kMPEG1Audio = 0x03;
inline constexpr StreamType kMPEG2Audio = 0x04;
inline constexpr StreamType kMPEG2AAC = 0x0F;
inline constexpr StreamType kMPEG4AAC = 0x11;
inline constexpr StreamType kAVCVideo = 0x1B;
inline constexpr StreamType kMVCVideo = 0x20;
inline constexpr StreamType kHEVCVideo = 0x24;
inline constexpr StreamType kLPCMAudio = 0x80;
inline constexpr StreamType kAC3Audio = 0x81;
inline constexpr StreamType kDTSAudio = 0x82;
inline constexpr StreamType kTrueHDAudio = 0x83;
inline constexpr StreamType kAC3PlusAudio = 0x84;
inline constexpr StreamType kDTSHDAudio = 0x85;
inline constexpr StreamType kDTSHDMasterAudio = 0x86;
inline constexpr StreamType kPresentationGraphics = 0x90;
inline constexpr StreamType kInteractiveGraphics = 0x91;
inline constexpr StreamType kSubtitle = 0x92;
inline constexpr StreamType kAC3PlusSecondaryAudio = 0xA1;
inline constexpr StreamType kDTSHDSecondaryAudio = 0xA2;
inline constexpr StreamType kVC1Video = 0xEA;

bool IsVideoType(StreamType type);
bool IsAudioType(StreamType type);
bool IsGraphicsType(StreamType type);
bool IsTextType(StreamType type);

// Coding-information codes. 0 means not known; values without a name are stored as read.
enum VideoFormat : uint8_t {
  VideoFormatUnknown = 0,
  VideoFormat480i = 1,
  VideoFormat576i = 2,
  VideoFormat480p = 3,
  VideoFormat1080i = 4,
  VideoFormat720p = 5,
  VideoFormat1080p = 6,
  VideoFormat576p = 7,
  VideoFormat2160p = 8,
};

enum FrameRate : uint8_t {
  FrameRateUnknown = 0,
  FrameRate23976 = 1,
  FrameRate24 = 2,
  FrameRate25 = 3,
  FrameRate2997 = 4,
  FrameRate50 = 6,
  FrameRate5994 = 7,
};

enum AspectRatio : uint8_t {
  AspectUnknown = 0,
  Aspect4x3 = 2,
  Aspect16x9 = 3,
};

enum AudioMode : int {
  AudioModeUnknown = 0,
  AudioModeDualMono = 1,
  AudioModeStereo = 2,
  AudioModeSurround = 3,
  AudioModeExtended = 4,
  AudioModeJointStereo = 5,
};

enum ChannelLayout : uint8_t {
  ChannelLayoutUnknown = 0,
  ChannelLayoutMono = 1,
  ChannelLayoutStereo = 3,
  ChannelLayoutMulti = 6,
  ChannelLayoutStereoMulti = 12,
};

// One transport-stream descriptor of a stream.
struct Descriptor {
  uint8_t Name = 0;  // the descriptor tag
  std::vector<uint8_t> Value;
};

// State of the last presentation-graphics display set.
struct PGSFrame {
  bool Forced = false;
  bool Finished = false;
};

// What the HEVC probe attaches to a video record; its entries end the video description.
struct HEVCExtendedData {
  std::vector<std::string> ExtendedFormatInfo;
};

// An optional attachment of any type. Copies of a record share it.
using ExtendedData = std::shared_ptr<std::any>;

struct Stream;
// The handle under which every stream table stores a record. Its concrete type is one of
// Stream, VideoStream, AudioStream, GraphicsStream and TextStream.
using Info = std::shared_ptr<Stream>;

// The common record; the typed records begin with it.
struct Stream {
  Stream() = default;
  Stream(const Stream&) = default;
  Stream& operator=(const Stream&) = default;
  virtual ~Stream() = default;

  uint16_t PID = 0;
  stream::StreamType StreamType = 0;
  std::vector<Descriptor> Descriptors;
  int64_t BitRate = 0;        // bits per second
  int64_t ActiveBitRate = 0;  // bits per second over the time the stream was active
  bool IsVBR = false;
  bool IsInitialized = false;  // probing is complete; probes leave the record alone
  std::string LanguageName;
  bool IsHidden = false;  // declared by the clip information but not by the playlist
  uint64_t PayloadBytes = 0;
  uint64_t PacketCount = 0;
  double PacketSeconds = 0;
  int AngleIndex = 0;                // 0 for the main path
  std::optional<bool> BaseView;      // 3D view: true right eye, false left eye

  // The common record of the handle.
  Stream& Base() { return *this; }
  const Stream& Base() const { return *this; }
  // An independent copy of the same concrete type: own descriptor bytes (and, for audio, an
  // own core stream); texts and attachments are shared.
  virtual Info Clone() const;
  // The one-line description the report prints; empty for Stream and TextStream.
  virtual std::string Description() const;

  // Names by StreamType alone ("UNKNOWN" for a type without a name).
  std::string CodecName() const;
  std::string CodecAltName() const;
  std::string CodecShortName() const;
  // CodecShortName and PID in decimal: "AVC (4113)".
  std::string String() const;

  bool IsVideoStream() const { return IsVideoType(StreamType); }
  bool IsAudioStream() const { return IsAudioType(StreamType); }
  bool IsGraphicsStream() const { return IsGraphicsType(StreamType); }
  bool IsTextStream() const { return IsTextType(StreamType); }

  // The three-letter code as read from the disc, without case folding or checks.
  const std::string& LanguageCode() const { return languageCode; }
  // Stores the code and sets LanguageName from the language table (the code itself when the
  // table does not know it).
  void SetLanguageCode(std::string_view code);

 protected:
  std::string languageCode;
};

struct VideoStream : Stream {
  int Width = 0;
  int Height = 0;
  bool IsInterlaced = false;
  int FrameRateEnum = 0;  // frame rate numerator
  int FrameRateDen = 0;   // frame rate denominator
  stream::AspectRatio AspectRatio = AspectUnknown;
  std::string EncodingProfile;  // profile and level as the probe writes them
  stream::ExtendedData ExtendedData;

  Info Clone() const override;
  // "Left Eye / 1080p / 23.976 fps / 16:9 / High Profile 4.1".
  std::string Description() const override;

  // Stores the code; a code of the table also sets Height and IsInterlaced.
  void SetVideoFormat(stream::VideoFormat code);
  // Stores the code; a code of the table also sets FrameRateEnum / FrameRateDen.
  void SetFrameRate(stream::FrameRate code);
  stream::FrameRate FrameRate() const { return frameRate; }
  stream::VideoFormat VideoFormat() const { return videoFormat; }

 private:
  stream::VideoFormat videoFormat = VideoFormatUnknown;
  stream::FrameRate frameRate = FrameRateUnknown;
};

struct AudioStream : Stream {
  int SampleRate = 0;    // Hz
  int ChannelCount = 0;  // full-range channels, LFE not counted
  int BitDepth = 0;
  int LFE = 0;
  int DialNorm = 0;  // dB, 0 when not known
  bool HasExtensions = false;  // Atmos for TrueHD and Dolby Digital Plus, DTS:X for DTS-HD
  stream::ExtendedData ExtendedData;
  stream::AudioMode AudioMode = AudioModeUnknown;
  std::shared_ptr<AudioStream> CoreStream;  // the embedded core (AC-3 in TrueHD, DTS in DTS-HD)
  stream::ChannelLayout ChannelLayout = ChannelLayoutUnknown;
  std::string ChannelLayoutText;  // speaker names, "L R C LFE Ls Rs"

  Info Clone() const override;
  // "7.1 / 48 kHz /  4495 kbps / 24-bit (AC3 Embedded: 5.1 / 48 kHz /   640 kbps / DN -27dB)".
  std::string Description() const override;
  // "7.1.4", "5.1", "5.1-EX", "2.0" ...
  std::string ChannelDescription() const;
};

struct GraphicsStream : Stream {
  int Width = 0;
  int Height = 0;
  int Captions = 0;
  int ForcedCaptions = 0;
  PGSFrame LastFrame;

  Info Clone() const override;
  // "1920x1080 / 1200 Captions (12 Forced Captions)".
  std::string Description() const override;
};

struct TextStream : Stream {
  Info Clone() const override;
};

// An empty graphics record with IsVBR set.
std::shared_ptr<GraphicsStream> NewGraphicsStream();
// An empty text record with IsVBR and IsInitialized set.
std::shared_ptr<TextStream> NewTextStream();

// Names for a handle: an audio record gets the variants of its mode and extensions (Dolby
// TrueHD with extensions is "Dolby TrueHD/Atmos Audio"); every other handle the name of its
// Base. An absent handle is "UNKNOWN".
std::string CodecNameForInfo(const Info& info);
std::string CodecAltNameForInfo(const Info& info);
std::string CodecShortNameForInfo(const Info& info);

// Hz of a coding-information sampling-frequency code: 1 → 48000, 4 and 14 → 96000, 5 and 12 →
// 192000, any other → 0.
int ConvertSampleRate(int code);

// The typed record behind a handle, or null when it is of another type.
VideoStream* AsVideo(const Info& info);
AudioStream* AsAudio(const Info& info);
GraphicsStream* AsGraphics(const Info& info);
TextStream* AsText(const Info& info);

}  // namespace strev::discscanner::stream
