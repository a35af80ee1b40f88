#include "services/dvdmenu/probe.h"

#include <gtest/gtest.h>

namespace probe_test {

using namespace strev;
using namespace strev::dvdmenu;

class Canned : public Runner {
 public:
  std::string out;
  std::optional<Error> err;
  std::vector<std::string> args;
  size_t limit = 0;
  Result<Output> Run(Context&, const std::string&, const std::vector<std::string>& a, size_t l) override {
    args = a;
    limit = l;
    if (err) return *err;
    return Output{out, ""};
  }
};

TEST(ProbeBluray, ReadsTheInputList) {
  Context ctx = Context::Background();
  struct Case {
    std::string out;
    bool want;
  };
  const Case cases[] = {
      {"Supported file protocols:\nInput:\n  file\n  bluray\nOutput:\n  file\n", true},
      {"Input:\r\n  file\r\nOutput:\r\n  bluray\r\n", false},  // listed for output only
      {"Input:\n  http\n", false},
  };
  for (const auto& c : cases) {
    Canned runner;
    runner.out = c.out;
    auto got = ProbeBluray(ctx, &runner, "/usr/bin/ffmpeg");
    ASSERT_TRUE(got) << c.out;
    EXPECT_EQ(*got, c.want) << c.out;
    EXPECT_EQ(runner.args, (std::vector<std::string>{"-hide_banner", "-protocols"}));
    EXPECT_EQ(runner.limit, 65536u);
  }
}

TEST(ProbeBluray, Failures) {
  Context ctx = Context::Background();
  Canned runner;
  EXPECT_EQ(ProbeBluray(ctx, nullptr, "ffmpeg").error().message(), "FFmpeg protocol runner unavailable");
  EXPECT_EQ(ProbeBluray(ctx, &runner, " ").error().message(), "FFmpeg protocol runner unavailable");
  runner.out = "Output:\n  bluray\n";
  EXPECT_EQ(ProbeBluray(ctx, &runner, "ffmpeg").error().message(), "FFmpeg protocol probe: missing input protocol list");
  runner.err = Error::New("boom");
  EXPECT_EQ(ProbeBluray(ctx, &runner, "ffmpeg").error().message(), "FFmpeg protocol probe: boom");
}

// Answers each run by its arguments: the version run and the demuxer help run.
class Scripted : public Runner {
 public:
  Result<Output> version = Output{"ffmpeg version 7.1 Copyright\nbuilt with gcc\n", ""};
  Result<Output> help = Output{"", ""};
  Result<Output> Run(Context&, const std::string&, const std::vector<std::string>& a, size_t l) override {
    EXPECT_EQ(l, 65536u);
    if (a == std::vector<std::string>{"-hide_banner", "-version"}) return version;
    EXPECT_EQ(a, (std::vector<std::string>{"-hide_banner", "-h", "demuxer=dvdvideo"}));
    return help;
  }
};

constexpr const char* kFullHelp =
    "Demuxer dvdvideo [DVD-Video]:\n"
    "dvdvideo AVOptions:\n"
    "  -title             <int>        .D......... playback title number (from 0 to 99) (default 0)\n"
    "  -menu              <boolean>    .D......... demux menu domain (default false)\n"
    "  -menu_lu           <int>        .D......... menu language unit (from 0 to 99) (default 0)\n"
    "  -menu_vts          <int>        .D......... menu VTS (0=VMG root menu) (from 0 to 99) (default 0)\n"
    "  -pgc               <int>        .D......... entry PGC number (from 0 to 999) (default 0)\n"
    "  -pg                <int>        .D......... entry PG number (from 0 to 255) (default 0)\n";

TEST(Probe, ReadsVersionOptionsAndDemuxer) {
  Context ctx = Context::Background();
  struct Case {
    std::string name;
    std::string help_out, help_err;
    std::string want_error;  // empty: available
  };
  const Case cases[] = {
      {"full help", kFullHelp, "", ""},
      {"help on stderr, names with commas and colons", "",
       "Demuxer DVDVIDEO:\n-menu, -menu_lu: -menu_vts,: -pgc -pg\n", ""},
      {"two options absent", "dvdvideo\n -menu -menu_vts -pgc\n", "",
       "FFmpeg lacks required DVD menu capability: missing -menu_lu, -pg"},
      {"unknown demuxer", "Unknown format 'dvdvideo'.\n", "",
       "FFmpeg lacks required DVD menu capability: missing -menu, -menu_lu, -menu_vts, -pgc, -pg"},
      {"options without the demuxer's name", "-menu -menu_lu -menu_vts -pgc -pg\n", "",
       "FFmpeg lacks required DVD menu capability: dvdvideo demuxer"},
      {"an option name only inside another word", "dvdvideo x-menu -menu_lu -menu_vts -pgc -pg\n", "",
       "FFmpeg lacks required DVD menu capability: missing -menu"},
  };
  for (const auto& c : cases) {
    Scripted runner;
    runner.help = Output{c.help_out, c.help_err};
    Capability partial;
    auto got = Probe(ctx, &runner, "/usr/bin/ffmpeg", &partial);
    if (c.want_error.empty()) {
      ASSERT_TRUE(got) << c.name << ": " << got.error().message();
      EXPECT_TRUE(got->Available) << c.name;
      EXPECT_EQ(got->Version, "ffmpeg version 7.1 Copyright") << c.name;
      EXPECT_EQ(got->Options, RequiredMenuOptions()) << c.name;
      continue;
    }
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().message(), c.want_error) << c.name;
    EXPECT_TRUE(got.error().Is(ErrMenuCapabilityUnavailable)) << c.name;
    // The rejected build is still named.
    EXPECT_EQ(partial, (Capability{.Version = "ffmpeg version 7.1 Copyright"})) << c.name;
  }
}

TEST(Probe, RunFailuresAndVersionSources) {
  Context ctx = Context::Background();
  Scripted runner;
  EXPECT_EQ(Probe(ctx, nullptr, "ffmpeg").error().message(),
            "FFmpeg lacks required DVD menu capability: FFmpeg runner unavailable");
  EXPECT_EQ(Probe(ctx, &runner, " \t").error().message(),
            "FFmpeg lacks required DVD menu capability: FFmpeg runner unavailable");

  runner.version = Error::New("exit status 1");
  Capability partial{.Version = "stale"};
  auto got = Probe(ctx, &runner, "ffmpeg", &partial);
  EXPECT_EQ(got.error().message(), "FFmpeg lacks required DVD menu capability: version probe");
  EXPECT_EQ(partial, Capability{});

  runner.version = Output{"  \n", "ffmpeg version from stderr\r\nmore\n"};
  runner.help = Error::New("exit status 1");
  got = Probe(ctx, &runner, "ffmpeg", &partial);
  EXPECT_EQ(got.error().message(), "FFmpeg lacks required DVD menu capability: demuxer probe");
  EXPECT_EQ(partial.Version, "ffmpeg version from stderr");
}

TEST(FirstLine, TrimsCutsAndBounds) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"  first\r\nsecond\n", "first"},
      {"\n\n  only \n", "only"},
      {"", ""},
      {std::string(300, 'v') + "\nnext", std::string(256, 'v')},
  };
  for (const auto& c : cases) EXPECT_EQ(FirstLine(c.in), c.want) << c.in;
}

}  // namespace probe_test
