#include "trackers/connection_probe.h"

namespace strev::trackers {

config::TrackerConfig APIKeyProbeConfig(const config::TrackerConfig& draft) {
  config::TrackerConfig reduced;
  reduced.APIKey = draft.APIKey;
  return reduced;
}

config::TrackerConfig LoginProbeConfig(const config::TrackerConfig& draft) {
  config::TrackerConfig reduced;
  reduced.Username = draft.Username;
  reduced.Password = draft.Password;
  return reduced;
}

}  // namespace strev::trackers
