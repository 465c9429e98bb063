// The four programme-guide decode engines: one table each, a length entry and
// a decode entry, no compression.
#include <array>

#include "compress/huffman_internal.h"
#include "x_cl.h"

namespace {

using tvmw::cl::HmTableFault;
using tvmw::cl::huffman_decode;
using tvmw::cl::huffman_table_check;

struct TableRef {
    const uint8_t *pui1_data;
    size_t z_size;
};

// Indexed by table type - 1.
constexpr std::array<TableRef, 4> kTables = {{
    {_title_dec_table, sizeof _title_dec_table},
    {_desc_dec_table, sizeof _desc_dec_table},
    {_dvbt_dec_table1, sizeof _dvbt_dec_table1},
    {_dvbt_dec_table2, sizeof _dvbt_dec_table2},
}};

// Checked once, on first use. A table that fails (all zero when the build had
// no table data) decodes nothing rather than garbage.
bool table_sound(uint32_t ui4_type) {
    // The lambda runs on the first call only, and C++ makes concurrent first callers wait for it.
    // Each table gets its own verdict, so one bad table disables only its own engine.
    static const std::array<bool, 4> ab_sound = [] {
        std::array<bool, 4> ab{};
        for (size_t i = 0; i < kTables.size(); ++i) {
            ab[i] = huffman_table_check(kTables[i].pui1_data, kTables[i].z_size) == HmTableFault::kOk;
        }
        return ab;
    }();
    return ab_sound[ui4_type - 1];
}

int32_t decode(uint32_t ui4_type, const void *pv_src, size_t z_src_len, void *pv_dest, size_t z_skip, size_t *pz_len) {
    // The range test must come first, since table_sound indexes with type - 1 and type 0 would
    // wrap around.
    if (ui4_type < 1 || ui4_type > kTables.size() || !table_sound(ui4_type)) return CLR_INV_ARG;
    const TableRef &t = kTables[ui4_type - 1];
    // A text of 10 characters with z_skip 4 sets *pz_len to 10 - 4 + 2 = 8; a capacity of 7 then
    // gives kHmDestTooSmall.
    return huffman_decode(t.pui1_data, t.z_size, static_cast<const uint8_t *>(pv_src), z_src_len,
                          static_cast<uint8_t *>(pv_dest), z_skip, pz_len);
}

constexpr uint32_t kQueryDecode = 0;
constexpr uint32_t kQueryDecodedLen = 1;
constexpr uint32_t kQueryMax = 5;
constexpr uint32_t kQueryRefused = 2;

template <uint32_t kType>
int32_t hm_get_len(uint32_t ui4_query, const void *pv_src, size_t z_src_len, CL_PARAM_TYPE_T, const void *, void *,
                   size_t, size_t *pz_len) {
    // The length is zeroed next because huffman_decode accepts a null destination only with
    // *pz_len at 0; it also leaves 0 behind for a refused query.
    if (ui4_query > kQueryMax || pz_len == nullptr) return CLR_INV_ARG;
    *pz_len = 0;
    if (ui4_query == kQueryDecodedLen) return decode(kType, pv_src, z_src_len, nullptr, 0, pz_len);
    // Query 2 is an invalid argument here, while 0, 3, 4 and 5 are merely unsupported.
    return ui4_query == kQueryRefused ? CLR_INV_ARG : CLR_NOT_SUPPORT;
}

template <uint32_t kType>
int32_t hm_decompress(uint32_t ui4_query, const void *pv_src, size_t z_src_len, CL_PARAM_TYPE_T, const void *,
                      void *pv_dest, size_t z_skip, size_t *pz_len, HANDLE_T *ph_stream) {
    // A null destination must stop here, as huffman_decode would take it as a request to measure
    // when *pz_len is 0.
    if (pv_dest == nullptr || pz_len == nullptr) return CLR_INV_ARG;
    if (ph_stream != nullptr) *ph_stream = NULL_HANDLE;  // these engines keep no streams
    if (ui4_query == kQueryDecode) return decode(kType, pv_src, z_src_len, pv_dest, z_skip, pz_len);
    return ui4_query == kQueryDecodedLen ? CLR_NOT_SUPPORT : CLR_INV_ARG;
}

template <uint32_t kType>
constexpr CL_ENG_FCT_T kEng = {hm_get_len<kType>, nullptr, hm_decompress<kType>, nullptr, nullptr};

struct EngReg {
    const char *ps_name;
    const CL_ENG_FCT_T *pt_fct;
};
// The number in kEng<N> selects kTables[N - 1], so reordering kTables alone would tie these names
// to the wrong tables.
constexpr std::array<EngReg, 4> kEngines = {{
    {"cl_AtscHmTitle", &kEng<1>},
    {"cl_AtscHmDesc", &kEng<2>},
    {"cl_DvbtHmTable1", &kEng<3>},
    {"cl_DvbtHmTable2", &kEng<4>},
}};

}  // namespace

extern "C" int32_t x_cl_huffman_init(void) {
    for (const EngReg &e : kEngines) {
        // The first refusal ends the loop, so later engines are not tried. The answer is 1 or 0,
        // not a CLR code.
        if (cl_register_eng(e.ps_name, e.pt_fct) != CLR_OK) return 0;
    }
    return 1;
}
