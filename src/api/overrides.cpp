#include "api/overrides.h"

#include "json/record.h"

namespace strev::api {

STREV_JSON_RECORD(TrackerConfigOverrides,
                  STREV_JSON_FIELD(Anon, "Anon"),
                  STREV_JSON_FIELD(Draft, "Draft"),
                  STREV_JSON_FIELD(ModQ, "ModQ"),
                  STREV_JSON_FIELD(Channel, "Channel"))

STREV_JSON_RECORD(TIKOverrides,
                  STREV_JSON_FIELD(Foreign, "Foreign"),
                  STREV_JSON_FIELD(Opera, "Opera"),
                  STREV_JSON_FIELD(Asian, "Asian"),
                  STREV_JSON_FIELD(DiscType, "DiscType"))

STREV_JSON_RECORD(TrackerSiteOverrides, STREV_JSON_FIELD(TIK, "TIK"))

STREV_JSON_RECORD(ClientOverrides,
                  STREV_JSON_FIELD(Client, "Client"),
                  STREV_JSON_FIELD(QbitCategory, "QbitCategory"),
                  STREV_JSON_FIELD(QbitTag, "QbitTag"),
                  STREV_JSON_FIELD(ForceRecheck, "ForceRecheck"))

STREV_JSON_RECORD(ImageHostOverrides,
                  STREV_JSON_FIELD(PreferredHost, "PreferredHost"),
                  STREV_JSON_FIELD(SkipUpload, "SkipUpload"),
                  STREV_JSON_FIELD(FailedHosts, "FailedHosts"))

STREV_JSON_RECORD(ScreenshotOverrides,
                  STREV_JSON_FIELD(ManualFrames, "ManualFrames"),
                  STREV_JSON_FIELD(ComparisonPaths, "ComparisonPaths"),
                  STREV_JSON_FIELD(ComparisonPrimaryIndex, "ComparisonPrimaryIndex"),
                  STREV_JSON_FIELD(MenuPaths, "MenuPaths"))

STREV_JSON_RECORD(TorrentOverrides,
                  STREV_JSON_FIELD(InfoHash, "InfoHash"),
                  STREV_JSON_FIELD(MaxPieceSizeMiB, "MaxPieceSizeMiB"),
                  STREV_JSON_FIELD(NoHash, "NoHash"),
                  STREV_JSON_FIELD(Rehash, "Rehash"))

void MarshalJson(json::Writer& w, const StaffUploadToken&) { w.Null(); }

// A token never arrives through JSON; whatever stands there is ignored.
Result<void> UnmarshalJson(const json::Value&, StaffUploadToken&) { return Ok(); }

}  // namespace strev::api
