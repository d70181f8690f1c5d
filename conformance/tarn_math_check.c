/*
 * tarn_math_check [FILE]: runs the conformance vectors through the
 * libtarn_math.so this process loaded, and reports every call whose bits
 * differ from the file's. Plain C99 and libc, so that it runs on any device
 * the library runs on. The format is described in docs/conformance.md.
 *
 * Without FILE it reads the vectors installed with it, found from its own
 * location (/proc/self/exe, else argv[0]) through the relative path
 * TARN_VECTORS_FROM_BINDIR, so a relocated install still finds them.
 *
 * The whole file is validated before any vector runs: a malformed line is
 * reported with its number, a file whose checksum does not match its bytes
 * is reported as damaged, a file without vectors or made for another
 * interface version is refused, and then nothing is run. Exit status: 0 when
 * every vector is exact, 1 when any is wrong, 2 for a missing, unreadable,
 * malformed, damaged, empty or mismatched file. A library fault is never
 * confused with a damaged file.
 *
 * It first names the libtarn_math it loaded (from /proc/self/maps) and the
 * version that file's name carries, if any: on a device the first question
 * is which copy answered.
 *
 * Each call runs twice: with its matrices and arrays 16-byte aligned, and
 * again one element off that alignment (the contract asks only for the
 * alignment of a float or a uint16_t). Guard words surround every buffer the
 * library may write; operands it may only read are checked unchanged; an
 * aliasing form passes the very same pointer twice.
 */
#define _POSIX_C_SOURCE 200112L /* readlink */

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "tarn_math.h"

#ifndef TARN_VECTORS_FROM_BINDIR
#  define TARN_VECTORS_FROM_BINDIR "../share/tarn_math/vectors.txt"
#endif

#define FORMAT_NAME "tarn_math-vectors"
#define FORMAT_VERSION "2"

enum {
  MAX_LINE = 4096, /* bytes, without the newline */
  MAX_COUNT = 256, /* elements of one float_to_half line */
  MAX_WORDS = 36,  /* inputs of a matrix line: two matrices, or one and four scalars */
  GUARD = 4,       /* guard words on each side of a buffer */
  SLOT = GUARD + 1 + MAX_COUNT + GUARD + 4
};

enum function { IDENTITY, COPY, MULTIPLY, TRANSLATE, ROTATE, SCALE, FLOAT_TO_HALF };

/* The forms of each function: which arguments are the same object. */
enum form { IN_PLACE, DISTINCT, DST_IS_SRC, R_IS_A, R_IS_B, A_IS_B, R_IS_A_IS_B };

struct signature {
  const char *function;
  const char *form_name;
  enum function fn;
  enum form form;
  int matrices; /* input matrices */
  int scalars;  /* input scalars after them */
  int any_nan;  /* outputs computed by arithmetic: `nan` allowed */
};

static const struct signature signatures[] = {
    {"tarn_matrix_identity", "in-place", IDENTITY, IN_PLACE, 1, 0, 0},
    {"tarn_matrix_copy", "distinct", COPY, DISTINCT, 1, 0, 0},
    {"tarn_matrix_copy", "d=s", COPY, DST_IS_SRC, 1, 0, 0},
    {"tarn_matrix_multiply", "distinct", MULTIPLY, DISTINCT, 2, 0, 1},
    {"tarn_matrix_multiply", "r=a", MULTIPLY, R_IS_A, 2, 0, 1},
    {"tarn_matrix_multiply", "r=b", MULTIPLY, R_IS_B, 2, 0, 1},
    {"tarn_matrix_multiply", "a=b", MULTIPLY, A_IS_B, 1, 0, 1},
    {"tarn_matrix_multiply", "r=a=b", MULTIPLY, R_IS_A_IS_B, 1, 0, 1},
    {"tarn_matrix_translate", "in-place", TRANSLATE, IN_PLACE, 1, 3, 1},
    {"tarn_matrix_rotate", "in-place", ROTATE, IN_PLACE, 1, 4, 1},
    {"tarn_matrix_scale", "in-place", SCALE, IN_PLACE, 1, 3, 1},
    {"tarn_float_to_half", "distinct", FLOAT_TO_HALF, DISTINCT, 0, 0, 0},
    {"tarn_float_to_half", "d=s", FLOAT_TO_HALF, DST_IS_SRC, 0, 0, 0},
};

#define ANY_NAN 0xFFFFFFFFFFull /* an expected output that is any NaN */

struct vector {
  const struct signature *sig;
  long line;
  int32_t count;           /* float_to_half */
  uint32_t in[MAX_COUNT];  /* matrices, then scalars; or the floats to pack */
  uint64_t out[MAX_COUNT]; /* bits, or ANY_NAN */
  int outputs;
};

/* --- Checksum and versions ---------------------------------------------- */

/* CRC-32 as zlib computes it (reflected polynomial 0xEDB88320), so that the
 * generator's zlib.crc32 and this agree. Bitwise: the file is read twice
 * and is well under a megabyte. */
static uint32_t crc32_update(uint32_t crc, const char *bytes, size_t n) {
  size_t i;
  int k;
  crc = ~crc;
  for (i = 0; i < n; ++i) {
    crc ^= (unsigned char)bytes[i];
    for (k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

/* The interface version of MAJOR.MINOR...: MAJOR.MINOR while the major
 * version is 0 (any 0.x minor version may change results), else MAJOR.
 * Returns 0 if `version` does not start with digits and a dot or its end. */
static int interface_version(const char *version, char *out, size_t size) {
  unsigned long major, minor;
  char *end;
  if (version[0] < '0' || version[0] > '9') return 0;
  major = strtoul(version, &end, 10);
  if (major != 0) return *end == '\0' || *end == '.' ? snprintf(out, size, "%lu", major) > 0 : 0;
  if (*end != '.' || end[1] < '0' || end[1] > '9') return 0;
  minor = strtoul(end + 1, &end, 10);
  if (*end != '\0' && *end != '.') return 0;
  return snprintf(out, size, "0.%lu", minor) > 0;
}

/* --- Parsing ------------------------------------------------------------ */

static int split(char *text, char **tokens, int max) {
  int n = 0;
  char *p = text;
  for (;;) {
    while (*p == ' ' || *p == '\t' || *p == '\r') ++p;
    if (*p == '\0') return n;
    if (n == max) return -1;
    tokens[n++] = p;
    while (*p != '\0' && *p != ' ' && *p != '\t' && *p != '\r') ++p;
    if (*p != '\0') *p++ = '\0';
  }
}

/* Exactly `digits` hex digits. */
static int parse_hex(const char *token, int digits, uint32_t *value) {
  uint32_t v = 0;
  int i;
  for (i = 0; i < digits; ++i) {
    char c = token[i];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return 0;
    v = (v << 4) | (uint32_t)d;
  }
  if (token[digits] != '\0') return 0;
  *value = v;
  return 1;
}

static int parse_count(const char *token, int32_t *count) {
  char *end;
  long v;
  errno = 0;
  v = strtol(token, &end, 10);
  if (errno != 0 || end == token || *end != '\0' || v > MAX_COUNT || v < -2147483647L) return 0;
  *count = (int32_t)v;
  return 1;
}

static const struct signature *find_signature(const char *function, const char *form, int *known) {
  size_t i;
  *known = 0;
  for (i = 0; i < sizeof signatures / sizeof signatures[0]; ++i) {
    if (strcmp(signatures[i].function, function) != 0) continue;
    *known = 1;
    if (strcmp(signatures[i].form_name, form) == 0) return &signatures[i];
  }
  return NULL;
}

/* Parses one vector line (already split); on failure writes a reason. */
static int parse_vector(char **tok, int n, struct vector *v, char *why, size_t why_size) {
  int known, t, i, inputs, arrow;
  const struct signature *sig;
  if (n < 2) {
    snprintf(why, why_size, "expected FUNCTION FORM INPUTS... -> OUTPUTS...");
    return 0;
  }
  sig = find_signature(tok[0], tok[1], &known);
  if (!sig) {
    if (known) snprintf(why, why_size, "%s has no form '%s'", tok[0], tok[1]);
    else snprintf(why, why_size, "unknown function '%s'", tok[0]);
    return 0;
  }
  v->sig = sig;
  t = 2;
  if (sig->fn == FLOAT_TO_HALF) {
    if (t >= n || !parse_count(tok[t], &v->count)) {
      snprintf(why, why_size, "expected an element count up to %d", MAX_COUNT);
      return 0;
    }
    ++t;
    inputs = v->count > 0 ? v->count : 0;
    v->outputs = inputs;
  } else {
    v->count = 0;
    inputs = 16 * sig->matrices + sig->scalars;
    v->outputs = 16;
  }
  arrow = t + inputs;
  if (n != arrow + 1 + v->outputs || strcmp(tok[arrow], "->") != 0) {
    snprintf(why, why_size,
             "%s %s takes %d inputs, '->' and %d outputs (the line has %d tokens, not %d)",
             sig->function, sig->form_name, inputs, v->outputs, n, arrow + 1 + v->outputs);
    return 0;
  }
  for (i = 0; i < inputs; ++i) {
    if (!parse_hex(tok[t + i], 8, &v->in[i])) {
      snprintf(why, why_size, "input %d '%s' is not 8 hex digits", i + 1, tok[t + i]);
      return 0;
    }
  }
  for (i = 0; i < v->outputs; ++i) {
    const char *o = tok[arrow + 1 + i];
    uint32_t w;
    if (sig->any_nan && strcmp(o, "nan") == 0) {
      v->out[i] = ANY_NAN;
    } else if (parse_hex(o, sig->fn == FLOAT_TO_HALF ? 4 : 8, &w)) {
      v->out[i] = w;
    } else {
      snprintf(why, why_size, "output %d '%s' is not %s", i + 1, o,
               sig->fn == FLOAT_TO_HALF ? "4 hex digits"
               : sig->any_nan           ? "8 hex digits or nan"
                                        : "8 hex digits");
      return 0;
    }
  }
  return 1;
}

/* What the format and end lines say, and the checksum of the bytes before
 * the end line. */
struct file_seal {
  char made_for[32]; /* the interface version the vectors were made for */
  uint32_t stated;   /* the end line's checksum */
  uint32_t computed; /* of every byte before the end line */
};

/* Reads the file line by line. Calls run() for each vector when it is not
 * NULL; returns the number of vectors, or -1 after reporting a malformed
 * line (or a read error) on stderr. */
static long read_vectors(FILE *file, const char *path, void (*run)(const struct vector *),
                         struct file_seal *seal) {
  static char line[MAX_LINE + 2];
  static char *tok[2 * MAX_COUNT + 8];
  static struct vector v;
  char why[200];
  long number = 0, vectors = 0, end_count = -1;
  int seen_format = 0;
  uint32_t crc = 0;

  while (fgets(line, sizeof line, file)) {
    size_t len = strlen(line);
    uint32_t crc_before = crc;
    int n;
    ++number;
    crc = crc32_update(crc, line, len);
    if (len > 0 && line[len - 1] == '\n') {
      line[--len] = '\0';
    } else if (!feof(file)) {
      fprintf(stderr, "%s:%ld: malformed: line longer than %d bytes\n", path, number, MAX_LINE);
      return -1;
    }
    if (strlen(line) != len) {
      fprintf(stderr, "%s:%ld: malformed: NUL byte in line\n", path, number);
      return -1;
    }
    if (end_count >= 0) {
      /* The checksum covers everything up to the end line, so nothing may
       * follow it, not even a comment. */
      fprintf(stderr, "%s:%ld: malformed: text after the end line\n", path, number);
      return -1;
    }
    if (line[0] == '#') continue;
    n = split(line, tok, (int)(sizeof tok / sizeof tok[0]));
    if (n == 0) continue;
    if (!seen_format) {
      if (n >= 2 && strcmp(tok[0], FORMAT_NAME) == 0 && strcmp(tok[1], "1") == 0) {
        fprintf(stderr,
                "%s:%ld: format 1, which carries no checksum, is no longer read: use the "
                "vectors.txt installed with this check (share/tarn_math/), or write a new "
                "one with conformance/generate.py\n",
                path, number);
        return -1;
      }
      if (n != 3 || strcmp(tok[0], FORMAT_NAME) != 0 || strcmp(tok[1], FORMAT_VERSION) != 0 ||
          !interface_version(tok[2], seal->made_for, sizeof seal->made_for)) {
        fprintf(stderr,
                "%s:%ld: malformed: expected the format line '" FORMAT_NAME " " FORMAT_VERSION
                " VERSION'\n",
                path, number);
        return -1;
      }
      seen_format = 1;
      continue;
    }
    if (n < 0) {
      fprintf(stderr, "%s:%ld: malformed: too many tokens\n", path, number);
      return -1;
    }
    if (strcmp(tok[0], "end") == 0) {
      char *endp;
      if (n != 3 || (end_count = strtol(tok[1], &endp, 10), *endp != '\0') ||
          end_count != vectors || strncmp(tok[2], "crc32=", 6) != 0 ||
          !parse_hex(tok[2] + 6, 8, &seal->stated)) {
        fprintf(stderr,
                "%s:%ld: malformed: expected 'end %ld crc32=XXXXXXXX' (the number of vectors "
                "above and the checksum of the lines above)\n",
                path, number, vectors);
        return -1;
      }
      seal->computed = crc_before;
      continue;
    }
    if (!parse_vector(tok, n, &v, why, sizeof why)) {
      fprintf(stderr, "%s:%ld: malformed: %s\n", path, number, why);
      return -1;
    }
    v.line = number;
    ++vectors;
    if (run) run(&v);
  }
  if (ferror(file)) {
    fprintf(stderr, "%s:%ld: read error: %s\n", path, number + 1, strerror(errno));
    return -1;
  }
  if (end_count < 0) {
    fprintf(stderr,
            "%s:%ld: malformed: the file ends without its 'end N crc32=...' line (truncated?)\n",
            path, number + 1);
    return -1;
  }
  return vectors;
}

/* --- Running ------------------------------------------------------------ */

static long wrong_vectors;
static int shift;    /* 0: 16-byte aligned buffers; 1: one element off */
static int reported; /* lines printed for the current vector */

static const char *placement(void) {
  return shift ? " (buffers one element off 16-byte alignment)" : "";
}

static void report(const struct vector *v, const char *what) {
  printf("line %ld: %s %s: %s%s\n", v->line, v->sig->function, v->sig->form_name, what,
         placement());
  ++reported;
}

static uint32_t load32(const void *p) {
  uint32_t w;
  memcpy(&w, p, sizeof w);
  return w;
}

static void store32(void *p, uint32_t w) { memcpy(p, &w, sizeof w); }

/* A float buffer with guard words on both sides; `start` is 16-byte aligned
 * plus `shift` elements. */
struct slot {
  float words[SLOT + 4];
  float *start;
  int length; /* floats the library may touch */
  int id;
};

/* Different in every buffer and position, so that words moved from one
 * buffer's guard into another's still show. */
static uint32_t guard_word(const struct slot *s, int side, int k) {
  return 0x7FA5A500u | ((uint32_t)s->id << 4) | ((uint32_t)side << 3) | (uint32_t)k;
}

static float *prepare(struct slot *s, int id, int length) {
  size_t k = 0;
  int i;
  while (((uintptr_t)(s->words + k)) % 16 != 0) ++k;
  s->start = s->words + k + GUARD + shift;
  s->length = length;
  s->id = id;
  for (i = 0; i < GUARD; ++i) {
    store32(s->start - GUARD + i, guard_word(s, 0, i));
    store32(s->start + length + i, guard_word(s, 1, i));
  }
  return s->start;
}

static void check_guards(const struct vector *v, const struct slot *s, const char *name) {
  int i;
  char what[160];
  for (i = 0; i < GUARD; ++i) {
    uint32_t before = load32(s->start - GUARD + i), after = load32(s->start + s->length + i);
    if (before != guard_word(s, 0, i)) {
      snprintf(what, sizeof what, "word %d before %s overwritten (%08lX)", GUARD - i, name,
               (unsigned long)before);
      report(v, what);
    }
    if (after != guard_word(s, 1, i)) {
      snprintf(what, sizeof what, "word %d after %s overwritten (%08lX)", i + 1, name,
               (unsigned long)after);
      report(v, what);
    }
  }
}

static void fill(float *m, const uint32_t *w, int n) {
  int k;
  for (k = 0; k < n; ++k) store32(m + k, w[k]);
}

static void check_unchanged(const struct vector *v, const float *m, const uint32_t *w,
                            const char *name) {
  int k;
  char what[160];
  for (k = 0; k < 16; ++k) {
    uint32_t got = load32(m + k);
    if (got != w[k]) {
      snprintf(what, sizeof what, "%s element %d written: was %08lX, now %08lX", name, k,
               (unsigned long)w[k], (unsigned long)got);
      report(v, what);
    }
  }
}

static int is_nan(uint32_t w) { return (w & 0x7F800000u) == 0x7F800000u && (w & 0x007FFFFFu) != 0; }

static void compare_matrix(const struct vector *v, const float *m) {
  int k;
  char what[160];
  for (k = 0; k < 16; ++k) {
    uint32_t got = load32(m + k);
    if (v->out[k] == ANY_NAN ? !is_nan(got) : got != (uint32_t)v->out[k]) {
      if (v->out[k] == ANY_NAN) {
        snprintf(what, sizeof what, "element %d: expected any NaN, got %08lX", k,
                 (unsigned long)got);
      } else {
        snprintf(what, sizeof what, "element %d: expected %08lX, got %08lX", k,
                 (unsigned long)v->out[k], (unsigned long)got);
      }
      report(v, what);
    }
  }
}

/* Something the library must overwrite, and that differs from what it
 * should write. */
static uint32_t stale(uint64_t expected) { return expected == ANY_NAN ? 0 : ~(uint32_t)expected; }

static void run_matrix(const struct vector *v) {
  static struct slot r, a, b;
  uint32_t pre[16];
  const uint32_t *in_a = v->in, *in_b = v->in + 16;
  /* Scalars go from their bits straight into float objects: a function
   * returning a float could carry it through an x87 register on 32-bit x86,
   * which quiets a signalling NaN. */
  float scalar[4];
  float *m;
  int k;

  memcpy(scalar, v->in + 16 * v->sig->matrices, sizeof scalar);
  for (k = 0; k < 16; ++k) pre[k] = stale(v->out[k]);
  switch (v->sig->fn) {
    case IDENTITY:
      m = prepare(&r, 1, 16);
      fill(m, v->in, 16);
      tarn_matrix_identity(m);
      break;
    case COPY:
      if (v->sig->form == DISTINCT) {
        float *src = prepare(&a, 2, 16);
        m = prepare(&r, 1, 16);
        fill(src, v->in, 16);
        fill(m, pre, 16);
        tarn_matrix_copy(m, src);
        check_unchanged(v, src, v->in, "src");
        check_guards(v, &a, "src");
      } else {
        m = prepare(&r, 1, 16);
        fill(m, v->in, 16);
        tarn_matrix_copy(m, m);
      }
      break;
    case MULTIPLY:
      m = prepare(&r, 1, 16);
      switch (v->sig->form) {
        case DISTINCT: {
          float *lhs = prepare(&a, 2, 16), *rhs = prepare(&b, 3, 16);
          fill(lhs, in_a, 16);
          fill(rhs, in_b, 16);
          fill(m, pre, 16);
          tarn_matrix_multiply(m, lhs, rhs);
          check_unchanged(v, lhs, in_a, "lhs");
          check_unchanged(v, rhs, in_b, "rhs");
          check_guards(v, &a, "lhs");
          check_guards(v, &b, "rhs");
          break;
        }
        case R_IS_A: {
          float *rhs = prepare(&b, 3, 16);
          fill(m, in_a, 16);
          fill(rhs, in_b, 16);
          tarn_matrix_multiply(m, m, rhs);
          check_unchanged(v, rhs, in_b, "rhs");
          check_guards(v, &b, "rhs");
          break;
        }
        case R_IS_B: {
          float *lhs = prepare(&a, 2, 16);
          fill(lhs, in_a, 16);
          fill(m, in_b, 16);
          tarn_matrix_multiply(m, lhs, m);
          check_unchanged(v, lhs, in_a, "lhs");
          check_guards(v, &a, "lhs");
          break;
        }
        case A_IS_B: {
          float *lhs = prepare(&a, 2, 16);
          fill(lhs, in_a, 16);
          fill(m, pre, 16);
          tarn_matrix_multiply(m, lhs, lhs);
          check_unchanged(v, lhs, in_a, "lhs");
          check_guards(v, &a, "lhs");
          break;
        }
        default: /* R_IS_A_IS_B */
          fill(m, in_a, 16);
          tarn_matrix_multiply(m, m, m);
          break;
      }
      break;
    case TRANSLATE:
      m = prepare(&r, 1, 16);
      fill(m, v->in, 16);
      tarn_matrix_translate(m, scalar[0], scalar[1], scalar[2]);
      break;
    case ROTATE:
      m = prepare(&r, 1, 16);
      fill(m, v->in, 16);
      tarn_matrix_rotate(m, scalar[0], scalar[1], scalar[2], scalar[3]);
      break;
    default: /* SCALE */
      m = prepare(&r, 1, 16);
      fill(m, v->in, 16);
      tarn_matrix_scale(m, scalar[0], scalar[1], scalar[2]);
      break;
  }
  compare_matrix(v, m);
  check_guards(v, &r, "the output");
}

static void run_pack(const struct vector *v) {
  /* Halves go to a uint16_t buffer of their own, or, in place, over the
   * first half of the input's bytes. */
  static struct slot src_slot;
  static uint16_t halves[16 + 2 * GUARD + MAX_COUNT + 2 * GUARD];
  const int n = v->outputs;
  float *src = prepare(&src_slot, 4, n);
  const unsigned char *out;
  char what[160];
  int i;

  fill(src, v->in, n);
  if (v->sig->form == DST_IS_SRC) {
    tarn_float_to_half((uint16_t *)(void *)src, src, v->count);
    out = (const unsigned char *)src;
    /* Bytes [2n, 4n) of the input hold no output and must keep the input. */
    if (n > 0 && memcmp(out + 2 * n, (const unsigned char *)v->in + 2 * n, (size_t)(2 * n)) != 0) {
      report(v, "bytes of the input past the outputs overwritten");
    }
  } else {
    size_t k = 0;
    uint16_t *dst;
    while (((uintptr_t)(halves + k)) % 16 != 0) ++k;
    dst = halves + k + 2 * GUARD + shift;
    for (i = 0; i < 2 * GUARD; ++i) {
      dst[-2 * GUARD + i] = (uint16_t)(0xA5C0 + i);
      dst[n + i] = (uint16_t)(0x5AC0 + i);
    }
    for (i = 0; i < n; ++i) dst[i] = (uint16_t)~v->out[i];
    tarn_float_to_half(dst, src, v->count);
    out = (const unsigned char *)dst;
    for (i = 0; i < 2 * GUARD; ++i) {
      if (dst[-2 * GUARD + i] != (uint16_t)(0xA5C0 + i)) {
        snprintf(what, sizeof what, "half %d before the output overwritten (%04X)", 2 * GUARD - i,
                 (unsigned)dst[-2 * GUARD + i]);
        report(v, what);
      }
      if (dst[n + i] != (uint16_t)(0x5AC0 + i)) {
        snprintf(what, sizeof what, "half %d after the output overwritten (%04X)", i + 1,
                 (unsigned)dst[n + i]);
        report(v, what);
      }
    }
    for (i = 0; i < n; ++i) {
      if (load32(src + i) != v->in[i]) {
        snprintf(what, sizeof what, "input %d written", i);
        report(v, what);
      }
    }
  }
  for (i = 0; i < n; ++i) {
    uint16_t got;
    memcpy(&got, out + 2 * i, sizeof got);
    if (got != (uint16_t)v->out[i]) {
      snprintf(what, sizeof what, "element %d (input %08lX): expected %04X, got %04X", i,
               (unsigned long)v->in[i], (unsigned)v->out[i], (unsigned)got);
      report(v, what);
    }
  }
  check_guards(v, &src_slot, "the input");
}

static void run(const struct vector *v) {
  reported = 0;
  for (shift = 0; shift < 2 && reported == 0; ++shift) {
    if (v->sig->fn == FLOAT_TO_HALF) run_pack(v);
    else run_matrix(v);
  }
  if (reported) ++wrong_vectors;
}

/* --- Finding the installed vectors ---------------------------------------- */

static int installed_vectors(const char *argv0, char *path, size_t size) {
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  char *slash;
  if (n > 0) {
    exe[n] = '\0';
  } else if (argv0 && strchr(argv0, '/') && strlen(argv0) < sizeof exe) {
    strcpy(exe, argv0);
  } else {
    return 0;
  }
  slash = strrchr(exe, '/');
  if (!slash) return 0;
  slash[1] = '\0';
  return snprintf(path, size, "%s%s", exe, TARN_VECTORS_FROM_BINDIR) < (int)size;
}

/* --- Naming the library that answers --------------------------------------- */

/* The file of the first mapping of this process named libtarn_math.so*, as
 * /proc/self/maps gives it (symlinks resolved, so a versioned install shows
 * libtarn_math.so.0.2.0), found by name: the address of an export would be
 * the program's own where it defines that function itself. Returns 0 where
 * there is no such file to read. */
static int loaded_library(char *path, size_t size) {
  static char line[4096 + 256];
  FILE *maps = fopen("/proc/self/maps", "r");
  int found = 0;
  if (!maps) return 0;
  while (!found && fgets(line, sizeof line, maps)) {
    char *p = line, *name, *base;
    size_t len;
    int field;
    /* address perms offset dev inode, then the path (which may hold spaces) */
    for (field = 0; field < 5; ++field) {
      while (*p == ' ') ++p;
      while (*p != '\0' && *p != ' ' && *p != '\n') ++p;
    }
    while (*p == ' ') ++p;
    name = p;
    len = strcspn(name, "\n");
    name[len] = '\0';
    base = strrchr(name, '/');
    base = base ? base + 1 : name;
    if (name[0] == '/' && strncmp(base, "libtarn_math.so", 15) == 0 && len < size) {
      strcpy(path, name);
      found = 1;
    }
  }
  fclose(maps);
  return found;
}

static void interface_of_this_check(char *out, size_t size) {
  if (TARN_MATH_VERSION_MAJOR == 0) snprintf(out, size, "0.%d", TARN_MATH_VERSION_MINOR);
  else snprintf(out, size, "%d", TARN_MATH_VERSION_MAJOR);
}

static void usage(FILE *out) {
  fprintf(out,
          "usage: tarn_math_check [FILE]\n"
          "Runs the conformance vectors in FILE (default: the installed %s, relative to\n"
          "this program) through libtarn_math and prints every wrong result.\n"
          "Exit status: 0 all exact, 1 some wrong, 2 a file that cannot be used\n"
          "(unreadable, malformed, damaged, without vectors, or made for another\n"
          "version than this check or the library).\n",
          TARN_VECTORS_FROM_BINDIR);
}

int main(int argc, char **argv) {
  static char default_path[4096 + 256], library[4096 + 256];
  struct file_seal seal;
  char ours[32], library_interface[32] = "";
  const char *path, *library_version = NULL;
  FILE *file;
  long total;

  /* Asked for, the usage is the output (stdout, status 0); given wrong
   * arguments, it is the error (stderr, status 2). */
  if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
    usage(stdout);
    return 0;
  }
  if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
    if (argc == 2) fprintf(stderr, "tarn_math_check: unknown option %s\n", argv[1]);
    usage(stderr);
    return 2;
  }
  if (argc == 2) {
    path = argv[1];
  } else {
    if (!installed_vectors(argv[0], default_path, sizeof default_path)) {
      fprintf(
          stderr,
          "tarn_math_check: cannot tell where this program is installed; give the vector file\n");
      return 2;
    }
    path = default_path;
  }
  file = fopen(path, "r");
  if (!file) {
    fprintf(stderr, "tarn_math_check: cannot open %s: %s%s\n", path, strerror(errno),
            argc == 2 ? "" : " (not installed? give the vector file as an argument)");
    return 2;
  }
  interface_of_this_check(ours, sizeof ours);
  if (loaded_library(library, sizeof library)) {
    const char *base = strrchr(library, '/') + 1;
    if (strncmp(base, "libtarn_math.so.", 16) == 0 &&
        interface_version(base + 16, library_interface, sizeof library_interface)) {
      library_version = base + 16;
    }
    if (library_version) {
      printf("tarn_math_check: library %s, version %s\n", library, library_version);
    } else {
      printf("tarn_math_check: library %s (its name carries no version, this check is %s)\n",
             library, TARN_MATH_VERSION_STRING);
    }
  } else {
    printf("tarn_math_check: library not found in /proc/self/maps (this check is %s)\n",
           TARN_MATH_VERSION_STRING);
  }
  printf("tarn_math_check: vectors %s\n", path);
  fflush(stdout);
  /* Validate everything first, so that a damaged file runs nothing. */
  memset(&seal, 0, sizeof seal);
  total = read_vectors(file, path, NULL, &seal);
  if (total >= 0 && seal.computed != seal.stated) {
    fprintf(stderr,
            "%s: damaged: the checksum of its lines is %08lX, its end line says %08lX; the "
            "file changed after it was written (copy it again, or write it anew with "
            "conformance/generate.py)\n",
            path, (unsigned long)seal.computed, (unsigned long)seal.stated);
    total = -1;
  } else if (total == 0) {
    fprintf(stderr, "%s: holds no vectors, so it checks nothing\n", path);
    total = -1;
  } else if (total > 0 && strcmp(seal.made_for, ours) != 0) {
    /* Another interface version may specify other bits: its vectors would
     * report a correct library as wrong. */
    fprintf(stderr,
            "%s: made for tarn_math %s, but this check is %s: use the vectors installed with "
            "this check\n",
            path, seal.made_for, TARN_MATH_VERSION_STRING);
    total = -1;
  } else if (total > 0 && library_version && strcmp(seal.made_for, library_interface) != 0) {
    fprintf(stderr,
            "%s: made for tarn_math %s, but the library loaded is %s (%s): use the check and "
            "vectors of that version\n",
            path, seal.made_for, library_version, library);
    total = -1;
  }
  if (total > 0) {
    rewind(file);
    if (read_vectors(file, path, run, &seal) != total) {
      fprintf(stderr, "%s: changed while it was read\n", path);
      total = -1;
    }
  }
  fclose(file);
  if (total < 0) return 2;
  if (wrong_vectors == 0) {
    printf("%ld of %ld vectors exact\n", total, total);
    return 0;
  }
  printf("%ld of %ld vectors wrong\n", wrong_vectors, total);
  return 1;
}
