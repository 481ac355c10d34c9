/* Requests by name and the answers that need no desktop; portable. */
#include "requests.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "node/seam.h"
#include "session.h"
#include "tcp.h"


void vorn_send_wait(wack *w, const std::string &text, int ms, const char *timeout_line, char *result) {
    vorn_send(text.c_str());
    if (!wack_wait(w, ms)) {
        log_append(timeout_line);
        name_copy(result, "timeout");
        return;
    }
    name_copy(result, w->request.error);
}

void attr_locale_head(attr_msg *m, const char *cmd, int32_t seq, const char *id, const char *locale) {
    attr_add_s(m, "cmd", cmd);
    attr_add_d(m, "seq", seq);
    attr_add_s(m, "id", id);
    attr_add_s(m, "locale", locale);
}

std::string vorn_locale_text(const char *cmd, int32_t seq, const char *id, const char *locale) {
    attr_msg m;
    attr_locale_head(&m, cmd, seq, id, locale);
    return attr_end(&m);
}

Llist *vorn_ask_node(const std::function<void(attr_msg *m)> &fill, const char *timeout_line, char *result,
                     int32_t *seq) {
    wack *w = new_wack();
    if (seq) *seq = w->seq;
    attr_msg m;
    attr_add_s(&m, "cmd", "msg");
    attr_add_d(&m, "seq", w->seq);
    fill(&m);
    vorn_send_wait(w, attr_end(&m), WACK_RELAYED_MS, timeout_line, result);
    Llist *reply = rm_wack_reply(w);
    if (reply && strcmp(result, "timeout") == 0) {
        release_attrs(reply);
        reply = nullptr;
    }
    return reply;
}

void attr_reply_head(attr_msg *m, const char *seq, const char *to, const char *me, const char *title) {
    attr_add_s(m, "cmd", "msg");
    attr_add_s(m, "seq", seq);
    attr_add_s(m, "dest", to);
    attr_add_s(m, "id", me);
    attr_add_s(m, "reply", "y");
    attr_add_s(m, "title", title);
}

/* One locale request with its wack, from making to removing. */
static void locale_request(const char *cmd, const char *id, const char *locale, const char *timeout_line,
                           char *result) {
    name_copy(result, "");
    if (!tcp_connected) return;
    wack *w = new_wack();
    name_copy(w->request.name, locale);
    vorn_send_wait(w, vorn_locale_text(cmd, w->seq, id, locale), WACK_SERVER_MS, timeout_line, result);
    rm_wack(w);
}

void vorn_make_locale(const char *id, const char *locale, char *result) {
    locale_request("make_locale", id, locale, "vorn_make_locale TIMEOUT\n", result);
}

void vorn_enter_locale(const char *id, const char *locale, char *result) {
    locale_request("enter_locale", id, locale, "vorn_enter_locale TIMEOUT\n", result);
}

void vorn_leave_locale(const char *id, const char *locale, char *result) {
    locale_request("leave_locale", id, locale, "vorn_leave_locale TIMEOUT\n", result);
    if (strcmp(result, "timeout") != 0) name_copy(result, "");
}

void vorn_destroy_locale(const char *id, const char *locale, char *result) {
    locale_request("destroy_locale", id, locale, "vorn_destroy_locale TIMEOUT\n", result);
}

void vorn_say_at_locale(const char *id, const char *locale, const char *utterance) {
    if (!tcp_connected) return;
    attr_msg m;
    attr_add_s(&m, "cmd", "say_at_locale");
    attr_add_s(&m, "id", id);
    attr_add_s(&m, "locale", locale);
    attr_add_s(&m, "utterance", utterance);
    vorn_send(attr_end(&m).c_str());
}

int32_t attr_int(Llist *list, const char *key) {
    const char *v = attr_value(list, key);
    return v ? static_cast<int32_t>(strtol(v, nullptr, 10)) : 0;
}

/* Stores through fill into the wack of the message's seq; the box when
   that wack is gone. */
template <typename F> static void answer(Llist *list, F fill) {
    int32_t seq = attr_int(list, "seq");
    const char *error = attr_value(list, "error");
    bool found = wack_answer(seq, [&](wack *w) {
        if (error) name_copy(w->request.error, error);
        fill(w);
    });
    if (!found) wack_not_found(list);
}

void wack_not_found(Llist *list) {
    const char *cmd = attr_value(list, "cmd");
    error_boxf("wack seq %d not found, cmd %s\n", static_cast<int>(attr_int(list, "seq")), cmd ? cmd : "");
}

void on_ack(Llist *list) {
    answer(list, [](wack *) {});
    release_attrs(list);
}

void on_coin_status(Llist *list) {
    const char *status = attr_value(list, "status");
    uint32_t bit = !status ? 0 : strcmp(status, "VALID") == 0 ? 1u : strcmp(status, "INVALID") == 0 ? 2u : 0;
    answer(list, [bit](wack *w) { w->status |= bit; });
    release_attrs(list);
}

void on_reply(Llist *list) {
    bool handed = false;
    answer(list, [&](wack *w) {
        w->request.coins = list;
        handed = true;
    });
    if (!handed) release_attrs(list);
}
