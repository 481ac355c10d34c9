/*
 * What a drop does: from what is carried, where it comes from, what lies
 * under the cursor and where it lands, the rule that applies, where the
 * carried window ends and which operation starts. Portable; the window
 * side (drop_win32.cpp) only carries the decision out.
 */
#ifndef NODE_DESKTOP_DROP_H
#define NODE_DESKTOP_DROP_H

/* One enumeration classifies the carried object, its origin and the drop
   place; its names are also its texts. */
enum drag_class {
    DRAG_LOC = 1,
    DRAG_COIN = 2,
    DRAG_ID = 3,
    DRAG_NOTHING = 4,
    DRAG_MAINWIN = 5,
    DRAG_PRESENCE = 6,
    DRAG_DESKTOP = 7,
};
/* "LOC", "COIN", …; "unknown" for any other value. */
const char *drag_class_name(int value);

/* The sorts of object found under the drop point (none: nothing). */
const unsigned UNDER_COIN = 1, UNDER_LOCALE = 2, UNDER_NYM = 4;

struct drop_case {
    int what, from, to;   /* drag_class values */
    unsigned under;       /* UNDER_* bits */
    bool carried_current; /* the carried nym's record is the current nym's */
    bool current_name;    /* the carried nym's name is the current nym's */
    bool target_home;     /* the target Presence window is the one that held it */
};

/* Where the carried window ends. */
enum drop_end {
    END_BACK,    /* its start position */
    END_AT_DROP, /* the drop position */
};

/* The window that holds it afterwards. */
enum drop_holder {
    HOLD_MAIN,
    HOLD_HOME,      /* the Presence window that held it */
    HOLD_TARGET,    /* the Presence window it was dropped on */
    HOLD_CONTAINER, /* its locale's Presence window when it lies in one, else the main window */
};

enum drop_start {
    START_NONE,
    START_ENTER,        /* enter the locale under the cursor */
    START_STORE_TARGET, /* store into the target window's locale at the drop position */
    START_STORE_UNDER,  /* store into the locale under the cursor, placed automatically */
    START_FETCH,        /* fetch from the coin's locale to the drop position in the main window */
    START_COMPARE,      /* compare the carried nym with the nym under the cursor */
    START_LEAVE,        /* leave the locale the carried nym is present in */
    START_COPY,         /* a desktop copy of the carried participant's nym */
};

struct drop_action {
    int rule; /* 1 to 19 */
    drop_end end;
    drop_holder holder;
    drop_start start;
    bool unexpected; /* rule 19: the log line, nothing started */
};

drop_action drop_decide(const drop_case &c);

#endif
