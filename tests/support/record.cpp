/* Recording implementation of the seam for native tests. */
#include "record.h"

#include <cstdio>
#include <mutex>

#include "common/trace.h"
#include "node/seam.h"
#include "vantry/vantry_ui.h"

// Keeps one list of texts per channel: the text calls go through rec_put, and record_take hands a
// list over under the same lock, so a text from another thread lands in one take or the next,
// never in both.
static std::mutex rec_lock;
static std::vector<std::string> rec_said[REC_CHANNELS];

static void rec_put(record_channel ch, const char *text) {
    std::lock_guard<std::mutex> g(rec_lock);
    rec_said[ch].push_back(text ? text : "");
}

std::vector<std::string> record_take(record_channel ch) {
    std::lock_guard<std::mutex> g(rec_lock);
    std::vector<std::string> out;
    out.swap(rec_said[ch]);
    return out;
}

void record_clear_all() {
    std::lock_guard<std::mutex> g(rec_lock);
    for (auto &v : rec_said) v.clear();
}

void vantry_new_witness() { rec_put(REC_CONTROL, "new witness"); }
void vantry_new_subject() { rec_put(REC_CONTROL, "new subject"); }

void vantry_balance(double bal) {
    char buf[64];
    snprintf(buf, sizeof buf, "balance %.3f", bal);
    rec_put(REC_CONTROL, buf);
}

void error_box(const char *text) { rec_put(REC_ERROR, text); }
void info_box(const char *text) { rec_put(REC_INFO, text); }
void vantry_msg(const char *text) { rec_put(REC_VANTRY, text); }
void trace_output(const char *line) { rec_put(REC_TRACE, line); }

int log_append(const char *text) {
    rec_put(REC_LOG, text);
    // Length plus one: "abc" gives 4, and null, recorded as an empty text, gives 1.
    return static_cast<int>(std::string(text ? text : "").size()) + 1;
}

// The throw keeps the code after the call from running, as an exit would; on a thread that doesn't
// catch it, the process ends.
void node_exit(int code) { throw record_node_exit{code}; }
