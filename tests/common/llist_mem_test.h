/* Controls of the test memory layer behind llist. */
#ifndef TESTS_LLIST_MEM_TEST_H
#define TESTS_LLIST_MEM_TEST_H

/* The (n+1)th allocation from now fails with ENOMEM; -1 turns failing off. */
void llist_mem_fail_after(int n);
/* How many records the library has released so far. */
int llist_mem_released();

#endif
