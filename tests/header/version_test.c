/* The header's version macros against the project's version, which the
 * build passes in from project(VERSION): a release that bumps one and not
 * the other fails here. */
#include <stdio.h>
#include <string.h>

#include "tarn_math.h"

int main(void) {
  int failures = 0;
  char combined[32];
  if (TARN_MATH_VERSION_MAJOR != PROJECT_MAJOR || TARN_MATH_VERSION_MINOR != PROJECT_MINOR ||
      TARN_MATH_VERSION_PATCH != PROJECT_PATCH) {
    printf("tarn_math.h says %d.%d.%d, the project is %s\n", TARN_MATH_VERSION_MAJOR,
           TARN_MATH_VERSION_MINOR, TARN_MATH_VERSION_PATCH, PROJECT_VERSION);
    ++failures;
  }
  if (strcmp(TARN_MATH_VERSION_STRING, PROJECT_VERSION) != 0) {
    printf("TARN_MATH_VERSION_STRING is \"%s\", the project is %s\n", TARN_MATH_VERSION_STRING,
           PROJECT_VERSION);
    ++failures;
  }
  /* The combined number, decoded by its documented rule. */
  sprintf(combined, "%d.%d.%d", TARN_MATH_VERSION / 10000, TARN_MATH_VERSION / 100 % 100,
          TARN_MATH_VERSION % 100);
  if (strcmp(combined, PROJECT_VERSION) != 0) {
    printf("TARN_MATH_VERSION %d decodes to %s, the project is %s\n", TARN_MATH_VERSION, combined,
           PROJECT_VERSION);
    ++failures;
  }
  if (failures == 0) printf("tarn_math.h version %s\n", TARN_MATH_VERSION_STRING);
  return failures != 0;
}
