/* The user-interface seam for benchmarks: says nothing, as the program
   does before its window exists, so no measure pays for recording. */
#include "common/trace.h"
#include "node/seam.h"
#include "vantry/vantry_ui.h"

void error_box(const char *) {}
void info_box(const char *) {}
int log_append(const char *) { return 0; }
void vantry_msg(const char *) {}
void vantry_new_witness() {}
void vantry_new_subject() {}
void vantry_balance(double) {}
void trace_output(const char *) {}
