/* Requests by name and the answers that need no desktop; portable. */
#include "requests.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/ui.h"
#include "session.h"
#include "tcp.h"

static void set_result(char *result, const char *word) { snprintf(result, NAME_LEN, "%s", word ? word : ""); }

void vorn_send_wait(wack *w, const std::string &text, int ms, const char *timeout_line, char *result) {
    vorn_send(text.c_str());
    if (!wack_wait(w, ms)) {
        log_append(timeout_line);
        set_result(result, "timeout");
        return;
    }
    set_result(result, w->request.error);
}

std::string vorn_locale_text(const char *cmd, int32_t seq, const char *id, const char *locale) {
    attr_msg m;
    attr_add_s(&m, "cmd", cmd);
    attr_add_d(&m, "seq", seq);
    attr_add_s(&m, "id", id);
    attr_add_s(&m, "locale", locale);
    return attr_end(&m);
}

/* One locale request with its wack, from making to removing. */
static void locale_request(const char *cmd, const char *id, const char *locale, const char *timeout_line,
                           char *result) {
    set_result(result, "");
    if (!tcp_connected) return;
    wack *w = new_wack();
    set_result(w->request.name, locale);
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
    if (strcmp(result, "timeout") != 0) set_result(result, "");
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
        if (error) set_result(w->request.error, error);
        fill(w);
    });
    if (!found) {
        const char *cmd = attr_value(list, "cmd");
        error_boxf("wack seq %d not found, cmd %s\n", static_cast<int>(seq), cmd ? cmd : "");
    }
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
