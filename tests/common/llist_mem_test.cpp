/*
 * The llist memory layer for tests: allocation can be made to fail, and
 * released records are kept (not returned to the heap) until the end of
 * the program, so a test can hand a stale pointer back to the library
 * and see what it does, without reading freed memory.
 */
#include "llist_mem_test.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "common/llist.h"

static int fail_countdown = -1;
struct kept_records {
    std::vector<void *> all;
    ~kept_records() {
        for (void *p : all) free(p);
    }
};
static kept_records kept;
static int released;

void llist_mem_fail_after(int n) { fail_countdown = n; }
int llist_mem_released() { return released; }

void *llist_mem_get(unsigned long size) {
    if (fail_countdown == 0) {
        fail_countdown = -1;
        errno = ENOMEM;
        return nullptr;
    }
    if (fail_countdown > 0) fail_countdown--;
    return malloc(size);
}

void llist_mem_put(void *p, unsigned long) {
    released++;
    kept.all.push_back(p);
}
