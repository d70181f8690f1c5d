import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.zip.CRC32;
import tarn.math.TarnMath;

/**
 * Runs the conformance vectors (conformance/vectors.txt, docs/conformance.md)
 * through tarn.math.TarnMath: every input goes into a Java float[] from its bit
 * pattern and every output is compared by its bit pattern, so a NaN payload, a
 * signed zero or a subnormal changed anywhere between Java and the library is
 * reported. Aliasing forms pass the same Java array twice. Then the argument
 * checks a Java caller relies on. Exit status 0 when all hold, 1 when any does
 * not, 2 when the file cannot be used.
 */
public final class TarnMathVectors {
  private static int wrong;

  public static void main(String[] args) {
    if (args.length != 1) {
      System.err.println("usage: TarnMathVectors VECTORS");
      System.exit(2);
    }
    byte[] bytes;
    try {
      bytes = Files.readAllBytes(Paths.get(args[0]));
    } catch (IOException e) {
      System.err.println("TarnMathVectors: cannot read " + args[0] + ": " + e);
      System.exit(2);
      return;
    }
    String[] lines = new String(bytes, StandardCharsets.US_ASCII).split("\n", -1);
    // The seal first, as tarn_math_check does: a damaged file is reported as
    // damaged, and nothing runs.
    int end = -1, vectors = 0, offset = 0;
    CRC32 crc = new CRC32();
    for (int i = 0; i < lines.length && end < 0; ++i) {
      String[] tok = lines[i].trim().split("[ \t]+");
      if (tok[0].equals("end")) {
        if (tok.length != 3 || Integer.parseInt(tok[1]) != vectors
            || !tok[2].equals(String.format("crc32=%08X", crc.getValue()))) {
          fail2(args[0] + ":" + (i + 1) + ": damaged: the end line does not match the lines above");
        }
        end = i;
      } else {
        crc.update(bytes, offset, lines[i].length() + 1);
        offset += lines[i].length() + 1;
        if (isVector(lines[i], tok)) ++vectors;
      }
    }
    if (end < 0 || vectors == 0) {
      fail2(args[0] + ": no end line, or no vectors");
    }
    for (int i = 0; i < end; ++i) {
      String[] tok = lines[i].trim().split("[ \t]+");
      if (isVector(lines[i], tok)) run(i + 1, tok);
    }
    checkArguments();
    if (wrong == 0) {
      System.out.println(
          vectors + " of " + vectors + " vectors exact through Java; argument checks hold");
      System.exit(0);
    }
    System.out.println(wrong + " wrong");
    System.exit(1);
  }

  private static boolean isVector(String line, String[] tok) {
    return !line.startsWith("#") && !line.trim().isEmpty() && !tok[0].equals("tarn_math-vectors");
  }

  private static void fail2(String message) {
    System.err.println("TarnMathVectors: " + message);
    System.exit(2);
  }

  private static float f(String hex) {
    return Float.intBitsToFloat((int) Long.parseLong(hex, 16));
  }

  private static float[] matrix(String[] tok, int from) {
    float[] m = new float[16];
    for (int k = 0; k < 16; ++k) m[k] = f(tok[from + k]);
    return m;
  }

  private static void run(int number, String[] tok) {
    String fn = tok[0], form = tok[1];
    int arrow = java.util.Arrays.asList(tok).indexOf("->");
    if (fn.equals("tarn_float_to_half")) {
      int count = Integer.parseInt(tok[2]);
      int n = Math.max(count, 0);
      float[] src = new float[n];
      for (int k = 0; k < n; ++k) src[k] = f(tok[3 + k]);
      short[] dst = new short[n];
      for (int k = 0; k < n; ++k) dst[k] = (short) ~Integer.parseInt(tok[arrow + 1 + k], 16);
      TarnMath.floatToHalf(dst, src, count);
      for (int k = 0; k < n; ++k) {
        int want = Integer.parseInt(tok[arrow + 1 + k], 16), got = dst[k] & 0xFFFF;
        if (got != want) {
          report(number, fn, String.format("element %d: expected %04X, got %04X", k, want, got));
        }
      }
      return;
    }
    float[] r;
    float[] a = matrix(tok, 2);
    switch (fn + " " + form) {
      case "tarn_matrix_identity in-place": r = a; TarnMath.identity(r); break;
      case "tarn_matrix_copy distinct": r = new float[16]; TarnMath.copy(r, a); break;
      case "tarn_matrix_copy d=s": r = a; TarnMath.copy(r, r); break;
      case "tarn_matrix_multiply distinct":
        r = new float[16]; TarnMath.multiply(r, a, matrix(tok, 18)); break;
      case "tarn_matrix_multiply r=a": r = a; TarnMath.multiply(r, r, matrix(tok, 18)); break;
      case "tarn_matrix_multiply r=b": r = matrix(tok, 18); TarnMath.multiply(r, a, r); break;
      case "tarn_matrix_multiply a=b": r = new float[16]; TarnMath.multiply(r, a, a); break;
      case "tarn_matrix_multiply r=a=b": r = a; TarnMath.multiply(r, r, r); break;
      case "tarn_matrix_translate in-place":
        r = a; TarnMath.translate(r, f(tok[18]), f(tok[19]), f(tok[20])); break;
      case "tarn_matrix_rotate in-place":
        r = a; TarnMath.rotate(r, f(tok[18]), f(tok[19]), f(tok[20]), f(tok[21])); break;
      case "tarn_matrix_scale in-place":
        r = a; TarnMath.scale(r, f(tok[18]), f(tok[19]), f(tok[20])); break;
      default:
        fail2("line " + number + ": unknown call " + fn + " " + form);
        return;
    }
    for (int k = 0; k < 16; ++k) {
      String want = tok[arrow + 1 + k];
      int got = Float.floatToRawIntBits(r[k]);
      boolean ok = want.equals("nan") ? Float.isNaN(r[k]) : got == (int) Long.parseLong(want, 16);
      if (!ok) {
        report(number, fn + " " + form,
               String.format("element %d: expected %s, got %08X", k, want, got));
      }
    }
  }

  private static void report(int number, String call, String what) {
    System.out.println("line " + number + ": " + call + ": " + what);
    ++wrong;
  }

  /** A call that must throw `expected` and leave `untouched` as it was. */
  private static void expectThrow(String what, Class<?> expected, Runnable call,
                                  float[] untouched) {
    float[] before = untouched == null ? null : untouched.clone();
    try {
      call.run();
      System.out.println(what + ": no exception, expected " + expected.getSimpleName());
      ++wrong;
    } catch (RuntimeException e) {
      if (!expected.isInstance(e)) {
        System.out.println(what + ": " + e + ", expected " + expected.getSimpleName());
        ++wrong;
      }
    }
    if (before != null && !java.util.Arrays.equals(before, untouched)) {
      System.out.println(what + ": the output was written before the exception");
      ++wrong;
    }
  }

  private static void checkArguments() {
    float[] m = new float[16], shortM = new float[15], out = new float[16];
    java.util.Arrays.fill(out, 7.0f);
    expectThrow("identity(null)", NullPointerException.class, () -> TarnMath.identity(null), null);
    expectThrow("identity(float[15])", ArrayIndexOutOfBoundsException.class,
                () -> TarnMath.identity(shortM), shortM);
    expectThrow("copy(out, null)", NullPointerException.class, () -> TarnMath.copy(out, null), out);
    expectThrow("multiply(out, m, float[15])", ArrayIndexOutOfBoundsException.class,
                () -> TarnMath.multiply(out, m, shortM), out);
    expectThrow("rotate(float[15], ...)", ArrayIndexOutOfBoundsException.class,
                () -> TarnMath.rotate(shortM, 30.0f, 0.0f, 0.0f, 1.0f), shortM);
    short[] halves = new short[3];
    expectThrow("floatToHalf(short[3], float[4], 4)", ArrayIndexOutOfBoundsException.class,
                () -> TarnMath.floatToHalf(halves, new float[4], 4), null);
    expectThrow("floatToHalf(null, ...)", NullPointerException.class,
                () -> TarnMath.floatToHalf(null, new float[1], 1), null);
    // A count of 0 or less writes nothing, as in C; a long array goes through
    // in chunks: 1000 copies of 65519.996 (0x477FEFFF) truncate to 0x7BFF.
    TarnMath.floatToHalf(halves, new float[3], -1);
    float[] many = new float[1000];
    java.util.Arrays.fill(many, Float.intBitsToFloat(0x477FEFFF));
    short[] packed = new short[1000];
    TarnMath.floatToHalf(packed, many, 1000);
    for (int k = 0; k < 1000; ++k) {
      if (packed[k] != 0x7BFF) {
        System.out.println(String.format(
            "floatToHalf of 1000: element %d is %04X, expected 7BFF", k, packed[k]));
        ++wrong;
        break;
      }
    }
  }
}
