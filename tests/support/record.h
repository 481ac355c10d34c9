/*
 * Native test support: implements the user-interface seam and the trace
 * output by recording every text, so tests can assert exactly what the core
 * would have shown or traced.
 */
#ifndef TESTS_SUPPORT_RECORD_H
#define TESTS_SUPPORT_RECORD_H

#include <string>
#include <vector>

enum record_channel { REC_ERROR, REC_INFO, REC_LOG, REC_VANTRY, REC_TRACE, REC_CONTROL, REC_CHANNELS };

/* Everything said on a channel since the last take, oldest first. */
std::vector<std::string> record_take(record_channel ch);
void record_clear_all();

/* What node_exit throws in native tests. */
struct record_node_exit {
    int code;
};


#endif
