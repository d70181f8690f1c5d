// Where the x86 kernels switch to non-temporal stores.
//
// An array this long (12 MiB of input and output together) is larger than
// the last-level cache of most client cores, or the share of one that a core
// gets on a server part, so packing it runs at memory speed, and an ordinary
// store first reads each output line in only to overwrite all of it: a third
// more memory traffic than the packing needs. Stores that bypass the caches
// skip that read. Shorter arrays still fit in cache, where the outputs are
// best left for the caller to read; streaming them would push them out to
// memory and gains nothing while the packing is not bound by memory.
#ifndef TARN_HALF_PACK_STREAMING_H
#define TARN_HALF_PACK_STREAMING_H

#include <cstddef>

namespace tarn {

// Elements: 8 MiB of input and 4 MiB of output.
constexpr std::size_t kStreamingMinimumCount = std::size_t{1} << 21;

}  // namespace tarn

#endif  // TARN_HALF_PACK_STREAMING_H
