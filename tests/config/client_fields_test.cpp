// The key table of torrent client fields used by key-by-key imports must match the record.
#include <gtest/gtest.h>

#include "config/internal/client_fields.h"
#include "config/internal/codecs.h"
#include "config/internal/yaml.h"
#include "config/torrent_client.h"
#include "json/record.h"

namespace strev::config {
namespace client_fields_test {

TEST(ClientFieldsTest, TableMatchesTheRecord) {
  const json::RecordInfo& info = JsonRecordInfo(static_cast<const TorrentClientConfig*>(nullptr));
  const auto& fields = internal::torrentClientFields();
  ASSERT_EQ(fields.size(), info.fields.size());
  for (size_t i = 0; i < fields.size(); ++i) {
    EXPECT_EQ(fields[i].name, info.fields[i].key) << i;

    // Each YAML key reads into the record with a value of its kind.
    internal::YamlNode value;
    switch (fields[i].kind) {
      case internal::FieldKind::kString: value = internal::YamlNode::Quoted("v"); break;
      case internal::FieldKind::kBool:
      case internal::FieldKind::kOptionalBool: value = internal::YamlNode::Plain("true"); break;
      case internal::FieldKind::kInt: value = internal::YamlNode::Plain("7"); break;
      case internal::FieldKind::kStrings: value = internal::YamlNode::Sequence({internal::YamlNode::Quoted("v")}); break;
    }
    internal::YamlNode map = internal::YamlNode::Mapping();
    map.Add(std::string(fields[i].yaml_key), value);
    TorrentClientConfig client;
    ASSERT_TRUE(internal::DecodeTorrentClientYAML(map, client)) << fields[i].yaml_key;
    EXPECT_NE(client, TorrentClientConfig{}) << fields[i].yaml_key << " reads into no field";
  }
}

}  // namespace client_fields_test
}  // namespace strev::config
