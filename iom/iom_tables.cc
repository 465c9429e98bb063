// Look-ups in the button tables, and the exported keyboard-to-IR map.
#include "iom/iom_tables.h"

#include <cstring>

#include "x_iom.h"

namespace tvmw::iom {

// A linear scan in which the first row with the code wins. The pointer handed out is the table's
// own, not a copy. A code without a row gives null, so callers must test the result before using
// it as a string.
const char *btn_name(uint32_t ui4_code) {
    for (const BtnName &t : kBtnNames) {
        if (t.ui4_code == ui4_code) return t.ps_name;
    }
    return nullptr;
}

// The way back from btn_name: strcmp makes the match exact, case included. The output is written
// on a match alone, so after false it still holds what the caller put there. A null name is
// refused here, but pui4_code is not checked and must be valid.
bool btn_code(const char *ps_name, uint32_t *pui4_code) {
    if (ps_name == nullptr) return false;
    for (const BtnName &t : kBtnNames) {
        if (std::strcmp(t.ps_name, ps_name) == 0) {
            *pui4_code = t.ui4_code;
            return true;
        }
    }
    return false;
}

// A value without a row comes back as BTN_INVALID, so callers compare with that instead of getting
// a separate failure flag.
uint32_t raw_key_code(uint32_t ui4_value) {
    for (const RawKey &t : kRawKeyTbl) {
        if (t.ui4_value == ui4_value) return t.ui4_code;
    }
    return BTN_INVALID;
}

}  // namespace tvmw::iom

extern "C" {

// Searched in this order, the first match wins.
constexpr KB_IR_KEY_MAP_T t_kb_ir_key_map[] = {
    {'0', 0x10030, "Digit 0"},
    {'1', 0x10031, "Digit 1"},
    {'2', 0x10032, "Digit 2"},
    {'3', 0x10033, "Digit 3"},
    {'4', 0x10034, "Digit 4"},
    {'5', 0x10035, "Digit 5"},
    {'6', 0x10036, "Digit 6"},
    {'7', 0x10037, "Digit 7"},
    {'8', 0x10038, "Digit 8"},
    {'9', 0x10039, "Digit 9"},
    {'.', 0x1F004, "Dot"},
    {'D', 0x3F000, "Cursor Left"},
    {'C', 0x3F001, "Cursor Right"},
    {'A', 0x3F002, "Cursor Up"},
    {'B', 0x3F003, "Cursor Down"},
    {13, 0x4F000, "Select"},
    {'x', 0x4F001, "Exit"},
    {0xE4, 0x5F000, "Program +"},
    {0xE5, 0x5F001, "Program -"},
    {'v', 0x5F002, "Previous Program"},
    {'l', 0x5F003, "Channel List"},
    {'b', 0x5F008, "PIP"},
    {'z', 0x5F00B, "PIP Size"},
    {'t', 0x5F00C, "PIP Position"},
    {'o', 0x5F00E, "POP"},
    {'f', 0x5F007, "Favorite"},
    {'z', 0x5F012, "Zoom"},
    {'r', 0x5F015, "Aspect Ratio"},
    {'s', 0x5F010, "Swap"},
    {'i', 0x5F017, "Program Info"},
    {'c', 0x5F01A, "Closed Caption"},
    {0xE1, 0x5F01B, "Add/Erase"},
    {'d', 0x5F01C, "Sleep"},
    {'g', 0x5F01D, "Timer"},
    {0xE0, 0x5F01F, "Input Source"},
    {0xE2, 0x6F000, "Volumn +"},
    {0xE3, 0x6F001, "Volumn -"},
    {'u', 0x6F002, "Mute"},
    {'a', 0x6F003, "MTS"},
    {'p', 0x8F000, "Power"},
    {'m', 0x8F001, "Menu"},
    {'e', 0x8F002, "EPG"},
    {0xF1, 0xBF000, "Red"},
    {0xF2, 0xBF001, "Green"},
    {0xF3, 0xBF002, "Yellow"},
    {0xF4, 0xBF003, "Blue"},
    {0xF9, 0xBF004, "Factory Mode 1"},
    {0xFA, 0xBF005, "Factory Mode 2"},
    {0xFB, 0xBF006, "Factory Mode 3"},
    {0xFC, 0xBF007, "Factory Mode 4"},
    {0xFF, 0, ""},
};

}  // extern "C"

// The one row beyond kKbIrEntries is the closing 0xFF row with an empty name. A key added to or
// removed from the map must change kKbIrEntries too, or the build stops here.
static_assert(sizeof t_kb_ir_key_map / sizeof t_kb_ir_key_map[0] == tvmw::iom::kKbIrEntries + 1, "keyboard map");
