/*
 * The steps the operations share (ops.cpp), for the files of the
 * operations only: the records a request names read on the user-interface
 * thread, the failed step's box, passing through a locale, the coins
 * chosen. Portable.
 */
#ifndef NODE_OPS_STEPS_H
#define NODE_OPS_STEPS_H

#include <string>
#include <vector>

#include "node/economy/records.h"
#include "node/link/oprequest.h"
#include "node/seam.h"
#include "ops.h"

namespace op_steps {

/* The chooser's and the caller's coins become references. */
void seal_coins(Llist *coins);
/* The current nym's name, read where it lives. */
void current_name(char *out);
/* Whether a locale of that name is known, and entered. */
bool locale_known(const char *name, bool *entered);
/* The error box of a failed step, unless the operation is quiet. */
bool failed(op_request *req, const char *context);

/* One passage, from before the enter until the leave returned. */
struct passage {
    std::string name;
    explicit passage(const char *locale) : name(locale) { pass_begin(locale); }
    ~passage() { pass_end(name.c_str()); }
    passage(const passage &) = delete;
    passage &operator=(const passage &) = delete;
};

/* The request's locale while it is still that record (user-interface
   thread), and the reference a coin request takes. */
locale_rec *held_locale(const op_request *req);
locale_ref locale_of(const op_request *req);
/* Whether a coin's place is the request's locale, the same record. */
bool in_request_locale(const locale_ref &in, const op_request *req);
/* The locale's name, while the locale still exists. */
bool locale_name(op_request *req);
/* The locale's name and the current nym's, read in one hop; false when
   the locale is gone. */
bool locale_step(op_request *req, char *id);
bool entered_now(op_request *req);
/* The flag alone, while Empty and Erase work in a locale they entered. */
void mark_present(op_request *req, bool on);
/* The locale of that name as the search left it, or the box. */
bool found_after_search(op_request *req);
/* The coins of the request's locale while it is that record. */
Llist *coins_of_locale(const op_request *req);
void drop_chosen(op_request *req);
/* The chosen coins as the request holds them. */
std::vector<coin_ref> chosen(op_request *req);
/* Where a coin lies now: false when it is gone; *in = its locale or none. */
bool coin_place(const coin_ref &c, locale_ref *in);
void remove_coin(op_request *req, const locale_ref &from, const coin_ref &c);

/* The chooser's lines are the records they showed; they are held by
   identity from here on. from() runs on the user-interface thread. */
template <typename F> bool choose_coins(op_request *req, const char *title, F from) {
    op_on_ui([&] {
        ui_choose_coins(title, from(), req->coins);
        seal_coins(req->coins);
    });
    return list_count(req->coins) > 0;
}

} // namespace op_steps

#endif
