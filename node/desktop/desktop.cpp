/*
 * The desktop list and the arithmetic of placement, without windows.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <unordered_map>
#include <vector>

#include "node/seam.h"
#include "node/economy/records.h"
#include "desktop.h"

desktop_state desk = {nullptr, 0, 40, 40, 799, 599, 800, 600};

/* The objects by window: every message to an object window looks its
   record up, and a crowded locale has thousands. Windows are unique; an
   object without a window is found by the walk. */
static std::unordered_map<void *, pthing *> by_hwnd;

void desk_reset() {
    desk = desktop_state{nullptr, 0, 40, 40, 799, 599, 800, 600};
    by_hwnd.clear();
}

static void index_hwnd(pthing *p) {
    if (p->hwnd) by_hwnd[p->hwnd] = p;
}

static void unindex_hwnd(const pthing *p) {
    auto it = p->hwnd ? by_hwnd.find(p->hwnd) : by_hwnd.end();
    if (it != by_hwnd.end() && it->second == p) by_hwnd.erase(it);
}

void pthing_set_hwnd(pthing *p, void *hwnd) {
    unindex_hwnd(p);
    p->hwnd = hwnd;
    index_hwnd(p);
}

pthing *pthing_new(void *hwnd, uint32_t kind) {
    if (!desk.list) {
        desk.list = llist_create();
        desk.count = 0;
        if (!desk.list) return nullptr;
    }
    pthing *p = new pthing{kind, hwnd, 40, 40, 0, 0, nullptr, 0};
    Llink *l = llist_newlink(p);
    if (!l) {
        delete p;
        return nullptr;
    }
    llist_append(desk.list, l);
    desk.count++;
    index_hwnd(p);
    return p;
}

int rm_pthing(pthing *p) {
    Llink *l = desk.list ? llist_linkof(desk.list, p) : nullptr;
    if (!l) {
        error_box("rm_pthing: not found");
        return 0;
    }
    llist_rmlink(l);
    llist_freelink(l);
    unindex_hwnd(p);
    delete p;
    desk.count--;
    return 1;
}

void rm_all_pthings() {
    if (!desk.list) return;
    while (desk.list->first) rm_pthing(static_cast<pthing *>(desk.list->first->data));
    llist_free(desk.list);
    desk.list = nullptr;
    desk.count = 0;
    by_hwnd.clear();
}

pthing *find_pthing(void *hwnd) {
    if (!desk.list) return nullptr;
    if (hwnd) {
        auto it = by_hwnd.find(hwnd);
        return it != by_hwnd.end() ? it->second : nullptr;
    }
    for (Llink *l = desk.list->first; l; l = l->next) {
        pthing *p = static_cast<pthing *>(l->data);
        if (p->hwnd == hwnd) return p;
    }
    return nullptr;
}

locale_rec *pthing_container(const pthing *p) {
    if (!p || !p->data) return nullptr;
    if (p->kind == PT_ID) return static_cast<nym_rec *>(p->data)->locale;
    if (p->kind == PT_COIN) return static_cast<coin_rec *>(p->data)->locale;
    return nullptr;
}

/* Whether q shares the area: the same locale's Presence window, or the main
   window for objects outside every locale. */
static bool takes_part(const pthing *q, const locale_rec *area) {
    if (area) return pthing_container(q) == area;
    return !(q->flags & PT_IN_LOCALE);
}

/* The objects taking part in one placement, in desktop-list order, and
   grids of squares over them: a candidate spot is checked against the few
   objects within its reach, not the whole list, so a crowded Presence
   window (thousands of coins, each placement up to 1,001 candidate spots)
   is laid out in moments. The first collision in list order is found as
   the walk of the whole list finds it. */
namespace {

/* The walk shrinks its collision circles by 4 every 200 candidates: six
   scales in its 1,001. */
const int PLACE_SCALES = 6;
const double PLACE_SQUARES = 65536;

/* Objects lying exactly alike (the same corner and size) collide alike,
   and the first of them in list order is the one a walk meets: they are
   kept as one spot with its members in list order. A crowded locale's
   records all wait at one corner until they are placed. */
struct spot {
    int x, y, cx, cy;
    double mx, my, r; /* circle centre and radius */
    std::vector<int> members; /* list ranks, ascending */
    int first() const { return members.front(); }
};

/* Squares of side `cell` over the candidates' area, each holding the
   spots whose centre lies in it, ordered by first member. A spot beyond
   the area is kept in the nearest edge square: a query then checks a few
   far spots too, never misses a near one. */
struct place_level {
    double cell = 1;
    int64_t nx = 0, ny = 0;
    std::vector<std::vector<int>> squares;

    int64_t clamp_at(double v, int64_t n) const {
        return std::min(std::max(static_cast<int64_t>(std::floor(v / cell)), int64_t{-1}), n);
    }
    size_t index(int64_t gx, int64_t gy) const { return static_cast<size_t>((gy + 1) * (nx + 2) + gx + 1); }
    std::vector<int> &square_of(const spot &s) { return squares[index(clamp_at(s.mx, nx), clamp_at(s.my, ny))]; }
};

struct place_grid {
    std::vector<spot> spots;
    std::vector<int> spot_of; /* by list rank of every object taking part */
    std::map<std::array<int, 4>, int> by_place;
    std::unordered_map<const pthing *, int> rank; /* of the objects being placed */
    double rmax = 0;
    int width = 0, height = 0;
    /* One level for each scale of the walk, its squares about as large as
       the reach at that scale (two circles meet only closer than sqrt(c)
       times the sum of their radii), but never more than PLACE_SQUARES of
       them. Made when the walk first reaches its scale. */
    place_level levels[PLACE_SCALES];

    void file_spot(int si) {
        int f = spots[si].first();
        for (place_level &l : levels) {
            if (l.squares.empty()) continue;
            std::vector<int> &c = l.square_of(spots[si]);
            c.insert(std::lower_bound(c.begin(), c.end(), f, [this](int a, int v) { return spots[a].first() < v; }),
                     si);
        }
    }
    void unfile_spot(int si) {
        for (place_level &l : levels) {
            if (l.squares.empty()) continue;
            std::vector<int> &c = l.square_of(spots[si]);
            c.erase(std::find(c.begin(), c.end(), si));
        }
    }

    /* Adds list rank i lying at (x, y) with size (cx, cy). */
    void join(int i, int x, int y, int cx, int cy) {
        auto it = by_place.find({x, y, cx, cy});
        int si;
        if (it == by_place.end()) {
            si = static_cast<int>(spots.size());
            by_place[{x, y, cx, cy}] = si;
            spots.push_back({x, y, cx, cy, x + cx / 2.0, y + cy / 2.0, std::max(cx, cy) / 2.0, {}});
        } else {
            si = it->second;
        }
        spot &s = spots[si];
        bool was_empty = s.members.empty(), leads = was_empty || i < s.first();
        if (!was_empty && leads) unfile_spot(si);
        s.members.insert(std::lower_bound(s.members.begin(), s.members.end(), i), i);
        if (leads) file_spot(si);
        spot_of[static_cast<size_t>(i)] = si;
    }

    void leave(int i) {
        int si = spot_of[static_cast<size_t>(i)];
        spot &s = spots[si];
        bool led = s.first() == i;
        if (led) unfile_spot(si);
        s.members.erase(std::lower_bound(s.members.begin(), s.members.end(), i));
        if (led && !s.members.empty()) file_spot(si);
    }

    /* Over the objects of `area` (W by H); ps[0..n) are the ones to be
       placed. */
    place_grid(pthing *const *ps, size_t n, const locale_rec *area, int W, int H) {
        int widest = 0, tallest = 0;
        for (size_t i = 0; i < n; i++) {
            rmax = std::max(rmax, std::max(ps[i]->cx, ps[i]->cy) / 2.0);
            widest = std::max(widest, ps[i]->cx);
            tallest = std::max(tallest, ps[i]->cy);
            rank[ps[i]] = -1;
        }
        /* Every candidate's centre lies within this (the cursor restarts at
           4 when an object would pass the edge). */
        width = std::max(W, widest + 8) + widest;
        height = std::max(H, tallest + 8) + tallest;
        std::vector<const pthing *> part;
        for (Llink *l = desk.list ? desk.list->first : nullptr; l; l = l->next) {
            const pthing *q = static_cast<const pthing *>(l->data);
            if (!takes_part(q, area)) continue;
            auto it = rank.find(q);
            if (it != rank.end()) it->second = static_cast<int>(part.size());
            part.push_back(q);
            rmax = std::max(rmax, std::max(q->cx, q->cy) / 2.0);
        }
        spot_of.assign(part.size(), -1);
        for (size_t i = 0; i < part.size(); i++)
            join(static_cast<int>(i), part[i]->x, part[i]->y, part[i]->cx, part[i]->cy);
    }

    place_level &level(int k) {
        place_level &l = levels[k];
        if (!l.squares.empty()) return l;
        l.cell = std::max({2 * rmax / (1 << k), 1.0, std::sqrt(static_cast<double>(width) * height / PLACE_SQUARES)});
        l.nx = static_cast<int64_t>(width / l.cell) + 1;
        l.ny = static_cast<int64_t>(height / l.cell) + 1;
        l.squares.resize(static_cast<size_t>((l.nx + 2) * (l.ny + 2)));
        std::vector<std::pair<int, int>> order; /* first member, spot */
        for (size_t si = 0; si < spots.size(); si++)
            if (!spots[si].members.empty()) order.push_back({spots[si].first(), static_cast<int>(si)});
        std::sort(order.begin(), order.end());
        for (const auto &o : order) l.square_of(spots[static_cast<size_t>(o.second)]).push_back(o.second);
        return l;
    }

    /* p has been placed: it now collides where it lies. */
    void placed(const pthing *p) {
        auto it = rank.find(p);
        if (it == rank.end() || it->second < 0) return;
        leave(it->second);
        join(it->second, p->x, p->y, p->cx, p->cy);
    }

    /* The first object in list order that the circle (mx, my, r) meets at
       scale c = 1 / 4^k, or null. Only squares within reach are looked
       at, the candidate's own first: a collision found there bounds the
       scan of the rest to spots earlier in the list. */
    const spot *first_collision(double mx, double my, double r, double c, int k) {
        const place_level &l = level(k);
        const spot *best = nullptr;
        double reach = std::sqrt(c) * (r + rmax);
        int64_t x0 = l.clamp_at(mx - reach, l.nx), x1 = l.clamp_at(mx + reach, l.nx);
        int64_t y0 = l.clamp_at(my - reach, l.ny), y1 = l.clamp_at(my + reach, l.ny);
        int64_t gx = l.clamp_at(mx, l.nx), gy = l.clamp_at(my, l.ny);
        auto scan = [&](int64_t x, int64_t y) {
            for (int si : l.squares[l.index(x, y)]) {
                const spot &q = spots[static_cast<size_t>(si)];
                if (best && q.first() > best->first()) return;
                double dx = q.mx - mx, dy = q.my - my;
                if (dx * dx + dy * dy < c * (q.r + r) * (q.r + r)) {
                    best = &q;
                    return;
                }
            }
        };
        scan(gx, gy);
        for (int64_t x = x0; x <= x1; x++)
            for (int64_t y = y0; y <= y1; y++) {
                if (x == gx && y == gy) continue;
                /* An edge square holds spots beyond it too; a pixel more
                   than the reach keeps rounding from skipping a square. */
                bool edge = x == -1 || x == l.nx || y == -1 || y == l.ny;
                double nx = std::max({x * l.cell - mx, mx - (x + 1) * l.cell, 0.0});
                double ny = std::max({y * l.cell - my, my - (y + 1) * l.cell, 0.0});
                if (!edge && nx * nx + ny * ny >= (reach + 1) * (reach + 1)) continue;
                scan(x, y);
            }
        return best;
    }
};

} // namespace

/* A random spot; an area no larger than the object puts it at the edge. */
static int random_spot(int room) { return room > 0 ? std::rand() % room : 0; }

static int place_on_grid(pthing *p, int W, int H, place_grid &grid) {
    double c = 1.0, r = std::max(p->cx, p->cy) / 2.0;
    for (int i = 0;;) {
        if (p->cx + desk.px > W) desk.px = 4;
        if (p->cy + desk.py > H) desk.py = 4;
        const spot *q = grid.first_collision(desk.px + p->cx / 2.0, desk.py + p->cy / 2.0, r, c, i / 200);
        if (!q) {
            p->x = desk.px;
            p->y = desk.py;
            desk.px += p->cx + 4;
            desk.py = p->cy + 4;
            return 1;
        }
        desk.px += static_cast<int>(q->cx * c);
        desk.py += static_cast<int>(q->cy * c);
        i++;
        if (i % 200 == 0) c *= 0.25;
        if (i > 1000) break;
    }
    desk.px = random_spot(W - p->cx);
    p->x = desk.px;
    desk.py = random_spot(H - p->cy);
    p->y = desk.py;
    return 0;
}

int place_in_area(pthing *p, int W, int H, const locale_rec *area) {
    place_grid grid(&p, 1, area, W, H);
    return place_on_grid(p, W, H, grid);
}

/* The area an automatic place is looked for in, and its size. */
static const locale_rec *place_area(const pthing *p, int *W, int *H) {
    locale_rec *loc = pthing_container(p);
    if (loc && loc->thing && (loc->thing->flags & PT_PRESENT)) {
        *W = loc->thing->cx;
        *H = loc->thing->cy;
        return loc;
    }
    *W = desk.W;
    *H = desk.H;
    return nullptr;
}

int place_pthing(pthing *p) {
    int W, H;
    const locale_rec *area = place_area(p, &W, &H);
    return place_in_area(p, W, H, area);
}

int place_pthings(pthing *const *ps, size_t n) {
    if (n == 0) return 0;
    int W, H, found = 0;
    const locale_rec *area = place_area(ps[0], &W, &H);
    place_grid grid(ps, n, area, W, H);
    for (size_t i = 0; i < n; i++) {
        int w, h;
        if (place_area(ps[i], &w, &h) != area || w != W || h != H) {
            found += place_pthing(ps[i]); /* another area: a grid of its own */
            continue;
        }
        found += place_on_grid(ps[i], W, H, grid);
        grid.placed(ps[i]);
    }
    return found;
}

void desk_extent(int *right, int *bottom) {
    int rx = 0, by = 0;
    for (Llink *l = desk.list ? desk.list->first : nullptr; l; l = l->next) {
        const pthing *q = static_cast<const pthing *>(l->data);
        if (q->flags & PT_PRESENT) continue;
        rx = std::max(rx, q->x + q->cx);
        by = std::max(by, q->y + q->cy);
    }
    *right = rx;
    *bottom = by;
}
