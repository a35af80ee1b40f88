#include "releasename/taginfo/taginfo.h"

#include <array>
#include <mutex>
#include <shared_mutex>
#include <sstream>
#include <unordered_map>

#include "base/strings.h"
#include "releasename/internal/fatal.h"
#include "releasename/internal/regex.h"
#include "releasename/taginfo/csv.h"
#include "releasename/type.h"

namespace strev::releasename::taginfo {

namespace internal {
extern const std::string_view kEmbeddedTable;
}

namespace {

constexpr std::array<std::string_view, 7> kHeader = {"Type",  "Tag",         "Title",        "Regexp",
                                                     "Other", "ReleaseType", "TypeExclusive"};

// Release-type words. Registration happens at start-up and loading only reads, but the lock
// keeps a late RegisterType from racing a load.
class Registry {
 public:
  Registry() {
    for (int value = 0; value < kTypeCount; ++value) {
      types_.emplace(std::string(String(static_cast<releasename::Type>(value))), value);
    }
  }
  void Register(std::string name, int value) {
    std::unique_lock lock(mu_);
    types_[std::move(name)] = value;
  }
  std::optional<int> Lookup(const std::string& name) const {
    std::shared_lock lock(mu_);
    auto it = types_.find(name);
    if (it == types_.end()) return std::nullopt;
    return it->second;
  }

 private:
  mutable std::shared_mutex mu_;
  std::unordered_map<std::string, int> types_;
};

Registry& registry() {
  static Registry instance;
  return instance;
}

std::string quoteList(const std::vector<std::string>& texts) {
  std::string out = "[";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += ' ';
    out += Quote(texts[i]);
  }
  return out + "]";
}

std::string literal(std::string_view tag) { return "\\Q" + std::string(tag) + "\\E"; }

}  // namespace

std::string Taginfo::RE() const { return regexp_.empty() ? literal(tag_) : regexp_; }

bool Taginfo::Match(std::string_view text) const { return releasename::internal::FullMatch(*re_, text); }

Result<Entry> New(const std::vector<std::string>& fields) {
  if (fields.size() != 6) return Errorf("tag info must have {} fields", 6);
  if (fields[0].empty()) return Error::New("must define tag");
  std::shared_ptr<Taginfo> info(new Taginfo());
  info->tag_ = fields[0];
  info->title_ = fields[1].empty() ? fields[0] : fields[1];
  info->regexp_ = fields[2];
  info->other_ = fields[3];
  std::optional<int> type = registry().Lookup(fields[4]);
  if (!type) return Errorf("invalid type {}", Quote(fields[4]));
  info->type_ = *type;
  info->excl_ = fields[5] == "1";
  // The group around the whole pattern lets whole-text matches run without RE2's DFA (see
  // internal/regex.cpp); it captures nothing anyone reads.
  info->re_ = releasename::internal::Compile("(?i)^(" + info->RE() + ")$");
  if (info->re_ == nullptr) return Errorf("tag {} has invalid regexp {}", Quote(fields[0]), Quote(fields[2]));
  return Entry(std::move(info));
}

Result<Dictionary> Load(std::istream& in) {
  internal::CSVReader reader(in);
  auto header = TRY(reader.Read());
  if (!header) return Error::New("empty csv");
  if (header->size() != kHeader.size()) {
    return Errorf("must have {} columns, got {}", kHeader.size(), quoteList(*header));
  }
  for (std::size_t i = 0; i < kHeader.size(); ++i) {
    if ((*header)[i] != kHeader[i]) {
      return Error::New("must have csv headers Type, Tag, Title, Regexp, Other, ReleaseType, TypeExclusive");
    }
  }

  Dictionary dict;
  // (type, tag) to the number of the record that defined it.
  std::map<std::pair<std::string, std::string>, int> seen;
  for (int line = 1;; ++line) {
    auto record = TRY(reader.Read());
    if (!record) return dict;
    std::vector<std::string>& fields = *record;
    auto key = std::make_pair(fields[0], fields[1]);
    if (auto it = seen.find(key); it != seen.end()) {
      return Errorf("line {}: type {} with tag {} previously defined on line {}", line, Quote(fields[0]),
                    Quote(fields[1]), it->second);
    }
    auto entry = New(std::vector<std::string>(fields.begin() + 1, fields.end()));
    if (!entry) return Wrapf(entry.error(), "line {}", line);
    dict[fields[0]].push_back(std::move(*entry));
    seen.emplace(std::move(key), line);
  }
}

Result<Dictionary> LoadBytes(std::string_view bytes) {
  std::istringstream in{std::string(bytes)};
  return Load(in);
}

Result<Dictionary> LoadAll() { return LoadBytes(internal::kEmbeddedTable); }

Dictionary All(const std::vector<Dictionary>& extra) {
  auto loaded = LoadAll();
  if (!loaded) releasename::internal::Fatal("the built-in tag table does not load: " + loaded.error().message());
  Dictionary dict = std::move(*loaded);
  for (const Dictionary& more : extra) {
    for (const auto& [key, entries] : more) {
      Entries& list = dict[key];
      list.insert(list.end(), entries.begin(), entries.end());
    }
  }
  return dict;
}

void RegisterType(std::string name, int value) { registry().Register(std::move(name), value); }

const Taginfo* FindFunc::operator()(std::string_view text) const {
  if (entries_ == nullptr) return nullptr;
  for (const Entry& entry : *entries_) {
    if (entry->Match(text)) return entry.get();
  }
  return nullptr;
}

const Entries& FindFunc::entries() const {
  static const Entries none;
  return entries_ == nullptr ? none : *entries_;
}

FindFunc Find(Entries entries) {
  FindFunc find;
  find.entries_ = std::make_shared<const Entries>(std::move(entries));
  return find;
}

}  // namespace strev::releasename::taginfo
