#include "trackers/policies.h"

namespace strev::trackers {

bool Valid(const UploadContentMode& mode) {
  return mode == UploadContentNone || mode == UploadContentDescription || mode == UploadContentOptionalDescription ||
         mode == UploadContentScreenshots;
}

bool UsesImages(const UploadContentMode& mode) {
  return mode == UploadContentDescription || mode == UploadContentOptionalDescription ||
         mode == UploadContentScreenshots;
}

bool UsesDescription(const UploadContentMode& mode) {
  return mode == UploadContentDescription || mode == UploadContentOptionalDescription;
}

std::string FailureReasonCode(const UploadContentMode& mode) {
  if (UsesDescription(mode)) return "description_preparation_failed";
  if (mode == UploadContentScreenshots) return "screenshot_preparation_failed";
  return "";
}

std::string AuthResolutionError::Message() const {
  if (Err) return Err->message();
  return Reason;
}

std::string AuthResolutionErrorMessage(const AuthResolutionError* err) {
  if (err == nullptr) return "tracker auth resolution failed";
  return err->Message();
}

::strev::Error NewAuthResolutionError(AuthResolutionError err) {
  std::string message = err.Message();
  std::vector<::strev::Error> causes;
  if (err.Err) causes.push_back(*err.Err);
  return ::strev::Error::Typed(std::move(err), std::move(message), std::move(causes));
}

}  // namespace strev::trackers
