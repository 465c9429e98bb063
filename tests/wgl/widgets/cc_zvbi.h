// libzvbi as the reference EIA-608 decoder of the caption tests (native
// builds where it is installed): byte pairs of caption channel 1 with odd
// parity into vbi_decode, the page back from vbi_fetch_cc_page.
#ifndef TVMW_TESTS_WGL_WIDGETS_CC_ZVBI_H
#define TVMW_TESTS_WGL_WIDGETS_CC_ZVBI_H

#ifdef TVMW_HAVE_ZVBI
#include <libzvbi.h>

#include <cstdint>

namespace tvmw::test {

class ZvbiCc {
public:
    ZvbiCc() : vbi_(vbi_decoder_new()) {}
    ~ZvbiCc() { vbi_decoder_delete(vbi_); }
    ZvbiCc(const ZvbiCc &) = delete;
    ZvbiCc &operator=(const ZvbiCc &) = delete;
    void pair(uint8_t a, uint8_t b) {
        vbi_sliced s{};
        s.id = VBI_SLICED_CAPTION_525_F1;
        s.line = 21;
        s.data[0] = static_cast<uint8_t>(vbi_par8(a));
        s.data[1] = static_cast<uint8_t>(vbi_par8(b));
        vbi_decode(vbi_, &s, 1, t_ += 1.0 / 30);
    }
    // libzvbi shows a character two frames after it came: two null pairs.
    void settle() {
        pair(0x80, 0x80);
        pair(0x80, 0x80);
    }
    // The page of caption channel 1; false when there is none. The caller
    // lets it go with vbi_unref_page.
    bool page(vbi_page *pt_pg) { return vbi_fetch_cc_page(vbi_, pt_pg, 1, TRUE) != 0; }

private:
    vbi_decoder *vbi_;
    double t_ = 0;
};

}  // namespace tvmw::test

#endif
#endif
