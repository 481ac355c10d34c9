/* Requests by name and the answers that need no desktop; portable. */
#include "requests.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "node/seam.h"
#include "session.h"
#include "tcp.h"


typedef std::chrono::steady_clock wait_clock;

static wait_clock::time_point after_ms(int ms) { return wait_clock::now() + std::chrono::milliseconds(ms); }

// Milliseconds left until the deadline, cut to whole ones and never negative: a deadline already
// passed gives 0.
static int ms_left(wait_clock::time_point until) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - wait_clock::now()).count();
    return static_cast<int>(std::max<decltype(left)>(left, 0));
}

bool vorn_send_for(wack *w, const std::string &text, std::chrono::steady_clock::time_point until) {
    for (;;) {
        // Zero means the node is offline, which returns at once, or that the deadline passed with
        // the session still lost. Otherwise it is the generation of the session that is up.
        uint64_t session = vorn_link_wait(until);
        if (!session) return false;
        // w is tied to the session before the text goes out, so a loss right after the send still
        // finds w among the requests of that session and can end its wait.
        if (wack_sent(w, session)) break;
        /* that session was lost just now: wait for the next one */
    }
    vorn_send(text.c_str());
    return true;
}

void vorn_send_wait(wack *w, const std::string &text, int ms, const char *timeout_line, char *result,
                    const std::function<void()> &keep) {
    // One deadline covers both waits: with ms at 10000 and a reconnect that takes 4000, the answer
    // has 6000 left.
    wait_clock::time_point until = after_ms(ms);
    bool sent = vorn_send_for(w, text, until);
    if (!sent || !wack_wait(w, ms_left(until))) {
        /* a request never sent has no late answer to keep */
        if (wack_give_up(w, sent ? keep : nullptr)) {
            log_append(timeout_line);
            name_copy(result, "timeout");
            return;
        }
        wack_wait(w, ms); /* taken just now: its event is set at once */
    }
    name_copy(result, w->request.error);
}

// Unlike vorn_send_wait, this neither gives w up nor writes a result; on false the caller still
// has to deal with w.
bool vorn_send_wait_applied(wack *w, const std::string &text, int ms) {
    wait_clock::time_point until = after_ms(ms);
    return vorn_send_for(w, text, until) && wack_wait_applied(w, ms_left(until));
}

// The answer words follow no single rule (add_msg gives ack_added_msg, list_locale gives
// locale_content_list), hence a table. A command not in it gives null.
const char *vorn_answer_word(const char *cmd) {
    static const char *const words[][2] = {
        {"make_locale", "ack_make_locale"},     {"enter_locale", "ack_enter_locale"},
        {"leave_locale", "ack_leave_locale"},   {"destroy_locale", "ack_destroy_locale"},
        {"lock_locale", "ack_lock_locale"},     {"add_msg", "ack_added_msg"},
        {"remove_msg", "ack_removed_msg"},      {"list_locale", "locale_content_list"},
    };
    for (auto &w : words)
        if (strcmp(cmd, w[0]) == 0) return w[1];
    return nullptr;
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

Llist *vorn_ask_node(const node_ask &a, const std::function<void(attr_msg *m)> &fill, const char *timeout_line,
                     char *result, const std::function<void(int32_t seq)> &keep,
                     const std::function<bool(int32_t seq)> &sending) {
    // The wack comes first because its seq goes into the message. It names no server answer word,
    // only the node asked and the titles its reply may carry.
    wack *w = new_wack({nullptr, a.dest, {a.answers[0], a.answers[1]}});
    attr_msg m;
    // This pair has to stay first: the receiving node's inbox knows a relayed message by text that
    // starts with cmd="msg" and lets it pass the rest.
    attr_add_s(&m, "cmd", "msg");
    attr_add_d(&m, "seq", w->seq);
    attr_add_s(&m, "id", a.me);
    attr_add_s(&m, "dest", a.dest);
    attr_add_s(&m, "title", a.title);
    fill(&m);
    int32_t seq = w->seq;
    // Runs while w already holds the number but nothing has been sent, so a refusal only has to
    // remove w again.
    if (sending && !sending(seq)) {
        rm_wack(w);
        name_copy(result, "no_resource");
        return nullptr;
    }
    vorn_send_wait(w, attr_end(&m), WACK_RELAYED_MS, timeout_line, result, [&] {
        if (keep) keep(seq);
    });
    Llist *reply = rm_wack_reply(w);
    // A reply can itself carry the error word "timeout". Its list is freed here, so that result
    // always comes with a null return. With other error words the reply is still returned.
    if (reply && strcmp(result, "timeout") == 0) {
        release_attrs(reply);
        reply = nullptr;
    }
    return reply;
}

// seq is passed as text, so the number of the request can go back just as it came. As in a
// request, the cmd pair must stay first for the receiver's inbox.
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
    // Cleared before the offline check, so a node without a server reports success. A lost session
    // is not offline: the request goes on and waits for the reconnect.
    name_copy(result, "");
    if (vorn_offline()) return;
    wack *w = new_wack({vorn_answer_word(cmd), nullptr, {nullptr, nullptr}});
    // Filled in before the send, because another thread may handle the answer as soon as the text
    // is out.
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
    // Tests the connection itself, not vorn_offline: while the session is lost an utterance is
    // dropped, not kept for the next session.
    if (!tcp_connected) return;
    attr_msg m;
    attr_add_s(&m, "cmd", "say_at_locale");
    attr_add_s(&m, "id", id);
    attr_add_s(&m, "locale", locale);
    attr_add_s(&m, "utterance", utterance);
    vorn_send(attr_end(&m).c_str());
}

// Pairs that are absent print as nothing. A msg with seq 12, id ann and title verify logs "msg 12
// from ann verify refused: ...". The list stays with the caller.
void answer_refused(Llist *list) {
    const char *cmd = attr_value(list, "cmd"), *id = attr_value(list, "id"), *title = attr_value(list, "title");
    log_appendf("%s %d%s%s%s%s refused: it does not answer the request waiting under that number\n", cmd ? cmd : "",
                static_cast<int>(attr_int(list, "seq")), id ? " from " : "", id ? id : "", title ? " " : "",
                title ? title : "");
}

void wack_not_found(Llist *list) {
    const char *cmd = attr_value(list, "cmd");
    error_boxf("wack seq %d not found, cmd %s\n", static_cast<int>(attr_int(list, "seq")), cmd ? cmd : "");
}

/* Stores through fill into the wack of the message's seq that waits for
   its word; the box when none has the number, the log line when the one
   that has it waits for another answer. */
template <typename F> static void answer(Llist *list, F fill) {
    // error points into the list, so it is copied into the wack here, before the handlers below
    // free the list.
    const char *error = attr_value(list, "error");
    wack_take t = wack_answer(attr_int(list, "seq"), attr_value(list, "cmd"), [&](wack *w) {
        if (error) name_copy(w->request.error, error);
        fill(w);
    });
    if (t == WACK_NONE) wack_not_found(list);
    else if (t == WACK_REFUSED) answer_refused(list);
}

void on_ack(Llist *list) {
    // Nothing to store beyond the error word; without one, the request's error text stays as it
    // was.
    answer(list, [](wack *) {});
    release_attrs(list);
}

void on_coin_status(Llist *list) {
    const char *status = attr_value(list, "status");
    // VALID sets bit 1 and INVALID bit 2. A missing or different status sets neither, yet the wack
    // is still answered.
    uint32_t bit = !status ? 0 : strcmp(status, "VALID") == 0 ? 1u : strcmp(status, "INVALID") == 0 ? 2u : 0;
    answer(list, [bit](wack *w) { w->status |= bit; });
    release_attrs(list);
}

wack_take take_reply(Llist *list, const std::function<void()> &gone) {
    const char *error = attr_value(list, "error");
    return wack_reply(
        attr_int(list, "seq"), attr_value(list, "id"), attr_value(list, "title"), error != nullptr,
        [&](wack *w) {
            // Both are stored while the wack is being taken, so the waiting thread finds the error
            // word and the list together. From then on the list belongs to the request.
            if (error) name_copy(w->request.error, error);
            w->request.coins = list;
        },
        gone);
}

void on_reply(Llist *list) {
    wack_take t = take_reply(list, nullptr);
    // Once taken, the list must not be touched here: the waiting thread may already have received
    // and freed it.
    if (t == WACK_TAKEN) return;
    if (t == WACK_NONE) wack_not_found(list);
    else answer_refused(list);
    release_attrs(list);
}
