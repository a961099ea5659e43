/* A C client built only from what pkg-config says: the header compiles as C,
 * the library links and answers. */
#include <stdio.h>
#include <string.h>

#include "vd7300/vd7300.h"

int main(void) {
  ViChar text[256];
  if (vd7300_error_message(VI_NULL, IVI_ERROR_INVALID_ATTRIBUTE, text) != VI_SUCCESS) return 1;
  if (strcmp(text, "IVI_ERROR_INVALID_ATTRIBUTE: Attribute ID not recognized.") != 0) return 2;
  if (vd7300_close(VI_NULL) != VI_ERROR_INV_OBJECT) return 3;
  puts(text);
  return 0;
}
