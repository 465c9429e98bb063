/* 8-bit grey PNG: signature, IHDR, one zlib IDAT of filter-0 rows, IEND. */
#include "png_gray.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

/* Builds the picture in memory, compresses it whole and writes it as a sequence of chunks.
   put_be32 supplies PNG's big-endian numbers, and chunk frames each piece with its length, type
   and checksum. */
static void put_be32(uint8_t *p, uint32_t v) {
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}

/* The checksum covers type and data, not the length. */
static int chunk(FILE *f, const char *type, const uint8_t *data, uint32_t len) {
    uint8_t head[8], tail[4];
    uint32_t crc = (uint32_t)crc32(0L, (const Bytef *)type, 4);
    put_be32(head, len);
    memcpy(head + 4, type, 4);
    /* Skipped for an empty chunk: crc32 with a null buffer returns its initial value and would
       lose the type's checksum. */
    if (len != 0) crc = (uint32_t)crc32(crc, data, len);
    put_be32(tail, crc);
    return fwrite(head, 1, 8, f) == 8 && (len == 0 || fwrite(data, 1, len, f) == len) && fwrite(tail, 1, 4, f) == 4
               ? 0
               : -1;
}

int png_gray_write(const char *ps_path, const uint8_t *pui1_pixels, uint32_t ui4_width, uint32_t ui4_height) {
    static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    /* One filter byte before each row: 4 x 3 pixels take 15 bytes. */
    const size_t raw_len = (size_t)(ui4_width + 1) * ui4_height;
    uint8_t ihdr[13];
    /* At least one byte, so a null result means failure only. */
    uint8_t *raw = malloc(raw_len == 0 ? 1 : raw_len);
    uLongf z_len = compressBound((uLong)raw_len);
    uint8_t *z = malloc(z_len);
    FILE *f = NULL;
    int r = -1;
    uint32_t y;
    if (raw == NULL || z == NULL) goto out;
    for (y = 0; y < ui4_height; ++y) {
        raw[(size_t)y * (ui4_width + 1)] = 0; /* no filter */
        memcpy(raw + (size_t)y * (ui4_width + 1) + 1, pui1_pixels + (size_t)y * ui4_width, ui4_width);
    }
    /* z_len goes in as capacity and comes back as the compressed length. */
    if (compress2(z, &z_len, raw, (uLong)raw_len, 9) != Z_OK) goto out;
    put_be32(ihdr, ui4_width);
    put_be32(ihdr + 4, ui4_height);
    ihdr[8] = 8;  /* bit depth */
    ihdr[9] = 0;  /* grey */
    ihdr[10] = 0; /* deflate */
    ihdr[11] = 0; /* adaptive filtering */
    ihdr[12] = 0; /* no interlace */
    f = fopen(ps_path, "wb");
    if (f == NULL) goto out;
    if (fwrite(sig, 1, 8, f) == 8 && chunk(f, "IHDR", ihdr, 13) == 0 && chunk(f, "IDAT", z, (uint32_t)z_len) == 0 &&
        chunk(f, "IEND", NULL, 0) == 0) {
        r = 0;
    }
out:
    /* Buffered data may fail to reach the file only at closing. */
    if (f != NULL && fclose(f) != 0) r = -1;
    free(raw);
    free(z);
    return r;
}
