// Characters of code pages 932 and 1252 by their bytes, for tests of names
// in both: the same bytes are one double-byte character in 932 and two
// characters in 1252.
#pragma once

#define HYO "\x95\x5C"     // trail byte 0x5C, a '\' in 1252
#define PO "\x83\x7C"      // trail byte 0x7C, a '|' in 1252
#define KATA_A "\x83\x41"  // trail byte 'A'
#define KATA_DI "\x83\x61" // trail byte 'a'
#define FULL_A "\x82\x60"  // fullwidth A and a
#define FULL_a "\x82\x81"
#define CYR_YA "\x84\x60"  // Cyrillic capital and small ya (the small letters skip 0x847F)
#define CYR_ya "\x84\x91"
#define GREEK_ALPHA "\x83\x9F" // Greek capital and small alpha
#define GREEK_alpha "\x83\xBF"

// Letters of 1252.
#define E_ACUTE_UP "\xC9"
#define E_ACUTE "\xE9"
