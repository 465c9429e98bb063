// Record storage: fixed-width slots in chained blocks of equal size. Each
// block keeps a free list (head first, a returned slot is reused first) and a
// used flag per slot; the record order of every walk is block order, then
// slot order. The free list, flags and slot area are separate allocations
// sized in 64 bits, so no product of two 16-bit counts can wrap.
#include <cstring>

#include "data/cdb_internal.h"
#include "x_mem.h"

namespace tvmw::db {

namespace {

constexpr char kFile[] = "cdb_membuf";

// A byte count that is zero or beyond size_t gives null before the cast, which on a 32-bit target
// would cut a large count down to a small allocation.
void *alloc_array(uint64_t ui8_bytes) {
    if (ui8_bytes == 0 || ui8_bytes > SIZE_MAX) return nullptr;
    return x_mem_alloc(static_cast<size_t>(ui8_bytes));
}

// Has no range check of its own: the block exists only because alloc_array accepted the same
// product, so the cast loses nothing.
size_t slot_bytes(uint32_t ui4_width, uint32_t ui4_slots) {
    return static_cast<size_t>(static_cast<uint64_t>(ui4_width) * ui4_slots);
}

}  // namespace

// Slots are numbered from 1, so that 0 can mean the end of the free list, and entry 0 holds the
// list's head. With 3 slots the list becomes 1, 2, 3, 0: the head is slot 1, then 2, then 3, then
// the end. The manager's own used count is not touched; a caller that empties a block in use must
// correct it.
void mem_reset_block(MemBlock *pt_block, uint32_t ui4_width, uint32_t ui4_slots) {
    pt_block->ui4_used = 0;
    pt_block->pui4_free[0] = 1;
    for (uint32_t i = 1; i < ui4_slots; ++i) pt_block->pui4_free[i] = i + 1;
    pt_block->pui4_free[ui4_slots] = 0;
    std::memset(pt_block->pui1_flags, 0, static_cast<size_t>(ui4_slots) + 1);
    pt_block->pui1_flags[0] = 1;
    // The zeros matter to take_values in the record code: for a new record it reads the ids in the
    // slot and deletes those objects, so leftover ids could free strings or blobs that belong to
    // other records.
    std::memset(pt_block->pui1_slots, 0, slot_bytes(ui4_width, ui4_slots));
}

// mem_new_block also comes here with a half-built block, whose failed arrays are still null. The
// chain is not repaired, so the caller must read pt_next first.
void mem_free_block(MemBlock *pt_block) {
    if (pt_block == nullptr) return;
    x_mem_free(pt_block->pui4_free);
    x_mem_free(pt_block->pui1_flags);
    x_mem_free(pt_block->pui1_slots);
    x_mem_free(pt_block);
}

// The block is handed out only when complete; on failure *ppt_block stays null. The zeroed header
// leaves pt_next null, so a new block can end the chain as it is.
int32_t mem_new_block(MemBlock **ppt_block, uint32_t ui4_width, uint32_t ui4_slots) {
    *ppt_block = nullptr;
    auto *blk = static_cast<MemBlock *>(x_mem_calloc(1, sizeof(MemBlock)));
    if (blk == nullptr) return DBR_FAIL;
    // One entry more than there are slots, for the list head: 4 slots take 5 entries.
    blk->pui4_free = static_cast<uint32_t *>(alloc_array((static_cast<uint64_t>(ui4_slots) + 1) * sizeof(uint32_t)));
    blk->pui1_flags = static_cast<uint8_t *>(alloc_array(static_cast<uint64_t>(ui4_slots) + 1));
    blk->pui1_slots = static_cast<uint8_t *>(alloc_array(static_cast<uint64_t>(ui4_width) * ui4_slots));
    if (blk->pui4_free == nullptr || blk->pui1_flags == nullptr || blk->pui1_slots == nullptr) {
        mem_free_block(blk);
        return DBR_OUT_OF_MEMORY;
    }
    mem_reset_block(blk, ui4_width, ui4_slots);
    *ppt_block = blk;
    return DBR_OK;
}

int32_t mem_mgr_init(MemMgr **ppt_mgr, uint32_t ui4_width, uint32_t ui4_slots, uint32_t ui4_policy) {
    *ppt_mgr = nullptr;
    // mem_free_slot divides by the width, and mem_reset_block makes slot 1 the head whatever the
    // count, so neither may be zero.
    if (ui4_width == 0 || ui4_slots == 0) return DBR_FAIL;
    auto *mgr = static_cast<MemMgr *>(x_mem_calloc(1, sizeof(MemMgr)));
    if (mgr == nullptr) return DBR_OUT_OF_MEMORY;
    if (mem_new_block(&mgr->pt_first, ui4_width, ui4_slots) != DBR_OK) {
        x_mem_free(mgr);
        return DBR_OUT_OF_MEMORY;
    }
    mgr->ui4_width = ui4_width;
    mgr->ui4_slots = ui4_slots;
    mgr->pt_cur = mgr->pt_first;
    mgr->ui2_blocks = 1;
    mgr->ui4_policy = ui4_policy;
    *ppt_mgr = mgr;
    return DBR_OK;
}

// Pops the head of the block's free list. With head 3 and entry 3 holding 7, slot 3 is handed out,
// 7 becomes the head, and the address is 2 widths into the slot area. The block's and the
// manager's used counts rise together, as mem_get_free_slot compares the latter with the capacity.
int32_t mem_take_free_slot(MemMgr *pt_mgr, MemBlock *pt_block, uint8_t **ppui1_slot) {
    *ppui1_slot = nullptr;
    const uint32_t p = pt_block->pui4_free[0];
    // An empty list is a normal answer only when the block's count agrees that it is full;
    // otherwise list and count contradict each other and the process state is broken.
    if (p == 0) {
        if (pt_block->ui4_used == pt_mgr->ui4_slots) return DBR_OUT_OF_MEMORY;
        cdb_fatal(kFile, __LINE__, ABORT_KIND_STATE, 0x30);
    }
    // The range test comes first, so a damaged head is not used as an index into the flags.
    if (p > pt_mgr->ui4_slots || pt_block->pui1_flags[p] != 0) cdb_fatal(kFile, __LINE__, ABORT_KIND_STATE, 0x31);
    pt_block->pui4_free[0] = pt_block->pui4_free[p];
    ++pt_block->ui4_used;
    pt_block->pui1_flags[p] = 1;
    ++pt_mgr->ui4_used;
    *ppui1_slot = pt_block->pui1_slots + static_cast<size_t>(p - 1) * pt_mgr->ui4_width;
    return DBR_OK;
}

// The fixed policy uses the first block alone and reports DBR_OUT_OF_MEMORY once it is full.
// Otherwise the current block is tried first, then the rest of the chain in order, and a new block
// is added only when every slot is taken.
int32_t mem_get_free_slot(MemMgr *pt_mgr, uint8_t **ppui1_slot) {
    *ppui1_slot = nullptr;
    if (pt_mgr->ui4_policy == DB_MEM_POLICY_FIXED) return mem_take_free_slot(pt_mgr, pt_mgr->pt_first, ppui1_slot);

    const uint64_t ui8_capacity = static_cast<uint64_t>(pt_mgr->ui4_slots) * pt_mgr->ui2_blocks;
    // Every slot in use: chain a new block at once instead of asking each
    // full block in turn (same result, no quadratic adds).
    if (pt_mgr->ui4_used < ui8_capacity) {
        if (mem_take_free_slot(pt_mgr, pt_mgr->pt_cur, ppui1_slot) == DBR_OK) return DBR_OK;
        for (MemBlock *b = pt_mgr->pt_first; b != nullptr; b = b->pt_next) {
            if (b == pt_mgr->pt_cur || b->ui4_used == pt_mgr->ui4_slots) continue;
            if (mem_take_free_slot(pt_mgr, b, ppui1_slot) == DBR_OK) {
                // Later adds start at the block that had room, without searching again.
                pt_mgr->pt_cur = b;
                return DBR_OK;
            }
        }
        cdb_fatal(kFile, __LINE__, ABORT_KIND_STATE, 0x32);
    }
    if (pt_mgr->ui4_used != ui8_capacity) cdb_fatal(kFile, __LINE__, ABORT_KIND_STATE, 0x33);
    // One more block would wrap the 16-bit count to 0, and mem_delete walks the chain by that
    // count.
    if (pt_mgr->ui2_blocks == UINT16_MAX) return DBR_OUT_OF_MEMORY;
    MemBlock *blk = nullptr;
    if (mem_new_block(&blk, pt_mgr->ui4_width, pt_mgr->ui4_slots) != DBR_OK) return DBR_OUT_OF_MEMORY;
    // The current block lies on the chain, and is its last one while blocks
    // are only added (a load): the walk to the end starts there.
    MemBlock *last = pt_mgr->pt_cur;
    while (last->pt_next != nullptr) last = last->pt_next;
    last->pt_next = blk;
    ++pt_mgr->ui2_blocks;
    pt_mgr->pt_cur = blk;
    if (mem_take_free_slot(pt_mgr, blk, ppui1_slot) != DBR_OK) cdb_fatal(kFile, __LINE__, ABORT_KIND_STATE, 0x34);
    return DBR_OK;
}

// The cursor must stand on the block that holds the slot, as mem_next_used leaves it, since the
// slot number is worked out from that block's start: at width 12, offset 24 gives 24 / 12 + 1 =
// slot 3.
void mem_free_slot(MemMgr *pt_mgr, Cursor *pt_cursor, uint8_t *pui1_slot) {
    MemBlock *blk = pt_cursor->pt_block;
    if (blk == nullptr || pui1_slot < blk->pui1_slots) cdb_fatal(kFile, __LINE__, ABORT_KIND_STATE, 0x35);
    const size_t z_off = static_cast<size_t>(pui1_slot - blk->pui1_slots);
    const uint32_t i = static_cast<uint32_t>(z_off / pt_mgr->ui4_width) + 1;
    // The flag test also stops a slot from being returned twice, which would put it on the free
    // list twice.
    if (i > pt_mgr->ui4_slots || blk->pui1_flags[i] != 1) cdb_fatal(kFile, __LINE__, ABORT_KIND_STATE, 0x36);
    blk->pui4_free[i] = blk->pui4_free[0];
    blk->pui4_free[0] = i;
    blk->pui1_flags[i] = 0;
    --blk->ui4_used;
    --pt_mgr->ui4_used;
    // Steers the next add to the block that now has a hole.
    pt_mgr->pt_cur = blk;
    std::memset(pui1_slot, 0, pt_mgr->ui4_width);
}

void mem_cursor_start(const MemMgr *pt_mgr, Cursor *pt_cursor) {
    pt_cursor->pt_block = pt_mgr->pt_first;
    pt_cursor->ui4_idx = 0;
}

// Searches on from behind the cursor, skipping blocks with nothing in use. The cursor moves only
// on a hit; at the end it stays on the last record found, so another call searches the same tail
// again.
int32_t mem_next_used(const MemMgr *pt_mgr, Cursor *pt_cursor, uint8_t **ppui1_slot) {
    *ppui1_slot = nullptr;
    MemBlock *blk = pt_cursor->pt_block;
    uint32_t i = pt_cursor->ui4_idx;
    while (blk != nullptr) {
        if (blk->ui4_used != 0) {
            for (uint32_t k = i + 1; k <= pt_mgr->ui4_slots; ++k) {
                if (blk->pui1_flags[k] == 1) {
                    pt_cursor->pt_block = blk;
                    pt_cursor->ui4_idx = k;
                    *ppui1_slot = blk->pui1_slots + static_cast<size_t>(k - 1) * pt_mgr->ui4_width;
                    return DBR_OK;
                }
            }
        }
        blk = blk->pt_next;
        // The cursor's position counts for its own block only; later blocks are searched from slot
        // 1.
        i = 0;
    }
    return DBR_FAIL;
}

// The count must equal the number of used slots exactly, else nothing is written; the caller's
// array needs room for that many pointers.
int32_t mem_used_list(const MemMgr *pt_mgr, uint32_t ui4_count, uint8_t **ppui1_slots) {
    if (pt_mgr == nullptr || ui4_count != pt_mgr->ui4_used) return DBR_FAIL;
    Cursor cur;
    mem_cursor_start(pt_mgr, &cur);
    uint8_t *slot = nullptr;
    for (uint32_t n = 0; n < ui4_count; ++n) {
        if (mem_next_used(pt_mgr, &cur, &slot) != DBR_OK) cdb_fatal(kFile, __LINE__, ABORT_KIND_STATE, 0x37);
        ppui1_slots[n] = slot;
    }
    return DBR_OK;
}

// Empties the blocks but keeps them allocated for reuse. Strings and blobs named by the records
// are not released here.
void mem_remove_all(MemMgr *pt_mgr) {
    for (MemBlock *b = pt_mgr->pt_first; b != nullptr; b = b->pt_next) {
        mem_reset_block(b, pt_mgr->ui4_width, pt_mgr->ui4_slots);
    }
    pt_mgr->pt_cur = pt_mgr->pt_first;
    pt_mgr->ui4_used = 0;
}

// Copies raw slot bytes, string and blob ids included, without touching the buffers those ids
// refer to. Holes close up: used slots 2 and 4 land in slots 1 and 2. The destination is emptied
// first, so it must not be the source. If it runs out of room, the records copied so far stay and
// *pui4_count tells how many.
int32_t mem_copy(const MemMgr *pt_src, MemMgr *pt_dst, uint32_t *pui4_count) {
    *pui4_count = 0;
    if (pt_src->ui4_width != pt_dst->ui4_width) return DBR_FAIL;
    mem_remove_all(pt_dst);
    Cursor cur;
    mem_cursor_start(pt_src, &cur);
    uint8_t *from = nullptr;
    int32_t r = DBR_OK;
    while (mem_next_used(pt_src, &cur, &from) == DBR_OK) {
        uint8_t *to = nullptr;
        r = mem_get_free_slot(pt_dst, &to);
        if (r != DBR_OK) break;
        std::memcpy(to, from, pt_src->ui4_width);
    }
    *pui4_count = pt_dst->ui4_used;
    return r;
}

void mem_delete(MemMgr *pt_mgr) {
    if (pt_mgr == nullptr) return;
    MemBlock *blk = pt_mgr->pt_first;
    // The chain must be exactly as long as the block count says; a shorter or a longer one is
    // fatal.
    for (uint16_t n = 0; n < pt_mgr->ui2_blocks; ++n) {
        if (blk == nullptr) cdb_fatal(kFile, __LINE__, ABORT_KIND_STATE, 0x38);
        MemBlock *next = blk->pt_next;
        mem_free_block(blk);
        blk = next;
    }
    if (blk != nullptr) cdb_fatal(kFile, __LINE__, ABORT_KIND_STATE, 0x39);
    x_mem_free(pt_mgr);
}

}  // namespace tvmw::db
