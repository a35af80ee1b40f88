#include "mediaanalyzer/internal/xvid_builds.h"

#include "base/strings.h"

namespace strev::mediaanalyzer {

namespace {

constexpr std::string_view kXvidBuilds = R"(
1;0.0.01;2002-10-17
2;0.0.02;2002-10-30
3;0.0.03;2002-12-09
4;0.0.04;2003-01
5;0.0.05;2003-01-11
6;0.0.06;2003-01-12
7;0.0.07;2003-01-13
8;0.0.08;2003-01-14
9;0.0.09;2003-03-25
10;0.0.10;2003-06-09
11;0.0.11;2003-06-09
12;0.0.12;2003-06-11
13;0.0.13;2003-06-11
14;0.0.14;2003-06-28
15;0.0.15;2003-07-28
16;0.0.16;2003-07-28
17;0.0.17;2003-08-06
18;0.0.18;2003-09-04
19;0.0.19;2003-09-28
20;0.0.20;2003-10-09
21;1.0.0 Beta1 (Aloha);2003-11-29
22;1.0.0 Beta1.5;2003-12-03
23;1.0.0 Beta2 (Ciao);2003-12-06
24;1.0.0 Beta2.5;2003-12-18
25;1.0.0 Beta3 (Selam);2003-12-27
26;1.0.0 RC1 (Niltze);2004-01-26
27;1.0.0 RC1b;2004-01-30
28;1.0.0 RC2 (Jambo);2004-02-01
29;1.0.0 RC3 (Nihao);2004-03-22
30;1.0.0 RC4 (Hola);2004-04-05
31;1.0.0 RC4b;2004-04-15
32;1.0.0 RC4c;2004-05-02
33;1.0.0 RC4d;2004-05-03
34;1.0.0;2004-05-09
35;1.0.1;2004-06-05
36;1.0.2;2004-08-29
37;1.0.3;2004-12-20
38;1.1.0 Beta1;2005-01-16
39;1.1.0 Beta2;2005-04-04
40;1.1.0 RC;2005-11-22
41;1.1.0;2005-11-22
42;1.2.0.dev42;2005-12
43;1.2.0SMP;2006-01-08
44;1.1.1;2006-07-10
45;1.2.0.dev45;2006-07-10
46;1.1.2;2006-11-01
47;1.2.0.dev47;2006-11-01
48;1.2.0.dev48;
49;1.2.0.dev49;
50;1.2.1;2008-12-04
55;1.3.0.dev55;
)";

struct DivxBuild {
  std::string_view build;
  std::string_view version;
  std::string_view date;
};

constexpr DivxBuild kDivxBuilds[] = {
    {"830", "5.0.5", "2003-04-24"},  {"1025", "5.1.1 Beta2", "2003-11"}, {"1338", "5.2.1 (DrDivX 106)", "2004-09-08"},
    {"1571", "6.0.0", "2005-06-15"}, {"1988", "6.2.5", "2006-07"},       {"2207", "6.5.1", "2007-03"},
    {"2432", "6.7.0", "2007-09-20"},
};

}  // namespace

std::unordered_map<std::string, XvidLibEntry> ParseXvidLibraries(std::string_view text) {
  std::unordered_map<std::string, XvidLibEntry> table;
  for (std::string_view line : Split(text, "\n")) {
    line = TrimSpace(line);
    if (line.empty()) continue;
    const size_t first = line.find(';');
    if (first == std::string_view::npos) continue;
    const std::string_view build = TrimSpace(line.substr(0, first));
    std::string_view rest = line.substr(first + 1);
    std::string_view version = rest;
    std::string_view date;
    if (const size_t second = rest.find(';'); second != std::string_view::npos) {
      version = rest.substr(0, second);
      date = rest.substr(second + 1);
    }
    version = TrimSpace(version);
    date = TrimSpace(date);
    if (build.empty() || version.empty()) continue;
    table[std::string(build)] = {std::string(version), std::string(date)};
  }
  return table;
}

const std::unordered_map<std::string, XvidLibEntry>& XvidLibraries() {
  static const auto table = ParseXvidLibraries(kXvidBuilds);
  return table;
}

std::optional<XvidLibEntry> XvidLibraryVersionDate(std::string_view library) {
  if (!HasPrefix(library, "XviD")) return std::nullopt;
  std::string build;
  for (const char c : library.substr(4)) {
    if (c != 'C') build += c;
  }
  const size_t digits = build.find_first_not_of('0');
  build.erase(0, digits == std::string::npos ? build.size() : digits);
  if (build.empty()) return std::nullopt;
  const auto& table = XvidLibraries();
  if (auto it = table.find(build); it != table.end()) return it->second;
  return XvidLibEntry{build, ""};
}

std::optional<XvidLibEntry> DivxLibraryVersionDate(std::string_view library) {
  if (!HasPrefix(library, "DivX503b")) return std::nullopt;
  std::string_view build = library.substr(8);
  if (HasSuffix(build, "p")) build.remove_suffix(1);
  for (const DivxBuild& row : kDivxBuilds) {
    if (row.build == build) return XvidLibEntry{std::string(row.version), std::string(row.date)};
  }
  return std::nullopt;
}

}  // namespace strev::mediaanalyzer
