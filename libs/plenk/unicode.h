// Unicode normalisation of file names: torrents store names in NFC where the file system
// lets the NFC form name the same file, and names are compared under NFC so that a name
// stored in one form finds a file stored in the other.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace strev::plenk {

// The NFC form of UTF-8 text; text that is not valid UTF-8 is returned unchanged.
std::string NFC(std::string_view text);

// Whether a name differs from its NFC form only through combining sequences: false for
// text already in NFC, and false when some character changes under NFC on its own.
bool decomposed(std::string_view text);

// The name to store for `name` (relative to `base`): its NFC form when the name is
// decomposed and both forms name the same file on disk (without following links); else the
// name unchanged.
std::string nfcPath(const std::string& base, const std::string& name);

// The comparison key of a path: every "\" replaced by "/", then NFC.
std::string pathKey(std::string_view path);

// The first entry of `directory`, in name order, whose pathKey equals that of `name`.
// Not found when the directory cannot be read.
std::pair<std::string, bool> resolveNormalized(const std::string& directory, std::string_view name);

}  // namespace strev::plenk
