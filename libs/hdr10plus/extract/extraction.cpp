#include "hdr10plus/extract/extraction.h"

#include <unordered_map>

#include "hdr10plus/extract/errors.h"
#include "hevc/presentation_edit.h"

namespace strev::hdr10plus::extract {

namespace {

constexpr int64_t kFrameCharge = 128;
constexpr int64_t kPayloadRecord = 256;
constexpr int64_t kSceneCharge = 8;
constexpr int64_t kFixedCharge = 512;
constexpr int64_t kIndexSlot = 64;
constexpr uint64_t kMaxPayloads = 4'294'967'295;

const Payload& payloadOf(const hevc::resolvedPicture& p) { return *static_cast<const Payload*>(p.payload.get()); }

strev::Error invalidMetadata(std::string_view field) { return hevc::fieldError(hdr(), field, ErrInvalidMetadata); }

}  // namespace

Result<std::shared_ptr<MemoryBudget>> NewMemoryBudget(int64_t max) { return hevc::NewMemoryBudget(hdr(), max); }

Result<void> applyPresentationEdit(const Context& ctx, std::vector<hevc::resolvedPicture>& pictures,
                                   const std::optional<PresentationEdit>& edit) {
  if (!edit) return Ok();
  return hevc::applyEdit(hdr(), ctx, pictures, {edit->Start, edit->Duration, edit->Offset});
}

Result<std::unique_ptr<Extraction>> makeExtraction(const Context& ctx, const std::vector<hevc::resolvedPicture>& pictures,
                                                  const std::shared_ptr<MemoryBudget>& budget, bool metadataSeen,
                                                  const std::shared_ptr<hevc::accounting>& parent, const Limits& limits) {
  const int64_t n = static_cast<int64_t>(pictures.size());
  if (n == 0) return hevc::fieldError(hdr(), "no-output-pictures", ErrIncompleteExtraction);
  if (n > limits.MaxFrames) return ErrResourceLimit;
  const int64_t carrying = std::ranges::count_if(pictures, [](const hevc::resolvedPicture& p) { return p.payload != nullptr; });
  if (carrying == 0) return metadataSeen ? ErrIncompleteExtraction : ErrNoMetadata;
  if (carrying < n) return ErrIncompleteExtraction;
  const int64_t max = limits.MaxRetainedBytes;
  if ((max - kFixedCharge) / kFrameCharge < n) return ErrResourceLimit;

  // Every charge of the new account goes with it when this fails; on success the account
  // keeps the result's charge and becomes the extraction's own.
  auto memory = std::make_shared<hevc::accounting>(hdr(), max, budget, parent);
  hevc::charge index = TRY(memory->reserve(kIndexSlot * n + kFixedCharge));
  struct releaser {
    hevc::charge& c;
    ~releaser() { c.release(); }
  } releaseIndex{index};

  std::unordered_map<const void*, uint32_t> numbers;
  numbers.reserve(static_cast<size_t>(n));
  int64_t scenes = 1;
  for (int64_t k = 0; k < n; ++k) {
    if (auto err = ctx.Err()) return *err;
    const hevc::resolvedPicture& p = pictures[static_cast<size_t>(k)];
    if (!numbers.contains(p.payload.get())) {
      if (numbers.size() >= kMaxPayloads) return ErrResourceLimit;
      numbers.emplace(p.payload.get(), static_cast<uint32_t>(numbers.size()));
    }
    if (k > 0 && !sceneEqual(payloadOf(pictures[static_cast<size_t>(k - 1)]), payloadOf(p))) ++scenes;
  }
  const int64_t u = static_cast<int64_t>(numbers.size());
  if (u > (max - kFrameCharge * n - kFixedCharge) / kPayloadRecord ||
      scenes > (max - kFrameCharge * n - kPayloadRecord * u - kFixedCharge) / kSceneCharge) {
    return ErrResourceLimit;
  }
  TRY(memory->reserve(kFrameCharge * n + kPayloadRecord * u + kSceneCharge * scenes + kFixedCharge));

  auto extraction = std::make_unique<Extraction>();
  extraction->Frames.reserve(static_cast<size_t>(n));
  extraction->Payloads.reserve(static_cast<size_t>(u));
  extraction->SceneStarts.reserve(static_cast<size_t>(scenes));
  extraction->Profile = std::string(profileOf(payloadOf(pictures.front())));
  for (int64_t k = 0; k < n; ++k) {
    if (auto err = ctx.Err()) {
      memory->release();
      return *err;
    }
    const hevc::resolvedPicture& p = pictures[static_cast<size_t>(k)];
    const Payload& payload = payloadOf(p);
    const uint32_t number = numbers.at(p.payload.get());
    if (number == extraction->Payloads.size()) extraction->Payloads.push_back(payload);  // a deep copy
    const hevc::Picture& from = p.picture;
    extraction->Frames.push_back(Picture{.Stream = from.Stream,
                                         .AUOrdinal = from.AUOrdinal,
                                         .OccurrenceOrdinal = from.OccurrenceOrdinal,
                                         .DecodeOrdinal = from.DecodeOrdinal,
                                         .POC = from.POC,
                                         .PTS = from.PTS,
                                         .PayloadIndex = number});
    if (profileOf(payload) != extraction->Profile) extraction->Profile = "N/A";
    if (k == 0 || !sceneEqual(payloadOf(pictures[static_cast<size_t>(k - 1)]), payload)) {
      extraction->SceneStarts.push_back(static_cast<uint64_t>(k));
    }
  }
  extraction->memory_ = std::move(memory);
  return extraction;
}

Result<Metadata> Extraction::PlotMetadata() const {
  if (Frames.empty() || Payloads.empty()) return invalidMetadata("empty-extraction");
  for (const Payload& p : Payloads) TRY(p.validate());
  for (const Picture& f : Frames) {
    if (f.PayloadIndex >= Payloads.size() || (f.PTS.Valid && f.PTS.Timescale == 0)) return invalidMetadata("picture");
  }
  // The captions: the profile all frames agree on, and the scene starts, recomputed.
  std::string_view profile = profileOf(Payloads[Frames.front().PayloadIndex]);
  std::vector<uint64_t> starts;
  for (size_t k = 0; k < Frames.size(); ++k) {
    const Payload& p = Payloads[Frames[k].PayloadIndex];
    if (profileOf(p) != profile) profile = "N/A";
    if (k == 0 || !sceneEqual(Payloads[Frames[k - 1].PayloadIndex], p)) starts.push_back(k);
  }
  if (profile != Profile || starts != SceneStarts) return invalidMetadata("captions");

  Metadata out;
  out.Profile = std::string(profile);
  out.SceneCount = static_cast<int64_t>(starts.size());
  out.Frames.reserve(Frames.size());
  for (const Picture& f : Frames) {
    const Payload& p = Payloads[f.PayloadIndex];
    Frame frame;
    frame.AverageRGB = p.AverageRGB;
    frame.DistributionValues.reserve(p.Distributions.size());
    for (const Distribution& d : p.Distributions) frame.DistributionValues.push_back(d.Value);
    frame.MaxSCL.assign(p.MaxSCL.begin(), p.MaxSCL.end());
    out.Frames.push_back(std::move(frame));
  }
  return out;
}

void Extraction::Release() {
  if (memory_) memory_->release();
  Payloads.clear();
  Payloads.shrink_to_fit();
  Frames.clear();
  Frames.shrink_to_fit();
  SceneStarts.clear();
  SceneStarts.shrink_to_fit();
  Profile.clear();
}

}  // namespace strev::hdr10plus::extract
