// Creation of BitTorrent v1 .torrent files from a file or a directory on disk.
#pragma once

#include "base/context.h"
#include "base/result.h"
#include "plenk/options.h"

namespace strev::plenk {

// Walks the input (lexical order, links to files followed, links to directories not
// descended, ignored names and non-matching files left out), orders the files by their
// full path bytes, chooses the piece length, hashes every piece in parallel and writes the
// .torrent with "private" always set (1 or 0). A single file gives a single-file torrent, a
// directory always a multi-file one. Cancellation is checked throughout; a cancelled
// creation returns the context's error and writes no file. The output file is created only
// after hashing succeeded; a failure while writing it leaves it behind.
Result<TorrentInfo> CreateContext(const Context& ctx, CreateOptions options);

}  // namespace strev::plenk
