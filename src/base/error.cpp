#include "base/error.h"

namespace strev {

struct Error::Node {
  std::string message;
  std::vector<Error> causes;
  std::shared_ptr<const void> payload;
  const std::type_info* payload_type = nullptr;
};

Error::Error(std::string message, std::vector<Error> causes, std::shared_ptr<const void> payload,
             const std::type_info* payload_type)
    : node_(std::make_shared<const Node>(
          Node{std::move(message), std::move(causes), std::move(payload), payload_type})) {}

Error Error::New(std::string message) { return Error(std::move(message), {}, nullptr, nullptr); }

Error Error::Sentinel(std::string message) { return New(std::move(message)); }

Error Error::Wrapping(std::string message, std::vector<Error> causes) {
  return Error(std::move(message), std::move(causes), nullptr, nullptr);
}

const std::string& Error::message() const { return node_->message; }

std::span<const Error> Error::causes() const { return node_->causes; }

bool Error::Is(const Error& target) const {
  if (node_ == target.node_) return true;
  for (const Error& cause : node_->causes) {
    if (cause.Is(target)) return true;
  }
  return false;
}

const void* Error::OwnPayloadErased(const std::type_info& type) const {
  if (node_->payload_type != nullptr && *node_->payload_type == type) return node_->payload.get();
  return nullptr;
}

const void* Error::FindPayload(const std::type_info& type) const {
  if (node_->payload_type != nullptr && *node_->payload_type == type) return node_->payload.get();
  for (const Error& cause : node_->causes) {
    if (const void* found = cause.FindPayload(type)) return found;
  }
  return nullptr;
}

Error Wrap(Error cause, std::string_view prefix) {
  std::string message;
  message.reserve(prefix.size() + 2 + cause.message().size());
  message.append(prefix).append(": ").append(cause.message());
  return Error::Wrapping(std::move(message), {std::move(cause)});
}

Error Join(std::vector<Error> errors) {
  std::string message;
  for (size_t i = 0; i < errors.size(); ++i) {
    if (i > 0) message += '\n';
    message += errors[i].message();
  }
  return Error::Wrapping(std::move(message), std::move(errors));
}

}  // namespace strev
