/* The stand-in server's answers; portable, tested natively. */
#include "vornd.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "node/link/attr.h"
#include "node/link/frame.h"

namespace {

/* A parsed request with its values at hand. */
struct req {
    // Allocated by parse_attrs and freed by vornd_request once the handler has returned; handlers
    // only read it.
    Llist *list;
    const char *get(const char *key) const { return attr_value(list, key); }
    // An absent key and an empty value look the same here, so a request with no id is refused just
    // like one whose id is empty. Where absence has to be told apart, get() is used.
    std::string str(const char *key) const {
        const char *v = get(key);
        return v ? v : "";
    }
};

// Holds references only and lives for a single request. Handlers change st directly and append to
// out, so the order of their calls is the order of the queued messages.
struct ctx {
    vornd_state &st;
    int session;
    const req &r;
    std::vector<vout> &out;
};

// Only queues: attr_end finishes the text and the vout keeps its own copy, so m may go out of
// scope afterwards.
void send_to(ctx &c, int session, attr_msg &m) { c.out.push_back({session, attr_end(&m)}); }

// A null error means success. The request's seq is echoed so that the asker can match the answer
// to what it sent.
void ack(ctx &c, const char *cmd, const char *error) {
    attr_msg m;
    attr_add_s(&m, "cmd", cmd);
    attr_add_s(&m, "seq", c.r.str("seq").c_str());
    if (error) attr_add_s(&m, "error", error);
    send_to(c, c.session, m);
}

// In a list reply the entries follow one another flat in one message, so "type" has to come first:
// it marks where a new entry begins.
void add_coin_keys(attr_msg &m, const vcoin &k) {
    attr_add_s(&m, "type", "coin");
    attr_add_s(&m, "denomination", k.denom.c_str());
    attr_add_s(&m, "issuer", k.issuer.c_str());
    attr_add_d(&m, "serial", k.serial);
    attr_add_f(&m, "amount", k.amount);
}

/* Tells every nym present at a locale except `who` (on each holding session). */
void notice(vornd_state &st, std::vector<vout> &out, const std::string &loc, const std::string &who, attr_msg &m) {
    // The text is finished once and copied for each receiver. A session holding two of the present
    // nyms gets it twice, once for each nym.
    const std::string &text = attr_end(&m);
    // operator[] would create a missing locale, so callers pass only a name they have just found
    // in st.locales.
    for (const std::string &n : st.locales[loc].present) {
        if (n == who) continue;
        auto h = st.holder.find(n);
        if (h != st.holder.end()) out.push_back({h->second, text});
    }
}

// The nym reported on is also the one left out, so nobody is told of its own coming or going.
void notice_id(vornd_state &st, std::vector<vout> &out, const char *cmd, const std::string &loc, const std::string &id) {
    attr_msg m;
    attr_add_s(&m, "cmd", cmd);
    attr_add_s(&m, "id", id.c_str());
    attr_add_s(&m, "locale", loc.c_str());
    notice(st, out, loc, id, m);
}

bool is_present(const vlocale &l, const std::string &id) {
    return std::find(l.present.begin(), l.present.end(), id) != l.present.end();
}

// A missing serial or amount counts as 0. Adding and removing both parse here, so equal request
// text gives equal numbers, which the exact comparison in same_coin relies on.
vcoin coin_of(const req &r) {
    const char *s = r.get("serial"), *a = r.get("amount");
    return {r.str("denomination"), r.str("issuer"), s ? strtol(s, nullptr, 10) : 0, a ? strtod(a, nullptr) : 0.0};
}

// All four fields count: two coins with one serial but amounts 5 and 10 are different coins and
// can lie in the same locale together.
bool same_coin(const vcoin &a, const vcoin &b) {
    return a.denom == b.denom && a.issuer == b.issuer && a.serial == b.serial && a.amount == b.amount;
}

void make_locale(ctx &c, const std::string &loc) {
    if (c.st.locales.count(loc)) return ack(c, "ack_make_locale", "exists");
    // operator[] inserts an empty locale. The maker is not entered into it; that takes an
    // enter_locale of its own.
    c.st.locales[loc];
    ack(c, "ack_make_locale", nullptr);
}

void enter_locale(ctx &c, const std::string &id, const std::string &loc) {
    auto it = c.st.locales.find(loc);
    if (it == c.st.locales.end()) return ack(c, "ack_enter_locale", "loc_not_found");
    // Keeps a nym at most once in the list, so leave_locale and vornd_session_gone need to erase
    // only one entry.
    if (is_present(it->second, id)) return ack(c, "ack_enter_locale", "present");
    it->second.present.push_back(id);
    ack(c, "ack_enter_locale", nullptr);
    notice_id(c.st, c.out, "id_entered_locale", loc, id);
}

void leave_locale(ctx &c, const std::string &id, const std::string &loc) {
    auto it = c.st.locales.find(loc);
    if (it == c.st.locales.end()) return ack(c, "ack_leave_locale", "loc_not_found");
    auto &p = it->second.present;
    auto at = std::find(p.begin(), p.end(), id);
    if (at == p.end()) return ack(c, "ack_leave_locale", "not_present");
    // Erasing from the vector keeps the rest in order of entering, the order in which list_locale
    // reports them.
    p.erase(at);
    ack(c, "ack_leave_locale", nullptr);
    notice_id(c.st, c.out, "id_left_locale", loc, id);
}

/* The asker may be present (the node enters to erase); anyone else or any
   coin keeps the locale. */
void destroy_locale(ctx &c, const std::string &id, const std::string &loc) {
    auto it = c.st.locales.find(loc);
    if (it == c.st.locales.end()) return ack(c, "ack_destroy_locale", "loc_not_found");
    const vlocale &l = it->second;
    // With only the asker present this is false, as it is for an empty list; with the asker and
    // one more nym it is true and the locale stays.
    bool others = std::any_of(l.present.begin(), l.present.end(), [&](const std::string &n) { return n != id; });
    if (others || !l.coins.empty()) return ack(c, "ack_destroy_locale", "locale_not_empty");
    // This drops the asker's own presence too, with no notice since nobody else is there. l refers
    // into the erased entry and must not be used after this.
    c.st.locales.erase(it);
    ack(c, "ack_destroy_locale", nullptr);
}

// The asker need not be present. Errors come under the same cmd as the list itself, and an
// existing but empty locale answers with just cmd and seq.
void list_locale(ctx &c, const std::string &loc) {
    attr_msg m;
    attr_add_s(&m, "cmd", "locale_content_list");
    attr_add_s(&m, "seq", c.r.str("seq").c_str());
    auto it = c.st.locales.find(loc);
    if (it == c.st.locales.end()) {
        attr_add_s(&m, "error", "loc_not_found");
    } else {
        for (const std::string &n : it->second.present) {
            attr_add_s(&m, "type", "id");
            attr_add_s(&m, "id", n.c_str());
        }
        for (const vcoin &k : it->second.coins) add_coin_keys(m, k);
    }
    send_to(c, c.session, m);
}

void coin_notice(ctx &c, const char *cmd, const std::string &id, const std::string &loc, const vcoin &k) {
    attr_msg m;
    attr_add_s(&m, "cmd", cmd);
    attr_add_s(&m, "id", id.c_str());
    attr_add_s(&m, "locale", loc.c_str());
    add_coin_keys(m, k);
    notice(c.st, c.out, loc, id, m);
}

void add_msg(ctx &c, const std::string &id, const std::string &loc) {
    auto it = c.st.locales.find(loc);
    if (it == c.st.locales.end()) return ack(c, "ack_added_msg", "loc_not_found");
    if (!is_present(it->second, id)) return ack(c, "ack_added_msg", "not_present");
    vcoin k = coin_of(c.r);
    auto &coins = it->second.coins;
    // Refusing an identical coin keeps each one unique in the locale, so remove_msg can erase the
    // first match it finds.
    if (std::any_of(coins.begin(), coins.end(), [&](const vcoin &o) { return same_coin(o, k); }))
        return ack(c, "ack_added_msg", "exists");
    coins.push_back(k);
    ack(c, "ack_added_msg", nullptr);
    coin_notice(c, "id_added_msg", id, loc, k);
}

void remove_msg(ctx &c, const std::string &id, const std::string &loc) {
    auto it = c.st.locales.find(loc);
    if (it == c.st.locales.end()) return ack(c, "ack_removed_msg", "loc_not_found");
    if (!is_present(it->second, id)) return ack(c, "ack_removed_msg", "not_present");
    vcoin k = coin_of(c.r);
    auto &coins = it->second.coins;
    auto at = std::find_if(coins.begin(), coins.end(), [&](const vcoin &o) { return same_coin(o, k); });
    if (at == coins.end()) return ack(c, "ack_removed_msg", "msg_not_found");
    coins.erase(at);
    ack(c, "ack_removed_msg", nullptr);
    coin_notice(c, "id_removed_msg", id, loc, k);
}

// This command has no ack, so speaking in an unknown locale, or in one not entered, ends silently.
void say_at_locale(ctx &c, const std::string &id, const std::string &loc) {
    auto it = c.st.locales.find(loc);
    if (it == c.st.locales.end() || !is_present(it->second, id)) return;
    attr_msg m;
    attr_add_s(&m, "cmd", "heard_at_locale");
    attr_add_s(&m, "id", id.c_str());
    attr_add_s(&m, "locale", loc.c_str());
    attr_add_s(&m, "utterance", c.r.str("utterance").c_str());
    notice(c.st, c.out, loc, id, m);
}

/* Relayed unchanged to the session holding `dest`; a missing nym answers
   the asker so its request ends at once instead of by its time-out. */
void relay(ctx &c, const char *text) {
    // Only the holder table decides where the text goes; neither nym has to be in a locale.
    auto h = c.st.holder.find(c.r.str("dest"));
    if (h != c.st.holder.end()) {
        c.out.push_back({h->second, text});
        return;
    }
    attr_msg m;
    attr_add_s(&m, "cmd", "msg");
    attr_add_s(&m, "seq", c.r.str("seq").c_str());
    attr_add_s(&m, "reply", "y");
    attr_add_s(&m, "id", c.r.str("dest").c_str());
    attr_add_s(&m, "error", "ID_not_found");
    send_to(c, c.session, m);
}

// The table is needed because the names are not regular: add_msg is answered by ack_added_msg,
// list_locale by locale_content_list. Null means that the command is unknown or, for
// say_at_locale, has no answer.
const char *ack_name(const std::string &cmd) {
    static const std::map<std::string, const char *> acks = {
        {"make_locale", "ack_make_locale"},     {"enter_locale", "ack_enter_locale"},
        {"leave_locale", "ack_leave_locale"},   {"destroy_locale", "ack_destroy_locale"},
        {"add_msg", "ack_added_msg"},           {"remove_msg", "ack_removed_msg"},
        {"list_locale", "locale_content_list"}, {"msg", "msg"},
    };
    auto it = acks.find(cmd);
    return it == acks.end() ? nullptr : it->second;
}

} // namespace

std::string vornd_request(vornd_state &st, int session, const char *text, std::vector<vout> &out) {
    // parse_attrs takes writable text, so it gets a copy; relay still needs the original to pass
    // on unchanged.
    std::string copy(text);
    Llist *list = parse_attrs(&copy[0]);
    if (!list) return "refused: not an attribute message";
    req r{list};
    ctx c{st, session, r, out};
    std::string cmd = r.str("cmd"), id = r.str("id"), loc = r.str("locale");
    std::string refused;
    const char *ackn = ack_name(cmd);
    if (!ackn && cmd != "say_at_locale") {
        refused = "refused: unknown cmd \"" + cmd + "\"";
    } else if (id.empty()) {
        if (ackn && cmd != "msg") ack(c, ackn, "ID_not_found");
        refused = "refused: " + cmd + " without id";
    } else {
        // The first use of a nym binds it to the session, even if the command then fails. If
        // session 3 used a nym first and session 4 now sends it, emplace leaves the 3 in place, 3
        // differs from 4, and the request gets bad_id. The binding lasts until vornd_session_gone.
        auto h = st.holder.emplace(id, session).first;
        if (h->second != session) {
            // Built by hand rather than by ack because a msg failure carries reply "y", as in
            // relay.
            if (cmd == "msg") {
                attr_msg m;
                attr_add_s(&m, "cmd", "msg");
                attr_add_s(&m, "seq", r.str("seq").c_str());
                attr_add_s(&m, "reply", "y");
                attr_add_s(&m, "error", "bad_id");
                send_to(c, session, m);
            } else if (ackn) {
                ack(c, ackn, "bad_id");
            }
        } else if (cmd == "make_locale") make_locale(c, loc);
        else if (cmd == "enter_locale") enter_locale(c, id, loc);
        else if (cmd == "leave_locale") leave_locale(c, id, loc);
        else if (cmd == "destroy_locale") destroy_locale(c, id, loc);
        else if (cmd == "list_locale") list_locale(c, loc);
        else if (cmd == "add_msg") add_msg(c, id, loc);
        else if (cmd == "remove_msg") remove_msg(c, id, loc);
        else if (cmd == "say_at_locale") say_at_locale(c, id, loc);
        else relay(c, text);
    }
    // Every path after a successful parse must come through here, so handlers return to this
    // function and nothing above returns early once list is set.
    release_attrs(list);
    return refused;
}

std::string vornd_frame(vornd_state &st, int session, uint32_t id, const msghdr &h, const std::string &data,
                        std::vector<vout> &out) {
    char line[64];
    if (h.session != id) {
        snprintf(line, sizeof line, "refused frame with session id 0x%08X", static_cast<unsigned>(h.session));
        return line;
    }
    if (h.type != MT_ATTRS) {
        snprintf(line, sizeof line, "refused frame of type %u", static_cast<unsigned>(h.type));
        return line;
    }
    // c_str() cuts the text at the first zero byte and drops what follows it; data without one
    // ends at the terminator std::string adds.
    std::string text(data.c_str());
    return vornd_request(st, session, text.c_str(), out);
}

void vornd_session_gone(vornd_state &st, int session, std::vector<vout> &out) {
    for (auto h = st.holder.begin(); h != st.holder.end();) {
        if (h->second != session) {
            ++h;
            continue;
        }
        std::string id = h->first;
        // Presences go before the holder entry, so no nym is left present without a session.
        // Locales and coins stay, even where nobody remains.
        for (auto &l : st.locales) {
            auto &p = l.second.present;
            auto at = std::find(p.begin(), p.end(), id);
            if (at == p.end()) continue;
            p.erase(at);
            notice_id(st, out, "id_left_locale", l.first, id);
        }
        // erase returns the next entry, which is why the loop header does not advance h.
        h = st.holder.erase(h);
    }
}
