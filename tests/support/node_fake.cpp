/* The node's seam without windows, for native tests. */
#include "node_fake.h"
#include "node/desktop/keep.h"

#include <cstdint>
#include <cstdio>

#include "node/economy/mint.h"
#include "node/economy/pthing.h"
#include "node/desktop/desktop.h"
#include "node/ops/done.h"
#include "node/reputation/pick.h"
#include "node/desktop/objects.h"

// Plays the node's user interface through one global, fake: texts, lists and titles meant for the
// screen are stored in its members, and the answers a user would give are read from them. op_done
// and op_on_ui hold fake.ui while the work runs on the calling thread, so a worker's request is
// finished when the call returns. The object functions make, move and end pthing records and note
// whether each is shown. As the global outlives each test, fake_reset has to run before a test
// that counts on a fresh state.
node_fake fake;

void fake_reset() {
    {
        // The lock covers the records and the desktop only; the members below are cleared without
        // it, so workers have to be finished before a reset.
        std::lock_guard<std::recursive_mutex> g(fake.ui);
        free_all_locales();
        free_all_coins();
        free_all_nyms();
        rm_all_pthings();
        desk_reset();
    }
    fake.done.clear();
    fake.made = 0;
    fake.on_done = nullptr;
    fake.lists.clear();
    fake.choose_at_most = 1000;
    fake.typed_ok = true;
    fake.typed.clear();
    fake.choose_locale = nullptr;
    fake.pick_nym = nullptr;
    fake.pick_coins = nullptr;
    fake.reps.clear();
    fake.talk.clear();
    fake.title.clear();
    fake.shown.clear();
    fake.holder.clear();
}

bool op_done(done_kind kind, op_request *req) {
    std::lock_guard<std::recursive_mutex> g(fake.ui);
    // The copy is taken before the request is performed, so the list keeps what was asked even if
    // a handler changes *req.
    fake.done.push_back({kind, *req});
    if (fake.on_done) fake.on_done(kind, req);
    else apply_done(kind, req);
    return true;
}

void op_on_ui(const std::function<void()> &fn) {
    std::lock_guard<std::recursive_mutex> g(fake.ui);
    fn();
    keep_changes();
}

void ui_ops_idle() {}

/* ---- Objects ---------------------------------------------------------------------- */

/* An object with a handle of its own, as a window would have. */
static pthing *fake_object(uint32_t kind, bool shown) {
    // The counter runs on across resets, so a new object doesn't get the handle of an earlier one.
    static uintptr_t handles = 0x1000;
    pthing *p = pthing_new(reinterpret_cast<void *>(handles++), kind);
    if (!p) return nullptr;
    p->cx = kind == PT_COIN ? 50 : 40;
    p->cy = 60;
    fake.shown[p] = shown;
    fake.made++;
    return p;
}

pthing *ui_object_new(uint32_t kind, const char *, const char *, const char *) {
    pthing *p = fake_object(kind, true);
    if (!p) return nullptr;
    place_pthing(p);
    // Moves to the place already set, for what else move_pthing does: touching the records,
    // marking the object shown and, outside a locale, updating the desktop's extent.
    move_pthing(p, p->x, p->y);
    return p;
}

pthing *ui_object_new_hidden(uint32_t kind, const char *, const char *, const char *) {
    pthing *p = fake_object(kind, false);
    if (p) p->x = p->y = 0;
    return p;
}


void ui_object_label(pthing *, const char *) {}

void ui_object_end(pthing *p) {
    // The maps are keyed by address, so the entries go along with the record; a later object at
    // the same address would otherwise find them.
    fake.shown.erase(p);
    fake.holder.erase(p);
    rm_pthing(p);
}

void ui_object_parent(pthing *p, const pthing *holder) { fake.holder[p] = holder; }
void ui_object_show(pthing *p, bool shown) { fake.shown[p] = shown; }

void move_pthing(pthing *p, int x, int y) {
    p->x = x;
    p->y = y;
    records_touch();
    fake.shown[p] = true;
    if (!(p->flags & PT_IN_LOCALE)) desk_extent(&desk.ext_x, &desk.ext_y);
}

void ui_presence_open(pthing *) {}
void ui_presence_close(pthing *) {}

void ui_talk_open(nym_rec *, locale_rec *) {}
void ui_talk_close(nym_rec *n) { n->talk_hwnd = n->talk_edit = nullptr; }
void ui_talk_title(nym_rec *, locale_rec *) {}
void ui_talk_show(nym_rec *n, locale_rec *r, const char *utterance) {
    fake.talk.push_back(std::string(n->name) + "@" + r->name + ": " + utterance);
}
void ui_talk_flush() {}

void ui_main_title(const char *text) { fake.title = text; }
void ui_main_show() {}
void ui_main_rect(node_settings *) {}
void ui_screen_size(int *w, int *h) {
    *w = 1280;
    *h = 1024;
}
void ui_main_move(const node_settings &) {}

/* ---- Dialogs ---------------------------------------------------------------------- */

static std::string coin_line(const coin_rec *c) { return std::string(c->denom) + " " + std::to_string(c->serial); }

bool ui_get_string(const char *, char *out) {
    name_copy(out, fake.typed.c_str());
    return fake.typed_ok;
}

locale_rec *ui_select_locale(const char *, Llist *locales) {
    return fake.choose_locale ? fake.choose_locale(locales) : nullptr;
}

void ui_choose_coins(const char *title, Llist *source, Llist *&chosen) {
    fake_list d = {title, {}};
    int n = 0;
    // n counts the coins visited: with choose_at_most 2 and five coins, n is 0 and 1 for the two
    // taken, and the other three are passed over.
    llist_each(source, [&](void *c) {
        if (n++ < fake.choose_at_most) list_put(chosen, c);
    });
    fake.lists.push_back(d);
}

bool ui_get_mint_params(Llist *, mint_params *) { return false; }
bool ui_select_host(const char *, const char *, char *) { return false; }

void ui_show_verify(const char *title, Llist *coins, const std::vector<std::string> &words) {
    fake_list d = {title, {}};
    size_t i = 0;
    llist_each(coins, [&](void *c) {
        d.lines.push_back(coin_line(static_cast<coin_rec *>(c)) + " " + (i < words.size() ? words[i] : "?"));
        i++;
    });
    fake.lists.push_back(d);
}

void ui_show_coins(const char *title, Llist *coins) {
    fake_list d = {title, {}};
    llist_each(coins, [&](void *c) { d.lines.push_back(coin_line(static_cast<coin_rec *>(c)) + " "); });
    fake.lists.push_back(d);
}

void ui_show_rep(const char *subject, const char *const f[6]) {
    std::vector<std::string> row = {subject};
    for (int i = 0; i < 6; i++) row.push_back(f[i]);
    fake.reps.push_back(row);
}

bool ui_start_pick() {
    // The pick is over before this function returns; dropping the coin list afterwards keeps a
    // second pick from handing over the same one.
    pick_done(fake.pick_nym, fake.pick_coins);
    fake.pick_coins = nullptr;
    return true;
}
