// Single-block DES (FIPS 46-3) for the credit MAC.
//
// Blocks and keys are 8 bytes read as 64 bits, most significant bit first:
// bit 1 is the 0x80 bit of byte 0 and bit 64 the 0x01 bit of byte 7, the
// numbering of FIPS 46-3, so every entry of a standard table names the same
// bit here. Every bit rearrangement goes through Permut and a constant table.
#pragma once

// Permutation tables: entry k (from 0) gives output bit k + 1; an entry p of
// 1..255 copies input bit p, an entry 0 yields a 0 bit.
extern const unsigned char IPtbl[64];   // IP
extern const unsigned char IPItbl[64];  // IP^-1
// PC-1 in two groups of 32: the 28 entries forming C, four 0 entries, the 28
// forming D, four 0 entries. The result is the key state.
extern const unsigned char PC1tbl[64];
// PC-2 in eight groups of six entries, each followed by two 0 entries, so
// that each byte of the subkey holds the six bits for one S-box in its high
// bits. Entries that select from D are the standard's value plus 4, because
// D starts at bit 33 of the key state.
extern const unsigned char PC2tbl[64];
// E in the same eight groups of six plus two 0 entries. Names bits 1..32 only.
extern const unsigned char Etbl[64];
extern const unsigned char Ptbl[32];  // P, used with a bit count of 32

extern const unsigned char Bittbl[8];  // 0x80 .. 0x01: mask of bit b of a byte
extern const unsigned char LStbl[16];  // left shifts for iterations 1..16
extern const unsigned char Stbl[512];  // S1..S8: box b, row r, column c at b*64 + r*16 + c

// Key state: C in bits 1..28, D in bits 33..60; bits 29..32 and 61..64 are 0.
// Six-bit group layout: byte i holds the six bits meeting S-box i + 1 in its
// high six bits, its two low bits 0.

// Writes bitCount / 8 bytes of output, bit by bit as the table names them.
// Input and output must not overlap. bitCount is a positive multiple of 8.
void Permut(const unsigned char* input, unsigned char* output, const unsigned char* table,
            int bitCount);

// Rotate both 28-bit halves of the key state left (LS) or right (RS) by
// LStbl[round], round 0..15; the low four bits of bytes 3 and 7 come out 0.
void LS(unsigned char* keyState, int round);
void RS(unsigned char* keyState, int round);

// S1..S8 on 8 bytes in the six-bit group layout; 4 bytes out, S1 in the high
// four bits of byte 0 through S8 in the low four bits of byte 3.
void S(const unsigned char* input, unsigned char* output);

// The 8-byte DES key that Encrypt and Decrypt use; null until a caller sets
// it. The transforms read it, never write it, and ignore its parity bits.
extern const unsigned char* CipherKey;

// DES encryption / decryption of the 8-byte block in place under CipherKey.
// With CipherKey null they print a diagnostic and abort the process. They
// work in the DES slots of the secret page (des/secret/secret_page.h), so one
// transform runs at a time, and the block must lie outside those slots.
void Encrypt(unsigned char* block);
void Decrypt(unsigned char* block);
