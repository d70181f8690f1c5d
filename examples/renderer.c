/*
 * A client as a renderer would use the library: compose a model matrix,
 * combine it with a view-projection, transform a few vertices, and pack
 * them to half precision for a vertex buffer.
 */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "tarn_math.h"

static void print_matrix(const char *name, const tarn_matrix m) {
  int row;
  printf("%s =\n", name);
  for (row = 0; row < 4; ++row) {
    /* Column-major storage: element (row, col) lives at 4 * col + row. */
    printf("  [ %11.6f %11.6f %11.6f %11.6f ]\n", m[row], m[4 + row], m[8 + row], m[12 + row]);
  }
}

/* A symmetric perspective projection, written out by element. */
static void perspective(tarn_matrix m, float focal, float aspect, float near_z, float far_z) {
  memset(m, 0, sizeof(tarn_matrix));
  m[0] = focal / aspect;
  m[5] = focal;
  m[10] = (far_z + near_z) / (near_z - far_z);
  m[11] = -1.0f;
  m[14] = (2.0f * far_z * near_z) / (near_z - far_z);
}

int main(void) {
  tarn_matrix model, view, projection, view_projection, mvp;
  static const float corners[4][4] = {{-1.0f, -1.0f, 0.0f, 1.0f},
                                      {1.0f, -1.0f, 0.0f, 1.0f},
                                      {1.0f, 1.0f, 0.0f, 1.0f},
                                      {-1.0f, 1.0f, 0.0f, 1.0f}};
  float clip[16];
  uint16_t packed[16];
  int v, i;

  /* Model: place the object, spin it 30 degrees about (1, 1, 1), then
   * stretch it. Rotation and scale multiply on the left (they act on what
   * the matrix produces); translation multiplies on the right. */
  tarn_matrix_identity(model);
  tarn_matrix_translate(model, 0.5f, 0.0f, -2.0f);
  tarn_matrix_rotate(model, 30.0f, 1.0f, 1.0f, 1.0f);
  tarn_matrix_scale(model, 2.0f, 2.0f, 2.0f);
  print_matrix("model", model);

  /* View: the camera sits at z = +5 looking down -z. */
  tarn_matrix_identity(view);
  tarn_matrix_translate(view, 0.0f, 0.0f, -5.0f);
  perspective(projection, 1.7320508f, 16.0f / 9.0f, 0.1f, 100.0f);
  tarn_matrix_multiply(view_projection, projection, view);
  tarn_matrix_multiply(mvp, view_projection, model);
  print_matrix("model-view-projection", mvp);

  /* Transform each corner as a column vector: clip = mvp * corner. A matrix
   * whose last three columns are zero turns the product into M * v. */
  for (v = 0; v < 4; ++v) {
    tarn_matrix point, out;
    memset(point, 0, sizeof point);
    memcpy(point, corners[v], sizeof corners[v]);
    tarn_matrix_multiply(out, mvp, point);
    memcpy(clip + 4 * v, out, 4 * sizeof(float));
  }

  tarn_float_to_half(packed, clip, 16);
  printf("clip-space corners, float and packed binary16:\n");
  for (v = 0; v < 4; ++v) {
    printf("  ");
    for (i = 0; i < 4; ++i) printf("%10.5f=0x%04X ", clip[4 * v + i], (unsigned)packed[4 * v + i]);
    printf("\n");
  }
  return 0;
}
