// Configuration values of the platform layer: the configuration file, a file of record lines
// read by key or by numeric value id. Every read opens and closes the file; nothing is cached.
#pragma once

#include <cstdint>

// Key not found, or hidden behind a malformed line before it.
constexpr int32_t OSA_ERR_KEY_NOT_FOUND = -7;
// An integer value wider than 32 bits or than the caller's room.
constexpr int32_t OSA_ERR_INTEGER_TOO_WIDE = -13;
// A value id with no value behind it.
constexpr int32_t OSA_ERR_NO_VALUE = -18;

// Value ids of OSA_GetConfigValue.
constexpr uint32_t OSA_CFG_DAC = 0x1000;
constexpr uint32_t OSA_CFG_UNUSED = 0x1001;
constexpr uint32_t OSA_CFG_SYNC_PERIOD = 0x1002;
constexpr uint32_t OSA_CFG_SHARED_LIBRARY = 0x1003;
constexpr uint32_t OSA_CFG_DAC2 = 0x1004;
constexpr uint32_t OSA_CFG_MK_USER_DIR = 0x1005;
constexpr uint32_t OSA_CFG_TRACE = 0x1006;
constexpr uint32_t OSA_CFG_TRACE_FILE = 0x1007;
constexpr uint32_t OSA_CFG_RESTRICTION_LEVEL = 0x1008;

// The configuration file read by the layer; "/etc/opt/brantel/pexa64.cfg". Tests point it
// at a file of their own; nothing outside the module can change it.
extern const char* osaConfigFilePath;

// Opens path read-only, finds the record named key into destination (room bytes) and closes
// the file; the finder's result, -1 when the file cannot be opened. The third argument is
// not used.
int32_t OSA_ReadConfigItem(const char* path, const char* key, void* unused, void* destination,
                           uint32_t room);

// Reads the integer value of key (a "b" record of up to *room bytes, big-endian) into the
// 32-bit *value; 0, OSA_ERR_KEY_NOT_FOUND or OSA_ERR_INTEGER_TOO_WIDE. An unreadable file
// stores 0 and gives 0.
int32_t OSA_GetConfigInt(const char* key, void* value, uint32_t* room);

// Reads the value with the given id into buffer (*length bytes of room); sets *length to the
// string value's size (0 for integer values); 0, OSA_ERR_KEY_NOT_FOUND,
// OSA_ERR_INTEGER_TOO_WIDE or OSA_ERR_NO_VALUE. An integer value needs 4 bytes of room: with
// less, nothing is written and the result is OSA_ERR_INTEGER_TOO_WIDE.
int32_t OSA_GetConfigValue(uint32_t id, void* buffer, uint32_t* length);
