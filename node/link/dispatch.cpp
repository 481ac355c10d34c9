/* Table dispatch of received messages; portable. */
#include "dispatch.h"

#include <cstring>

#include "node/proto/attr.h"
#include "node/seam.h"

// Parses a message into pairs and passes them to the handler whose table word equals the value
// under the key. A null word ends a table, and a null table matches nothing.
const mail_entry *mail_lookup(const mail_entry *table, const char *word) {
    for (const mail_entry *e = table; e && e->word; e++)
        if (strcmp(e->word, word) == 0) return e;
    return nullptr;
}

bool mail_dispatch(const mail_entry *table, const char *key, char *text) {
    bool too_many = false;
    Llist *list = parse_attrs_most(text, MAIL_MAX_PAIRS, &too_many);
    if (too_many) log_appendf("a message of more than %d pairs refused\n", MAIL_MAX_PAIRS);
    if (!list) return false;
    const char *word = attr_value(list, key);
    const mail_entry *e = word ? mail_lookup(table, word) : nullptr;
    if (!e) {
        release_attrs(list);
        return false;
    }
    // The handler takes over the list; an entry without one still counts as dispatched.
    if (e->handler) e->handler(list);
    else release_attrs(list);
    return true;
}
