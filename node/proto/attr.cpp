/*
 * The attribute message format: parsing received text (outside input:
 * every field is bounded, a malformed text yields no list and keeps no
 * items) and forming messages to send.
 */
#include "attr.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

static bool attr_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Copies the characters from `from` up to but not including `to`, so the source needs no zero at
// its end. A field of 127 characters fits; one of 128 is refused before dst is touched.
static bool put_field(char *dst, const char *from, const char *to) {
    size_t n = static_cast<size_t>(to - from);
    if (n > ATTR_FIELD - 1) return false;
    memcpy(dst, from, n);
    dst[n] = '\0';
    return true;
}

/* Appends one pair; false when a field does not fit or memory ran out. */
static bool append_pair(Llist *list, const char *k0, const char *k1, const char *v0, const char *v1) {
    attr *a = new attr;
    if (!put_field(a->key, k0, k1) || !put_field(a->value, v0, v1)) {
        delete a;
        return false;
    }
    Llink *link = llist_newlink(a);
    // The list takes over the pair only once the append succeeds. Until then the link and the attr
    // are separate allocations, and both must be freed here.
    if (!link || !llist_append(list, link)) {
        if (link) llist_freelink(link);
        delete a;
        return false;
    }
    return true;
}

Llist *parse_attrs(char *text) { return parse_attrs_most(text, -1, nullptr); }

Llist *parse_attrs_most(char *text, int most, bool *too_many) {
    if (too_many) *too_many = false;
    Llist *list = llist_create();
    if (!list) return nullptr;
    const char *p = text ? text : "";
    while (attr_space(*p)) p++;
    for (int pairs = 0;; pairs++) {
        // The limit is tested before the next pair is read, and only when text remains after the
        // last one. With most = 2, a text of exactly two pairs has already returned its list,
        // while a third stops here before an item is made for it.
        if (most >= 0 && pairs == most) {
            if (too_many) *too_many = true;
            break;
        }
        const char *key = p;
        const char *eq = strchr(p, '=');
        // An empty or blank text has no '=' and so gives null, not an empty list. The key is
        // everything before the '=', blanks included.
        if (!eq || eq[1] == '\0') break;
        const char *open = strchr(eq + 1, '"');
        if (!open) break;
        const char *close = strchr(open + 1, '"');
        if (!close) break;
        if (!append_pair(list, key, eq, open + 1, close)) break;
        p = close + 1;
        while (attr_space(*p)) p++;
        // The only way out that hands the list to the caller. Every break leads to the release
        // below, so pairs already read are lost when a later one is malformed.
        if (*p == '\0') return list;
    }
    release_attrs(list);
    return nullptr;
}

const char *attr_value(Llist *list, const char *key) {
    if (!list || !key) return nullptr;
    for (Llink *k = llist_first(list); k; k = llist_after(k)) {
        const attr *a = static_cast<const attr *>(llist_getdata(k));
        if (strcmp(a->key, key) == 0) return a->value;
    }
    return nullptr;
}

int32_t attr_int(Llist *list, const char *key) {
    const char *v = attr_value(list, key);
    // A missing key and a value without digits both give 0; a caller that must tell them apart
    // asks attr_value first.
    return v ? static_cast<int32_t>(strtol(v, nullptr, 10)) : 0;
}

void free_attrs(Llist *list, int n) {
    if (!list) return;
    if (n < 0) {
        while (Llink *k = llist_rmfirst(list)) {
            delete static_cast<attr *>(llist_getdata(k));
            llist_freelink(k);
        }
        return;
    }
    Llink *k = llist_rmnth(list, n);
    if (!k) return;
    delete static_cast<attr *>(llist_getdata(k));
    llist_freelink(k);
}

void release_attrs(Llist *list) {
    if (!list) return;
    free_attrs(list, -1);
    llist_free(list);
}

static void add_key(attr_msg *m, const char *key) {
    if (!m->text.empty()) m->text += ' ';
    m->text += key;
    m->text += "=\"";
}

void attr_add_s(attr_msg *m, const char *key, const char *value) {
    add_key(m, key);
    // The parser ends a value at the next double quote and knows no escape, so a quote left in
    // would cut the value short: a"b is sent as ab. A null value is written as an empty one.
    for (const char *v = value ? value : ""; *v; v++)
        if (*v != '"') m->text += *v;
    m->text += '"';
}

void attr_add_d(attr_msg *m, const char *key, long long value) {
    char buf[32];
    snprintf(buf, sizeof buf, "%lld", value);
    attr_add_s(m, key, buf);
}

void attr_add_f(attr_msg *m, const char *key, double value) {
    // With %f the largest double takes 309 digits, a point and six decimals, which fits with its
    // sign.
    char buf[400];
    snprintf(buf, sizeof buf, "%f", value);
    attr_add_s(m, key, buf);
}

// The newline goes into the message itself, so call this once, after the last pair. The reference
// is valid only while m lives and its text is unchanged.
const std::string &attr_end(attr_msg *m) {
    m->text += '\n';
    return m->text;
}
