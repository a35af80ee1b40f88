// Process-wide allocator settings, applied once at the start of main().
#pragma once

namespace strev {

// Keeps up to 64 MiB of freed heap for reuse instead of handing it back to the system after
// every large free, and serves blocks below 32 MiB from the heap. A workflow command builds
// and frees a few megabytes of short-lived records; giving that memory back and faulting it in
// again on the next command cost a quarter of a command's time.
void TuneHeap();

}  // namespace strev
