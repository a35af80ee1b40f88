// The raw text layout of DVD-Video sources: after the general projection, each stream's rows
// are rebuilt (rows hidden and relabelled, bit rates, sizes and durations recomputed, DVD order
// lists) and its "extra" members added under DVD labels.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "mediaanalyzer/internal/field_store.h"
#include "mediaanalyzer/internal/raw_text_tables.h"

namespace strev::mediaanalyzer {

struct RawTextDVDContext {
  bool Active = false;   // the DVD pass runs for every stream
  bool Sourced = false;  // the streams' extra objects carry their DVD sources
};

// Active for a General format "DVD Video" or a Menu of format "DVD-Video"; sourced when, with
// the General format "DVD Video", some Video, Audio, Text or Image stream has a non-empty extra
// "Source".
RawTextDVDContext ComputeRawTextDVDContext(const FieldStore* store);

std::vector<RawTextFieldProjection> NormalizeDVDRawTextFields(const StoredStream& stream,
                                                              const std::vector<RawTextFieldProjection>& rows,
                                                              const RawTextValues& values, bool sourced);

bool RawTextDVDExtraVisible(std::string_view kind, std::string_view key, std::string_view text, bool sourced);
// The DVD label of an extra member (a chapter key "_hh_mm_ss_mmm" gives "hh:mm:ss.mmm").
std::string RawTextDVDExtraLabel(std::string_view key);
// Bit rates of ten billion and more in "%.1f Gbps", below that the derived raw bit rate.
std::string FormatDVDRawTextBitRate(std::string_view bits_per_second);
// The place of a label in the DVD order list of the kind.
int64_t RawTextDVDOrder(std::string_view kind, std::string_view label);

}  // namespace strev::mediaanalyzer
