/* The stand-in server's answers; portable, tested natively. */
#include "rules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "node/proto/attr.h"
#include "node/proto/frame.h"

namespace {

/* A parsed request with its values at hand: the first pair of a key. */
struct req {
    const vreq &q;
    const char *get(const char *key) const {
        for (const auto &p : q.pairs)
            if (p.first == key) return p.second.c_str();
        return nullptr;
    }
    std::string str(const char *key) const {
        const char *v = get(key);
        return v ? v : "";
    }
};

struct ctx {
    vornd_state &st;
    int session;
    const req &r;
    std::vector<vout> &out;
    std::string said; /* the log line of a refusal, if any */
};

void ack(ctx &c, const char *cmd, const char *error) { c.out.push_back({c.session, vornd_ack_text(cmd, c.r.str("seq"), error)}); }

/* A bound reached: "no_resource", and a line in the log saying which. */
void bound(ctx &c, const char *cmd, const std::string &what, const std::string &why) {
    ack(c, cmd, "no_resource");
    c.said = "refused " + what + ": " + why + " (no_resource)";
}

void add_coin_keys(attr_msg &m, const vcoin &k) {
    attr_add_s(&m, "type", "coin");
    attr_add_s(&m, "denomination", k.denom.c_str());
    attr_add_s(&m, "issuer", k.issuer.c_str());
    attr_add_d(&m, "serial", k.serial);
    attr_add_f(&m, "amount", k.amount);
}

/* Tells every nym present at a locale except `who` (on each holding session). */
void notice(vornd_state &st, std::vector<vout> &out, const std::string &loc, const std::string &who,
            const std::string &text) {
    for (const std::string &n : st.locales[loc].present) {
        if (n == who) continue;
        auto h = st.holder.find(n);
        if (h != st.holder.end()) out.push_back({h->second, text});
    }
}

void notice_id(vornd_state &st, std::vector<vout> &out, const char *cmd, const std::string &loc, const std::string &id) {
    notice(st, out, loc, id, vornd_id_notice(cmd, id, loc));
}

bool is_present(const vornd_state &st, const std::string &id, const std::string &loc) {
    auto w = st.where.find(id);
    return w != st.where.end() && w->second.count(loc);
}

/* Takes `id` out of a locale's present list and out of its index entry. */
void take_out(vornd_state &st, vlocale &l, const std::string &loc, const std::string &id) {
    auto &p = l.present;
    p.erase(std::find(p.begin(), p.end(), id));
    auto w = st.where.find(id);
    w->second.erase(loc);
    if (w->second.empty()) st.where.erase(w);
}


/* The numbers first: in a full locale most coins differ in them. */
bool same_coin(const vcoin &a, const vcoin &b) {
    return a.serial == b.serial && a.amount == b.amount && a.denom == b.denom && a.issuer == b.issuer;
}

/* Whether the very record lies in this locale already. */
bool lies_here(const vlocale &l, const vcoin &k) {
    return std::any_of(l.coins.begin(), l.coins.end(), [&](const vcoin &o) { return same_coin(o, k); });
}

/* Takes a coin out of its locale and out of the index. */
void take_coin(vornd_state &st, vlocale &l, std::vector<vcoin>::iterator at) {
    auto range = st.coin_at.equal_range(vornd_coin_key(*at));
    for (auto it = range.first; it != range.second; ++it)
        if (it->second == &l) {
            st.coin_at.erase(it);
            break;
        }
    l.coins.erase(at);
}

/* A nym makes VORND_MAX_MADE locales at most, counted while they stand. */
void make_locale(ctx &c, const std::string &id, const std::string &loc) {
    if (c.st.locales.count(loc)) return ack(c, "ack_make_locale", "exists");
    auto made = c.st.made.find(id);
    if (made != c.st.made.end() && made->second >= VORND_MAX_MADE)
        return bound(c, "ack_make_locale", "locale \"" + loc + "\"",
                     "nym \"" + id + "\" has made " + std::to_string(VORND_MAX_MADE) + " locales");
    if (c.st.locales.size() >= VORND_MAX_LOCALES_ALL)
        return bound(c, "ack_make_locale", "locale \"" + loc + "\"",
                     "the server holds " + std::to_string(VORND_MAX_LOCALES_ALL) + " locales");
    vornd_put_locale(c.st, loc, id);
    c.st.changes.push_back({VCH_MAKE, loc, {}, id});
    ack(c, "ack_make_locale", nullptr);
}

uint32_t address_of(const vornd_state &st, int session) {
    auto f = st.from.find(session);
    return f == st.from.end() ? 0 : f->second;
}

/* Nyms present at l whose sessions came from the session's address: one
   pass over the crowd, as the notice of the entering costs anyway. A
   session of no known address (the state used without a network) is
   counted with no one. */
size_t present_from(const vornd_state &st, const vlocale &l, int session) {
    uint32_t mine = address_of(st, session);
    if (!mine) return 0;
    size_t n = 0;
    for (const std::string &p : l.present) {
        auto h = st.holder.find(p);
        if (h != st.holder.end() && address_of(st, h->second) == mine) n++;
    }
    return n;
}

void enter_locale(ctx &c, const std::string &id, const std::string &loc) {
    auto it = c.st.locales.find(loc);
    if (it == c.st.locales.end()) return ack(c, "ack_enter_locale", "loc_not_found");
    if (is_present(c.st, id, loc)) return ack(c, "ack_enter_locale", "present");
    if (it->second.present.size() >= VORND_MAX_PRESENT)
        return bound(c, "ack_enter_locale", "nym \"" + id + "\" at \"" + loc + "\"",
                     "the locale holds " + std::to_string(VORND_MAX_PRESENT) + " nyms");
    if (present_from(c.st, it->second, c.session) >= VORND_MAX_PRESENT_PER_ADDRESS)
        return bound(c, "ack_enter_locale", "nym \"" + id + "\" at \"" + loc + "\"",
                     "its address has " + std::to_string(VORND_MAX_PRESENT_PER_ADDRESS) + " nyms there");
    it->second.present.push_back(id);
    c.st.where[id].insert(loc);
    ack(c, "ack_enter_locale", nullptr);
    notice_id(c.st, c.out, "id_entered_locale", loc, id);
}

void leave_locale(ctx &c, const std::string &id, const std::string &loc) {
    auto it = c.st.locales.find(loc);
    if (it == c.st.locales.end()) return ack(c, "ack_leave_locale", "loc_not_found");
    if (!is_present(c.st, id, loc)) return ack(c, "ack_leave_locale", "not_present");
    take_out(c.st, it->second, loc, id);
    ack(c, "ack_leave_locale", nullptr);
    notice_id(c.st, c.out, "id_left_locale", loc, id);
}

/* The asker may be present (the node enters to erase); anyone else or any
   coin keeps the locale. */
void destroy_locale(ctx &c, const std::string &id, const std::string &loc) {
    auto it = c.st.locales.find(loc);
    if (it == c.st.locales.end()) return ack(c, "ack_destroy_locale", "loc_not_found");
    vlocale &l = it->second;
    bool others = std::any_of(l.present.begin(), l.present.end(), [&](const std::string &n) { return n != id; });
    if (others || !l.coins.empty()) return ack(c, "ack_destroy_locale", "locale_not_empty");
    if (!l.present.empty()) take_out(c.st, l, loc, id);
    auto made = c.st.made.find(l.maker);
    if (made != c.st.made.end() && --made->second == 0) c.st.made.erase(made);
    c.st.locales.erase(it);
    c.st.changes.push_back({VCH_DESTROY, loc, {}, {}});
    ack(c, "ack_destroy_locale", nullptr);
}

void list_locale(ctx &c, const std::string &loc) {
    auto it = c.st.locales.find(loc);
    const vlocale *l = it == c.st.locales.end() ? nullptr : &it->second;
    c.out.push_back({c.session, vornd_content_list(c.r.str("seq"), l ? &l->present : nullptr, l ? &l->coins : nullptr)});
}

void coin_notice(ctx &c, const char *cmd, const std::string &id, const std::string &loc, const vcoin &k) {
    notice(c.st, c.out, loc, id, vornd_coin_notice(cmd, id, loc, k));
}

void add_msg(ctx &c, const std::string &id, const std::string &loc) {
    auto it = c.st.locales.find(loc);
    if (it == c.st.locales.end()) return ack(c, "ack_added_msg", "loc_not_found");
    if (!is_present(c.st, id, loc)) return ack(c, "ack_added_msg", "not_present");
    vcoin k;
    if (!vornd_readable_coin(c.r.q, &k)) return ack(c, "ack_added_msg", "request_refused");
    /* One record of a coin in a locale. The same coin may lie in another
       locale: the server cannot know who holds it, so refusing it there
       would let anyone block a real coin by storing its serial first. */
    if (lies_here(it->second, k)) return ack(c, "ack_added_msg", "exists");
    if (it->second.coins.size() >= VORND_MAX_COINS)
        return bound(c, "ack_added_msg", "coin in \"" + loc + "\"",
                     "the locale holds " + std::to_string(VORND_MAX_COINS) + " coins");
    if (c.st.coin_at.size() >= VORND_MAX_COINS_ALL)
        return bound(c, "ack_added_msg", "coin in \"" + loc + "\"",
                     "the server holds " + std::to_string(VORND_MAX_COINS_ALL) + " coins");
    vornd_put_coin(c.st, it->second, k);
    c.st.changes.push_back({VCH_ADD, loc, k, {}});
    ack(c, "ack_added_msg", nullptr);
    coin_notice(c, "id_added_msg", id, loc, k);
}

void remove_msg(ctx &c, const std::string &id, const std::string &loc) {
    auto it = c.st.locales.find(loc);
    if (it == c.st.locales.end()) return ack(c, "ack_removed_msg", "loc_not_found");
    if (!is_present(c.st, id, loc)) return ack(c, "ack_removed_msg", "not_present");
    vcoin k = vornd_request_coin(c.r.q);
    auto &coins = it->second.coins;
    auto at = std::find_if(coins.begin(), coins.end(), [&](const vcoin &o) { return same_coin(o, k); });
    if (at == coins.end()) return ack(c, "ack_removed_msg", "msg_not_found");
    c.st.changes.push_back({VCH_REMOVE, loc, *at, {}});
    take_coin(c.st, it->second, at);
    ack(c, "ack_removed_msg", nullptr);
    coin_notice(c, "id_removed_msg", id, loc, k);
}

void say_at_locale(ctx &c, const std::string &id, const std::string &loc) {
    if (!is_present(c.st, id, loc)) return;
    notice(c.st, c.out, loc, id, vornd_heard(id, loc, c.r.str("utterance")));
}

/* Relayed unchanged to the session holding `dest`. A missing nym answers
   the asker, so its request ends at once instead of by its time-out; a
   reply is never answered (its sender would take the answer for one to
   its own request): it is dropped with a log line. */
std::string relay(ctx &c) {
    std::string dest = c.r.str("dest");
    auto h = c.st.holder.find(dest);
    if (h != c.st.holder.end()) {
        c.out.push_back({h->second, c.r.q.text});
        return "";
    }
    if (c.r.str("reply") == "y") return vornd_dropped_reply(dest);
    c.out.push_back({c.session, vornd_reply_error(c.r.str("seq"), &dest, "ID_not_found")});
    return "";
}

/* A request refused for its nym: a message gets a reply, a request its
   acknowledgement, each with the error word. */
void refuse_nym(ctx &c, const std::string &cmd, const char *ackn, const char *word) {
    if (cmd == "msg") c.out.push_back({c.session, vornd_reply_error(c.r.str("seq"), nullptr, word)});
    else if (ackn) ack(c, ackn, word);
}

/* The session that first uses a nym holds it, up to VORND_MAX_NYMS
   nyms; false (with the refusal sent) when it may not use this one. */
bool holds(ctx &c, const std::string &cmd, const char *ackn, const std::string &id) {
    auto h = c.st.holder.find(id);
    if (h != c.st.holder.end()) {
        if (h->second == c.session) return true;
        refuse_nym(c, cmd, ackn, "bad_id");
        return false;
    }
    if (vornd_graced_away(c.st, id, address_of(c.st, c.session))) {
        refuse_nym(c, cmd, ackn, "bad_id");
        c.said = "refused nym \"" + id + "\": held for the address of its dropped session (bad_id)";
        return false;
    }
    c.st.grace.erase(id);
    std::set<std::string> &mine = c.st.held[c.session];
    if (mine.size() >= VORND_MAX_NYMS) {
        refuse_nym(c, cmd, ackn, "no_resource");
        c.said = vornd_too_many_nyms(id);
        return false;
    }
    c.st.holder.emplace(id, c.session);
    mine.insert(id);
    return true;
}

} // namespace

/* FNV-1a over the three parts, each text ended by its zero byte. */
uint64_t vornd_coin_key(const vcoin &k) {
    uint64_t h = 14695981039346656037ull;
    auto mix = [&h](const void *p, size_t n) {
        const unsigned char *b = static_cast<const unsigned char *>(p);
        for (size_t i = 0; i < n; i++) h = (h ^ b[i]) * 1099511628211ull;
    };
    mix(k.denom.c_str(), k.denom.size() + 1);
    mix(k.issuer.c_str(), k.issuer.size() + 1);
    int64_t serial = k.serial;
    mix(&serial, sizeof serial);
    return h;
}

vlocale &vornd_put_locale(vornd_state &st, const std::string &name, const std::string &maker) {
    vlocale &l = st.locales[name];
    l.maker = maker;
    if (!maker.empty()) st.made[maker]++;
    return l;
}

void vornd_put_coin(vornd_state &st, vlocale &l, const vcoin &k) {
    l.coins.push_back(k);
    st.coin_at.emplace(vornd_coin_key(k), &l);
}

std::string vornd_parse_text(const char *text, vreq *r) {
    r->text = text;
    r->pairs.clear();
    std::string copy = r->text;
    bool too_many = false;
    Llist *list = parse_attrs_most(&copy[0], VORND_MAX_PAIRS, &too_many);
    if (too_many) return "refused: more than " + std::to_string(VORND_MAX_PAIRS) + " pairs";
    if (!list) return "refused: not an attribute message";
    for (Llink *k = llist_first(list); k; k = llist_after(k)) {
        const attr *a = static_cast<const attr *>(llist_getdata(k));
        r->pairs.emplace_back(a->key, a->value);
    }
    release_attrs(list);
    return "";
}

std::string vornd_parse(uint32_t id, const msghdr &h, const std::string &data, vreq *r) {
    char line[64];
    if (h.session != id) {
        snprintf(line, sizeof line, "refused frame with session id 0x%08X", static_cast<unsigned>(h.session));
        return line;
    }
    if (h.type != MT_ATTRS) {
        snprintf(line, sizeof line, "refused frame of type %u", static_cast<unsigned>(h.type));
        return line;
    }
    return vornd_parse_text(data.c_str(), r);
}

std::string vornd_apply(vornd_state &st, int session, const vreq &q, std::vector<vout> &out) {
    req r{q};
    ctx c{st, session, r, out, {}};
    std::string cmd = r.str("cmd"), id = r.str("id"), loc = r.str("locale");
    const char *ackn = vornd_ack_name(cmd);
    std::string refused = vornd_check_request(q, &out, session);
    if (!refused.empty()) return refused;
    if (!holds(c, cmd, ackn, id)) return c.said;
    if (cmd == "make_locale") make_locale(c, id, loc);
    else if (cmd == "enter_locale") enter_locale(c, id, loc);
    else if (cmd == "leave_locale") leave_locale(c, id, loc);
    else if (cmd == "destroy_locale") destroy_locale(c, id, loc);
    else if (cmd == "list_locale") list_locale(c, loc);
    else if (cmd == "add_msg") add_msg(c, id, loc);
    else if (cmd == "remove_msg") remove_msg(c, id, loc);
    else if (cmd == "say_at_locale") say_at_locale(c, id, loc);
    else return relay(c);
    return c.said;
}

std::string vornd_request(vornd_state &st, int session, const char *text, std::vector<vout> &out) {
    vreq r;
    std::string refused = vornd_parse_text(text, &r);
    return refused.empty() ? vornd_apply(st, session, r, out) : refused;
}

std::string vornd_frame(vornd_state &st, int session, uint32_t id, const msghdr &h, const std::string &data,
                        std::vector<vout> &out) {
    vreq r;
    std::string refused = vornd_parse(id, h, data, &r);
    return refused.empty() ? vornd_apply(st, session, r, out) : refused;
}

/* Every locale one of the session's nyms is present at first loses all of
   them at once; the nyms that stay are then told of each, so a session
   that held many nyms in one place costs what is told, not more. */
bool vornd_graced_away(const vornd_state &st, const std::string &id, uint32_t from) {
    auto g = st.grace.find(id);
    return g != st.grace.end() && g->second.until_ms > st.now_ms && g->second.from != from;
}

/* Forgets the grace of nyms whose time is over. */
static void end_graces(vornd_state &st) {
    for (auto g = st.grace.begin(); g != st.grace.end();)
        g = g->second.until_ms <= st.now_ms ? st.grace.erase(g) : std::next(g);
}

void vornd_session_gone(vornd_state &st, int session, std::vector<vout> &out, bool held_for_it) {
    uint32_t from = address_of(st, session);
    st.from.erase(session);
    end_graces(st);
    auto held = st.held.find(session);
    if (held == st.held.end()) return;
    if (held_for_it && from)
        for (const std::string &id : held->second) st.grace[id] = {from, st.now_ms + VORND_GRACE_MS};
    std::map<std::string, std::vector<std::string>> leaving; /* locale -> its nyms of this session */
    for (const std::string &id : held->second) {
        auto w = st.where.find(id);
        if (w != st.where.end()) {
            for (const std::string &loc : w->second) leaving[loc].push_back(id);
            st.where.erase(w);
        }
        st.holder.erase(id);
    }
    const std::set<std::string> &gone = held->second;
    for (const auto &l : leaving) {
        auto &p = st.locales[l.first].present;
        std::vector<std::string> order; /* the leaving nyms in order of entering */
        std::vector<int> told;          /* the sessions of the nyms that stay */
        for (const std::string &n : p) {
            auto h = st.holder.find(n);
            if (gone.count(n)) order.push_back(n);
            else if (h != st.holder.end()) told.push_back(h->second);
        }
        p.erase(std::remove_if(p.begin(), p.end(), [&](const std::string &n) { return gone.count(n) > 0; }), p.end());
        for (const std::string &id : order) {
            std::string text = vornd_id_notice("id_left_locale", id, l.first);
            for (int t : told) out.push_back({t, text});
        }
    }
    st.held.erase(held);
}

std::string vornd_escape(const std::string &text) {
    std::string e;
    for (unsigned char ch : text) {
        if (ch == '\\') e += "\\\\";
        else if (ch == '\n') e += "\\n";
        else if (ch == '\r') e += "\\r";
        else if (ch == '\t') e += "\\t";
        else if (ch < 0x20 || ch == 0x7f) {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02X", ch);
            e += hex;
        } else e += static_cast<char>(ch);
    }
    return e;
}

/* ---- The texts the server sends, whichever keeps its state ---------------------- */

const char *vreq_get(const vreq &q, const char *key) {
    for (const auto &p : q.pairs)
        if (p.first == key) return p.second.c_str();
    return nullptr;
}

std::string vreq_str(const vreq &q, const char *key) {
    const char *v = vreq_get(q, key);
    return v ? v : "";
}

const char *vornd_ack_name(const std::string &cmd) {
    static const std::map<std::string, const char *> acks = {
        {"make_locale", "ack_make_locale"},     {"enter_locale", "ack_enter_locale"},
        {"leave_locale", "ack_leave_locale"},   {"destroy_locale", "ack_destroy_locale"},
        {"add_msg", "ack_added_msg"},           {"remove_msg", "ack_removed_msg"},
        {"list_locale", "locale_content_list"}, {"msg", "msg"},
    };
    auto it = acks.find(cmd);
    return it == acks.end() ? nullptr : it->second;
}

std::string vornd_check_request(const vreq &q, std::vector<vout> *out, int session) {
    std::string cmd = vreq_str(q, "cmd");
    const char *ackn = vornd_ack_name(cmd);
    if (!ackn && cmd != "say_at_locale") return "refused: unknown cmd \"" + cmd + "\"";
    if (!vreq_str(q, "id").empty()) return "";
    if (ackn && cmd != "msg") out->push_back({session, vornd_ack_text(ackn, vreq_str(q, "seq"), "ID_not_found")});
    return "refused: " + cmd + " without id";
}

std::string vornd_ack_text(const char *cmd, const std::string &seq, const char *error) {
    attr_msg m;
    attr_add_s(&m, "cmd", cmd);
    attr_add_s(&m, "seq", seq.c_str());
    if (error) attr_add_s(&m, "error", error);
    return attr_end(&m);
}

std::string vornd_id_notice(const char *cmd, const std::string &id, const std::string &loc) {
    attr_msg m;
    attr_add_s(&m, "cmd", cmd);
    attr_add_s(&m, "id", id.c_str());
    attr_add_s(&m, "locale", loc.c_str());
    return attr_end(&m);
}

std::string vornd_coin_notice(const char *cmd, const std::string &id, const std::string &loc, const vcoin &k) {
    attr_msg m;
    attr_add_s(&m, "cmd", cmd);
    attr_add_s(&m, "id", id.c_str());
    attr_add_s(&m, "locale", loc.c_str());
    add_coin_keys(m, k);
    return attr_end(&m);
}

std::string vornd_heard(const std::string &id, const std::string &loc, const std::string &utterance) {
    attr_msg m;
    attr_add_s(&m, "cmd", "heard_at_locale");
    attr_add_s(&m, "id", id.c_str());
    attr_add_s(&m, "locale", loc.c_str());
    attr_add_s(&m, "utterance", utterance.c_str());
    return attr_end(&m);
}

std::string vornd_content_list(const std::string &seq, const std::vector<std::string> *present,
                               const std::vector<vcoin> *coins) {
    attr_msg m;
    attr_add_s(&m, "cmd", "locale_content_list");
    attr_add_s(&m, "seq", seq.c_str());
    if (!present || !coins) {
        attr_add_s(&m, "error", "loc_not_found");
        return attr_end(&m);
    }
    for (const std::string &n : *present) {
        attr_add_s(&m, "type", "id");
        attr_add_s(&m, "id", n.c_str());
    }
    for (const vcoin &k : *coins) add_coin_keys(m, k);
    return attr_end(&m);
}

std::string vornd_reply_error(const std::string &seq, const std::string *dest, const char *word) {
    attr_msg m;
    attr_add_s(&m, "cmd", "msg");
    attr_add_s(&m, "seq", seq.c_str());
    attr_add_s(&m, "reply", "y");
    if (dest) attr_add_s(&m, "id", dest->c_str());
    attr_add_s(&m, "error", word);
    return attr_end(&m);
}

std::string vornd_dropped_reply(const std::string &dest) { return "dropped reply to missing nym \"" + dest + "\""; }

std::string vornd_too_many_nyms(const std::string &id) {
    return "refused nym \"" + id + "\": the session holds " + std::to_string(VORND_MAX_NYMS) + " nyms (no_resource)";
}

/* An amount a node can read back: a text that is a number to its end,
   finite, whose written form (six decimals) fits a value field and reads
   back as the same number, so the coin can be listed and removed again. */
bool vornd_readable_amount(const char *text, double *amount) {
    if (!text || !*text) return false;
    char *end;
    double a = strtod(text, &end);
    if (*end || !std::isfinite(a)) return false;
    char buf[400];
    int n = snprintf(buf, sizeof buf, "%f", a);
    if (n <= 0 || n > ATTR_FIELD - 1 || strtod(buf, nullptr) != a) return false;
    *amount = a;
    return true;
}

/* Serials are the nodes' 32-bit numbers from 0: a coin with one no node
   can name would lie in its locale for ever, and keep it from being
   destroyed. */
static bool readable_serial(const char *text, long *serial) {
    if (!text || !*text || strspn(text, "0123456789") != strlen(text) || strlen(text) > 10) return false;
    long long v = strtoll(text, nullptr, 10);
    if (!vornd_nameable_serial(v)) return false;
    *serial = static_cast<long>(v);
    return true;
}

bool vornd_nameable_serial(long long serial) { return serial >= 0 && serial <= 2147483647LL; }

bool vornd_readable_coin(const vreq &q, vcoin *k) {
    *k = vornd_request_coin(q);
    return readable_serial(vreq_get(q, "serial"), &k->serial) && vornd_readable_amount(vreq_get(q, "amount"), &k->amount);
}

vcoin vornd_request_coin(const vreq &q) {
    const char *s = vreq_get(q, "serial"), *a = vreq_get(q, "amount");
    return {vreq_str(q, "denomination"), vreq_str(q, "issuer"), s ? strtol(s, nullptr, 10) : 0, a ? strtod(a, nullptr) : 0.0};
}
