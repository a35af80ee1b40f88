// The text and structured order tables of the field views.
#include <array>

#include "mediaanalyzer/internal/field_schema.h"

namespace strev::mediaanalyzer {

namespace {

struct RankedKey {
  std::string_view key;
  int64_t rank;
};

// General text order (24).
constexpr RankedKey kGeneralText[] = {
    {"ID", -2}, {"Unique ID", -1}, {"Complete name", 0}, {"CompleteName_Last", 0}, {"Format", 1},
    {"Format/Info", 2}, {"Format settings", 3}, {"Format profile", 4}, {"Format version", 5}, {"Codec ID", 6},
    {"File size", 7}, {"Duration", 8}, {"Overall bit rate mode", 9}, {"Overall bit rate", 10},
    {"Frame rate", 11}, {"Movie name", 12}, {"Encoded date", 13}, {"Tagged date", 14},
    {"Writing application", 15}, {"Writing library", 16}, {"Cover", 17}, {"FileExtension_Invalid", 18},
    {"Conformance warnings", 19}, {" General compliance", 20},
};

// Shared text order (111).
constexpr RankedKey kSharedText[] = {
    {"ID", 0}, {"Menu ID", 1}, {"Format", 2}, {"Format/Info", 3}, {"Commercial name", 4}, {"Format version", 4},
    {"Format profile", 5}, {"Muxing mode", 6}, {"HDR format", 6}, {"Format tier", 6}, {"Format settings", 7},
    {"Format settings, BVOP", 8}, {"Format settings, QPel", 9}, {"Format settings, GMC", 10},
    {"Format settings, Matrix", 11}, {"Format settings, GOP", 12}, {"Format settings, CABAC", 13},
    {"Format settings, Reference frames", 14}, {"Format settings, Slice count", 14}, {"Codec ID", 15},
    {"Codec ID/Info", 16}, {"Duration", 17}, {"Source duration", 18}, {"Source_Duration_LastFrame", 19},
    {"Bit rate mode", 20}, {"Bit rate", 21}, {"Nominal bit rate", 22}, {"Maximum bit rate", 23}, {"Width", 24},
    {"Height", 25}, {"Display aspect ratio", 26}, {"Channel(s)", 27}, {"Channel(s)_Original", 28},
    {"ChannelLayout_Original", 28}, {"Channel layout", 28}, {"Sampling rate", 29}, {"Frame rate mode", 30},
    {"Frame rate", 31}, {"Standard", 32}, {"Color space", 32}, {"Chroma subsampling", 33},
    {"Chroma subsampling position", 33}, {"Bit depth", 34}, {"Scan type", 35}, {"Scan order", 35},
    {"Compression mode", 36}, {"Bits/(Pixel*Frame)", 37}, {"Time code of first frame", 38},
    {"Time code source", 39}, {"GOP, Open/Closed", 40}, {"GOP, Open/Closed of first frame", 41},
    {"Delay relative to video", 42}, {"Count of elements", 42}, {"Stream size", 43}, {"Source stream size", 43},
    {"Title", 44}, {"Language", 47}, {"Service kind", 48}, {"Writing library", 45}, {"Encoding settings", 46},
    {"Encoded date", 51}, {"Tagged date", 52}, {"Default", 49}, {"Forced", 53}, {"Complexity index", 53},
    {"Number of dynamic objects", 53}, {"Bed channel count", 53}, {"Bed channel configuration", 53},
    {"Dialog Normalization", 53}, {"bsid", 53}, {"dsurmod", 53}, {"acmod", 53}, {"lfeon", 53}, {"compr", 53},
    {"dynrng", 53}, {"cmixlev", 53}, {"surmixlev", 53}, {"dmixmod", 53}, {"ltrtcmixlev", 53},
    {"ltrtsurmixlev", 53}, {"lorocmixlev", 53}, {"lorosurmixlev", 53}, {"mixlevel", 53}, {"roomtyp", 53},
    {"dialnorm_Average", 53}, {"dialnorm_Minimum", 53}, {"dialnorm_Maximum", 53}, {"dialnorm_Count", 53},
    {"compr_Average", 53}, {"compr_Minimum", 53}, {"compr_Maximum", 53}, {"compr_Count", 53},
    {"dynrng_Average", 53}, {"dynrng_Minimum", 53}, {"dynrng_Maximum", 53}, {"dynrng_Count", 53},
    {"Color range", 54}, {"Color primaries", 55}, {"Transfer characteristics", 56}, {"Matrix coefficients", 57},
    {"Mastering display color primaries", 57}, {"Mastering display luminance", 57},
    {"Maximum Content Light Level", 57}, {"Maximum Frame-Average Light Level", 57}, {"Alternate group", 58},
    {"Codec configuration box", 59}, {"List", 60}, {"Service name", 61}, {"Service provider", 62},
    {"Service type", 63}, {"MD5 of the unencoded content", 1048577},
};

// General (39).
constexpr RankedKey kGeneralStructured[] = {
    {"@type", 0}, {"ID", 1}, {"UniqueID", 1}, {"VideoCount", 2}, {"AudioCount", 3}, {"TextCount", 4},
    {"ImageCount", 5}, {"MenuCount", 6}, {"FileExtension", 7}, {"CompleteName_Last", 8}, {"Format", 9},
    {"Format_Settings", 10}, {"Format_Version", 11}, {"Format_Profile", 12}, {"CodecID", 13},
    {"CodecID_Compatible", 14}, {"FileSize", 15}, {"Duration", 16}, {"OverallBitRate_Mode", 17},
    {"OverallBitRate", 18}, {"FrameRate", 19}, {"FrameCount", 20}, {"StreamSize", 21}, {"HeaderSize", 22},
    {"DataSize", 23}, {"FooterSize", 24}, {"IsStreamable", 25}, {"File_Created_Date", 26},
    {"File_Created_Date_Local", 27}, {"File_Modified_Date", 28}, {"File_Modified_Date_Local", 29},
    {"Encoded_Application", 30}, {"Encoded_Application_Name", 31}, {"Encoded_Application_Version", 32},
    {"Encoded_Library", 33}, {"Encoded_Library_Name", 34}, {"Encoded_Library_Version", 35},
    {"Encoded_Library_Settings", 36}, {"extra", 37},
};

// Video (85).
constexpr RankedKey kVideoStructured[] = {
    {"@type", 0}, {"@typeorder", 1}, {"StreamOrder", 2}, {"FirstPacketOrder", 3}, {"ID", 4}, {"MenuID", 5},
    {"UniqueID", 6}, {"Format", 7}, {"Format_Version", 8}, {"Format_Profile", 9}, {"Format_Level", 10},
    {"Format_Tier", 11}, {"Format_Settings_CABAC", 12}, {"Format_Settings_RefFrames", 13},
    {"Format_Settings_BVOP", 14}, {"Format_Settings_QPel", 14}, {"Format_Settings_GMC", 14},
    {"Format_Settings_Matrix", 15}, {"Format_Settings_Matrix_Data", 16}, {"Format_Settings_GOP", 17},
    {"Format_Settings_PictureStructure", 17}, {"CodecID", 18}, {"Duration", 19}, {"BitRate_Mode", 20},
    {"BitRate", 21}, {"BitRate_Nominal", 22}, {"BitRate_Maximum", 23}, {"Width", 24}, {"Height", 25},
    {"Stored_Width", 26}, {"Stored_Height", 27}, {"Sampled_Width", 28}, {"Sampled_Height", 29},
    {"PixelAspectRatio", 30}, {"DisplayAspectRatio", 31}, {"Rotation", 32}, {"FrameRate_Mode", 33},
    {"FrameRate_Mode_Original", 34}, {"FrameRate", 35}, {"FrameRate_Num", 36}, {"FrameRate_Den", 37},
    {"FrameCount", 38}, {"Standard", 39}, {"ColorSpace", 40}, {"ChromaSubsampling", 41},
    {"ChromaSubsampling_Position", 42}, {"BitDepth", 43}, {"ScanType", 44}, {"ScanOrder", 45},
    {"Compression_Mode", 46}, {"Delay", 46}, {"Delay_Settings", 47}, {"Delay_DropFrame", 48},
    {"Delay_Source", 49}, {"Delay_Original", 50}, {"Delay_Original_DropFrame", 51},
    {"Delay_Original_Source", 52}, {"TimeCode_FirstFrame", 53}, {"TimeCode_Source", 54}, {"Gop_OpenClosed", 55},
    {"Gop_OpenClosed_FirstFrame", 56}, {"StreamSize", 57}, {"Encoded_Library", 58},
    {"Encoded_Library_Name", 59}, {"Encoded_Library_Version", 60}, {"Encoded_Library_Settings", 61},
    {"Default", 62}, {"Forced", 63}, {"BufferSize", 64}, {"colour_description_present", 65},
    {"colour_description_present_Source", 66}, {"colour_range", 67}, {"colour_range_Source", 68},
    {"colour_primaries", 69}, {"colour_primaries_Source", 70}, {"transfer_characteristics", 71},
    {"transfer_characteristics_Source", 72}, {"matrix_coefficients", 73}, {"matrix_coefficients_Source", 74},
    {"List_StreamKind", 75}, {"List_StreamPos", 76}, {"ServiceName", 77}, {"ServiceProvider", 78},
    {"ServiceType", 79}, {"extra", 80},
};

// Audio (46).
constexpr RankedKey kAudioStructured[] = {
    {"@type", 0}, {"@typeorder", 1}, {"StreamOrder", 2}, {"FirstPacketOrder", 3}, {"ID", 4}, {"MenuID", 5},
    {"UniqueID", 6}, {"Format", 7}, {"Format_Commercial_IfAny", 8}, {"Format_Settings_Endianness", 9},
    {"Format_Version", 10}, {"Format_Profile", 11}, {"Format_Settings_Mode", 12}, {"Format_Settings_SBR", 12},
    {"Format_AdditionalFeatures", 13}, {"MuxingMode", 14}, {"CodecID", 15}, {"Duration", 16},
    {"Source_Duration", 17}, {"Source_Duration_LastFrame", 18}, {"BitRate_Mode", 19}, {"BitRate", 20},
    {"BitRate_Maximum", 21}, {"Channels", 22}, {"ChannelPositions", 23}, {"ChannelLayout", 24},
    {"SamplesPerFrame", 25}, {"SamplingRate", 26}, {"SamplingCount", 27}, {"FrameRate", 28}, {"FrameCount", 29},
    {"Source_FrameCount", 30}, {"Compression_Mode", 31}, {"Delay", 32}, {"Delay_Source", 33},
    {"Video_Delay", 34}, {"Encoded_Library", 35}, {"StreamSize", 36}, {"Source_StreamSize", 37}, {"Title", 38},
    {"Language", 39}, {"ServiceKind", 40}, {"Default", 41}, {"Forced", 42}, {"AlternateGroup", 43},
    {"extra", 44},
};

// Text (31).
constexpr RankedKey kTextStructured[] = {
    {"@type", 0}, {"@typeorder", 1}, {"StreamOrder", 2}, {"FirstPacketOrder", 3}, {"ID", 4}, {"UniqueID", 5},
    {"Format", 6}, {"CodecID", 7}, {"MuxingMode_MoreInfo", 8}, {"Duration", 9}, {"BitDepth", 10},
    {"Duration_Start2End", 11}, {"Duration_Start_Command", 12}, {"Duration_Start", 13}, {"Duration_End", 14},
    {"Duration_End_Command", 15}, {"BitRate_Mode", 16}, {"BitRate", 17}, {"FrameRate", 18}, {"FrameCount", 19},
    {"ElementCount", 20}, {"Delay", 21}, {"Video_Delay", 22}, {"StreamSize", 23},
    {"FirstDisplay_Delay_Frames", 24}, {"FirstDisplay_Type", 25}, {"Title", 26}, {"Language", 27},
    {"Default", 28}, {"Forced", 29}, {"extra", 30},
};

// Menu (19).
constexpr RankedKey kMenuStructured[] = {
    {"@type", 0}, {"@typeorder", 1}, {"StreamOrder", 2}, {"FirstPacketOrder", 3}, {"ID", 4}, {"MenuID", 5},
    {"Format", 6}, {"Duration", 7}, {"Delay", 8}, {"FrameRate", 9}, {"FrameRate_Num", 10},
    {"FrameRate_Den", 11}, {"FrameCount", 12}, {"List_StreamKind", 13}, {"List_StreamPos", 14},
    {"ServiceName", 15}, {"ServiceProvider", 16}, {"ServiceType", 17}, {"extra", 18},
};

// AVI General (29).
constexpr std::string_view kAVIGeneral[] = {
    "@type", "ID", "UniqueID", "VideoCount", "AudioCount", "TextCount", "ImageCount", "MenuCount",
    "FileExtension", "Format", "Format_Profile", "Format_Settings", "Interleaved", "FileSize", "Duration",
    "OverallBitRate_Mode", "OverallBitRate", "FrameRate", "FrameCount", "StreamSize", "File_Created_Date",
    "File_Created_Date_Local", "File_Modified_Date", "File_Modified_Date_Local", "Encoded_Application",
    "Encoded_Application_Name", "Encoded_Application_Version", "Encoded_Library", "extra",
};

// AVI Video (46).
constexpr std::string_view kAVIVideo[] = {
    "@type", "@typeorder", "StreamOrder", "ID", "UniqueID", "Format", "Format_Version", "Format_Profile",
    "Format_Level", "Format_Settings_BVOP", "Format_Settings_QPel", "Format_Settings_GMC",
    "Format_Settings_Matrix", "Format_Settings_Matrix_Data", "MuxingMode", "CodecID", "Duration",
    "BitRate_Mode", "BitRate", "BitRate_Nominal", "BitRate_Maximum", "Width", "Height", "Sampled_Width",
    "Sampled_Height", "PixelAspectRatio", "DisplayAspectRatio", "FrameRate_Mode", "FrameRate", "FrameRate_Num",
    "FrameRate_Den", "FrameRate_Original", "FrameCount", "ColorSpace", "ChromaSubsampling", "BitDepth",
    "ScanType", "Compression_Mode", "Delay", "StreamSize", "Encoded_Library", "Encoded_Library_Name",
    "Encoded_Library_Version", "Encoded_Library_Date", "BufferSize", "extra",
};

// AVI Audio (47).
constexpr std::string_view kAVIAudio[] = {
    "@type", "@typeorder", "StreamOrder", "ID", "UniqueID", "Format", "Format_Commercial_IfAny",
    "Format_Version", "Format_Profile", "Format_Settings_Mode", "Format_Settings_Endianness",
    "Format_Settings_Sign", "Format_Settings_ModeExtension", "Format_AdditionalFeatures", "CodecID", "Duration",
    "Source_Duration", "BitRate_Mode", "BitRate", "BitRate_Nominal", "Channels", "ChannelPositions",
    "ChannelLayout", "SamplesPerFrame", "SamplingRate", "SamplingCount", "FrameRate", "FrameCount", "BitDepth",
    "Compression_Mode", "Delay", "Delay_Source", "Video_Delay", "StreamSize", "Alignment",
    "Interleave_VideoFrames", "Interleave_Duration", "Interleave_Preload", "Title", "Encoded_Library",
    "Encoded_Library_Name", "Encoded_Library_Version", "Encoded_Library_Settings", "Encoded_Library_Date",
    "Language", "ServiceKind", "extra",
};

// Ogg General (24).
constexpr std::string_view kOggGeneral[] = {
    "@type", "VideoCount", "AudioCount", "TextCount", "ImageCount", "MenuCount", "FileExtension", "Format",
    "FileSize", "Duration", "OverallBitRate_Mode", "OverallBitRate", "FrameRate", "FrameCount", "StreamSize",
    "Title", "Movie", "File_Created_Date", "File_Created_Date_Local", "File_Modified_Date",
    "File_Modified_Date_Local", "Encoded_Application", "TermsOfUse", "extra",
};

// Ogg Video (21).
constexpr std::string_view kOggVideo[] = {
    "@type", "ID", "Format", "Duration", "BitRate_Mode", "BitRate", "BitRate_Nominal", "Width", "Height",
    "PixelAspectRatio", "DisplayAspectRatio", "FrameRate", "FrameRate_Num", "FrameRate_Den", "FrameCount",
    "Compression_Mode", "StreamSize", "Encoded_Library", "Encoded_Library_Name", "Encoded_Library_Version",
    "Encoded_Library_Date",
};

// Ogg Audio (18).
constexpr std::string_view kOggAudio[] = {
    "@type", "ID", "Format", "Format_Settings_Floor", "Duration", "BitRate_Mode", "BitRate", "Channels",
    "ChannelPositions", "ChannelLayout", "SamplingRate", "SamplingCount", "Compression_Mode", "StreamSize",
    "Encoded_Library", "Encoded_Library_Name", "Encoded_Library_Version", "Encoded_Library_Date",
};

// BDAV General (40).
constexpr std::string_view kBDAVGeneral[] = {
    "@type", "ID", "UniqueID", "VideoCount", "AudioCount", "TextCount", "ImageCount", "MenuCount",
    "FileExtension", "CompleteName_Last", "Format", "Format_Settings", "Format_Version", "Format_Profile",
    "CodecID", "CodecID_Compatible", "FileSize", "Duration", "OverallBitRate_Mode", "OverallBitRate",
    "OverallBitRate_Maximum", "FrameRate", "FrameCount", "StreamSize", "HeaderSize", "DataSize", "FooterSize",
    "IsStreamable", "File_Created_Date", "File_Created_Date_Local", "File_Modified_Date",
    "File_Modified_Date_Local", "Encoded_Application", "Encoded_Application_Name",
    "Encoded_Application_Version", "Encoded_Library", "Encoded_Library_Name", "Encoded_Library_Version",
    "Encoded_Library_Settings", "extra",
};

// BDAV Video (99).
constexpr std::string_view kBDAVVideo[] = {
    "@type", "@typeorder", "StreamOrder", "FirstPacketOrder", "ID", "MenuID", "UniqueID", "Format",
    "Format_Version", "Format_Profile", "Format_Level", "Format_Tier", "HDR_Format", "HDR_Format_Version",
    "HDR_Format_Profile", "HDR_Format_Level", "HDR_Format_Settings", "HDR_Format_Compression",
    "HDR_Format_Compatibility", "Format_Settings_BVOP", "Format_Settings_CABAC", "Format_Settings_QPel",
    "Format_Settings_RefFrames", "Format_Settings_GMC", "Format_Settings_Matrix", "Format_Settings_Matrix_Data",
    "Format_Settings_GOP", "Format_Settings_SliceCount", "Format_Settings_PictureStructure", "MuxingMode",
    "CodecID", "Duration", "BitRate_Mode", "BitRate", "BitRate_Nominal", "BitRate_Maximum", "Width", "Height",
    "Stored_Width", "Stored_Height", "Sampled_Width", "Sampled_Height", "PixelAspectRatio",
    "DisplayAspectRatio", "Rotation", "FrameRate_Mode", "FrameRate_Mode_Original", "FrameRate", "FrameRate_Num",
    "FrameRate_Den", "FrameCount", "Standard", "ColorSpace", "ChromaSubsampling", "ChromaSubsampling_Position",
    "BitDepth", "ScanType", "ScanOrder", "Compression_Mode", "Delay", "Delay_Settings", "Delay_DropFrame",
    "Delay_Source", "Delay_Original", "Delay_Original_DropFrame", "Delay_Original_Source",
    "TimeCode_FirstFrame", "TimeCode_Source", "Gop_OpenClosed", "Gop_OpenClosed_FirstFrame", "StreamSize",
    "Encoded_Library", "Encoded_Library_Name", "Encoded_Library_Version", "Encoded_Library_Settings", "Default",
    "Forced", "BufferSize", "colour_description_present", "colour_description_present_Source", "colour_range",
    "colour_range_Source", "colour_primaries", "colour_primaries_Source", "transfer_characteristics",
    "transfer_characteristics_Source", "matrix_coefficients", "matrix_coefficients_Source",
    "MasteringDisplay_ColorPrimaries", "MasteringDisplay_ColorPrimaries_Source", "MasteringDisplay_Luminance",
    "MasteringDisplay_Luminance_Source", "MasteringDisplay_Luminance_Min", "MasteringDisplay_Luminance_Max",
    "MaxCLL", "MaxCLL_Source", "MaxFALL", "MaxFALL_Source", "extra",
};

// BDAV Audio (62).
constexpr std::string_view kBDAVAudio[] = {
    "@type", "@typeorder", "StreamOrder", "FirstPacketOrder", "ID", "MenuID", "UniqueID", "Format",
    "Format_Commercial_IfAny", "Format_Version", "Format_Profile", "Format_Settings_Mode",
    "Format_Settings_Endianness", "Format_Settings_Sign", "Format_AdditionalFeatures", "MuxingMode", "CodecID",
    "Duration", "Source_Duration", "Source_Duration_LastFrame", "BitRate_Mode", "BitRate", "BitRate_Encoded",
    "BitRate_Minimum", "BitRate_Maximum", "Channels", "ChannelPositions", "Channels_Original", "ChannelLayout",
    "ChannelPositions_Original", "ChannelLayout_Original", "SamplesPerFrame", "SamplingRate", "SamplingCount",
    "FrameRate", "FrameRate_Num", "FrameRate_Den", "FrameCount", "Source_FrameCount", "BitDepth",
    "BitDepth_Detected", "Compression_Mode", "Delay", "Delay_Source", "Video_Delay", "StreamSize",
    "StreamSize_Encoded", "Source_StreamSize", "Alignment", "Interleave_VideoFrames", "Interleave_Duration",
    "Title", "Encoded_Library", "Encoded_Library_Name", "Encoded_Library_Version", "Encoded_Library_Settings",
    "Language", "ServiceKind", "Default", "Forced", "AlternateGroup", "extra",
};

// BDAV Text (33).
constexpr std::string_view kBDAVText[] = {
    "@type", "@typeorder", "StreamOrder", "FirstPacketOrder", "ID", "MenuID", "UniqueID", "Format", "CodecID",
    "MuxingMode_MoreInfo", "Duration", "BitDepth", "Duration_Start2End", "Duration_Start_Command",
    "Duration_Start", "Duration_End", "Duration_End_Command", "BitRate_Mode", "BitRate", "FrameRate",
    "FrameCount", "ElementCount", "Delay", "Delay_Source", "Video_Delay", "StreamSize",
    "FirstDisplay_Delay_Frames", "FirstDisplay_Type", "Title", "Language", "Default", "Forced", "extra",
};

// MPEG-TS General (24).
constexpr std::string_view kMPEGTSGeneral[] = {
    "@type", "ID", "VideoCount", "AudioCount", "TextCount", "ImageCount", "MenuCount", "FileExtension",
    "Format", "FileSize", "Duration", "OverallBitRate_Mode", "OverallBitRate", "FrameRate", "FrameCount",
    "StreamSize", "Title", "Movie", "LawRating", "File_Created_Date", "File_Created_Date_Local",
    "File_Modified_Date", "File_Modified_Date_Local", "extra",
};

// MPEG-TS Video (80).
constexpr std::string_view kMPEGTSVideo[] = {
    "@type", "@typeorder", "StreamOrder", "FirstPacketOrder", "ID", "MenuID", "UniqueID", "Format",
    "Format_Commercial_IfAny", "Format_Version", "Format_Profile", "Format_Level", "Format_Tier",
    "Format_Settings_BVOP", "Format_Settings_CABAC", "Format_Settings_RefFrames", "Format_Settings_QPel",
    "Format_Settings_GMC", "Format_Settings_Matrix", "Format_Settings_Matrix_Data", "Format_Settings_GOP",
    "Format_Settings_PictureStructure", "MuxingMode", "CodecID", "Duration", "BitRate_Mode", "BitRate",
    "BitRate_Nominal", "BitRate_Maximum", "Width", "Height", "Stored_Width", "Stored_Height", "Sampled_Width",
    "Sampled_Height", "PixelAspectRatio", "DisplayAspectRatio", "FrameRate_Mode", "FrameRate_Mode_Original",
    "FrameRate", "FrameRate_Num", "FrameRate_Den", "FrameCount", "Standard", "ColorSpace", "ChromaSubsampling",
    "ChromaSubsampling_Position", "BitDepth", "ScanType", "ScanOrder", "Compression_Mode", "Delay",
    "Delay_Settings", "Delay_DropFrame", "Delay_Source", "Delay_Original", "Delay_Original_DropFrame",
    "Delay_Original_Source", "TimeCode_FirstFrame", "TimeCode_Source", "Gop_OpenClosed",
    "Gop_OpenClosed_FirstFrame", "StreamSize", "Encoded_Library", "Encoded_Library_Name",
    "Encoded_Library_Version", "Encoded_Library_Settings", "Format_Settings_SliceCount", "BufferSize",
    "colour_description_present", "colour_description_present_Source", "colour_range", "colour_range_Source",
    "colour_primaries", "colour_primaries_Source", "transfer_characteristics",
    "transfer_characteristics_Source", "matrix_coefficients", "matrix_coefficients_Source", "extra",
};

// MPEG-TS Text (28).
constexpr std::string_view kMPEGTSText[] = {
    "@type", "@typeorder", "StreamOrder", "ID", "MenuID", "Format", "MuxingMode", "MuxingMode_MoreInfo",
    "Duration", "Duration_Start2End", "Duration_Start_Command", "Duration_Start", "Duration_End",
    "Duration_End_Command", "BitRate_Mode", "Delay", "Delay_Source", "Video_Delay", "StreamSize",
    "Events_Total", "Events_RollUp", "Events_PaintOn", "Lines_Count", "Lines_MaxCountPerEvent",
    "FirstDisplay_Delay_Frames", "FirstDisplay_Type", "Language", "extra",
};

// MPEG-TS Menu (16).
constexpr std::string_view kMPEGTSMenu[] = {
    "@type", "StreamOrder", "ID", "MenuID", "Format", "Duration", "Delay", "List_StreamKind", "List_StreamPos",
    "ServiceName", "ServiceProvider", "ServiceType", "Title", "Language", "LawRating", "extra",
};

// MPEG-4 General (42).
constexpr std::string_view kMPEG4General[] = {
    "@type", "@typeorder", "ID", "UniqueID", "VideoCount", "AudioCount", "TextCount", "ImageCount", "MenuCount",
    "FileExtension", "CompleteName_Last", "Format", "Format_Settings", "Format_Version", "Format_Profile",
    "CodecID", "CodecID_Compatible", "FileSize", "Duration", "OverallBitRate_Mode", "OverallBitRate",
    "FrameRate", "FrameCount", "StreamSize", "HeaderSize", "DataSize", "FooterSize", "IsStreamable", "Title",
    "Movie", "Album", "Encoded_Date", "Tagged_Date", "File_Created_Date", "File_Created_Date_Local",
    "File_Modified_Date", "File_Modified_Date_Local", "Comment", "Encoded_Application",
    "Encoded_Application_Name", "Encoded_Application_Version", "extra",
};

// MPEG-4 Video (102).
constexpr std::string_view kMPEG4Video[] = {
    "@type", "@typeorder", "StreamOrder", "FirstPacketOrder", "ID", "MenuID", "UniqueID", "Format",
    "Format_Version", "Format_Profile", "Format_Level", "Format_Tier", "HDR_Format", "HDR_Format_Version",
    "HDR_Format_Profile", "HDR_Format_Level", "HDR_Format_Settings", "HDR_Format_Compression",
    "HDR_Format_Compatibility", "Format_Settings_BVOP", "Format_Settings_CABAC", "Format_Settings_QPel",
    "Format_Settings_RefFrames", "Format_Settings_GMC", "Format_Settings_Matrix", "Format_Settings_Matrix_Data",
    "Format_Settings_GOP", "MuxingMode", "CodecID", "Duration", "Source_Duration", "Source_Duration_LastFrame",
    "BitRate_Mode", "BitRate", "BitRate_Nominal", "BitRate_Maximum", "Width", "Height", "Stored_Width",
    "Stored_Height", "Sampled_Width", "Sampled_Height", "PixelAspectRatio", "DisplayAspectRatio", "Rotation",
    "FrameRate_Mode", "FrameRate_Mode_Original", "FrameRate", "FrameRate_Num", "FrameRate_Den",
    "FrameRate_Minimum", "FrameRate_Maximum", "FrameCount", "ColorSpace", "ChromaSubsampling",
    "ChromaSubsampling_Position", "BitDepth", "ScanType", "ScanOrder", "Compression_Mode",
    "TimeCode_FirstFrame", "TimeCode_Source", "StreamSize", "Source_StreamSize", "Title", "Encoded_Library",
    "Encoded_Library_Name", "Encoded_Library_Version", "Encoded_Library_Settings", "Language", "Default",
    "Forced", "Encoded_Date", "Tagged_Date", "BufferSize", "colour_description_present",
    "colour_description_present_Source", "colour_range", "colour_range_Source", "colour_primaries",
    "colour_primaries_Source", "colour_primaries_Original", "colour_primaries_Original_Source",
    "transfer_characteristics", "transfer_characteristics_Source", "transfer_characteristics_Original",
    "transfer_characteristics_Original_Source", "matrix_coefficients", "matrix_coefficients_Source",
    "matrix_coefficients_Original", "matrix_coefficients_Original_Source", "MasteringDisplay_ColorPrimaries",
    "MasteringDisplay_ColorPrimaries_Source", "MasteringDisplay_Luminance", "MasteringDisplay_Luminance_Source",
    "MasteringDisplay_Luminance_Min", "MasteringDisplay_Luminance_Max", "MaxCLL", "MaxCLL_Source", "MaxFALL",
    "MaxFALL_Source", "extra",
};

// MPEG-4 Audio (50).
constexpr std::string_view kMPEG4Audio[] = {
    "@type", "@typeorder", "StreamOrder", "FirstPacketOrder", "ID", "MenuID", "UniqueID", "Format",
    "Format_Commercial_IfAny", "Format_Version", "Format_Profile", "Format_Settings_SBR",
    "Format_Settings_Endianness", "Format_AdditionalFeatures", "MuxingMode", "CodecID", "Duration",
    "Duration_LastFrame", "Source_Duration", "Source_Duration_LastFrame", "Duration_FirstFrame", "BitRate_Mode",
    "BitRate", "BitRate_Nominal", "BitRate_Maximum", "Channels", "ChannelPositions", "ChannelLayout",
    "SamplesPerFrame", "SamplingRate", "SamplingCount", "FrameRate", "FrameCount", "Source_FrameCount",
    "BitDepth", "Compression_Mode", "Delay", "Delay_Source", "Video_Delay", "StreamSize", "Source_StreamSize",
    "Title", "Language", "ServiceKind", "Default", "Forced", "AlternateGroup", "Encoded_Date", "Tagged_Date",
    "extra",
};

// MPEG-4 Text (24).
constexpr std::string_view kMPEG4Text[] = {
    "@type", "@typeorder", "StreamOrder", "FirstPacketOrder", "ID", "UniqueID", "Format", "MuxingMode",
    "CodecID", "Duration", "BitRate_Mode", "BitRate", "FrameRate", "FrameCount", "StreamSize", "Title",
    "Language", "Default", "Forced", "AlternateGroup", "Encoded_Date", "Tagged_Date", "Events_Total", "extra",
};

// MPEG-4 Menu (10).
constexpr std::string_view kMPEG4Menu[] = {
    "@type", "@typeorder", "StreamOrder", "FirstPacketOrder", "ID", "MenuID", "Format", "CodecID", "Duration",
    "extra",
};

// Matroska General (66).
constexpr std::string_view kMatroskaGeneral[] = {
    "@type", "ID", "UniqueID", "VideoCount", "AudioCount", "TextCount", "ImageCount", "MenuCount",
    "FileExtension", "CompleteName_Last", "Format", "Format_Version", "Format_Profile", "Format_Settings",
    "Interleaved", "CodecID", "CodecID_Compatible", "FileSize", "Duration", "OverallBitRate_Mode",
    "OverallBitRate", "FrameRate", "FrameCount", "StreamSize", "HeaderSize", "DataSize", "FooterSize",
    "IsStreamable", "Title", "Title_More", "Movie", "Movie_More", "Track_Position", "Track_Position_Total",
    "Performer", "EncodedBy", "Genre", "ContentType", "Synopsis", "Description", "Released_Date",
    "Recorded_Date", "Encoded_Date", "Tagged_Date", "Mastered_Date", "File_Created_Date",
    "File_Created_Date_Local", "File_Modified_Date", "File_Modified_Date_Local", "Encoded_Application",
    "Encoded_Application_Name", "Encoded_Application_Version", "Encoded_Library", "Encoded_Library_Name",
    "Encoded_Library_Version", "Encoded_Library_Settings", "Copyright", "OriginalSourceForm", "BarCode",
    "TermsOfUse", "Cover", "Cover_Description", "Cover_Type", "Cover_Mime", "Comment", "extra",
};

// Matroska Video (119).
constexpr std::string_view kMatroskaVideo[] = {
    "@type", "@typeorder", "StreamOrder", "FirstPacketOrder", "ID", "MenuID", "OriginalSourceMedium_ID",
    "UniqueID", "Format", "Format_Version", "Format_Profile", "MultiView_Count", "Format_Level", "Format_Tier",
    "HDR_Format", "HDR_Format_Version", "HDR_Format_Profile", "HDR_Format_Level", "HDR_Format_Settings",
    "HDR_Format_Compression", "HDR_Format_Compatibility", "MultiView_Layout", "Format_Settings_BVOP",
    "Format_Settings_CABAC", "Format_Settings_QPel", "Format_Settings_RefFrames", "Format_Settings_GMC",
    "Format_Settings_Matrix", "Format_Settings_Matrix_Data", "Format_Settings_GOP",
    "Format_Settings_SliceCount", "Format_Settings_PictureStructure", "MuxingMode", "CodecID", "Duration",
    "BitRate_Mode", "BitRate", "BitRate_Nominal", "BitRate_Maximum", "Width", "Height", "Stored_Width",
    "Stored_Height", "Sampled_Width", "Sampled_Height", "PixelAspectRatio", "PixelAspectRatio_Original",
    "DisplayAspectRatio", "ActiveFormatDescription", "DisplayAspectRatio_Original", "Rotation",
    "FrameRate_Mode", "FrameRate_Mode_Original", "FrameRate", "FrameRate_Num", "FrameRate_Den",
    "FrameRate_Original", "FrameCount", "Standard", "ColorSpace", "ChromaSubsampling",
    "ChromaSubsampling_Position", "BitDepth", "ScanType", "ScanOrder", "Compression_Mode", "Delay",
    "Delay_Settings", "Delay_DropFrame", "Delay_Source", "Delay_Original", "Delay_Original_DropFrame",
    "Delay_Original_Source", "TimeCode_FirstFrame", "TimeCode_Source", "Gop_OpenClosed",
    "Gop_OpenClosed_FirstFrame", "StreamSize", "Title", "Encoded_Library", "Encoded_Library_Name",
    "Encoded_Library_Version", "Encoded_Library_Settings", "Language", "ServiceKind", "Encoded_Library_Date",
    "Default", "Forced", "BufferSize", "colour_description_present", "colour_description_present_Source",
    "colour_range", "colour_range_Source", "colour_primaries", "colour_primaries_Source",
    "colour_primaries_Original_Source", "transfer_characteristics", "transfer_characteristics_Source",
    "transfer_characteristics_Original", "transfer_characteristics_Original_Source", "matrix_coefficients",
    "matrix_coefficients_Source", "MasteringDisplay_ColorPrimaries", "MasteringDisplay_ColorPrimaries_Source",
    "MasteringDisplay_Luminance", "MasteringDisplay_Luminance_Source", "MasteringDisplay_Luminance_Min",
    "MasteringDisplay_Luminance_Max", "MaxCLL", "MaxCLL_Source", "MaxFALL",
    "matrix_coefficients_Original_Source", "MaxFALL_Source", "List_StreamKind", "List_StreamPos", "ServiceName",
    "ServiceProvider", "ServiceType", "extra",
};

// Matroska Image (25).
constexpr std::string_view kMatroskaImage[] = {
    "@type", "@typeorder", "StreamOrder", "Type", "Title", "Format", "Format_Profile", "Format_Compression",
    "Format_Settings_Packing", "MuxingMode", "Width", "Height", "PixelAspectRatio", "DisplayAspectRatio",
    "ColorSpace", "ChromaSubsampling", "BitDepth", "Compression_Mode", "StreamSize",
    "colour_description_present", "colour_range", "colour_primaries", "transfer_characteristics",
    "matrix_coefficients", "extra",
};

// Matroska Audio (68).
constexpr std::string_view kMatroskaAudio[] = {
    "@type", "@typeorder", "StreamOrder", "FirstPacketOrder", "ID", "MenuID", "OriginalSourceMedium_ID",
    "UniqueID", "Format", "Format_Commercial_IfAny", "Format_Version", "Format_Settings_Floor",
    "Format_Profile", "Format_Settings_Mode", "Format_Settings_SBR", "Format_Settings_Endianness", "MuxingMode",
    "Format_Settings_Sign", "Format_Settings_ModeExtension", "Format_Settings_PS", "Format_AdditionalFeatures",
    "CodecID", "Duration", "Source_Duration", "Source_Duration_LastFrame", "BitRate_Mode", "BitRate",
    "BitRate_Minimum", "BitRate_Maximum", "Channels", "ChannelPositions", "Channels_Original", "ChannelLayout",
    "ChannelPositions_Original", "ChannelLayout_Original", "SamplesPerFrame", "SamplingRate", "SamplingCount",
    "FrameRate", "FrameRate_Num", "FrameRate_Den", "FrameCount", "Source_FrameCount", "BitDepth",
    "BitDepth_Detected", "Compression_Mode", "Delay", "Delay_Source", "Video_Delay", "StreamSize",
    "Source_StreamSize", "Alignment", "Interleave_VideoFrames", "Interleave_Duration", "Title",
    "Encoded_Application", "Encoded_Library", "Encoded_Library_Name", "Encoded_Library_Version",
    "Encoded_Library_Settings", "Encoded_Library_Date", "Language", "ServiceKind", "Default", "Forced",
    "AlternateGroup", "Encoded_Date", "extra",
};

// Matroska Text (39).
constexpr std::string_view kMatroskaText[] = {
    "@type", "@typeorder", "StreamOrder", "FirstPacketOrder", "ID", "MenuID", "OriginalSourceMedium_ID",
    "UniqueID", "Format", "MuxingMode", "CodecID", "MuxingMode_MoreInfo", "Duration", "BitDepth",
    "Duration_Start2End", "Duration_Start_Command", "Duration_Start", "Duration_End", "Duration_End_Command",
    "BitRate_Mode", "BitRate", "FrameRate", "FrameRate_Num", "FrameRate_Den", "FrameCount", "ElementCount",
    "Compression_Mode", "Delay", "Video_Delay", "StreamSize", "FirstDisplay_Delay_Frames", "FirstDisplay_Type",
    "Title", "Encoded_Library", "Language", "ServiceKind", "Default", "Forced", "extra",
};

// DVD Audio (49).
constexpr std::string_view kDVDAudio[] = {
    "@type", "@typeorder", "StreamOrder", "FirstPacketOrder", "ID", "MenuID", "UniqueID", "Format",
    "Format_Commercial_IfAny", "Format_Version", "Format_Profile", "Format_Settings_Mode",
    "Format_Settings_Endianness", "Format_Settings_Sign", "Format_Settings_SBR", "Format_AdditionalFeatures",
    "MuxingMode", "CodecID", "Duration", "Source_Duration", "Source_Duration_LastFrame", "BitRate_Mode",
    "BitRate", "BitRate_Maximum", "Channels", "ChannelPositions", "ChannelLayout", "SamplesPerFrame",
    "SamplingRate", "SamplingCount", "BitDepth", "FrameRate", "FrameCount", "Source_FrameCount",
    "Compression_Mode", "Delay", "Delay_Source", "Video_Delay", "Encoded_Library", "StreamSize",
    "Source_StreamSize", "Title", "Language", "Language_More", "ServiceKind", "Default", "Forced",
    "AlternateGroup", "extra",
};

// DVD Text (33).
constexpr std::string_view kDVDText[] = {
    "@type", "@typeorder", "StreamOrder", "FirstPacketOrder", "ID", "MenuID", "UniqueID", "Format",
    "MuxingMode", "MuxingMode_MoreInfo", "Duration", "Duration_Start_Command", "Duration_Start", "Duration_End",
    "Duration_End_Command", "Duration_Start2End", "BitRate_Mode", "BitRate", "Width", "Height", "BitDepth",
    "Delay", "Delay_Source", "Video_Delay", "StreamSize", "FirstDisplay_Delay_Frames", "FirstDisplay_Type",
    "Title", "Language", "Language_More", "Default", "Forced", "extra",
};

OrderTable Ranked(std::span<const RankedKey> keys) {
  OrderTable table;
  for (const RankedKey& k : keys) table.Set(k.key, k.rank);
  return table;
}

struct OrderTables {
  OrderTable general_text = Ranked(kGeneralText);
  OrderTable shared_text = Ranked(kSharedText);

  OrderTable general = Ranked(kGeneralStructured);
  OrderTable video = Ranked(kVideoStructured);
  OrderTable audio = Ranked(kAudioStructured);
  OrderTable text = Ranked(kTextStructured);
  OrderTable menu = Ranked(kMenuStructured);

  OrderTable avi_general = MakeStructuredFieldOrder(kAVIGeneral);
  OrderTable avi_video = MakeStructuredFieldOrder(kAVIVideo);
  OrderTable avi_audio = MakeStructuredFieldOrder(kAVIAudio);
  OrderTable ogg_general = MakeStructuredFieldOrder(kOggGeneral);
  OrderTable ogg_video = MakeStructuredFieldOrder(kOggVideo);
  OrderTable ogg_audio = MakeStructuredFieldOrder(kOggAudio);
  OrderTable bdav_general = MakeStructuredFieldOrder(kBDAVGeneral);
  OrderTable bdav_video = MakeStructuredFieldOrder(kBDAVVideo);
  OrderTable bdav_audio = MakeStructuredFieldOrder(kBDAVAudio);
  OrderTable bdav_text = MakeStructuredFieldOrder(kBDAVText);
  OrderTable ts_general = MakeStructuredFieldOrder(kMPEGTSGeneral);
  OrderTable ts_video = MakeStructuredFieldOrder(kMPEGTSVideo);
  OrderTable ts_text = MakeStructuredFieldOrder(kMPEGTSText);
  OrderTable ts_menu = MakeStructuredFieldOrder(kMPEGTSMenu);
  OrderTable mp4_general = MakeStructuredFieldOrder(kMPEG4General);
  OrderTable mp4_video = MakeStructuredFieldOrder(kMPEG4Video);
  OrderTable mp4_audio = MakeStructuredFieldOrder(kMPEG4Audio);
  OrderTable mp4_text = MakeStructuredFieldOrder(kMPEG4Text);
  OrderTable mp4_menu = MakeStructuredFieldOrder(kMPEG4Menu);
  OrderTable mkv_general = MakeStructuredFieldOrder(kMatroskaGeneral);
  OrderTable mkv_video = MakeStructuredFieldOrder(kMatroskaVideo);
  OrderTable mkv_image = MakeStructuredFieldOrder(kMatroskaImage);
  OrderTable mkv_audio = MakeStructuredFieldOrder(kMatroskaAudio);
  OrderTable mkv_text = MakeStructuredFieldOrder(kMatroskaText);
  OrderTable dvd_audio = MakeStructuredFieldOrder(kDVDAudio);
  OrderTable dvd_text = MakeStructuredFieldOrder(kDVDText);
};

const OrderTables& Tables() {
  static const OrderTables tables;
  return tables;
}

// One container's choice per kind; an unknown kind takes `other`.
struct ContainerOrders {
  const OrderTable* general;
  const OrderTable* video;
  const OrderTable* audio;
  const OrderTable* text;
  const OrderTable* image;
  const OrderTable* menu;
  const OrderTable* other;

  const OrderTable& For(std::string_view kind) const {
    if (kind == kKindGeneral) return *general;
    if (kind == kKindVideo) return *video;
    if (kind == kKindAudio) return *audio;
    if (kind == kKindText) return *text;
    if (kind == kKindImage) return *image;
    if (kind == kKindMenu) return *menu;
    return *other;
  }
};

ContainerOrders DefaultOrders() {
  const OrderTables& t = Tables();
  return {&t.general, &t.video, &t.audio, &t.text, &t.video, &t.menu, &t.video};
}

ContainerOrders ContainerOrdersOf(std::string_view container) {
  const OrderTables& t = Tables();
  if (container == "AVI") {
    return {&t.avi_general, &t.avi_video, &t.avi_audio, &t.text, &t.video, &t.menu, &t.video};
  }
  if (container == "Ogg") {
    return {&t.ogg_general, &t.ogg_video, &t.ogg_audio, &t.text, &t.ogg_video, &t.menu, &t.video};
  }
  if (container == "BDAV") {
    return {&t.bdav_general, &t.bdav_video, &t.bdav_audio, &t.bdav_text, &t.bdav_video, &t.menu, &t.video};
  }
  if (container == "MPEG-TS") {
    return {&t.ts_general, &t.ts_video, &t.audio, &t.ts_text, &t.ts_video, &t.ts_menu, &t.video};
  }
  if (container == "MPEG-4" || container == "QuickTime") {
    return {&t.mp4_general, &t.mp4_video, &t.mp4_audio, &t.mp4_text, &t.mp4_video, &t.mp4_menu, &t.video};
  }
  if (container == "Matroska") {
    return {&t.mkv_general, &t.mkv_video, &t.mkv_audio, &t.mkv_text, &t.mkv_image, &t.menu, &t.mkv_video};
  }
  return DefaultOrders();
}

}  // namespace

const OrderTable& TextFieldOrder(std::string_view kind) {
  return kind == kKindGeneral ? Tables().general_text : Tables().shared_text;
}

const OrderTable& StructuredFieldOrder(std::string_view kind) { return DefaultOrders().For(kind); }

const OrderTable& StructuredFieldOrderForContainer(std::string_view kind, std::string_view container) {
  // Streams only carry the six kinds; for any other kind the containers without a rule of
  // their own fall back to the default Video table rather than failing.
  return ContainerOrdersOf(container).For(kind);
}

const OrderTable& StructuredDVDFieldOrderPolicy(std::string_view kind) {
  if (kind == kKindAudio) return Tables().dvd_audio;
  if (kind == kKindText) return Tables().dvd_text;
  return StructuredFieldOrder(kind);
}

bool IsKnownStructuredField(std::string_view kind, std::string_view key) {
  if (key == "extra" || key == "@type" || key == "@typeorder") return false;
  if (StructuredFieldOrder(kind).Contains(key)) return true;
  const OrderTables& t = Tables();
  const OrderTable* matroska = &t.mkv_video;
  if (kind == kKindGeneral) matroska = &t.mkv_general;
  else if (kind == kKindAudio) matroska = &t.mkv_audio;
  else if (kind == kKindImage) matroska = &t.mkv_image;
  else if (kind == kKindText) matroska = &t.mkv_text;
  else if (kind == kKindMenu) matroska = &t.menu;
  return matroska->Contains(key);
}

}  // namespace strev::mediaanalyzer
