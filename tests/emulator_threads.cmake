# Whether test programs may start threads under the cross-compiling
# emulator. qemu-i386 7.2 (Debian 12) spins forever in guest code inside the
# first pthread_create of a dynamically linked i386 program on this
# project's machines, while a statically linked one starts threads fine;
# the test programs link the shared library, so they cannot be static.
# Probed once per build tree with a program that starts one thread, under a
# time limit. Where it hangs, the tests that start threads get
# TARN_TEST_NO_THREADS=1 (TARN_TEST_THREADS_ENVIRONMENT) and run their work
# on the calling thread instead; each says so in its output.
set(TARN_TEST_THREADS_ENVIRONMENT "")
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  return()
endif()

if(NOT DEFINED TARN_EMULATOR_RUNS_THREADS)
  set(probe_dir ${CMAKE_CURRENT_BINARY_DIR}/emulator-thread-probe)
  try_compile(probe_built ${probe_dir}/build ${CMAKE_CURRENT_LIST_DIR}/emulator_thread_probe.c
              LINK_LIBRARIES Threads::Threads
              COPY_FILE ${probe_dir}/thread_probe
              OUTPUT_VARIABLE probe_log)
  if(NOT probe_built)
    message(FATAL_ERROR "cannot build the thread probe for the emulator:\n${probe_log}")
  endif()
  execute_process(COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} ${probe_dir}/thread_probe
                  TIMEOUT 10 RESULT_VARIABLE probe_rc OUTPUT_VARIABLE probe_out ERROR_VARIABLE probe_err)
  if(probe_rc EQUAL 0 AND probe_out MATCHES "thread joined")
    set(runs ON)
  else()
    set(runs OFF)
    list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " emulator)
    message(STATUS "${emulator} cannot start a thread here (${probe_rc}): "
                   "the thread and exhaustive tests run on one thread")
  endif()
  set(TARN_EMULATOR_RUNS_THREADS ${runs} CACHE BOOL
      "Test programs may start threads under the emulator (probed when unset)")
endif()
if(NOT TARN_EMULATOR_RUNS_THREADS)
  set(TARN_TEST_THREADS_ENVIRONMENT TARN_TEST_NO_THREADS=1)
endif()
