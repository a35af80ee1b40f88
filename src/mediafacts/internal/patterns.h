// The patterns of the DudivEdod readers, compiled once and shared read-only.
#pragma once

namespace re2 {
class RE2;
}

namespace strev::mediafacts::internal {

// A text report's section header: General, Video, Audio or Text, optionally "#<n>".
const re2::RE2& SectionHeader();
// Runs of white space.
const re2::RE2& WhiteSpaceRun();
// "Profile 8.1", "profile id: 5".
const re2::RE2& ProfilePattern();
// "dvhe.08".
const re2::RE2& CodecStringPattern();

}  // namespace strev::mediafacts::internal
