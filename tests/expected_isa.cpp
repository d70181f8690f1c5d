// Built where builds.toml names the vector path the target's flags must
// select (TARN_EXPECTED_ISA), with the library's own definitions: the build
// stops if the switch picks another path, which would leave that path's
// kernels untested on this target while every test still passed.
#include "common/isa.h"

#if TARN_ISA != TARN_EXPECTED_ISA
#  error "the ISA switch does not pick the path builds.toml names (TARN_EXPECTED_ISA)"
#endif
