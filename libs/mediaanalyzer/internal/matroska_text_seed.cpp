#include "mediaanalyzer/internal/matroska_text_seed.h"

#include <unordered_map>

#include "mediaanalyzer/internal/canonical_seed.h"
#include "mediaanalyzer/internal/field_stream_builder.h"
#include "mediaanalyzer/internal/matroska_audio_seeds.h"
#include "mediaanalyzer/internal/structured_node.h"

namespace strev::mediaanalyzer {

std::vector<FieldEntry> MatroskaTextCanonicalSeed(const MatroskaTextSeedInput& in) {
  CanonicalStreamBuilder b = CanonicalStreamBuilder::New("Text");
  b.Fill("Format", in.format, "Format", in.format);
  if (in.trackNumber != 0) {
    const std::string id = std::to_string(in.trackNumber);
    b.Fill("ID", id, "ID", id);
  }
  if (in.compressionAlgorithm == 3) {
    b.Fill("MuxingMode", "Header stripping", "Muxing mode", "Header stripping");
  } else if (in.compressed && in.compressionAlgorithm == 0) {
    b.Fill("MuxingMode", "zlib", "Muxing mode", "zlib");
  }
  b.Fill("CodecID", in.codecID, "Codec ID", in.codecID);
  const bool ass = in.codecID == "S_TEXT/ASS", ssa = in.codecID == "S_TEXT/SSA";
  if (ass) {
    b.Text("Codec ID/Info", "Advanced Sub Station Alpha");
  } else if (ssa) {
    b.Text("Codec ID/Info", "Sub Station Alpha");
  } else if (in.codecID == "S_TEXT/UTF8") {
    b.Text("Codec ID/Info", "UTF-8 Plain Text");
  }
  matroska_seed::FillUniqueID(b, in.trackUID);
  if (ass || ssa) b.Fill("Compression_Mode", "Lossless", "Compression mode", "Lossless");
  matroska_seed::FillTrackTrailer(b, in.title, in.language, in.languageTag, in.serviceKinds, in.isDefault, in.forced);
  return matroska_seed::SeedOf(b);
}

void MergeMatroskaDynamicCanonicalExtras(Stream* stream, const std::vector<StructuredMember>& members) {
  if (stream == nullptr || members.empty()) return;
  FieldEntry* holder = nullptr;
  for (FieldEntry& e : stream->canonicalSeed) {
    if (e.Options.ShowStructured && e.Key() == "extra") {
      holder = &e;
      break;
    }
  }
  if (holder == nullptr || !holder->Node) {
    AppendCanonicalSeedObjectMembers(stream, "extra", members);
    return;
  }
  StructuredNode& node = *holder->Node;
  if (node.Kind != StructuredNodeKind::kObject) return;
  std::unordered_map<std::string, size_t> index;
  for (size_t i = 0; i < node.Object.size(); ++i) index.emplace(node.Object[i].Key, i);
  for (const StructuredMember& m : members) {
    if (m.Key.empty() || m.Value.Kind != StructuredNodeKind::kString || m.Value.Text.empty()) continue;
    if (const auto it = index.find(m.Key); it != index.end()) {
      StructuredNode& old = node.Object[it->second].Value;
      if (old.Kind == StructuredNodeKind::kString && old.Text != m.Value.Text) old.Text += " / " + m.Value.Text;
      continue;
    }
    index.emplace(m.Key, node.Object.size());
    node.Object.push_back(m);
  }
  holder->Value = StructuredNodeText(node);
  holder->Projected = false;
}

}  // namespace strev::mediaanalyzer
