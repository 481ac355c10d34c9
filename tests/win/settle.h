/*
 * For window tests of the node: runs the user-interface thread (the
 * workers' synchronous sends included) until every operation has ended.
 */
#ifndef TESTS_WIN_SETTLE_H
#define TESTS_WIN_SETTLE_H

#include "harness.h"
#include "node/shell/ops.h"

inline void settle() {
    for (int i = 0; i < 5000 && ops_running() > 0; i++) {
        pump_messages();
        Sleep(1);
    }
    pump_messages();
}

#endif
