/* The reputation-server role's handlers and the two files it uses. */
#include "role.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "common/platform.h"
#include "common/repdata.h"
#include "node/economy/settings.h"
#include "node/link/requests.h"
#include "node/link/session.h"
#include "node/proto/attr.h"
#include "node/seam.h"
#include "node/work/errors.h"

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

/* A name vantry stores as it is sent: it trims blanks from both ends and
   keeps REPDATA_NAME - 1 characters, so "Ann " or a name longer than that
   would be stored as another nym's name. */
bool stored_as_sent(const char *name) {
    size_t n = strlen(name);
    if (n == 0) return true;
    return n < REPDATA_NAME && !isspace(static_cast<unsigned char>(name[0])) &&
           !isspace(static_cast<unsigned char>(name[n - 1]));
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

bool rep_report_text(const plat_time &t, const char *witness, const char *subject, const char *value,
                     const char *satisfied, std::string *out) {
    if (!plain_decimal(value) || !quotable(witness) || !quotable(subject)) return false;
    if (!stored_as_sent(witness) || !stored_as_sent(subject)) return false;
    char line[4 * NAME_LEN + 128];
    snprintf(line, sizeof line, "{ %d %d %d %d %d %d\t\"%s\"\t\"%s\"\t%s\tAu-gm\t%s }\n", t.hour, t.minute, t.second,
             t.day, t.month, t.year, witness, subject, value, satisfied[0] == 'y' ? "OK" : "NG");
    *out = "Reputation Report Database, V1.0\n";
    *out += line;
    return true;
}

void take_rep_report(Llist *list) {
    const char *id = attr_value(list, "id");
    const char *witness = value_or_empty(list, "witness"), *subject = value_or_empty(list, "subject");
    const char *value = value_or_empty(list, "value"), *satisfied = value_or_empty(list, "satisfied");
    std::string text;
    plat_time now;
    plat_now_utc(&now);
    if (!rep_running) {
        if (id) refuse(list, "request_refused");
    } else if (id && strcmp(witness, id) != 0) {
        /* Only the witness may report what it saw. */
        log_appendf("report on %s by %s refused: sent by %s\n", subject, witness, id);
        refuse(list, "no_auth");
    } else if (!rep_report_text(now, witness, subject, value, satisfied, &text)) {
        log_appendf("report on %s by %s refused: it cannot be written as given\n", subject, witness);
        if (id) refuse(list, "request_refused");
    } else if (!write_report_file(text)) {
        error_box("can't create rep report file");
    } else if (id) {
        attr_msg m;
        reply_head(&m, list, "rep_rply");
        vorn_send(attr_end(&m).c_str());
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
