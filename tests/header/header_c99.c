/* The public header compiles on its own as strict C99 and declares what a
 * client calls with its own float[16] storage, no casts. */
#include "tarn_math.h"

struct client_node {
  float local[16];
  float world[16];
};

void tarn_header_c99_use(struct client_node *node, const float *parent, uint16_t *out) {
  tarn_matrix_multiply(node->world, parent, node->local);
  tarn_matrix_copy(node->local, node->world);
  tarn_float_to_half(out, node->world, 16);
}
