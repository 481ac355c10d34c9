/*
 * Dispatch of received attribute messages: a table of command words (or
 * relayed titles), each with the one function that handles it. Portable;
 * the tables themselves belong to whoever handles the messages.
 */
#ifndef NODE_LINK_DISPATCH_H
#define NODE_LINK_DISPATCH_H

#include "common/llist.h"

/* The handler takes the attribute list and frees it (or hands it on). A
   null handler drops the message. */
typedef void (*mail_handler)(Llist *list);

struct mail_entry {
    const char *word;   /* compared byte for byte; a null word ends the table */
    mail_handler handler;
};

/* The entry for word, or null. */
const mail_entry *mail_lookup(const mail_entry *table, const char *word);

/* The most pairs a received message may have: the longest the server
   sends is the content list of its largest locale (5,000 coins of five
   pairs, 1,000 nyms of two, and its head), so parsing one costs little
   whatever a server or peer sends. */
const int MAIL_MAX_PAIRS = 32768;

/* Parses text (which it may overwrite) and hands the list to the entry
   of the value of `key` ("cmd", or "title" for a relayed request). False,
   with the list freed, when the text does not parse, has more than
   MAIL_MAX_PAIRS pairs (logged), lacks the key or its value is not in the
   table. */
bool mail_dispatch(const mail_entry *table, const char *key, char *text);

#endif
