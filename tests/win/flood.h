/*
 * Scripted sessions against a real node, for the flood test and benchmark:
 * a talker present in a locale that says 127-character utterances (or adds
 * and removes a coin of its own) at a steady rate, reading and dropping
 * what the server sends it; an asker that has an issuer verify a coin, one
 * request at a time, and keeps the longest wait for the reply; and a probe
 * that asks a window of another process and keeps the longest wait for
 * its answer.
 */
#ifndef TESTS_WIN_FLOOD_H
#define TESTS_WIN_FLOOD_H

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "tests/vornd/vclient.h"

using flood_clock = std::chrono::steady_clock;

inline long flood_ms_since(flood_clock::time_point a) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(flood_clock::now() - a).count());
}

enum flood_kind { FLOOD_TALK, FLOOD_COINS };

struct flood_talker {
    vclient c;
    std::string nym, locale;
    flood_kind kind = FLOOD_TALK;
    double per_second = 100;
    std::atomic<bool> stop{false};
    std::atomic<bool> lost{false}; /* the server ended its session */
    std::atomic<long> sent{0};     /* messages the node is told of */
    std::thread reader, writer;
};

/* Drops what the server sends the talker until told to stop. */
inline void flood_read(flood_talker *t) {
    while (!t->stop) {
        if (!net_wait(t->c.s, 100)) continue;
        msghdr h = {};
        std::string d;
        if (!vclient_frame(t->c.s, &h, &d, 10000) || h.type == MT_BYE) {
            if (!t->stop) t->lost = true;
            return;
        }
    }
}

inline std::string flood_utterance(long n) {
    std::string u = "flood " + std::to_string(n) + " ";
    u.resize(127, 'x');
    return u;
}

inline std::string flood_coin(const flood_talker &t) {
    return "locale=\"" + t.locale + "\" type=\"coin\" denomination=\"Lead\" issuer=\"" + t.nym +
           "\" serial=\"1\" amount=\"1.000000\"";
}

/* One message the node hears of: a line of talk, or a coin added or
   removed (in turns). */
inline bool flood_one(flood_talker &t, long n) {
    std::string head = "seq=\"" + std::to_string(++t.c.seq) + "\" id=\"" + t.nym + "\" ";
    if (t.kind == FLOOD_TALK)
        return vclient_send(t.c, "cmd=\"say_at_locale\" " + head + "locale=\"" + t.locale + "\" utterance=\"" +
                                     flood_utterance(n) + "\"\n");
    return vclient_send(t.c, std::string("cmd=\"") + (n % 2 ? "remove_msg" : "add_msg") + "\" " + head +
                                 flood_coin(t) + "\n");
}

/* Sends at per_second from its start until told to stop (a coin flood
   ends with its coin taken out again), then leaves the locale: the node
   hears of the leave after everything before it. */
inline void flood_write(flood_talker *t) {
    auto t0 = flood_clock::now();
    auto period = std::chrono::duration<double>(1.0 / t->per_second);
    long n = 0;
    while (!t->stop && !t->lost) {
        std::this_thread::sleep_until(t0 + std::chrono::duration_cast<flood_clock::duration>(period * n));
        if (!flood_one(*t, n)) break;
        t->sent++;
        n++;
    }
    if (t->kind == FLOOD_COINS && n % 2 && flood_one(*t, n)) t->sent++;
    vclient_send(t->c, "cmd=\"leave_locale\" seq=\"" + std::to_string(++t->c.seq) + "\" id=\"" + t->nym +
                         "\" locale=\"" + t->locale + "\"\n");
}

/* Connects from address `from` and enters the locale (reading from then
   on); false when the server did not let it in. flood_go starts sending. */
inline bool flood_start(flood_talker &t, uint16_t port, const std::string &from, uint32_t id) {
    t.c.from = from;
    t.c.id = id;
    if (!vclient_connect(t.c, port, 10000)) return false;
    std::string a = vclient_ask(t.c, "enter_locale", "id=\"" + t.nym + "\" locale=\"" + t.locale + "\"", 10000);
    if (a.find("ack_enter_locale") == std::string::npos || a.find("error") != std::string::npos) return false;
    t.reader = std::thread(flood_read, &t);
    return true;
}

inline void flood_go(flood_talker &t) { t.writer = std::thread(flood_write, &t); }

inline void flood_stop(flood_talker &t) {
    t.stop = true;
    if (t.writer.joinable()) t.writer.join();
    if (t.reader.joinable()) t.reader.join();
    vclient_close(t.c);
}

/* Has `issuer` verify its coin of `denom`, serial 1, again and again, one
   request at a time a fifth of a second apart; keeps the longest wait for
   the reply (a request never answered counts as the wait until the end). */
struct verify_asker {
    vclient c;
    std::string nym, issuer, denom;
    std::atomic<bool> stop{false};
    std::atomic<long> asked{0}, answered{0}, worst_ms{0};
    std::string last_reply; /* read after stop */
    std::thread t;
};

inline void verify_loop(verify_asker *v) {
    while (!v->stop) {
        std::string seq = "seq=\"" + std::to_string(++v->c.seq) + "\"";
        auto a = flood_clock::now();
        v->asked++;
        if (!vclient_send(v->c, "cmd=\"msg\" " + seq + " id=\"" + v->nym + "\" dest=\"" + v->issuer +
                                    "\" title=\"verify_rqst\" denomination=\"" + v->denom + "\" issuer=\"" +
                                    v->issuer + "\" serial=\"1\" amount=\"1.000000\"\n"))
            return;
        std::string t;
        bool got = false;
        /* Waits for this reply alone, however long: the wait is what is kept. */
        while (!got && !v->stop) {
            if (!vclient_read(v->c, &t, 250)) {
                v->worst_ms = std::max(v->worst_ms.load(), flood_ms_since(a));
                continue;
            }
            got = t.find(seq) != std::string::npos && t.find("reply=\"y\"") != std::string::npos;
        }
        v->worst_ms = std::max(v->worst_ms.load(), flood_ms_since(a));
        if (!got) return;
        v->answered++;
        v->last_reply = t;
        Sleep(200);
    }
}

inline bool verify_start(verify_asker &v, uint16_t port, uint32_t id) {
    v.c.id = id;
    if (!vclient_connect(v.c, port, 10000)) return false;
    v.t = std::thread(verify_loop, &v);
    return true;
}

inline void verify_stop(verify_asker &v) {
    v.stop = true;
    if (v.t.joinable()) v.t.join();
    vclient_close(v.c);
}

/* Asks window w (of another process) every 20 ms; keeps the longest wait. */
struct window_probe {
    std::atomic<bool> stop{false};
    std::atomic<long> worst_ms{0};
    std::thread t;
};

inline void probe_start(window_probe &p, HWND w) {
    p.t = std::thread([&p, w] {
        while (!p.stop) {
            auto a = flood_clock::now();
            DWORD_PTR r;
            SendMessageTimeoutA(w, WM_NULL, 0, 0, SMTO_NORMAL, 60000, &r);
            p.worst_ms = std::max(p.worst_ms.load(), flood_ms_since(a));
            Sleep(20);
        }
    });
}

inline void probe_stop(window_probe &p) {
    p.stop = true;
    if (p.t.joinable()) p.t.join();
}

#endif
