/* The reputation-server role's handlers and the two files it uses. */
#include "role.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/platform.h"
#include "common/repdata.h"
#include "node/economy/settings.h"
#include "node/link/requests.h"
#include "node/link/session.h"
#include "node/proto/attr.h"
#include "node/seam.h"
#include "node/desktop/errors.h"

std::atomic<int32_t> report_count{0};

namespace {

const char *value_or_empty(Llist *list, const char *key) {
    const char *v = attr_value(list, key);
    return v ? v : "";
}

/* A relayed reply's first six pairs, to the requester from the nym it
   asked (the user's current nym when the request names none). */
void reply_head(attr_msg *m, Llist *request, const char *title) {
    const char *asked = attr_value(request, "dest");
    attr_reply_head(m, value_or_empty(request, "seq"), value_or_empty(request, "id"),
                    asked ? asked : current_nym ? current_nym->name : "", title);
}

void refuse(Llist *request, const char *word) {
    attr_msg m;
    reply_head(&m, request, "rep_report");
    attr_add_s(&m, "rep_error", word);
    vorn_send(attr_end(&m).c_str());
}

/* The reply to a report, with the word of a refusal (or none). */
void reply_report(Llist *request, const char *word) {
    attr_msg m;
    reply_head(&m, request, "rep_rply");
    if (word) attr_add_s(&m, "rep_error", word);
    vorn_send(attr_end(&m).c_str());
}

/* What the spool directory may hold before the role refuses reports
   ("no_resource"): a bound of unread report files and a margin of free
   space on its disk (rep_set_spool_limits). */
size_t spool_max_unread = REP_SPOOL_MAX_UNREAD;
uint64_t spool_min_free = REP_SPOOL_MIN_FREE;

/* Why the spool directory takes no report now, in words; empty when it
   does. A disk whose free space the system cannot tell is not refused:
   a write that fails says so itself. */
std::string spool_full() {
    std::vector<std::string> unread;
    char why[160];
    if (plat_list_dir(settings.spool_dir, "report_", ".txt", unread) && unread.size() >= spool_max_unread) {
        snprintf(why, sizeof why, "the spool directory holds %llu reports that vantry has not taken in",
                 static_cast<unsigned long long>(unread.size()));
        return why;
    }
    uint64_t free_bytes = 0;
    if (plat_disk_free(settings.spool_dir, &free_bytes) && free_bytes < spool_min_free) {
        snprintf(why, sizeof why, "the disk of the spool directory is nearly full (%llu KB free)",
                 static_cast<unsigned long long>(free_bytes / 1024));
        return why;
    }
    return "";
}

/* Digits with at most one decimal point between digits: what "%f" writes. */
bool plain_decimal(const char *v) {
    size_t n = strlen(v), digits = 0;
    bool point = false;
    if (n == 0 || n > 64) return false;
    for (size_t i = 0; i < n; i++) {
        if (v[i] >= '0' && v[i] <= '9') digits++;
        else if (v[i] == '.' && !point && i > 0 && i + 1 < n) point = true;
        else return false;
    }
    return digits > 0;
}

/* A name the record line can hold between its double quotes. */
bool quotable(const char *name) {
    for (const unsigned char *c = reinterpret_cast<const unsigned char *>(name); *c; c++)
        if (*c == '"' || *c < 0x20 || *c == 0x7f) return false;
    return true;
}

/* Why a name cannot go into the record line as sent, in words; empty
   when it can. vantry trims blanks from both ends and keeps
   REPDATA_NAME - 1 characters, so "Ann " or a name longer than that
   would be stored as another nym's name. */
std::string name_fault(const char *name, const char *whose) {
    size_t n = strlen(name);
    const char *fault = nullptr;
    if (!quotable(name)) fault = "holds a double quote or a control character";
    else if (n > 0 && (isspace(static_cast<unsigned char>(name[0])) || isspace(static_cast<unsigned char>(name[n - 1]))))
        fault = "begins or ends with a blank";
    else if (n >= REPDATA_NAME) fault = "is longer than the 63 characters vantry keeps";
    return fault ? std::string(whose) + " name " + fault : std::string();
}

/* The report file under its final name only when whole. */
bool write_report_file(const std::string &text) {
    int32_t n = report_count.fetch_add(1);
    char path[2 * NAME_LEN + 32];
    snprintf(path, sizeof path, "%s%creport_%d.txt", settings.spool_dir, PLAT_SEP,
             static_cast<int>(n + static_cast<int32_t>(vorn_session.load())));
    return plat_write_file(path, text.data(), text.size());
}

} // namespace

std::string rep_report_fault(const char *witness, const char *subject, const char *value) {
    if (!plain_decimal(value)) return "its value is not a plain decimal number";
    std::string fault = name_fault(witness, "the witness's");
    return fault.empty() ? name_fault(subject, "the subject's") : fault;
}

bool rep_report_text(const plat_time &t, const char *witness, const char *subject, const char *value,
                     const char *satisfied, std::string *out) {
    if (!rep_report_fault(witness, subject, value).empty()) return false;
    char line[4 * NAME_LEN + 128];
    snprintf(line, sizeof line, "{ %d %d %d %d %d %d\t\"%s\"\t\"%s\"\t%s\tAu-gm\t%s }\n", t.hour, t.minute, t.second,
             t.day, t.month, t.year, witness, subject, value, satisfied[0] == 'y' ? "OK" : "NG");
    *out = "Reputation Report Database, V1.0\n";
    *out += line;
    return true;
}

void rep_set_spool_limits(size_t max_unread, uint64_t min_free_bytes) {
    spool_max_unread = max_unread;
    spool_min_free = min_free_bytes;
}

namespace {

/* Why the role does not take this report, with the word its sender gets;
   an empty reason when it takes it (its file's text in *text). */
struct rep_refusal {
    const char *word;
    std::string why;
};

rep_refusal report_refusal(const char *id, const char *witness, const char *subject, const char *value,
                           const char *satisfied, std::string *text) {
    if (!rep_running) return {"request_refused", "the reputation server role is not running"};
    /* Only the witness may report what it saw. */
    if (id && strcmp(witness, id) != 0) return {"no_auth", std::string("it was sent by ") + id};
    std::string fault = rep_report_fault(witness, subject, value);
    if (!fault.empty()) return {"request_refused", fault};
    /* A spool that vantry does not empty must not fill the disk. */
    std::string full = spool_full();
    if (!full.empty()) return {"no_resource", full};
    plat_time now;
    plat_now_utc(&now);
    rep_report_text(now, witness, subject, value, satisfied, text);
    return {nullptr, ""};
}

/* A refused report: its sender gets the word (a full spool in the
   report's own reply, as a report taken would); the user who reported
   through this node's own role is told why. */
void refuse_report(Llist *list, const char *id, const char *witness, const char *subject, const rep_refusal &r) {
    if (!id) {
        error_boxf("The report on %s was not taken: %s.", subject, r.why.c_str());
        return;
    }
    log_appendf("report on %s by %s refused: %s\n", subject, witness, r.why.c_str());
    if (strcmp(r.word, "no_resource") == 0) reply_report(list, r.word);
    else refuse(list, r.word);
}

} // namespace

void take_rep_report(Llist *list) {
    const char *id = attr_value(list, "id");
    const char *witness = value_or_empty(list, "witness"), *subject = value_or_empty(list, "subject");
    const char *value = value_or_empty(list, "value"), *satisfied = value_or_empty(list, "satisfied");
    std::string text;
    rep_refusal r = report_refusal(id, witness, subject, value, satisfied, &text);
    if (r.word) {
        refuse_report(list, id, witness, subject, r);
    } else if (!write_report_file(text)) {
        error_box("can't create rep report file");
    } else if (id) {
        reply_report(list, nullptr);
    }
    release_attrs(list);
}

const char *read_rep_data(const char *name, rep_numbers *out) {
    char path[300];
    data_path("rep_data", path, sizeof path);
    repdata_rec r;
    switch (repdata_lookup(path, name, &r)) {
    case REPDATA_CANT_READ: error_boxf("Can't open data file %s", path); return "unknown";
    case REPDATA_NOT_FOUND: return "ID_not_found";
    case REPDATA_FOUND: break;
    }
    *out = {r.good_rcvd, r.bad_rcvd, r.good_sent, r.bad_sent, r.good_val, r.bad_val};
    return nullptr;
}

void answer_rep_query(Llist *list) {
    const char *id = attr_value(list, "id");
    const char *subject = value_or_empty(list, "subject");
    if (id && !rep_running) {
        refuse(list, "request_refused");
        release_attrs(list);
        return;
    }
    rep_numbers n = {};
    const char *word = read_rep_data(subject, &n);
    if (id) {
        attr_msg m;
        reply_head(&m, list, "rep_query_rply");
        if (word) {
            attr_add_s(&m, "rep_error", word);
            vorn_send(attr_end(&m).c_str());
        } else {
            /* The figures follow the title's closing quote without a blank,
               and one blank ends the line: peers read it this way. */
            char figures[512];
            snprintf(figures, sizeof figures,
                     "goodsent=\"%d\" badsent=\"%d\" goodrcvd=\"%d\" badrcvd=\"%d\" goodval=\"%.2f\" badval=\"%.2f\" \n",
                     n.good_sent, n.bad_sent, n.good_rcvd, n.bad_rcvd, n.good_val, n.bad_val);
            vorn_send((m.text + figures).c_str());
        }
    } else if (word) {
        report_op_error("reputation check", word);
    } else {
        char t[6][64];
        snprintf(t[0], 64, "%d", n.good_sent);
        snprintf(t[1], 64, "%d", n.bad_sent);
        snprintf(t[2], 64, "%d", n.good_rcvd);
        snprintf(t[3], 64, "%d", n.bad_rcvd);
        snprintf(t[4], 64, "%.2f", n.good_val);
        snprintf(t[5], 64, "%.2f", n.bad_val);
        const char *const f[6] = {t[0], t[1], t[2], t[3], t[4], t[5]};
        op_on_ui([&] { ui_show_rep(subject, f); });
    }
    release_attrs(list);
}
