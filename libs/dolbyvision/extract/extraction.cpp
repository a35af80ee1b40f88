#include "dolbyvision/extract/extraction.h"

#include "dolbyvision/extract/errors.h"
#include "dolbyvision/extract/limits.h"
#include "hevc/flavour.h"

namespace strev::dolbyvision::extract {

namespace {

constexpr int64_t kRecordReserve = 256;

}  // namespace

Result<std::unique_ptr<Extraction>> makeExtraction(const Context& ctx,
                                                  const std::vector<hevc::resolvedPicture>& pictures,
                                                  uint64_t observed, hevc::accounting& memory,
                                                  const Limits& limits) {
  const hevc::Flavour& dv = hevc::DolbyVisionFlavour();
  if (pictures.empty()) return hevc::fieldError(dv, "no-output-pictures", ErrIncompleteInput);
  if (pictures.size() > static_cast<uint64_t>(limits.MaxFrames)) return ErrResourceLimit;
  TRY(memory.reserve(kPictureCharge * static_cast<int64_t>(pictures.size())));
  auto extraction = std::make_unique<Extraction>();
  extraction->Timeline = std::string(kPresentationFrames);
  extraction->Complete = true;
  extraction->ObservedRPUs = observed;
  extraction->TrackID = pictures.front().picture.Stream.TrackID;
  extraction->Pictures.reserve(pictures.size());
  extraction->Records.reserve(pictures.size());
  for (const hevc::resolvedPicture& p : pictures) {
    if (auto err = ctx.Err()) return *err;
    Picture picture = p.picture;
    picture.POCKnown = true;
    picture.HasRPU = false;
    picture.RPUIndex = 0;
    if (p.payload) {
      picture.HasRPU = true;
      picture.RPUIndex = static_cast<uint32_t>(extraction->Records.size());
      extraction->Records.push_back(std::static_pointer_cast<const Payload>(p.payload));
    }
    extraction->Pictures.push_back(std::move(picture));
  }
  if (observed < extraction->Records.size()) return hevc::fieldError(dv, "observed-RPU-count", ErrIncompleteInput);
  extraction->SuppressedRPUs = observed - extraction->Records.size();
  extraction->retainedBytes_ = memory.used();
  return extraction;
}

Result<std::pair<int64_t, int64_t>> analysisLimits(uint64_t records, uint64_t pictures, int64_t maxRecords,
                                                   int64_t maxBytes) {
  if (maxRecords == 0) maxRecords = kDefaultMaxRecords;
  if (maxBytes == 0) maxBytes = kDefaultMaxAnalysisBytes;
  if (maxRecords < 0 || maxBytes < 0) return ErrInvalidOptions;
  if (records > static_cast<uint64_t>(maxRecords) || pictures > static_cast<uint64_t>(maxRecords) ||
      records > static_cast<uint64_t>(maxBytes / kRecordReserve) ||
      maxBytes - kRecordReserve * static_cast<int64_t>(records) <= 0) {
    return ErrResourceLimit;
  }
  return std::pair{maxRecords, maxBytes - kRecordReserve * static_cast<int64_t>(records)};
}

Result<dolbyvision::Analysis> Extraction::Analysis(int64_t maxRecords, int64_t maxBytes) const {
  const auto [records, bytes] = TRY(analysisLimits(Records.size(), Pictures.size(), maxRecords, maxBytes));
  const bool playlist = Timeline == kPlaylistFrames;
  // The model shares the extraction's lists; only the checked copy is made.
  const analysisView model{
      .SchemaVersion = playlist ? 2 : 1,
      .Timeline = Timeline,
      .Complete = Complete,
      .TrackID = TrackID,
      .records = Records.size(),
      .record = [this](size_t i) -> const RPU& { return Records[i]->RPU; },
      .Pictures = Pictures,
      .ObservedRPUs = ObservedRPUs,
      .SuppressedRPUs = SuppressedRPUs,
  };
  TRY(preflightView(model, records, bytes));
  dolbyvision::Analysis copy;
  copy.SchemaVersion = model.SchemaVersion;
  copy.Timeline = Timeline;
  copy.Complete = Complete;
  copy.TrackID = TrackID;
  copy.ObservedRPUs = ObservedRPUs;
  copy.SuppressedRPUs = SuppressedRPUs;
  copy.Records.reserve(Records.size());
  for (const auto& record : Records) copy.Records.push_back(record->RPU);
  copy.Pictures = Pictures;
  return copy;
}

int64_t Extraction::RetainedBytes() const { return memory_ ? memory_->used() : retainedBytes_; }

void Extraction::Release() {
  if (memory_) memory_->release();
  Records.clear();
  Records.shrink_to_fit();
  Pictures.clear();
  Pictures.shrink_to_fit();
  retainedBytes_ = 0;
}

}  // namespace strev::dolbyvision::extract
