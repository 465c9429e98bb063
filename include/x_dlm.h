/* Download manager: checks firmware code files (enciphered header, tagged
 * append blocks, MD5 digests) and hands each block's data to the client
 * registered for its tag; writes a code file from a client's data. Also the
 * AES-128 CBC wrapper and the e-fuse word scrambler the code files and the
 * host use.
 *
 * The file digest proves integrity, not authenticity: every set holds the
 * key that enciphers it. A host that needs authenticity checks a signature
 * in its own header-check function (x_dlm_reg_hdr_callback).
 *
 * One operation at a time per process: the manager takes no lock. */
#ifndef X_DLM_H
#define X_DLM_H

#include "u_common.h"

TVMW_EXTERN_C_BEGIN

/* Results. */
#define DLMR_OK               ((int32_t)0)
#define DLMR_OUT_OF_MEMORY    ((int32_t)-1)
#define DLMR_EXIST            ((int32_t)-2)
#define DLMR_CUSTOMER_DIFF    ((int32_t)-4)
#define DLMR_MODEL_DIFF       ((int32_t)-5)
#define DLMR_DIGEST_DIFF      ((int32_t)-6)
#define DLMR_VERSION_REJECTED ((int32_t)-7)
#define DLMR_MAGIC_DIFF       ((int32_t)-8)
#define DLMR_NOT_REGISTERED   ((int32_t)-9)
#define DLMR_OPEN_FAIL        ((int32_t)-12)
#define DLMR_READ_FAIL        ((int32_t)-15)
#define DLMR_WRITE_FAIL       ((int32_t)-16)
#define DLMR_CLIENT_FAIL      ((int32_t)-17)
#define DLMR_TAG_UNKNOWN      ((int32_t)-18)
#define DLMR_LENGTH_DIFF      ((int32_t)-19)
#define DLMR_INV_ARG          ((int32_t)-20)
/* DLMR_BUSY: the work buffer or the node buffer is another operation's:
 * called from inside an operation (a client's callback, a file table), or
 * a download, integrity check, tag read, block list (which answers NULL)
 * or header read while another thread's such read runs, or
 * x_dlm_set_buffer or an init call while an operation runs in any thread. */
#define DLMR_BUSY ((int32_t)-21)

/* Check flags of a code-file header (byte 76). */
#define DLM_CHECK_CUSTOMER ((uint8_t)0x10)
#define DLM_CHECK_VERSION  ((uint8_t)0x20)
#define DLM_CHECK_MODEL    ((uint8_t)0x40)

/* Sizes of the file's records. */
#define DLM_CODEFILE_HDR_SIZE 144
#define DLM_APPEND_HDR_SIZE   60
#define DLM_PREFIX_SIZE       128
#define DLM_VERSION_SIZE      60
#define DLM_TAG_SIZE          4

/* Modes of the client callbacks. */
#define DLM_MODE_UPLOAD   0
#define DLM_MODE_DOWNLOAD 2

struct _DLM_APPEND_DATA_T;

/* Data of a block (mode 2: *pi4_len bytes at pui1_buf) or a request for
 * upload data (mode 0: fill up to the registered size, set *pi4_len). A
 * non-zero result stops the operation, which then answers it.
 *
 * A callback runs inside the operation, in its thread. It may unregister a
 * tag (its own included) or call x_dlm_release: the nodes are unlinked at
 * once, no more data reaches them, and their memory (and the released
 * template) goes when the operation ends. Another download, check, block
 * list or header read, x_dlm_set_buffer and the init calls answer
 * DLMR_BUSY there (an upload from an upload's client follows the upload's
 * own rules), as does an upload from a download's client. */
typedef int32_t (*DLM_APPEND_NFY_FCT_T)(int32_t i4_mode, uint8_t *pui1_buf, int32_t *pi4_len);
typedef int32_t (*DLM_APPEND_NFY_FCT2_T)(struct _DLM_APPEND_DATA_T *pt_node, int32_t i4_mode, uint8_t *pui1_buf,
                                         int32_t *pi4_len);
typedef void (*DLM_PROGRESS_FCT_T)(uint32_t ui4_percent);
/* Replaces the built-in integrity check; x_dlm_integrity_check called from
 * inside it runs the built-in check. */
typedef int32_t (*DLM_HDR_CHECK_FCT_T)(const char *ps_path);
/* Gets the file's 60-byte version field; 0 accepts it. */
typedef int32_t (*DLM_VER_CMP_FCT_T)(const char *ps_version);

/* One registered tag. The data buffer exists only during a transfer. */
typedef struct _DLM_APPEND_DATA_T {
    char ac_tag[DLM_TAG_SIZE];
    uint8_t *pui1_buf;
    uint32_t ui4_size;
    DLM_APPEND_NFY_FCT_T pf_nfy;
    DLM_APPEND_NFY_FCT2_T pf_nfy2;
    struct _DLM_APPEND_DATA_T *pt_next;
} DLM_APPEND_DATA_T;

/* One block of a file, as listed by x_dlm_get_codefile_tag_list. */
typedef struct _DLM_TAG_LIST_T {
    char ac_tag[DLM_TAG_SIZE];
    uint8_t ui1_encrypted;
    uint32_t ui4_length;
    uint32_t ui4_reserved;
    struct _DLM_TAG_LIST_T *pt_next;
} DLM_TAG_LIST_T;

/* File access. A file is a signed 64-bit value so that any 32-bit handle
 * fits beside the failure value -1. fopen modes: 0 read; 1 write, create,
 * truncate; 2 write, create, append; others read. fseek moves relative to
 * the current position. */
typedef int64_t (*DLM_FOPEN_FCT_T)(const char *ps_path, int32_t i4_mode);
typedef int32_t (*DLM_FCLOSE_FCT_T)(int64_t h_file);
typedef int32_t (*DLM_FREAD_FCT_T)(int64_t h_file, uint8_t *pui1_buf, uint32_t ui4_count);
typedef int32_t (*DLM_FWRITE_FCT_T)(int64_t h_file, const uint8_t *pui1_buf, uint32_t ui4_count);
typedef int32_t (*DLM_FEOF_FCT_T)(int64_t h_file);
typedef uint64_t (*DLM_FILE_SIZE_FCT_T)(const char *ps_path);
typedef int32_t (*DLM_FSEEK_FCT_T)(int64_t h_file, int32_t i4_offset);

typedef struct _DLM_IO_FCT_TBL_T {
    DLM_FOPEN_FCT_T pf_fopen;
    DLM_FCLOSE_FCT_T pf_fclose;
    DLM_FREAD_FCT_T pf_fread;
    DLM_FWRITE_FCT_T pf_fwrite;
    DLM_FEOF_FCT_T pf_feof;
    DLM_FILE_SIZE_FCT_T pf_file_size;
    DLM_FSEEK_FCT_T pf_fseek;
} DLM_IO_FCT_TBL_T;

/* Header offset (0 or 128) found by the last successful header search. */
TVMW_API extern int32_t i4_codefile_header_offset;

/* Set-up and registry. */
TVMW_API int32_t x_dlm_init(void);
TVMW_API int32_t x_dlm_boot_init(const uint8_t *pui1_hdr);
/* Work buffer of kb KiB; below 4 KiB: -1, the old buffer stays. */
TVMW_API int32_t x_dlm_set_buffer(uint32_t ui4_kb);
/* A size of 0 is refused with -20. */
TVMW_API int32_t x_dlm_reg_append_callback(const char *pc_tag, uint32_t ui4_size, DLM_APPEND_NFY_FCT_T pf_nfy);
TVMW_API int32_t x_dlm_reg_append_callback2(const char *pc_tag, uint32_t ui4_size, DLM_APPEND_NFY_FCT2_T pf_nfy);
TVMW_API int32_t x_dlm_unreg_append_callback(const char *pc_tag);
TVMW_API void x_dlm_release(void);
TVMW_API int32_t x_dlm_register_progress_notify(DLM_PROGRESS_FCT_T pf_fct);
TVMW_API int32_t x_dlm_register_tag_progress_notify(DLM_PROGRESS_FCT_T pf_fct);
TVMW_API int32_t x_dlm_reg_hdr_callback(DLM_HDR_CHECK_FCT_T pf_fct);
TVMW_API int32_t x_dlm_set_ignore_check_item(uint8_t ui1_mask);
TVMW_API int32_t x_dlm_reg_version_compare_callback(DLM_VER_CMP_FCT_T pf_fct);
TVMW_API const uint8_t *x_dlm_get_download_hdr(void);

/* Integrity check and transfers; a null table means the default one. The
 * integrity check also walks the blocks: a signed file whose blocks do not
 * fill its total length exactly gives -15, a total below 144 gives -6.
 * Transfers that check a block digest (download with verify, by tag, by
 * division, tag test) deliver nothing of a block that fails it: a file
 * table's seek must move back as well as forward. Through the default
 * table, where the path of a regular file holds no whole image and a whole
 * one lies beside it (a replacement a power cut left undone), the check
 * puts a copy of that one in place first. x_dlm_upload checks the image the
 * volume holds under its side file before it takes the path's place: a
 * side file another program cut or changed meanwhile fails the upload,
 * the old image in force. */
TVMW_API int32_t x_dlm_integrity_check(const char *ps_path, const DLM_IO_FCT_TBL_T *pt_io);
TVMW_API int32_t x_dlm_download(const char *ps_path, const DLM_IO_FCT_TBL_T *pt_io, int32_t i4_verify);
TVMW_API int32_t x_dlm_download_by_tag(const char *ps_path, const char *pc_tag, const DLM_IO_FCT_TBL_T *pt_io);
/* Reads the first block of the tag whole: ui4_size must be its length
 * (else -19); a digest that differs gives -6 and a zeroed buffer. */
TVMW_API int32_t x_dlm_tag_test(const char *ps_path, const char *pc_tag, const DLM_IO_FCT_TBL_T *pt_io,
                                uint8_t *pui1_buf, uint32_t ui4_size);
TVMW_API int32_t x_dlm_download_by_division(uint32_t ui4_len, const uint8_t *pui1_buf, const char *pc_tag);
TVMW_API int32_t x_dlm_upload(const char *pc_tag, const DLM_IO_FCT_TBL_T *pt_io, const char *ps_path);
/* The manager keeps the list for the calling thread until its next list, its
 * x_dlm_release or its end; blocks in reverse order. */
TVMW_API DLM_TAG_LIST_T *x_dlm_get_codefile_tag_list(const char *ps_path);
TVMW_API DLM_TAG_LIST_T *x_dlm_get_codefile_tag_list_io(const char *ps_path, const DLM_IO_FCT_TBL_T *pt_io);

/* Default file access over the file manager, every path from the root
 * ("/"). Files are created with mode 0644. The end of a file reads as 0
 * bytes. x_dlm_get_default_io fills one static table and returns it. */
TVMW_API DLM_IO_FCT_TBL_T *x_dlm_get_default_io(void);
TVMW_API int64_t dlm_fopen(const char *ps_path, int32_t i4_mode);
TVMW_API int32_t dlm_fclose(int64_t h_file);
TVMW_API int32_t dlm_fread(int64_t h_file, uint8_t *pui1_buf, uint32_t ui4_count);
TVMW_API int32_t dlm_fwrite(int64_t h_file, const uint8_t *pui1_buf, uint32_t ui4_count);
TVMW_API int32_t dlm_feof(int64_t h_file);
/* The size in bytes; 0 on any failure. */
TVMW_API uint64_t dlm_file_size(const char *ps_path);
TVMW_API int32_t dlm_fseek(int64_t h_file, int32_t i4_offset);
/* Not used by the manager's operations; 0 or -1. */
TVMW_API int32_t dlm_rename_file(const char *ps_from, const char *ps_to);
TVMW_API int32_t dlm_delete_file(const char *ps_path);

/* Code-file helpers. */
TVMW_API int32_t dlm_locate_codefile_header(const char *ps_path, const DLM_IO_FCT_TBL_T *pt_io);
TVMW_API int32_t dlm_read_codefile_header(const char *ps_path, const DLM_IO_FCT_TBL_T *pt_io, uint32_t ui4_n);
TVMW_API void dlm_save_download_hdr(void);
TVMW_API DLM_APPEND_DATA_T *dlm_new_append_node(void);
TVMW_API DLM_APPEND_DATA_T *dlm_find_append_node(const char *pc_tag);
TVMW_API void dlm_free_append_buffer(DLM_APPEND_DATA_T *pt_node);
TVMW_API void dlm_digest_init(void);
TVMW_API void dlm_digest_update(const uint8_t *pui1_data, uint32_t ui4_len);
TVMW_API void dlm_digest_final(uint8_t *pui1_out);
/* The standard strtok's semantics, with one position per calling thread
 * (a null text continues the thread's own last text). The digest calls
 * share one context in the process; each call runs whole. */
TVMW_API char *dlm_strtok(char *ps_str, const char *ps_delims);
TVMW_API void dlm_dump_buffer(const char *ps_title, const uint8_t *pui1_data, uint32_t ui4_len);
TVMW_API void dlm_dump_register_append_data(void);

/* AES (FIPS-197). Round-key words hold key bytes most significant first. */
#define DLM_AES_MAX_RK 60
typedef struct _DLM_AES_KEY_T {
    uint32_t aui4_rk[DLM_AES_MAX_RK];
    int32_t i4_rounds;
} DLM_AES_KEY_T;

TVMW_API int32_t dlm_aes_set_encrypt_key(const uint8_t *pui1_key, int32_t i4_bits, DLM_AES_KEY_T *pt_key);
TVMW_API int32_t dlm_aes_set_decrypt_key(const uint8_t *pui1_key, int32_t i4_bits, DLM_AES_KEY_T *pt_key);
TVMW_API int32_t dlm_aes_encrypt(const uint8_t *pui1_in, uint8_t *pui1_out, const DLM_AES_KEY_T *pt_key);
TVMW_API int32_t dlm_aes_decrypt(const uint8_t *pui1_in, uint8_t *pui1_out, const DLM_AES_KEY_T *pt_key);
/* AES-128 CBC over len bytes; the last len mod 16 bytes are XOR-ed with the
 * key's first bytes. pui1_out null: in place. The chaining value at pui1_iv
 * is updated so that a later call continues the chain. i4_enc 1 enciphers,
 * 0 deciphers. 0, or -2 for a bad argument. */
TVMW_API int32_t dlm_aes(const uint8_t *pui1_in, uint8_t *pui1_out, uint32_t ui4_len, const uint8_t *pui1_key,
                         uint8_t *pui1_iv, int32_t i4_enc);

/* E-fuse scrambler: whole 32-bit words (little-endian) through a two-round
 * network chained by *pui4_chain; trailing bytes XOR-ed with a constant. */
TVMW_API void dlm_encrypt_efuse(uint8_t *pui1_buf, uint32_t ui4_len, uint32_t ui4_key, uint32_t *pui4_chain);
TVMW_API void dlm_decrypt_efuse(uint8_t *pui1_buf, uint32_t ui4_len, uint32_t ui4_key, uint32_t *pui4_chain);
TVMW_API extern const uint32_t _au4Efunc[24];
TVMW_API extern const uint32_t _aSBox[4][64];
TVMW_API extern const uint32_t _au4PSwap[16];

TVMW_EXTERN_C_END

#endif /* X_DLM_H */
