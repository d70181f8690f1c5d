/*
 * Linked into a copy of tarn_math_check: runs every vector from inside a
 * floating-point mode of the calling thread. TARN_CALLER_MODE names one of
 * tests/caller_mode.h, set before main; at exit the control bits (and the
 * x87 word on 32-bit x86) must be exactly as set, whatever the calls did in
 * between, else the exit status is 3. TARN_CALLER_MODE=inherited sets
 * nothing and reports the flush bits the process runs with (a program linked
 * with -ffast-math gets them from the C runtime's start-up code).
 */
#define _POSIX_C_SOURCE 200112L /* _exit */

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "caller_mode.h"

static const struct tarn_caller_mode *mode;
static struct tarn_caller_state as_set;

static void check_caller_state(void) {
  const struct tarn_caller_state now = tarn_caller_state_now();
  fflush(stdout);
  if (!mode) {
    printf("caller mode inherited: control bits 0x%llX at exit\n", (unsigned long long)now.control);
    return;
  }
  if (!tarn_same_caller_state(now, as_set)) {
    fprintf(stderr,
            "caller mode %s: control bits 0x%llX, x87 word 0x%X as set, "
            "but 0x%llX and 0x%X after the calls\n",
            mode->name, (unsigned long long)as_set.control, (unsigned)as_set.x87,
            (unsigned long long)now.control, (unsigned)now.x87);
    _exit(3);
  }
  printf("caller mode %s: control bits 0x%llX kept\n", mode->name, (unsigned long long)now.control);
}

__attribute__((constructor)) static void enter_caller_mode(void) {
  const char *name = getenv("TARN_CALLER_MODE");
  if (!name || !*name) {
    fprintf(stderr,
            "in_caller_mode: set TARN_CALLER_MODE to a mode of tests/caller_mode.h "
            "or to 'inherited'\n");
    _exit(2);
  }
  if (strcmp(name, "inherited") != 0) {
    mode = tarn_find_caller_mode(name);
    if (!mode) {
      fprintf(stderr, "in_caller_mode: no mode '%s' on this target\n", name);
      _exit(2);
    }
    if (!tarn_enter_caller_mode(mode)) {
      fprintf(stderr, "in_caller_mode: fesetround refused mode '%s'\n", name);
      _exit(2);
    }
    as_set = tarn_caller_state_now();
  }
  atexit(check_caller_state);
}
