/*
 * The node's seam for native tests, without windows: the test thread plays
 * the user-interface thread (a worker's calls run at once under one lock),
 * done kinds are performed on the records (or as a test says), object
 * "windows" are records on the desktop list with a handle of their own,
 * and every dialog is answered as the test decides and recorded. The texts
 * of the boxes and the log go to tests/support/record.h.
 */
#ifndef TESTS_SUPPORT_NODE_FAKE_H
#define TESTS_SUPPORT_NODE_FAKE_H

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "node/economy/records.h"
#include "node/link/oprequest.h"
#include "node/seam.h"

/* What a list dialog was given: its title, and a line per coin ("Gold 4"
   and the issuer's word for the verify list). */
struct fake_list {
    std::string title;
    std::vector<std::string> lines;
};

struct node_fake {
    /* Held by whatever plays the user-interface thread at the moment: the
       worker's calls and the test's own handlers take turns, as on the node. */
    std::recursive_mutex ui;
    /* Every done kind a worker asked for, with a copy of its request. */
    std::vector<std::pair<done_kind, op_request>> done;
    /* How a done kind is performed; unset: as the node does (apply_done). */
    std::function<void(done_kind, op_request *)> on_done;
    /* The list dialogs shown, in order. */
    std::vector<fake_list> lists;
    /* The coin chooser takes at most this many of its source, in order. */
    int choose_at_most = 1000;
    /* What the text dialog returns (false: Cancel), and the locale chooser
       (null: Cancel). */
    bool typed_ok = true;
    std::string typed;
    std::function<locale_rec *(Llist *)> choose_locale;
    /* The coin pick: the nym clicked (null: cancelled) and the coins. */
    const char *pick_nym = nullptr; /* the nym the user clicks, or none */
    Llist *pick_coins = nullptr;
    /* SHOWREP: subject and six figures per showing. */
    std::vector<std::vector<std::string>> reps;
    /* Utterances shown in talk windows: "nym@locale: text". */
    std::vector<std::string> talk;
    /* The main window's title. */
    std::string title;
    /* Object windows made since the last reset. */
    int made = 0;
    /* Whether an object is shown, and the Presence window holding it. */
    std::map<const pthing *, bool> shown;
    std::map<const pthing *, const pthing *> holder;
};

extern node_fake fake;

/* Back to a fresh start: the records (through the node's own free_all_*),
   the desktop, and everything recorded. */
void fake_reset();

#endif
