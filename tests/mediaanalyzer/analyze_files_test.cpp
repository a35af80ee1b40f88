#include <gtest/gtest.h>

#include "mediaanalyzer/analyze_files_support.h"

namespace strev::mediaanalyzer {
namespace analyze_files_test {

using namespace testing;

TEST(AnalyzeFiles, Dump) {
  const std::string path = FFmpegOutputPath(
      {"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000",
       "-i", SubtitlePath(), "-attach", CoverJPEGPath(), "-t", "10", "-map", "0:v", "-map", "1:a", "-map", "2:s",
       "-c:v", "libx264", "-preset", "ultrafast", "-g", "50", "-bf", "2", "-c:a", "aac", "-ac", "1", "-c:s", "srt",
       "-metadata", "title=Strev Clip", "-metadata:s:a:0", "language=ger", "-metadata:s:s:0", "language=eng",
       "-metadata:s:t", "mimetype=image/jpeg"},
      "mkv");
  const RenderedReport r = AnalyzeAndRender(path);
  ASSERT_TRUE(r.ok);
  std::printf("%s\n%s\n", r.text.c_str(), r.rawJSON.c_str());
}

}  // namespace analyze_files_test
}  // namespace strev::mediaanalyzer
