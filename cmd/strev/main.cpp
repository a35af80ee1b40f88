// strev: prepares film and TV releases and uploads them to private BitTorrent trackers.
#include "entry.h"

int main(int argc, char** argv) { return strev::cli::Main(argc, argv); }
