/*
 * The stand-in Vorn server's state and its answers, without sockets: the
 * locales with their present nyms and coins, which session holds which
 * nym, and for every request the messages it causes and to whom.
 */
#ifndef TOOLS_VORND_VORND_H
#define TOOLS_VORND_VORND_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct vcoin {
    std::string denom, issuer;
    long serial;
    double amount;
};

struct vlocale {
    std::vector<std::string> present; /* in order of entering */
    std::vector<vcoin> coins;         /* in order of adding */
};

/* One message to send: the session (the server's own number for it) and
   the attribute text without its zero byte. */
struct vout {
    int session;
    std::string text;
};

struct vornd_state {
    std::map<std::string, vlocale> locales;
    std::map<std::string, int> holder; /* nym -> the session that first used it */
};

/* Handles one received text of `session`. Appends what to send to `out`;
   returns a log line for a refused text, empty otherwise. */
std::string vornd_request(vornd_state &st, int session, const char *text, std::vector<vout> &out);

/* One frame received on `session`, which asked with session id `id`:
   refused (with its log line) unless it carries that id and an attribute
   text; the text ends at its zero byte, or at the end of the data. */
struct msghdr;
std::string vornd_frame(vornd_state &st, int session, uint32_t id, const msghdr &h, const std::string &data,
                        std::vector<vout> &out);

/* A session ended: its nyms leave every locale (the others present are
   told) and are free to be used again. */
void vornd_session_gone(vornd_state &st, int session, std::vector<vout> &out);

#endif
