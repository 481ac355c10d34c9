/* The node data file applied to the desktop, and kept aside when it does
   not read whole; portable. */
#include "nodefile.h"

#include <cctype>
#include <cstdio>
#include <string>

#include "common/platform.h"
#include "node/economy/datafile.h"
#include "node/economy/records.h"
#include "node/economy/settings.h"
#include "node/seam.h"
#include "node/economy/journal.h"
#include "objects.h"
#include "desktop.h"
#include "keep.h"
#include "late.h"

static void default_path(char *out, size_t size) { data_path("tesk_data.vornc", out, size); }

/* Set when the default data file exists but could be neither read nor
   copied aside: it is never saved over while it stays so, and the
   session is saved beside it instead. */
static bool data_file_guarded;
static char session_path[512];

/* Windows file names are the same in any case. */
static bool same_path(const char *a, const char *b) {
    for (; *a && *b; a++, b++)
        if (tolower(static_cast<unsigned char>(*a)) != tolower(static_cast<unsigned char>(*b))) return false;
    return *a == *b;
}

static bool is_default_path(const char *path) {
    char def[512];
    default_path(def, sizeof def);
    return same_path(path, def);
}

/* Keeps a default data file that did not load whole under a name of its
   own before anything can overwrite it, and tells the user where. */
static void keep_unread_data_file(const char *path) {
    std::string kept;
    if (plat_keep_unread(path, &kept)) {
        data_file_guarded = false;
        info_boxf("%s could not be read whole. It is kept unchanged as %s; your nyms, locales and coins in it can be "
                  "loaded from there.",
                  path, kept.c_str());
        return;
    }
    if (data_file_guarded) return;
    data_file_guarded = true;
    plat_time t;
    plat_now_local(&t);
    char name[96];
    snprintf(name, sizeof name, "tesk_data-session-%04u%02u%02u-%02u%02u%02u.vornc", t.year, t.month, t.day, t.hour,
             t.minute, t.second);
    data_path(name, session_path, sizeof session_path);
    info_boxf("%s exists but could not be read. It is not saved over until it can be read; this session is saved to "
              "%s meanwhile.",
              path, session_path);
}

/* Where the default save goes: the default file, unless it is guarded and
   still cannot be kept aside. */
static const char *default_save_target(char *def, size_t size) {
    default_path(def, size);
    if (data_file_guarded) keep_unread_data_file(def);
    return data_file_guarded ? session_path : def;
}

/* The settings as a save writes them: the current nym and the window. */
static void compose_settings() {
    name_copy(settings.current, current_nym ? current_nym->name : "");
    ui_main_rect(&settings);
}

std::string data_file_bytes() {
    compose_settings();
    return datafile_encode(settings);
}

bool save_data_file(const char *path) {
    char def[512];
    if (!path) path = default_save_target(def, sizeof def);
    else if (data_file_guarded && is_default_path(path)) {
        error_box("The data file could not be read when the node started; it is not saved over. Save under another "
                  "name.");
        return false;
    }
    compose_settings();
    return datafile_write(path, settings);
}

static int32_t clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

/* The window's rectangle from the file, kept on the screen. */
static void apply_settings(const node_settings &s) {
    settings = s;
    int sw = 0, sh = 0;
    ui_screen_size(&sw, &sh);
    if (settings.left < 0) settings.left = 20;
    if (settings.left > sw - 20) settings.left = sw - 20;
    if (settings.top < 0) settings.top = 20;
    if (settings.top > sh - 20) settings.top = sh - 20;
    settings.width = clamp(settings.width, 200, 10000);
    settings.height = clamp(settings.height, 200, 10000);
    ui_main_move(settings);
}

/* Only what a nym, a locale or a desktop coin can be: a file cannot make
   an object look entered, inside a locale or current. */
static void add_nym(const data_entry &e) {
    if (find_nym(e.name, PT_MINE | PT_OTHER)) return;
    bool mine = e.flags & PT_MINE;
    pthing *p = make_nym(e.name, mine ? "MYIDENTITY" : "IDENTITY", e.x, e.y);
    if (!p) return;
    move_pthing(p, e.x, e.y);
    p->flags = e.flags & (PT_MINE | PT_OTHER);
    if (!(p->flags & (PT_MINE | PT_OTHER))) p->flags = PT_MINE;
}

static void add_locale(const data_entry &e) {
    if (find_locale(e.name)) return;
    pthing *p = make_locale(e.name, e.x, e.y);
    if (!p) return;
    move_pthing(p, e.x, e.y);
    p->flags = e.flags & ~(PT_PRESENT | PT_IN_LOCALE | PT_CURRENT);
}

static void add_coin(const data_entry &e) {
    if (find_coin(e.name, e.issuer, e.serial, e.amount, coin_list)) return;
    pthing *p = make_coin(e.name, e.issuer, e.serial, e.amount);
    if (!p) return;
    p->flags = 0;
    move_pthing(p, e.x, e.y);
}

/* Applies a decoded file in the load's order; a read that failed in a
   group stops after that group's entries. */
static void apply_data_file(const data_file &f, bool no_settings) {
    if (!no_settings) apply_settings(f.settings);
    for (const data_entry &e : f.nyms) add_nym(e);
    if (f.failed_group == 1) return;
    /* set_current_nym takes the mark from a nym that was current before
       a load from the menu, so only one nym is ever current. */
    if (pthing *cur = find_nym(settings.current, PT_MINE)) set_current_nym(cur);
    for (const data_entry &e : f.locales) add_locale(e);
    if (f.failed_group == 2) return;
    for (const data_entry &e : f.coins) add_coin(e);
}

/* A data file in a directory that another running node holds is that
   node's: a copy of its desktop would put its coins on two desktops. */
static bool held_by_another_node(const char *path) {
    std::string dir = plat_dir_of(path);
    if (!plat_dir_held(dir.c_str(), NODE_DIR_LOCK, node_dir_hold)) return false;
    error_boxf("%s lies in %s, a directory in use by another node. It is not loaded while that node runs.", path,
               dir.c_str());
    return true;
}

/* The journal beside the default data file, replayed over its bytes (or
   over nothing when there is no data file): the requests it left open go
   back to the table of requests in flight. *extra gets the journal's own
   entries when the data file is damaged, to be added after what of it
   reads. False when there is no journal with records. */
static bool replay_journal(std::string *bytes, bool have_bytes, std::string *extra) {
    char jpath[512];
    data_path(JOURNAL_FILE, jpath, sizeof jpath);
    std::string j;
    if (!plat_read_file(jpath, j)) return false;
    journal_image img;
    bool base_ok = have_bytes && journal_split(*bytes, &img);
    if (!base_ok) img = journal_empty_image();
    std::vector<journal_flight> open;
    size_t used = 0;
    if (!journal_replay(j, &img, &open, &used)) {
        std::string kept;
        if (plat_keep_unread(jpath, &kept)) log_appendf("%s is not a journal; it is kept as %s\n", jpath, kept.c_str());
        return false;
    }
    keep_found(used, j.size());
    if (used < j.size() && j[used] != '\0') log_appendf("%s ends in a record cut short; what came before it is kept\n", jpath);
    std::vector<late_coin> flights;
    for (const journal_flight &f : open) flights.push_back({f.seq, f.cmd, f.locale, f.denom, f.issuer, f.serial, f.amount, f.id});
    flights_loaded(flights);
    if (used <= journal_header().size() && open.empty()) return false;
    if (base_ok || !have_bytes) *bytes = journal_join(img);
    else *extra = journal_join(img);
    return true;
}

data_load load_data_file(const char *path, bool no_settings) {
    char def[512];
    bool start_up = !path;
    if (!path) {
        default_path(def, sizeof def);
        path = def;
    } else if (held_by_another_node(path)) {
        return DATA_IN_USE;
    }
    bool guard = is_default_path(path);
    std::string bytes, extra;
    bool have = plat_read_file(path, bytes);
    bool journaled = start_up && replay_journal(&bytes, have, &extra);
    if (!have && !journaled) {
        error_boxf("Can't open data file %s", path);
        if (!plat_file_exists(path)) return DATA_MISSING;
        if (guard) keep_unread_data_file(path);
        return DATA_REFUSED;
    }
    data_file f;
    const char *err = datafile_decode(bytes, &f);
    if (!err || f.short_read) apply_data_file(f, no_settings);
    data_file more;
    if (!extra.empty() && !datafile_decode(extra, &more)) apply_data_file(more, true);
    if (!err && have) return DATA_LOADED;
    if (!err) return DATA_JOURNAL_ONLY;
    error_box(err);
    if (guard) keep_unread_data_file(path);
    return DATA_REFUSED;
}
