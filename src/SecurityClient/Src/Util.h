// Byte-order helpers for the key agreement's 32-bit big-endian fields, and a
// file-length helper.
#pragma once

#include <cstdint>
#include <cstdio>

// value = the four bytes read most significant first.
void ConvertUint8ToUint32(const unsigned char* bytes, unsigned int* value);
// Writes the value's four bytes, most significant first.
void ConvertUint32ToUint8(unsigned int value, unsigned char* bytes);
// The file's length in bytes, leaving the position at the start; 0, or -181
// for a missing argument, or -1 when the file cannot be measured (or is longer
// than an int holds).
int GetFileLength(FILE* file, int* length);
