#include "torrentclient/endpoint_errors.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/strings.h"
#include "qbittorrent/errors.h"
#include "qbittorrent/http.h"
#include "redaction/redaction.h"

namespace strev::torrentclient {

namespace {

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
}

// The URL without fragment and without an empty query marker, and its path-normalised form.
std::vector<std::string> UrlForms(std::string_view value, std::string& host_port, std::string& host) {
  auto parts = qbittorrent::ParseUrl(value);
  if (parts.scheme.empty() || parts.host.empty()) return {};
  std::string text(value.substr(0, value.find('#')));
  if (HasSuffix(text, "?")) text.pop_back();
  host_port = parts.port.empty() ? parts.host : parts.host + ":" + parts.port;
  host = parts.host;
  std::vector<std::string> forms{text};
  // Path normalisation: duplicate slashes and "." segments go.
  auto scheme_end = text.find("://") + 3;
  auto path_start = text.find('/', scheme_end);
  if (path_start != std::string::npos) {
    std::string normal = text.substr(0, path_start);
    auto rest = text.substr(path_start);
    auto query = rest.find('?');
    auto path = rest.substr(0, query);
    std::string cleaned;
    for (auto seg : Split(path, "/")) {
      if (seg.empty() || seg == ".") continue;
      cleaned += "/" + std::string(seg);
    }
    if (HasSuffix(path, "/") && !cleaned.empty()) cleaned += "/";
    normal += cleaned.empty() ? "/" : cleaned;
    if (query != std::string::npos) normal += rest.substr(query);
    forms.push_back(normal);
  }
  return forms;
}

// The error of the chain that carries payload P itself (not through a cause).
template <class P>
const Error* FindOwner(const Error& err) {
  if (err.OwnPayload<P>() != nullptr) return &err;
  for (const auto& cause : err.causes()) {
    if (const auto* found = FindOwner<P>(cause)) return found;
  }
  return nullptr;
}

std::string ClassText(const Error& err, bool timeout) {
  std::string cls = "client request failed";
  if (err.Is(ErrCanceled)) return cls + ": canceled";
  if (err.Is(ErrDeadlineExceeded)) return cls + ": deadline exceeded";
  if (timeout) return cls + ": timeout";
  return cls + ": connection or transport error";
}

}  // namespace

Error SafeClientError(const Error& err, std::string_view endpoint) {
  std::string message = err.message();
  if (const auto* list = err.As<qbittorrent::WrappedErrors>()) {
    for (const auto& attempt : list->errors) {
      ReplaceAll(message, attempt.message(), SafeClientError(attempt, endpoint).message());
    }
  }
  std::vector<std::string> hide{std::string(endpoint)};
  const auto* request = err.As<qbittorrent::RequestError>();
  const auto* network = FindOwner<qbittorrent::NetworkError>(err);
  if (request != nullptr || network != nullptr) {
    bool timeout = network != nullptr ? network->OwnPayload<qbittorrent::NetworkError>()->timeout : request->timeout;
    auto cls = ClassText(err, timeout);
    message = err.message();
    if (request != nullptr) {
      ReplaceAll(message, fmt::format("{} {}: {}", request->op, Quote(request->url), request->cause.message()), cls);
      hide.push_back(request->url);
    } else {
      ReplaceAll(message, network->message(), cls);
    }
  }
  // Longer values first, so a request URL is hidden whole before the endpoint it starts with.
  std::stable_sort(hide.begin(), hide.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  for (const auto& raw : hide) {
    auto value = std::string(TrimSpace(raw));
    if (value.empty()) continue;
    ReplaceAll(message, value, kClientEndpointMarker);
    std::string host_port, host;
    for (const auto& form : UrlForms(value, host_port, host)) ReplaceAll(message, form, kClientEndpointMarker);
    ReplaceAll(message, host_port, kClientEndpointMarker);
    ReplaceAll(message, host, kClientEndpointMarker);
  }
  message = redaction::RedactValue(message);
  if (message == err.message()) return err;
  return Error::Wrapping(std::move(message), {err});
}

std::optional<Error> SafeClientError(const std::optional<Error>& err, std::string_view endpoint) {
  if (!err) return std::nullopt;
  return SafeClientError(*err, endpoint);
}

}  // namespace strev::torrentclient
