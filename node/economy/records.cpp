/* The economy's global lists. */
#include "records.h"
#include "settings.h"

Llist *nym_list;
Llist *locale_list;
Llist *present_list;
Llist *coin_list;
Llist *denom_list;
nym_rec *current_nym;

node_settings settings;

int list_count(const Llist *l) { return l ? static_cast<int>(l->count) : 0; }
