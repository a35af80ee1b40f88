#include "preparationstate/resources.h"

#include "json/record.h"

namespace strev::preparationstate {

STREV_JSON_RECORD(HDRCaptureResource,
    STREV_JSON_FIELD(NativePath, "NativePath"),
    STREV_JSON_FIELD(NativeSize, "NativeSize"),
    STREV_JSON_FIELD(NativeSHA256, "NativeSHA256"),
    STREV_JSON_FIELD(Failure, "Failure"),
    STREV_JSON_FIELD(Directory, "Directory"),
    STREV_JSON_FIELD(Path, "Path"),
    STREV_JSON_FIELD(SourceFingerprint, "SourceFingerprint"),
    STREV_JSON_FIELD(Size, "Size"),
    STREV_JSON_FIELD(SHA256, "SHA256"),
    STREV_JSON_FIELD(TrackID, "TrackID"),
    STREV_JSON_FIELD(Absent, "Absent"));

STREV_JSON_RECORD(ClientEvidenceSnapshot,
    STREV_JSON_FIELD(Disposition, "Disposition"),
    STREV_JSON_FIELD(Policy, "Policy"),
    STREV_JSON_FIELD(ForcedRecheck, "ForcedRecheck"),
    STREV_JSON_FIELD(Result, "Result"));

STREV_JSON_RECORD(DiscResource,
    STREV_JSON_FIELD(BluRayISO, "BluRayISO"),
    STREV_JSON_FIELD(HDRCaptures, "HDRCaptures"),
    STREV_JSON_FIELD(ID, "ID"),
    STREV_JSON_FIELD(Name, "Name"),
    STREV_JSON_FIELD(Type, "Type"),
    STREV_JSON_FIELD(Root, "Root"),
    STREV_JSON_FIELD(SelectedPlaylists, "SelectedPlaylists"),
    STREV_JSON_FIELD(VideoPath, "VideoPath"),
    STREV_JSON_FIELD(FileList, "FileList"),
    STREV_JSON_FIELD(Reports, "Reports"),
    STREV_JSON_FIELD(DudivEdodJSONPath, "DudivEdodJSONPath"),
    STREV_JSON_FIELD(DudivEdodTextPath, "DudivEdodTextPath"),
    STREV_JSON_FIELD(DVDIFOPath, "DVDIFOPath"),
    STREV_JSON_FIELD(DVDVOBPath, "DVDVOBPath"),
    STREV_JSON_FIELD(DVDVOBSet, "DVDVOBSet"),
    STREV_JSON_FIELD(DurationSeconds, "DurationSeconds"),
    STREV_JSON_FIELD(DVDVOBDudivEdodJSON, "DVDVOBDudivEdodJSON"),
    STREV_JSON_FIELD(DVDVOBDudivEdodText, "DVDVOBDudivEdodText"));

STREV_JSON_RECORD(CollectionPolicy,
    STREV_JSON_FIELD(OnlyID, "OnlyID"),
    STREV_JSON_FIELD(KeepFolder, "KeepFolder"),
    STREV_JSON_FIELD(KeepImages, "KeepImages"),
    STREV_JSON_FIELD(InteractionMode, "InteractionMode"));

STREV_JSON_RECORD(ResolvedNaming,
    STREV_JSON_FIELD(Category, "Category"),
    STREV_JSON_FIELD(Type, "Type"),
    STREV_JSON_FIELD(Title, "Title"),
    STREV_JSON_FIELD(AlternateTitle, "AlternateTitle"),
    STREV_JSON_FIELD(OriginalTitle, "OriginalTitle"),
    STREV_JSON_FIELD(Year, "Year"),
    STREV_JSON_FIELD(Source, "Source"),
    STREV_JSON_FIELD(Resolution, "Resolution"),
    STREV_JSON_FIELD(Genre, "Genre"),
    STREV_JSON_FIELD(EpisodeTitle, "EpisodeTitle"));

// Every member is a value type, so the copy constructor shares nothing; the HDR capture
// leases are shared handles and are meant to be shared.
ClientEvidenceSnapshot CloneClientEvidenceSnapshot(const ClientEvidenceSnapshot& snapshot) { return snapshot; }

std::vector<DiscResource> cloneDiscResources(const std::vector<DiscResource>& discs) { return discs; }

}  // namespace strev::preparationstate
