#include "trackers/data_lookup.h"

#include "base/strings.h"

namespace strev::trackers {

bool DataLookupResult::HasData() const {
  if (TMDBID != 0 || IMDBID != 0 || TVDBID != 0 || MALID != 0) return true;
  for (const std::string* text : {&TorrentURL, &Description, &InfoHash, &FileName, &Category}) {
    if (!IsBlank(*text)) return true;
  }
  return !Images.empty() || !Validated.empty() || !UninspectedImages.empty();
}

}  // namespace strev::trackers
