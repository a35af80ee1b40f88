#include "releasename/release.h"

#include "base/strings.h"

namespace strev::releasename {

std::string Release::String() const {
  std::string out;
  for (const Tag& tag : tags_) out += tag.Value(0);
  return out;
}

std::string Release::Format(char verb) const {
  switch (verb) {
    case 'e':
    case 'o':
    case 's': {
      std::string out;
      for (const Tag& tag : tags_) out += tag.Format(verb);
      return out;
    }
    case 'q': return Quote(String());
    default: return {};
  }
}

}  // namespace strev::releasename
