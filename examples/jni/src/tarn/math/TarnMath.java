package tarn.math;

/**
 * The seven functions of libtarn_math for Java, through the C shim
 * tarn_math_jni.c. A matrix is a {@code float[]} of at least 16 elements,
 * column-major (element k is row k % 4, column k / 4), as the C
 * {@code tarn_matrix}; halves are {@code short[]} holding binary16 bit
 * patterns. Elements cross between Java and C as bit patterns (JNI's array
 * region copies), so NaN payloads, signed zeros and subnormals arrive as they
 * were. Arguments are checked as Java callers expect: a null array throws
 * {@link NullPointerException}, one too short {@link
 * ArrayIndexOutOfBoundsException}, and then nothing has been written. Any two
 * matrix arguments may be the same array: every call works on copies of its
 * operands, so {@code multiply(m, m, m)} squares {@code m}. Safe from any
 * number of threads at once; the library keeps no state.
 */
public final class TarnMath {
  static {
    // Loads libtarn_math_jni.so; the loader finds libtarn_math.so, which it
    // needs, beside it in an APK (API 23 and later) or through its run path.
    System.loadLibrary("tarn_math_jni");
  }

  private TarnMath() {}

  /** Overwrites {@code m[0..15]} with the identity. */
  public static native void identity(float[] m);

  /** {@code dst[0..15] = src[0..15]}, bit for bit. */
  public static native void copy(float[] dst, float[] src);

  /** {@code result = lhs * rhs}, each element summed in the documented order. */
  public static native void multiply(float[] result, float[] lhs, float[] rhs);

  /** {@code m = m * T(x, y, z)}. */
  public static native void translate(float[] m, float x, float y, float z);

  /**
   * {@code m = R * m}: {@code angle} degrees about the axis (x, y, z), clockwise
   * as seen from the axis tip towards the origin; a zero axis leaves {@code m}
   * alone.
   */
  public static native void rotate(float[] m, float angle, float x, float y, float z);

  /** {@code m = S(x, y, z) * m} (rows 0 to 2 scaled, row 3 left alone). */
  public static native void scale(float[] m, float x, float y, float z);

  /**
   * Packs {@code src[0..count-1]} into binary16 bit patterns in {@code
   * dst[0..count-1]}, truncating (not rounding to nearest). A count of 0 or less
   * writes nothing.
   */
  public static native void floatToHalf(short[] dst, float[] src, int count);
}
