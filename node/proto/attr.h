/*
 * Attribute messages: one line of key="value" pairs, the text of every
 * exchange with the Vorn server and of every node-to-node message. The
 * parser turns a received text into an attribute list (an llist of attr
 * records, in text order, duplicates kept); the writer forms a message.
 */
#ifndef NODE_PROTO_ATTR_H
#define NODE_PROTO_ATTR_H

#include <cstdint>
#include <string>

#include "common/llist.h"

const int ATTR_FIELD = 128; /* 127 characters and the zero */

struct attr {
    char key[ATTR_FIELD];
    char value[ATTR_FIELD];
};

/* The list, or null when the text is not a valid attribute message. A key
   or value longer than 127 characters makes the text invalid: cutting it
   would change what the message says. The text may be overwritten. */
Llist *parse_attrs(char *text);
/* The same for a peer that may send anything: a text of more than `most`
   pairs yields no list (and *too_many, when given, is set), and no more
   than `most` items are ever made. */
Llist *parse_attrs_most(char *text, int most, bool *too_many);
/* The value of the first item with exactly this key; null when none. */
const char *attr_value(Llist *list, const char *key);
/* A decimal number as the messages carry it: leading blanks and a sign,
   up to the first other character; no digits give 0. */
int32_t attr_int(Llist *list, const char *key);
/* n = -1: frees every item, the list stays behind empty; n >= 0: frees
   the n-th item when there is one. */
void free_attrs(Llist *list, int n);
/* Frees the items and the list itself. */
void release_attrs(Llist *list);

/* Forming a message: pairs separated by one blank, a newline at the end.
   Double quotes are removed from every value written. */
struct attr_msg {
    std::string text;
};

void attr_add_s(attr_msg *m, const char *key, const char *value);
void attr_add_d(attr_msg *m, const char *key, long long value);
void attr_add_f(attr_msg *m, const char *key, double value);
/* Ends the message with its newline; the text sent is this plus its zero. */
const std::string &attr_end(attr_msg *m);

#endif
