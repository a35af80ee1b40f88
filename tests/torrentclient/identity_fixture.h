// A registry with one fixture tracker, "LOOP", whose identity policy recognises announce
// URLs and torrent pages under a test's loopback address: announce fragment and comment
// fragment are the given root, the torrent id is read from ".../torrents/<id>".
#pragma once

#include <cstdlib>
#include <memory>
#include <string>

#include "trackers/definition.h"
#include "trackers/registry.h"

namespace torrentclient_test_support {

class LoopDefinition final : public strev::trackers::Definition {
 public:
  std::string Name() const override { return "LOOP"; }
  strev::trackers::PrepareOutcome Prepare(const strev::Context&,
                                          const strev::trackers::PreparationInput&) const override {
    return std::unexpected(strev::trackers::NewPreparationFailure("LOOP", "fixture", "not used"));
  }
};

inline std::shared_ptr<const strev::trackers::Registry> LoopRegistry(const std::string& root) {
  auto reg = strev::trackers::Registry::New();
  strev::trackers::Descriptor d;
  d.Name = "LOOP";
  d.Definition = std::make_shared<LoopDefinition>();
  d.BaseURL = "https://loop.example";
  d.UploadContentMode = strev::trackers::UploadContentMode{"screenshots"};
  auto identity = std::make_shared<strev::trackers::TorrentIdentityPolicy>();
  identity->TrackerURLPatterns = {root};
  identity->CommentURLPatterns = {root};
  identity->DetailIDPattern = R"(/torrents/(\d+))";
  d.TorrentIdentity = identity;
  if (auto registered = reg->RegisterDescriptor(d); !registered) std::abort();
  return reg;
}

}  // namespace torrentclient_test_support
