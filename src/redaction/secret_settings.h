// The configuration's secret settings: every field that the configuration seals, with the
// member name of its JSON form and its YAML key.
//
// The list lives here because redaction, which sits below the configuration, must recognise
// these names in any text; the configuration walks its secret fields from the same lists (a
// list entry X(member, json_key, yaml_key) names the field `member` of the section's record),
// so a setting added to one is added to both. Each list is in the order in which the
// configuration visits its group.
#pragma once

#include <span>
#include <string_view>

#define STREV_MAIN_SETTINGS_SECRETS(X) X(TMDBAPI, "TMDBAPI", "tmdb_api")

#define STREV_IMAGE_HOSTING_SECRETS(X)                  \
  X(ImgBBAPI, "ImgBBAPI", "imgbb_api")                  \
  X(LensdumpAPI, "LensdumpAPI", "lensdump_api")         \
  X(PTScreensAPI, "PTScreensAPI", "ptscreens_api")      \
  X(OnlyImageAPI, "OnlyImageAPI", "onlyimage_api")      \
  X(DalexniAPI, "DalexniAPI", "dalexni_api")            \
  X(PassTheImageAPI, "PassTheImageAPI", "passtheima_ge_api") \
  X(ZiplineAPIKey, "ZiplineAPIKey", "zipline_api_key")  \
  X(SeedpoolCDNAPI, "SeedpoolCDNAPI", "seedpool_cdn_api") \
  X(SamaritanoAPI, "SamaritanoAPI", "samaritano_api_key") \
  X(ShareXAPIKey, "ShareXAPIKey", "sharex_api_key")     \
  X(UTPPMAPI, "UTPPMAPI", "utppm_api")                  \
  X(LostimgAPI, "LostimgAPI", "lostimg_api")            \
  X(ReelflixAPI, "ReelflixAPI", "reelflix_api")

#define STREV_ARR_INTEGRATION_SECRETS(X)                \
  X(SonarrAPIKey, "SonarrAPIKey", "sonarr_api_key")     \
  X(SonarrAPIKey1, "SonarrAPIKey1", "sonarr_api_key_1") \
  X(SonarrAPIKey2, "SonarrAPIKey2", "sonarr_api_key_2") \
  X(SonarrAPIKey3, "SonarrAPIKey3", "sonarr_api_key_3") \
  X(RadarrAPIKey, "RadarrAPIKey", "radarr_api_key")     \
  X(RadarrAPIKey1, "RadarrAPIKey1", "radarr_api_key_1") \
  X(RadarrAPIKey2, "RadarrAPIKey2", "radarr_api_key_2") \
  X(RadarrAPIKey3, "RadarrAPIKey3", "radarr_api_key_3")

#define STREV_METADATA_SECRETS(X) X(BTNAPI, "BTNAPI", "btn_api")

// One tracker entry's secret settings.
#define STREV_TRACKER_SECRETS(X)                         \
  X(APIKey, "APIKey", "api_key")                         \
  X(PTPAPIKey, "ApiKey", "ApiKey")                       \
  X(PTPAPIUser, "ApiUser", "ApiUser")                    \
  X(Username, "Username", "username")                    \
  X(Password, "Password", "password")                    \
  X(Passkey, "Passkey", "passkey")                       \
  X(AnnounceURL, "AnnounceURL", "announce_url")          \
  X(MyAnnounceURL, "MyAnnounceURL", "my_announce_url")   \
  X(BhdRSSKey, "BhdRSSKey", "bhd_rss_key")               \
  X(OTPURI, "OTPURI", "otp_uri")                         \
  X(PTGenAPI, "PTGenAPI", "ptgen_api")                   \
  X(ImgAPI, "ImgAPI", "img_api")                         \
  X(LoginQuestion, "LoginQuestion", "login_question")    \
  X(LoginAnswer, "LoginAnswer", "login_answer")

// One torrent client's secret settings.
#define STREV_TORRENT_CLIENT_SECRETS(X)                   \
  X(VantoProxyURL, "VantoProxyURL", "vanto_proxy_url")    \
  X(Username, "Username", "username")                     \
  X(Password, "Password", "password")                     \
  X(QbitUser, "QbitUser", "qbit_user")                    \
  X(QbitPass, "QbitPass", "qbit_pass")

namespace strev::redaction {

// The JSON and YAML keys of every secret setting, each name once.
std::span<const std::string_view> SecretSettingKeys();

}  // namespace strev::redaction
