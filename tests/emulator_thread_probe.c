/* Starts and joins one thread. Run under the cross-compiling emulator at
 * configure time (tests/emulator_threads.cmake): an emulator that never
 * returns from pthread_create shows up as a timeout here rather than as a
 * hung test. */
#include <pthread.h>
#include <stdio.h>

static void* run(void* arg) { return arg; }

int main(void) {
  pthread_t thread;
  int token = 0;
  void* result = NULL;
  if (pthread_create(&thread, NULL, run, &token) != 0) return 1;
  if (pthread_join(thread, &result) != 0 || result != &token) return 2;
  puts("thread joined");
  return 0;
}
