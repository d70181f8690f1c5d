/*
 * The JNI shim of tarn.math.TarnMath: each native method copies its arrays
 * into C buffers with the array region functions (bit patterns, NaN payloads
 * included), calls libtarn_math, and copies the result back. Copies rather
 * than pinned arrays: a matrix is 64 bytes, the copies make any two matrix
 * arguments that are the same Java array behave as the C contract's "same
 * object", and a half packing of any length runs in fixed-size chunks on the
 * stack, so the shim allocates nothing either. Plain C and the JNI header:
 * no C++ runtime to ship.
 */
#include <jni.h>
#include <stdint.h>

#include "tarn_math.h"

enum { CHUNK = 256 }; /* floats packed per round trip */

static void throw_new(JNIEnv *env, const char *class_name, const char *message) {
  jclass c = (*env)->FindClass(env, class_name);
  if (c) (*env)->ThrowNew(env, c, message);
}

/* Reads m[0..15]; on failure an exception is pending and 0 is returned. */
static int get_matrix(JNIEnv *env, jfloatArray array, float *m) {
  if (!array) {
    throw_new(env, "java/lang/NullPointerException", "matrix is null");
    return 0;
  }
  (*env)->GetFloatArrayRegion(env, array, 0, 16, m); /* too short: throws */
  return !(*env)->ExceptionCheck(env);
}

/* The output array is checked before anything runs, so that a call that
 * throws has written nothing. */
static int check_matrix(JNIEnv *env, jfloatArray array) {
  if (!array) {
    throw_new(env, "java/lang/NullPointerException", "matrix is null");
    return 0;
  }
  if ((*env)->GetArrayLength(env, array) < 16) {
    throw_new(env, "java/lang/ArrayIndexOutOfBoundsException", "a matrix has 16 elements");
    return 0;
  }
  return 1;
}

static void put_matrix(JNIEnv *env, jfloatArray array, const float *m) {
  (*env)->SetFloatArrayRegion(env, array, 0, 16, m);
}

JNIEXPORT void JNICALL Java_tarn_math_TarnMath_identity(JNIEnv *env, jclass cls, jfloatArray m) {
  tarn_matrix r;
  (void)cls;
  if (!check_matrix(env, m)) return;
  tarn_matrix_identity(r);
  put_matrix(env, m, r);
}

JNIEXPORT void JNICALL Java_tarn_math_TarnMath_copy(JNIEnv *env, jclass cls, jfloatArray dst,
                                                    jfloatArray src) {
  tarn_matrix s, r;
  (void)cls;
  if (!check_matrix(env, dst) || !get_matrix(env, src, s)) return;
  tarn_matrix_copy(r, s);
  put_matrix(env, dst, r);
}

JNIEXPORT void JNICALL Java_tarn_math_TarnMath_multiply(JNIEnv *env, jclass cls, jfloatArray result,
                                                        jfloatArray lhs, jfloatArray rhs) {
  tarn_matrix a, b, r;
  (void)cls;
  if (!check_matrix(env, result) || !get_matrix(env, lhs, a) || !get_matrix(env, rhs, b)) return;
  tarn_matrix_multiply(r, a, b);
  put_matrix(env, result, r);
}

JNIEXPORT void JNICALL Java_tarn_math_TarnMath_translate(JNIEnv *env, jclass cls, jfloatArray m,
                                                         jfloat x, jfloat y, jfloat z) {
  tarn_matrix r;
  (void)cls;
  if (!get_matrix(env, m, r)) return;
  tarn_matrix_translate(r, x, y, z);
  put_matrix(env, m, r);
}

JNIEXPORT void JNICALL Java_tarn_math_TarnMath_rotate(JNIEnv *env, jclass cls, jfloatArray m,
                                                      jfloat angle, jfloat x, jfloat y, jfloat z) {
  tarn_matrix r;
  (void)cls;
  if (!get_matrix(env, m, r)) return;
  tarn_matrix_rotate(r, angle, x, y, z);
  put_matrix(env, m, r);
}

JNIEXPORT void JNICALL Java_tarn_math_TarnMath_scale(JNIEnv *env, jclass cls, jfloatArray m,
                                                     jfloat x, jfloat y, jfloat z) {
  tarn_matrix r;
  (void)cls;
  if (!get_matrix(env, m, r)) return;
  tarn_matrix_scale(r, x, y, z);
  put_matrix(env, m, r);
}

JNIEXPORT void JNICALL Java_tarn_math_TarnMath_floatToHalf(JNIEnv *env, jclass cls, jshortArray dst,
                                                           jfloatArray src, jint count) {
  float in[CHUNK];
  uint16_t out[CHUNK];
  jint done, n;
  (void)cls;
  if (!dst || !src) {
    throw_new(env, "java/lang/NullPointerException", dst ? "src is null" : "dst is null");
    return;
  }
  if (count <= 0) return;
  if ((*env)->GetArrayLength(env, src) < count || (*env)->GetArrayLength(env, dst) < count) {
    throw_new(env, "java/lang/ArrayIndexOutOfBoundsException", "count exceeds an array's length");
    return;
  }
  for (done = 0; done < count; done += n) {
    n = count - done < CHUNK ? count - done : CHUNK;
    (*env)->GetFloatArrayRegion(env, src, done, n, in);
    tarn_float_to_half(out, in, n);
    /* jshort and uint16_t are both 16 bits: the patterns cross as they are. */
    (*env)->SetShortArrayRegion(env, dst, done, n, (const jshort *)(const void *)out);
  }
}
