#include "languageutil/internal/registry.h"

#include "base/strings.h"

namespace strev::languageutil::internal {

languageRegistry parseLanguageRegistry(std::string_view text) {
  languageRegistry result;
  for (std::string_view line : Split(text, "\n")) {
    if (line.empty() || line.front() == '#') continue;
    // Cut at the first three tabs; whatever follows the third belongs to the descriptions.
    std::string_view fields[4];
    for (int i = 0; i < 3; ++i) {
      std::size_t tab = line.find('\t');
      if (tab == std::string_view::npos) {
        fields[i] = line;
        line = {};
        break;
      }
      fields[i] = line.substr(0, tab);
      line.remove_prefix(tab + 1);
    }
    fields[3] = line;
    if (fields[0].empty()) continue;  // a line without a subtag names nothing
    languageRecord record{.scope = std::string(fields[1]), .preferred = ToLower(fields[2])};
    for (std::string_view name : Split(fields[3], "|")) record.names.emplace_back(name);
    result.insert_or_assign(ToLower(fields[0]), std::move(record));
  }
  return result;
}

languageRegistry loadLanguageRegistry() { return parseLanguageRegistry(embeddedLanguageRegistry()); }

const languageRegistry& registry() {
  static const languageRegistry loaded = loadLanguageRegistry();
  return loaded;
}

const languageRecord* findLanguage(std::string_view subtag) {
  const languageRegistry& all = registry();
  auto it = all.find(subtag);
  return it == all.end() ? nullptr : &it->second;
}

const LegacyLanguageName legacyLanguageNames[104] = {
    {"Afro-Asiatic (Other)", "afa"},
    {"Altaic (Other)", "tut"},
    {"Aramaic", "arc"},
    {"Araucanian", "arn"},
    {"Artificial (Other)", "art"},
    {"Austronesian (Other)", "map"},
    {"Baltic (Other)", "bat"},
    {"Banda", "bad"},
    {"Bantu (Other)", "bnt"},
    {"Basa", "bas"},
    {"Batak (Indonesia)", "btk"},
    {"Bemba", "bem"},
    {"Berber (Other)", "ber"},
    {"Bihari", "bh"},
    {"Brazilian Portuguese", "pt-BR"},
    {"Carib", "car"},
    {"Caucasian (Other)", "cau"},
    {"Celtic (Other)", "cel"},
    {"Central American Indian (Other)", "cai"},
    {"Chinese (Simplified)", "zh-Hans"},
    {"Chinese (Taiwan)", "zh-TW"},
    {"Chinese (Traditional)", "zh-Hant"},
    {"Creoles and pidgins (Other)", "crp"},
    {"Cushitic (Other)", "cus"},
    {"Dayak", "day"},
    {"Dogri", "doi"},
    {"Dravidian (Other)", "dra"},
    {"Dutch, Middle (ca. 1050-1350)", "dum"},
    {"English, Middle (1100-1500)", "enm"},
    {"English, Old (ca.450-1100)", "ang"},
    {"Fang", "fan"},
    {"Finno-Ugrian (Other)", "fiu"},
    {"French, Middle (ca.1400-1600)", "frm"},
    {"French, Old (842-ca.1400)", "fro"},
    {"Frisian", "fy"},
    {"Gallegan", "gl"},
    {"Gbaya", "gba"},
    {"German, Middle High (ca.1050-1500)", "gmh"},
    {"German, Old High (ca.750-1050)", "goh"},
    {"Germanic (Other)", "gem"},
    {"Greek", "el"},
    {"Greek, Ancient (to 1453)", "grc"},
    {"Greek, Modern (1453-)", "el"},
    {"Gwich´in", "gwi"},
    {"Himachali", "him"},
    {"Ijo", "ijo"},
    {"Indic (Other)", "inc"},
    {"Indo-European (Other)", "ine"},
    {"Interlingua", "ia"},
    {"Iranian (Other)", "ira"},
    {"Irish, Middle (900-1200)", "mga"},
    {"Irish, Old (to 900)", "sga"},
    {"Kamba", "kam"},
    {"Karen", "kar"},
    {"Khoisan (Other)", "khi"},
    {"Konkani", "kok"},
    {"Kru", "kro"},
    {"Luiseno", "lui"},
    {"Malay", "ms"},
    {"Mandarin", "cmn"},
    {"Mari", "chm"},
    {"Marshall", "mh"},
    {"Mende", "men"},
    {"Miscellaneous languages", "mis"},
    {"Mon-Khmer (Other)", "mkh"},
    {"Nahuatl", "nah"},
    {"Ndebele, North", "nd"},
    {"Ndebele, South", "nr"},
    {"Nepali", "ne"},
    {"Niger-Kordofanian (Other)", "nic"},
    {"Nilo-Saharan (Other)", "ssa"},
    {"Norse, Old", "non"},
    {"North American Indian (Other)", "nai"},
    {"Norwegian Bokmal", "nb"},
    {"Occitan", "oc"},
    {"Oriya", "or"},
    {"Papuan (Other)", "paa"},
    {"Persian, Old (ca.600-400 B.C.)", "peo"},
    {"Philippine (Other)", "phi"},
    {"Portuguese (Brazil)", "pt-BR"},
    {"Provençal", "pro"},
    {"Raeto-Romance", "rm"},
    {"Romance (Other)", "roa"},
    {"Sami languages (Other)", "smi"},
    {"Saxon", "nds"},
    {"Semitic (Other)", "sem"},
    {"Simplified Chinese", "zh-Hans"},
    {"Sino-Tibetan (Other)", "sit"},
    {"Slave (Athapascan)", "den"},
    {"Slavic (Other)", "sla"},
    {"Songhai", "son"},
    {"Sotho, Northern", "nso"},
    {"Sotho, Southern", "st"},
    {"South American Indian (Other)", "sai"},
    {"Spanish (Latin America)", "es-419"},
    {"Swahili", "sw"},
    {"Tai (Other)", "tai"},
    {"Tonga", "to"},
    {"Traditional Chinese", "zh-Hant"},
    {"Turkish, Ottoman (1500-1928)", "ota"},
    {"Volapuk", "vo"},
    {"Walamo", "wal"},
    {"Waray", "war"},
    {"Zande", "znd"},
};

}  // namespace strev::languageutil::internal
