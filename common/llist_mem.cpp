/* The general heap behind llist headers and links. */
#include "llist.h"

#include <cstdlib>

void *llist_mem_get(unsigned long size) { return malloc(size); }
void llist_mem_put(void *p) { free(p); }
