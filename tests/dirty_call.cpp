// tarn_test_call_dirty (dirty_call.h) for each target: load the vector
// registers and the argument words from the block, call, return. Registers
// the callee must preserve are saved here first and restored after, so the
// call is an ordinary one to the C++ code around it. Offsets: words at 0,
// the function at 0, argument words from 8, the fifth word at 40, the
// vector registers from 64, 16 bytes each.
#include "dirty_call.h"

#if defined(__x86_64__)
__asm__(
    ".text\n"
    ".globl tarn_test_call_dirty\n"
    ".type tarn_test_call_dirty, @function\n"
    "tarn_test_call_dirty:\n"
    "  pushq %rbx\n"  // also aligns the stack for the call
    "  movq %rdi, %rbx\n"
    "  movdqu 64(%rbx), %xmm0\n"
    "  movdqu 80(%rbx), %xmm1\n"
    "  movdqu 96(%rbx), %xmm2\n"
    "  movdqu 112(%rbx), %xmm3\n"
    "  movdqu 128(%rbx), %xmm4\n"
    "  movdqu 144(%rbx), %xmm5\n"
    "  movdqu 160(%rbx), %xmm6\n"
    "  movdqu 176(%rbx), %xmm7\n"
    "  movdqu 192(%rbx), %xmm8\n"
    "  movdqu 208(%rbx), %xmm9\n"
    "  movdqu 224(%rbx), %xmm10\n"
    "  movdqu 240(%rbx), %xmm11\n"
    "  movdqu 256(%rbx), %xmm12\n"
    "  movdqu 272(%rbx), %xmm13\n"
    "  movdqu 288(%rbx), %xmm14\n"
    "  movdqu 304(%rbx), %xmm15\n"
    "  movq 8(%rbx), %rdi\n"
    "  movq 16(%rbx), %rsi\n"
    "  movq 24(%rbx), %rdx\n"
    "  movq 32(%rbx), %rcx\n"
    "  callq *(%rbx)\n"
    "  popq %rbx\n"
    "  ret\n"
    ".size tarn_test_call_dirty, .-tarn_test_call_dirty\n");
#elif defined(__i386__)
// Every argument on the stack; xmm0-xmm7 hold the garbage.
__asm__(
    ".text\n"
    ".globl tarn_test_call_dirty\n"
    ".type tarn_test_call_dirty, @function\n"
    "tarn_test_call_dirty:\n"
    "  pushl %ebx\n"
    "  movl 8(%esp), %ebx\n"
    "  subl $24, %esp\n"  // five argument words, the stack 16-byte aligned
    "  movdqu 64(%ebx), %xmm0\n"
    "  movdqu 80(%ebx), %xmm1\n"
    "  movdqu 96(%ebx), %xmm2\n"
    "  movdqu 112(%ebx), %xmm3\n"
    "  movdqu 128(%ebx), %xmm4\n"
    "  movdqu 144(%ebx), %xmm5\n"
    "  movdqu 160(%ebx), %xmm6\n"
    "  movdqu 176(%ebx), %xmm7\n"
    "  movl 8(%ebx), %eax\n"
    "  movl %eax, 0(%esp)\n"
    "  movl 16(%ebx), %eax\n"
    "  movl %eax, 4(%esp)\n"
    "  movl 24(%ebx), %eax\n"
    "  movl %eax, 8(%esp)\n"
    "  movl 32(%ebx), %eax\n"
    "  movl %eax, 12(%esp)\n"
    "  movl 40(%ebx), %eax\n"
    "  movl %eax, 16(%esp)\n"
    "  call *(%ebx)\n"
    "  addl $24, %esp\n"
    "  popl %ebx\n"
    "  ret\n"
    ".size tarn_test_call_dirty, .-tarn_test_call_dirty\n");
#elif defined(__aarch64__)
// v8-v15: the callee saves only their low halves, so their high halves are
// garbage it may meet too; all of them are loaded, and d8-d15 kept here.
__asm__(
    ".text\n"
    ".globl tarn_test_call_dirty\n"
    ".type tarn_test_call_dirty, %function\n"
    "tarn_test_call_dirty:\n"
    "  stp x29, x30, [sp, #-96]!\n"
    "  mov x29, sp\n"
    "  str x19, [sp, #16]\n"
    "  stp d8, d9, [sp, #32]\n"
    "  stp d10, d11, [sp, #48]\n"
    "  stp d12, d13, [sp, #64]\n"
    "  stp d14, d15, [sp, #80]\n"
    "  mov x19, x0\n"
    "  add x9, x19, #64\n"
    "  ld1 {v0.16b, v1.16b, v2.16b, v3.16b}, [x9], #64\n"
    "  ld1 {v4.16b, v5.16b, v6.16b, v7.16b}, [x9], #64\n"
    "  ld1 {v8.16b, v9.16b, v10.16b, v11.16b}, [x9], #64\n"
    "  ld1 {v12.16b, v13.16b, v14.16b, v15.16b}, [x9], #64\n"
    "  ld1 {v16.16b, v17.16b, v18.16b, v19.16b}, [x9], #64\n"
    "  ld1 {v20.16b, v21.16b, v22.16b, v23.16b}, [x9], #64\n"
    "  ld1 {v24.16b, v25.16b, v26.16b, v27.16b}, [x9], #64\n"
    "  ld1 {v28.16b, v29.16b, v30.16b, v31.16b}, [x9]\n"
    "  ldp x0, x1, [x19, #8]\n"
    "  ldp x2, x3, [x19, #24]\n"
    "  ldr x16, [x19]\n"
    "  blr x16\n"
    "  ldp d8, d9, [sp, #32]\n"
    "  ldp d10, d11, [sp, #48]\n"
    "  ldp d12, d13, [sp, #64]\n"
    "  ldp d14, d15, [sp, #80]\n"
    "  ldr x19, [sp, #16]\n"
    "  ldp x29, x30, [sp], #96\n"
    "  ret\n"
    ".size tarn_test_call_dirty, .-tarn_test_call_dirty\n");
#elif defined(__arm__) && defined(__ARM_FP)
// d8-d15 are the callee's to save; d16-d31 exist only with NEON (VFPv3-D16
// has sixteen). The fifth argument goes on the stack.
#  if defined(__ARM_NEON)
#    define TARN_LOAD_HIGH_D_REGISTERS "  vldmia r0, {d16-d31}\n"
#  else
#    define TARN_LOAD_HIGH_D_REGISTERS ""
#  endif
__asm__(
    ".text\n"
    ".syntax unified\n"
    ".thumb\n"
    ".globl tarn_test_call_dirty\n"
    ".type tarn_test_call_dirty, %function\n"
    ".thumb_func\n"
    "tarn_test_call_dirty:\n"
    "  push {r4, r5, r6, lr}\n"
    "  vpush {d8-d15}\n"
    "  sub sp, sp, #8\n"  // the fifth word, and 8-byte alignment
    "  mov r4, r0\n"
    "  ldr r0, [r4, #40]\n"
    "  str r0, [sp]\n"
    "  add r0, r4, #64\n"
    "  vldmia r0!, {d0-d15}\n" TARN_LOAD_HIGH_D_REGISTERS
    "  ldr r0, [r4, #8]\n"
    "  ldr r1, [r4, #16]\n"
    "  ldr r2, [r4, #24]\n"
    "  ldr r3, [r4, #32]\n"
    "  ldr r5, [r4]\n"
    "  blx r5\n"
    "  add sp, sp, #8\n"
    "  vpop {d8-d15}\n"
    "  pop {r4, r5, r6, pc}\n"
    ".size tarn_test_call_dirty, .-tarn_test_call_dirty\n");
#  undef TARN_LOAD_HIGH_D_REGISTERS
#else
#  error "dirty_call.cpp: no trampoline for this target"
#endif
