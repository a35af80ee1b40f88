#include "discscanner/internal/stream/stream.h"

#include <fmt/format.h>

#include "discscanner/internal/lang/lang.h"

namespace strev::discscanner::stream {

namespace {

struct CodecNames {
  const char* name;
  const char* alt;
  const char* short_name;
};

constexpr CodecNames kUnknown{"UNKNOWN", "UNKNOWN", "UNKNOWN"};

CodecNames NamesOf(StreamType type) {
  switch (type) {
    case kMPEG1Video: return {"MPEG-1 Video", "MPEG-1", "MPEG-1"};
    case kMPEG2Video: return {"MPEG-2 Video", "MPEG-2", "MPEG-2"};
    case kMPEG1Audio: return {"MPEG-1 Audio", "MP1", "MP1"};
    case kMPEG2Audio: return {"MPEG-2 Audio", "MP2", "MP2"};
    case kMPEG2AAC: return {"MPEG-2 AAC Audio", "MPEG-2 AAC", "MPEG-2 AAC"};
    case kMPEG4AAC: return {"MPEG-4 AAC Audio", "MPEG-4 AAC", "MPEG-4 AAC"};
    case kAVCVideo: return {"MPEG-4 AVC Video", "AVC", "AVC"};
    case kMVCVideo: return {"MPEG-4 MVC Video", "MVC", "MVC"};
    case kHEVCVideo: return {"MPEG-H HEVC Video", "HEVC", "HEVC"};
    case kLPCMAudio: return {"LPCM Audio", "LPCM", "LPCM"};
    case kAC3Audio: return {"Dolby Digital Audio", "DD AC3", "AC3"};
    case kDTSAudio: return {"DTS Audio", "DTS", "DTS"};
    case kTrueHDAudio: return {"Dolby TrueHD Audio", "Dolby TrueHD", "TrueHD"};
    case kAC3PlusAudio: return {"Dolby Digital Plus Audio", "DD AC3+", "AC3+"};
    case kDTSHDAudio: return {"DTS-HD High-Res Audio", "DTS-HD Hi-Res", "DTS-HD HR"};
    case kDTSHDMasterAudio: return {"DTS-HD Master Audio", "DTS-HD Master", "DTS-HD MA"};
    case kPresentationGraphics: return {"Presentation Graphics", "PGS", "PGS"};
    case kInteractiveGraphics: return {"Interactive Graphics", "IGS", "IGS"};
    case kSubtitle: return {"Subtitle", "SUB", "SUB"};
    case kAC3PlusSecondaryAudio: return {"Dolby Digital Plus Audio", "DD AC3+", "AC3+"};
    case kDTSHDSecondaryAudio: return {"DTS Express", "DTS Express", "DTS Express"};
    case kVC1Video: return {"VC-1 Video", "VC-1", "VC-1"};
    default: return kUnknown;
  }
}

template <class T>
Info CloneAs(const T& source) {
  auto copy = std::make_shared<T>(source);
  // Descriptor values are vectors and so already copied with the record.
  return copy;
}

}  // namespace

bool IsVideoType(StreamType type) {
  switch (type) {
    case kMPEG1Video: case kMPEG2Video: case kAVCVideo: case kMVCVideo: case kHEVCVideo: case kVC1Video:
      return true;
    default:
      return false;
  }
}

bool IsAudioType(StreamType type) {
  switch (type) {
    case kMPEG1Audio: case kMPEG2Audio: case kMPEG2AAC: case kMPEG4AAC:
    case kLPCMAudio: case kAC3Audio: case kDTSAudio: case kTrueHDAudio: case kAC3PlusAudio:
    case kDTSHDAudio: case kDTSHDMasterAudio: case kAC3PlusSecondaryAudio: case kDTSHDSecondaryAudio:
      return true;
    default:
      return false;
  }
}

bool IsGraphicsType(StreamType type) { return type == kPresentationGraphics || type == kInteractiveGraphics; }

bool IsTextType(StreamType type) { return type == kSubtitle; }

Info Stream::Clone() const { return CloneAs(*this); }
std::string Stream::Description() const { return {}; }

std::string Stream::CodecName() const { return NamesOf(StreamType).name; }
std::string Stream::CodecAltName() const { return NamesOf(StreamType).alt; }
std::string Stream::CodecShortName() const { return NamesOf(StreamType).short_name; }
std::string Stream::String() const { return fmt::format("{} ({})", CodecShortName(), PID); }

void Stream::SetLanguageCode(std::string_view code) {
  languageCode = std::string(code);
  LanguageName = lang::CodeName(code);
}

Info VideoStream::Clone() const { return CloneAs(*this); }

void VideoStream::SetVideoFormat(stream::VideoFormat code) {
  videoFormat = code;
  switch (code) {
    case VideoFormat480i: Height = 480; IsInterlaced = true; break;
    case VideoFormat576i: Height = 576; IsInterlaced = true; break;
    case VideoFormat480p: Height = 480; IsInterlaced = false; break;
    case VideoFormat1080i: Height = 1080; IsInterlaced = true; break;
    case VideoFormat720p: Height = 720; IsInterlaced = false; break;
    case VideoFormat1080p: Height = 1080; IsInterlaced = false; break;
    case VideoFormat576p: Height = 576; IsInterlaced = false; break;
    case VideoFormat2160p: Height = 2160; IsInterlaced = false; break;
    default: break;
  }
}

void VideoStream::SetFrameRate(stream::FrameRate code) {
  frameRate = code;
  switch (code) {
    case FrameRate23976: FrameRateEnum = 24000; FrameRateDen = 1001; break;
    case FrameRate24: FrameRateEnum = 24000; FrameRateDen = 1000; break;
    case FrameRate25: FrameRateEnum = 25000; FrameRateDen = 1000; break;
    case FrameRate2997: FrameRateEnum = 30000; FrameRateDen = 1001; break;
    case FrameRate50: FrameRateEnum = 50000; FrameRateDen = 1000; break;
    case FrameRate5994: FrameRateEnum = 60000; FrameRateDen = 1001; break;
    default: break;
  }
}

Info AudioStream::Clone() const {
  auto copy = std::make_shared<AudioStream>(*this);
  if (CoreStream) copy->CoreStream = std::static_pointer_cast<AudioStream>(CoreStream->Clone());
  return copy;
}

Info GraphicsStream::Clone() const { return CloneAs(*this); }
Info TextStream::Clone() const { return CloneAs(*this); }

std::shared_ptr<GraphicsStream> NewGraphicsStream() {
  auto s = std::make_shared<GraphicsStream>();
  s->IsVBR = true;
  return s;
}

std::shared_ptr<TextStream> NewTextStream() {
  auto s = std::make_shared<TextStream>();
  s->IsVBR = true;
  s->IsInitialized = true;
  return s;
}

VideoStream* AsVideo(const Info& info) { return dynamic_cast<VideoStream*>(info.get()); }
AudioStream* AsAudio(const Info& info) { return dynamic_cast<AudioStream*>(info.get()); }
GraphicsStream* AsGraphics(const Info& info) { return dynamic_cast<GraphicsStream*>(info.get()); }
TextStream* AsText(const Info& info) { return dynamic_cast<TextStream*>(info.get()); }

std::string CodecNameForInfo(const Info& info) {
  if (!info) return kUnknown.name;
  if (const AudioStream* a = AsAudio(info)) {
    const bool extended = a->AudioMode == AudioModeExtended;
    const bool ext = a->HasExtensions;
    switch (a->StreamType) {
      case kAC3Audio: return extended ? "Dolby Digital EX Audio" : "Dolby Digital Audio";
      case kDTSAudio: return extended ? "DTS-ES Audio" : "DTS Audio";
      case kTrueHDAudio: return ext ? "Dolby TrueHD/Atmos Audio" : "Dolby TrueHD Audio";
      case kAC3PlusAudio: return ext ? "Dolby Digital Plus/Atmos Audio" : "Dolby Digital Plus Audio";
      case kDTSHDAudio: return ext ? "DTS:X High-Res Audio" : "DTS-HD High-Res Audio";
      case kDTSHDMasterAudio: return ext ? "DTS:X Master Audio" : "DTS-HD Master Audio";
      default: break;
    }
  }
  return info->CodecName();
}

std::string CodecAltNameForInfo(const Info& info) {
  if (!info) return kUnknown.alt;
  if (const AudioStream* a = AsAudio(info)) {
    const bool ext = a->HasExtensions;
    switch (a->StreamType) {
      case kTrueHDAudio: return ext ? "Dolby Atmos" : "Dolby TrueHD";
      case kDTSHDAudio: return ext ? "DTS:X Hi-Res" : "DTS-HD Hi-Res";
      case kDTSHDMasterAudio: return ext ? "DTS:X Master" : "DTS-HD Master";
      default: break;
    }
  }
  return info->CodecAltName();
}

std::string CodecShortNameForInfo(const Info& info) {
  if (!info) return kUnknown.short_name;
  if (const AudioStream* a = AsAudio(info)) {
    const bool extended = a->AudioMode == AudioModeExtended;
    const bool ext = a->HasExtensions;
    switch (a->StreamType) {
      case kAC3Audio: return extended ? "AC3-EX" : "AC3";
      case kDTSAudio: return extended ? "DTS-ES" : "DTS";
      case kTrueHDAudio: return ext ? "Atmos" : "TrueHD";
      case kDTSHDAudio: return ext ? "DTS:X HR" : "DTS-HD HR";
      case kDTSHDMasterAudio: return ext ? "DTS:X MA" : "DTS-HD MA";
      default: break;
    }
  }
  return info->CodecShortName();
}

int ConvertSampleRate(int code) {
  switch (code) {
    case 1: return 48000;
    case 4: case 14: return 96000;
    case 5: case 12: return 192000;
    default: return 0;
  }
}

}  // namespace strev::discscanner::stream
