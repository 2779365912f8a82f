// Record lines of the platform layer's text files: one named value per line in the form
// NAME:TYPE:LEN:VALUE, with a writer, a line reader, a record reader and a finder. Type "s"
// holds a string, type "b" LEN bytes written as ":%2.2x" each. The functions keep no state.
#pragma once

#include <cstdint>

// Room of one record line: the line, its newline and its terminating NUL.
constexpr uint32_t OSA_RECORD_LINE_SIZE = 300;
// Room of a record's name: up to 32 characters and the NUL.
constexpr uint32_t OSA_RECORD_NAME_SIZE = 33;
// Longest name a record may carry.
constexpr uint32_t OSA_RECORD_NAME_MAX = OSA_RECORD_NAME_SIZE - 1;

// Writes one record line at the descriptor's position; for "s" the value string's length, for
// "b" the length argument, 0 when the record is refused (name over 32 characters, line too
// long, no bytes or an empty string, which the reader would take as the end of the file,
// other type) or the write fails.
int64_t OSA_WriteRecord(int fd, const char* name, char type, const void* value, int64_t length);

// Reads one line up to and including its newline into line (OSA_RECORD_LINE_SIZE bytes) and
// terminates it; the length with the newline plus 1, 0 at end of file (a last line without
// newline is dropped), -1 on a read error (line left empty). A line too long for the buffer
// is consumed up to its newline and gives 1 with line left empty, so that it reads as malformed
// and the next read starts at the next line.
int32_t OSA_ReadLine(char* line, int fd);

// Reads and parses the next record line; name gets OSA_RECORD_NAME_SIZE bytes, type one
// character. For "s" the value's size with its NUL (copied when room holds it), for "b" LEN
// (the bytes are stored) or -1 when LEN exceeds room; 0 for no line, a malformed line or any
// other type.
int32_t OSA_ReadRecord(int fd, char* name, char* type, void* destination, uint32_t room);

// Rewinds the file and reads records until one is named name; that record's result, 0 when the
// file ends or a record reads as 0 first, -1 when the file cannot be rewound.
int32_t OSA_FindRecord(int fd, const char* name, char* type, void* destination, uint32_t room);
