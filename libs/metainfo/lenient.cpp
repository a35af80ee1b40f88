// The decode and encode hooks of the metainfo model: the lenient readers of tracker, node
// and web-seed lists and the version 2 file tree.
#include <string>

#include "metainfo/metainfo.h"

namespace strev::metainfo {

namespace {

using bencode::Value;

// The kind word of a dynamic value in type errors.
std::string_view KindWordOf(const Value& v) {
  if (v.IsInt()) return "integer";
  if (v.IsString()) return "string";
  if (v.IsList()) return "list";
  return "dict";
}

Error TypeErrorOf(const Value& v, std::string target) { return bencode::NewUnmarshalTypeError(KindWordOf(v), std::move(target)); }

Result<void> FileTreeFromValue(const Value& v, FileTree& node) {
  if (!v.IsDict()) return TypeErrorOf(v, "FileTree");
  node.Dir.clear();
  node.File = {};
  for (const auto& [name, child] : v.AsDict()) {
    if (!name.empty()) continue;
    if (!child.IsDict()) return TypeErrorOf(child, "FileTreeFile");
    const Value::Dict& file = child.AsDict();
    if (auto it = file.find("length"); it != file.end()) {
      if (!it->second.IsInt()) return TypeErrorOf(it->second, "int64");
      node.File.Length = it->second.AsInt();
    }
    if (auto it = file.find("pieces root"); it != file.end()) {
      if (!it->second.IsString()) return TypeErrorOf(it->second, "string");
      node.File.PiecesRoot = it->second.AsString();
    }
  }
  for (const auto& [name, child] : v.AsDict()) {
    if (name.empty()) continue;
    TRY(FileTreeFromValue(child, node.Dir[name]));
  }
  return Ok();
}

}  // namespace

Result<void> AnnounceList::UnmarshalBencode(std::string_view raw) {
  clear();
  Value v;
  if (!bencode::Unmarshal(raw, &v)) return Ok();
  if (v.IsString()) {
    if (!v.AsString().empty()) push_back({v.AsString()});
    return Ok();
  }
  if (!v.IsList()) return Ok();
  for (const Value& element : v.AsList()) {
    if (element.IsString()) {
      push_back({element.AsString()});
    } else if (element.IsList()) {
      std::vector<std::string> tier;
      for (const Value& url : element.AsList()) {
        if (url.IsString()) tier.push_back(url.AsString());
      }
      if (!tier.empty()) push_back(std::move(tier));
    }
  }
  return Ok();
}

Result<std::string> AnnounceList::MarshalBencode() const {
  return bencode::Marshal(static_cast<const std::vector<std::vector<std::string>>&>(*this));
}

Result<void> UrlList::UnmarshalBencode(std::string_view raw) {
  clear();
  Value v;
  if (!bencode::Unmarshal(raw, &v)) return Ok();
  if (v.IsString()) {
    push_back(v.AsString());
  } else if (v.IsList()) {
    for (const Value& url : v.AsList()) {
      if (url.IsString()) push_back(url.AsString());
    }
  }
  return Ok();
}

Result<std::string> UrlList::MarshalBencode() const {
  return bencode::Marshal(static_cast<const std::vector<std::string>&>(*this));
}

Result<void> Node::UnmarshalBencode(std::string_view raw) {
  Value v;
  TRY(bencode::Unmarshal(raw, &v));
  if (v.IsString()) {
    assign(v.AsString());
    return Ok();
  }
  if (v.IsList() && v.AsList().size() == 2 && v.AsList()[0].IsString() && v.AsList()[1].IsInt()) {
    const std::string& host = v.AsList()[0].AsString();
    const std::string port = std::to_string(v.AsList()[1].AsInt());
    assign(host.find(':') != std::string::npos ? "[" + host + "]:" + port : host + ":" + port);
    return Ok();
  }
  return TypeErrorOf(v, "Node");
}

Result<std::string> Node::MarshalBencode() const { return bencode::Marshal(static_cast<const std::string&>(*this)); }

Result<void> FileTree::UnmarshalBencode(std::string_view raw) {
  Value v;
  TRY(bencode::Unmarshal(raw, &v));
  return FileTreeFromValue(v, *this);
}

Result<std::string> FileTree::MarshalBencode() const {
  std::string out = "d";
  if (!IsDir()) {
    out += "0:";
    TRY(bencode::EncodeValue(out, File));
  } else {
    for (const auto& [name, child] : Dir) {  // byte order of the names
      if (name.empty()) continue;
      bencode::detail::AppendString(out, name);
      TRY(bencode::EncodeValue(out, child));
    }
  }
  out += 'e';
  return out;
}

}  // namespace strev::metainfo
