// Where the x86 kernels switch to non-temporal stores.
//
// An array this long does not fit the last-level cache, so packing it runs
// at memory speed, and an ordinary store first reads each output line in
// only to overwrite all of it: a third more memory traffic than the packing
// needs. Stores that bypass the caches skip that read. Measured on a Zen 1
// core with an 8 MiB last-level cache: 17% more throughput from 2M elements
// up, none at 1M and less below, where the arrays still fit in cache and the
// outputs are best left there for the caller to read.
#ifndef TARN_HALF_PACK_STREAMING_H
#define TARN_HALF_PACK_STREAMING_H

#include <cstddef>

namespace tarn {

// Elements: 8 MiB of input and 4 MiB of output.
constexpr std::size_t kStreamingMinimumCount = std::size_t{1} << 21;

}  // namespace tarn

#endif  // TARN_HALF_PACK_STREAMING_H
