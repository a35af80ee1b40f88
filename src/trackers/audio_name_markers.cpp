#include "trackers/audio_name_markers.h"

#include "base/strings.h"
#include "mediafacts/tracker_fields.h"
#include "trackers/internal/language_lists.h"

namespace strev::trackers {
namespace {

const api::ReleaseNameRole kDualAudio{"dual_audio"};
const api::ReleaseNameRole kDubbed{"dubbed"};
const api::ReleaseNameRole kAudio{"audio"};
const api::ReleaseNameRole kGroup{"group"};

bool fullDiscUpload(const api::UploadSubject& subject) { return mediafacts::IsFullDisc(subject.DiscType, subject.Type); }

}  // namespace

Result<void> ApplyEnglishAudioNameDefaults(NameEditor& editor, const api::UploadSubject& subject) {
  if (fullDiscUpload(subject)) return Ok();
  for (const auto& role : {kDualAudio, kDubbed}) {
    if (auto omitted = editor.Omit(role); !omitted) return Wrap(omitted.error(), "omit automatic language marker");
  }
  const api::LanguageFacts& facts = subject.LanguageFacts;
  if (facts.ProgrammeStatus == api::MetadataEvidenceContradictory) return Ok();
  if (!facts.HasEnglishDub()) return Ok();
  const bool dual = facts.HasOriginalAudio();
  const api::ReleaseNameRole& role = dual ? kDualAudio : kDubbed;
  const std::string_view value = dual ? "Dual-Audio" : "Dubbed";
  if (editor.Component(role)) {
    if (auto set = editor.Set(role, value); !set) return Wrap(set.error(), "set audio language marker");
    if (auto included = editor.Include(role); !included) return Wrap(included.error(), "include audio language marker");
    return Ok();
  }
  const auto audio = editor.Component(kAudio);
  const api::ReleaseNameRole& anchor = audio && audio->Present ? kAudio : kGroup;
  if (auto inserted = editor.InsertBefore(role, value, anchor); !inserted) {
    return Wrap(inserted.error(), "insert audio language marker");
  }
  return Ok();
}

Result<void> ApplyDefaultAudioName(NameEditor& editor, const api::UploadSubject& subject) {
  if (fullDiscUpload(subject)) return Ok();
  if (auto audio = editor.Component(kAudio); audio && audio->Manual) return Ok();
  const api::LanguageFacts& facts = subject.LanguageFacts;
  if (facts.AudioAbsent) {
    if (auto omitted = editor.Omit(kAudio); !omitted) return Wrap(omitted.error(), "omit absent audio");
    return Ok();
  }
  std::string label;
  for (const auto& t : internal::tracksOf(facts)) {
    if (t.Kind != api::MediaTrackKindAudio) continue;
    if (!t.DefaultKnown) return Ok();
    if (!t.Default) continue;
    const std::string_view codec = TrimSpace(t.Codec);
    if (codec.empty() || EqualFold(codec, "Unknown") || t.AudioLabel.empty()) return Ok();
    if (!label.empty() && label != t.AudioLabel) return Ok();
    label = t.AudioLabel;
  }
  if (label.empty()) return Ok();
  if (auto set = editor.Set(kAudio, label); !set) return Wrap(set.error(), "set default audio label");
  return Ok();
}

}  // namespace strev::trackers
