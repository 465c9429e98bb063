// A DirectFB state recorder for the tests: a DirectFB surface interface is a
// table of function pointers of its own, so the recorder puts its thunks into
// the entries that set state or draw, logs each call as a line of text in
// order, and calls the entry it replaced. The destructor puts the entries back.
#ifndef TVMW_TESTS_GRAPHICS_DFB_RECORDER_H
#define TVMW_TESTS_GRAPHICS_DFB_RECORDER_H

#include <directfb.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "graphics/gl_dfb.h"
#include "graphics/gl_obj.h"

namespace tvmw::test {

// Wraps a live surface so a test can compare which calls reached it, in what order and with which
// arguments. The constructor saves the whole interface struct in orig_, registers the recorder in
// a static map under the surface pointer, then overwrites entries with thunks. A thunk is handed
// nothing but the surface pointer, so it finds its recorder through of(), appends to log and
// forwards to the saved entry. The mutex guards the map alone; log, tiles and points are appended
// to without it. The surface has to outlive the recorder, because the destructor writes through
// p_.
class DfbRecorder {
public:
    // orig_ is copied in the initialiser list, before any entry is replaced, so it holds the real
    // functions. Put one recorder on a surface at a time: a second would save the thunks as its
    // originals and take over the map entry, and a thunk would then call itself without end.
    explicit DfbRecorder(IDirectFBSurface *p) : p_(p), orig_(*p) {
        std::lock_guard<std::mutex> lk(mtx());
        all()[p] = this;
        // The lambdas capture nothing, which is what lets them convert to plain function pointers.
        // Returning the original's result keeps the caller's view unchanged.
        p->SetPorterDuff = [](IDirectFBSurface *s, DFBSurfacePorterDuffRule r) {
            DfbRecorder *o = of(s);
            o->add("SetPorterDuff " + std::to_string(r));
            return o->orig_.SetPorterDuff(s, r);
        };
        p->SetColor = [](IDirectFBSurface *s, u8 r, u8 g, u8 b, u8 a) {
            DfbRecorder *o = of(s);
            o->add("SetColor " + std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b) + "," +
                   std::to_string(a));
            return o->orig_.SetColor(s, r, g, b, a);
        };
        p->SetColorIndex = [](IDirectFBSurface *s, unsigned int i) {
            DfbRecorder *o = of(s);
            o->add("SetColorIndex " + std::to_string(i));
            return o->orig_.SetColorIndex(s, i);
        };
        p->SetSrcColorKey = [](IDirectFBSurface *s, u8 r, u8 g, u8 b) {
            DfbRecorder *o = of(s);
            o->add("SetSrcColorKey " + std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b));
            return o->orig_.SetSrcColorKey(s, r, g, b);
        };
        p->SetSrcColorKeyIndex = [](IDirectFBSurface *s, unsigned int i) {
            DfbRecorder *o = of(s);
            o->add("SetSrcColorKeyIndex " + std::to_string(i));
            return o->orig_.SetSrcColorKeyIndex(s, i);
        };
        p->SetBlittingFlags = [](IDirectFBSurface *s, DFBSurfaceBlittingFlags f) {
            DfbRecorder *o = of(s);
            // The longest text is 19 characters up to and including 0x, plus 8 hex digits and the
            // terminator: 28 of the 40 bytes.
            char b[40];
            std::snprintf(b, sizeof b, "SetBlittingFlags 0x%X", static_cast<unsigned>(f));
            o->add(b);
            return o->orig_.SetBlittingFlags(s, f);
        };
        p->SetDrawingFlags = [](IDirectFBSurface *s, DFBSurfaceDrawingFlags f) {
            DfbRecorder *o = of(s);
            char b[40];
            std::snprintf(b, sizeof b, "SetDrawingFlags 0x%X", static_cast<unsigned>(f));
            o->add(b);
            return o->orig_.SetDrawingFlags(s, f);
        };
        p->SetSrcBlendFunction = [](IDirectFBSurface *s, DFBSurfaceBlendFunction f) {
            DfbRecorder *o = of(s);
            o->add("SetSrcBlendFunction " + std::to_string(f));
            return o->orig_.SetSrcBlendFunction(s, f);
        };
        p->SetDstBlendFunction = [](IDirectFBSurface *s, DFBSurfaceBlendFunction f) {
            DfbRecorder *o = of(s);
            o->add("SetDstBlendFunction " + std::to_string(f));
            return o->orig_.SetDstBlendFunction(s, f);
        };
        p->SetClip = [](IDirectFBSurface *s, const DFBRegion_C *r) {
            DfbRecorder *o = of(s);
            // A region is two inclusive corners, not a size: a 10 x 5 clip at the origin is logged
            // as "SetClip 0,0,9,4". Null is legal and gets its own text, since r must not be read
            // then.
            o->add(r == nullptr ? std::string("SetClip NULL")
                                : "SetClip " + std::to_string(r->x1) + "," + std::to_string(r->y1) + "," +
                                      std::to_string(r->x2) + "," + std::to_string(r->y2));
            return o->orig_.SetClip(s, r);
        };
        p->Blit = [](IDirectFBSurface *s, IDirectFBSurface *src, const DFBRectangle_C *r, int x, int y) {
            DfbRecorder *o = of(s);
            o->add("Blit");
            return o->orig_.Blit(s, src, r, x, y);
        };
        p->BatchBlit = [](IDirectFBSurface *s, IDirectFBSurface *src, const DFBRectangle_C *r, const DFBPoint_C *pts,
                          int n) {
            DfbRecorder *o = of(s);
            o->add("BatchBlit " + std::to_string(n));
            // The totals grow even when tiles are not kept: calls with 10, 4 and 7 tiles leave
            // tile_count at 21 and max_batch at 10.
            o->tile_count += static_cast<size_t>(n);
            o->max_batch = std::max(o->max_batch, static_cast<size_t>(n));
            // keep_tiles sits in the loop condition, so false skips all the copying. Both vectors
            // grow together, which keeps tiles[k] and points[k] a pair across calls.
            for (int i = 0; o->keep_tiles && i < n; ++i) {
                o->tiles.push_back(r[i]);
                o->points.push_back(pts[i]);
            }
            return o->orig_.BatchBlit(s, src, r, pts, n);
        };
        p->StretchBlit = [](IDirectFBSurface *s, IDirectFBSurface *src, const DFBRectangle_C *a,
                            const DFBRectangle_C *b) {
            DfbRecorder *o = of(s);
            o->add("StretchBlit");
            return o->orig_.StretchBlit(s, src, a, b);
        };
        p->Flip = [](IDirectFBSurface *s, const DFBRegion_C *r, DFBSurfaceFlipFlags f) {
            DfbRecorder *o = of(s);
            // The flip flags are passed on but not logged, so a test can't tell two flips apart by
            // them.
            o->add(r == nullptr ? std::string("Flip NULL")
                                : "Flip " + std::to_string(r->x1) + "," + std::to_string(r->y1) + "," +
                                      std::to_string(r->x2) + "," + std::to_string(r->y2));
            return o->orig_.Flip(s, r, f);
        };
        p->FillRectangle = [](IDirectFBSurface *s, int x, int y, int w, int h) {
            DfbRecorder *o = of(s);
            o->add("FillRectangle");
            return o->orig_.FillRectangle(s, x, y, w, h);
        };
        p->Clear = [](IDirectFBSurface *s, u8 r, u8 g, u8 b, u8 a) {
            DfbRecorder *o = of(s);
            o->add("Clear");
            return o->orig_.Clear(s, r, g, b, a);
        };
    }
    ~DfbRecorder() {
        // The lock covers the map change below. The struct is copied back whole, so a change made
        // to any of its fields since construction is undone too.
        std::lock_guard<std::mutex> lk(mtx());
        *p_ = orig_;
        all().erase(p_);
    }
    DfbRecorder(const DfbRecorder &) = delete;
    DfbRecorder &operator=(const DfbRecorder &) = delete;

    // The lines that start with one of the prefixes, in order.
    std::vector<std::string> only(std::initializer_list<const char *> prefixes) const {
        std::vector<std::string> v;
        for (const std::string &l : log) {
            for (const char *p : prefixes) {
                // rfind with position 0 can match only at the start of the line. "SetColor"
                // therefore also picks up "SetColorIndex 3"; a trailing space in the prefix,
                // "SetColor ", keeps those out.
                if (l.rfind(p, 0) == 0) {
                    v.push_back(l);
                    // Stops a line that matches two of the prefixes from being listed twice.
                    break;
                }
            }
        }
        return v;
    }

    std::vector<std::string> log;
    // Tiles of the BatchBlit calls: counted, and kept unless keep_tiles is false.
    bool keep_tiles = true;
    size_t tile_count = 0;
    // Largest n seen in one BatchBlit call, for checks on how the caller splits its batches.
    size_t max_batch = 0;
    std::vector<DFBRectangle_C> tiles;
    std::vector<DFBPoint_C> points;

    static IDirectFBSurface *dfb_of(HANDLE_T h) {
        // The lookup names the surface type, and a null object gives a null result. No reference
        // is added here, so the caller must not release the pointer.
        auto *s = reinterpret_cast<tvmw::gl::GlSurface *>(tvmw::gl::gl_dfb_handle_get_obj(HT_GL_SURFACE, h));
        return s != nullptr ? s->p_dfb_surf : nullptr;
    }

private:
    static std::mutex &mtx() {
        // A static inside an inline member function is one object for the whole program, so each
        // source file that includes the header shares the same mutex and map.
        static std::mutex m;
        return m;
    }
    static std::map<IDirectFBSurface *, DfbRecorder *> &all() {
        static std::map<IDirectFBSurface *, DfbRecorder *> m;
        return m;
    }
    static DfbRecorder *of(IDirectFBSurface *s) {
        // The lock ends with the lookup, before the original entry runs. An original that calls
        // another replaced entry on the same thread can therefore look up again without deadlock.
        std::lock_guard<std::mutex> lk(mtx());
        return all()[s];
    }
    void add(std::string l) { log.push_back(std::move(l)); }

    IDirectFBSurface *p_;
    IDirectFBSurface orig_;
};

}  // namespace tvmw::test

#endif
