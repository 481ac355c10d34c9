/*
 * The stand-in Vorn server's state and its answers, without sockets: the
 * locales with their present nyms and coins, which session holds which
 * nym, and for every request the messages it causes and to whom.
 */
#ifndef TOOLS_VORND_RULES_H
#define TOOLS_VORND_RULES_H

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

/* What one locale holds at most: its content list then stays below
   2.5 MB even with the longest names, well inside the frame a node
   accepts (FRAME_MAX_LEN). Every nym entering is told to all present, so
   a crowd costs the square of its size in notices. */
const size_t VORND_MAX_COINS = 5000, VORND_MAX_PRESENT = 1000;
/* Pairs in one received message: a node's longest has about a dozen. */
const int VORND_MAX_PAIRS = 64;
/* What one client may take. Nyms one session holds: far more than a user
   keeps, and with the sessions one address may keep open (server.h) no
   address fills a locale's crowd. Locales one nym has made that still
   stand: counted by the nym, so they stay counted after its session ends
   and, kept in the database, after a restart. */
const size_t VORND_MAX_NYMS = 64, VORND_MAX_MADE = 100;
/* What the whole server holds: nyms are free to make, so these are the
   bound on memory and on the time a restart takes to read the database
   back (measured in bench_vornd_full). */
const size_t VORND_MAX_LOCALES_ALL = 10000, VORND_MAX_COINS_ALL = 100000;
/* Nyms of one address present at one locale: a fair part of its
   VORND_MAX_PRESENT, so filling a locale takes many addresses. */
const size_t VORND_MAX_PRESENT_PER_ADDRESS = 32;
/* A session vornd dropped, or whose connection failed, keeps its nyms for
   its address this long, so the node takes them back when it reconnects
   and no one else can answer in their name meanwhile. */
const long long VORND_GRACE_MS = 30000;

struct vcoin {
    std::string denom, issuer;
    long serial;
    double amount;
};

struct vlocale {
    std::string maker;                /* the nym that made it (empty: made before makers were kept) */
    std::vector<std::string> present; /* in order of entering */
    std::vector<vcoin> coins;         /* in order of adding */
};

/* A change to what the server keeps across restarts: locales with their
   makers and the coins lying in them (who is present, and who holds which
   nym, ends with the sessions). */
enum vchange_kind { VCH_MAKE, VCH_DESTROY, VCH_ADD, VCH_REMOVE };
struct vchange {
    vchange_kind kind;
    std::string locale;
    vcoin coin;        /* VCH_ADD and VCH_REMOVE */
    std::string maker; /* VCH_MAKE */
};

/* One message to send: the session (the server's own number for it) and
   the attribute text without its zero byte. */
struct vout {
    int session;
    std::string text;
};

/* Nyms of a dropped session, held for the address it came from. */
struct vgrace {
    uint32_t from;
    long long until_ms;
};

/* Not copied: coin_at points into locales. Moving keeps the pointers. */
struct vornd_state {
    std::map<std::string, vlocale> locales;
    std::map<std::string, int> holder;                   /* nym -> the session that first used it */
    std::map<int, std::set<std::string>> held;           /* session -> the nyms it holds */
    std::map<std::string, std::set<std::string>> where;  /* nym -> the locales it is present at */
    /* Every coin the server holds, one entry each, under vornd_coin_key
       of what makes it one coin (denomination, issuer, serial): the
       locale it lies in. A locale with coins is never erased. */
    std::unordered_multimap<uint64_t, vlocale *> coin_at;
    std::map<std::string, size_t> made; /* nym -> how many standing locales it made */
    std::map<int, uint32_t> from;       /* session -> the address it came from (none: 0) */
    std::map<std::string, vgrace> grace; /* nym -> held for a dropped session's address */
    long long now_ms = 0;               /* the caller's clock, for the grace */
    std::vector<vchange> changes; /* made by requests, in order, until the caller takes them */

    vornd_state() = default;
    vornd_state(vornd_state &&) = default;
    vornd_state &operator=(vornd_state &&) = default;
    vornd_state(const vornd_state &) = delete;
    vornd_state &operator=(const vornd_state &) = delete;
};

/* What makes a coin one coin, as a hash: its denomination, issuer and
   serial (not its amount: a serial stands for one coin of its issuer). */
uint64_t vornd_coin_key(const vcoin &k);
/* A locale and a coin taken into the state as a request takes them, with
   the counts beside them; for the store's read-back. */
vlocale &vornd_put_locale(vornd_state &st, const std::string &name, const std::string &maker);
void vornd_put_coin(vornd_state &st, vlocale &l, const vcoin &k);

/* A received text taken apart, so the parsing needs no lock: its pairs in
   text order (duplicates kept) and the text itself, relayed unchanged. */
struct vreq {
    std::string text;
    std::vector<std::pair<std::string, std::string>> pairs;
};

/* Parses one received text; returns a log line when it is refused. */
std::string vornd_parse_text(const char *text, vreq *r);
/* One frame received on a session that asked with session id `id`:
   refused (with its log line) unless it carries that id and an attribute
   text; the text ends at its zero byte, or at the end of the data. */
struct msghdr;
std::string vornd_parse(uint32_t id, const msghdr &h, const std::string &data, vreq *r);
/* Applies a parsed request of `session` to the state. Appends what to send
   to `out`; returns a log line for a refused or dropped message. */
std::string vornd_apply(vornd_state &st, int session, const vreq &r, std::vector<vout> &out);

/* Parse and apply in one step. */
std::string vornd_request(vornd_state &st, int session, const char *text, std::vector<vout> &out);
std::string vornd_frame(vornd_state &st, int session, uint32_t id, const msghdr &h, const std::string &data,
                        std::vector<vout> &out);

/* A session ended: its nyms leave every locale (the others present are
   told) and are free to be used again, at once or, when `held` (the
   session was dropped or cut off), by its address only until
   VORND_GRACE_MS from st.now_ms. Costs what the session held. */
void vornd_session_gone(vornd_state &st, int session, std::vector<vout> &out, bool held = false);
/* Whether a nym is held for a dropped session's address other than `from`
   (and so refused to a session from `from`). */
bool vornd_graced_away(const vornd_state &st, const std::string &id, uint32_t from);

/* A text made safe for a log line: control characters and the backslash
   written as escapes, so received text cannot forge lines. */
std::string vornd_escape(const std::string &text);

/* ---- For a back end that keeps the state elsewhere (the shared store) ---------- */

/* The value of the first pair with this key; null (or empty) when none. */
const char *vreq_get(const vreq &q, const char *key);
std::string vreq_str(const vreq &q, const char *key);
/* The acknowledgement's cmd of a request's cmd ("msg" for a relay); null
   for one that has none. */
const char *vornd_ack_name(const std::string &cmd);
/* The checks before any state is looked at: a known cmd, and an id. A log
   line when refused (with the answer, if any, appended to *out). */
std::string vornd_check_request(const vreq &q, std::vector<vout> *out, int session);
/* The texts the server sends. A content list of a locale it does not hold
   has null present and coins. */
std::string vornd_ack_text(const char *cmd, const std::string &seq, const char *error);
std::string vornd_id_notice(const char *cmd, const std::string &id, const std::string &loc);
std::string vornd_coin_notice(const char *cmd, const std::string &id, const std::string &loc, const vcoin &k);
std::string vornd_heard(const std::string &id, const std::string &loc, const std::string &utterance);
std::string vornd_content_list(const std::string &seq, const std::vector<std::string> *present,
                               const std::vector<vcoin> *coins);
/* A relayed request answered by the server itself: reply "y" with the
   error word (and the nym it was for, when given). */
std::string vornd_reply_error(const std::string &seq, const std::string *dest, const char *word);
/* Log lines. */
std::string vornd_dropped_reply(const std::string &dest);
std::string vornd_too_many_nyms(const std::string &id);
/* An amount a node can read back (finite, six decimals fit a field). */
bool vornd_readable_amount(const char *text, double *amount);
/* The coin a request names; its amount as given (0 when none). */
vcoin vornd_request_coin(const vreq &q);
/* The coin an add lays down, when its serial is a node's (0 to 2^31 - 1,
   in digits) and its amount readable; false otherwise. */
bool vornd_readable_coin(const vreq &q, vcoin *k);
/* Whether a node can name this serial (0 to 2^31 - 1). */
bool vornd_nameable_serial(long long serial);

#endif
