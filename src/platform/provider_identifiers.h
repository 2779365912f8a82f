// The Pexa cryptographic provider's identifiers as the modules pass them in its records: the
// algorithm identifiers of its mechanisms and key objects, its attribute types and its
// mechanism parameter types. They are header-only constants, so that the stand-in provider
// speaks the same identifiers as the modules without linking a module's library.
#pragma once

#include <cstdint>

// ---- Algorithm identifiers (DER object identifiers, tag 6 included) -----------------------

// Length of every provider algorithm identifier: a 13-byte DER element under the provider's arc
// 1.3.6.1.4.1.54392.5.
inline constexpr uint32_t PEXA_OID_LENGTH = 13;

// hmacWithSHA1, 1.2.840.113549.2.7: the MAC keys and the MAC mechanism.
inline constexpr uint8_t VEM_LSM_OID_HMAC_SHA1[10] = {0x06, 0x08, 0x2A, 0x86, 0x48,
                                                      0x86, 0xF7, 0x0D, 0x02, 0x07};
// aes256-CBC, 2.16.840.1.101.3.4.1.42: the content cipher of vem_lsm_seal_secret.
inline constexpr uint8_t VEM_LSM_OID_AES256_CBC[11] = {0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                                       0x65, 0x03, 0x04, 0x01, 0x2A};
// Partition-key algorithm DES-CBC with padding and an 8-byte IV (...54392.5.1.1).
inline constexpr uint8_t PEXA_OID_DES_CBC_PAD_IV8[PEXA_OID_LENGTH] = {
    0x06, 0x0B, 0x2B, 0x06, 0x01, 0x04, 0x01, 0x83, 0xA8, 0x78, 0x05, 0x01, 0x01};
// Partition-key algorithm three-key triple DES in CBC mode with an 8-byte IV (...54392.5.1.2).
inline constexpr uint8_t PEXA_OID_DES_EDE3_CBC_IV8[PEXA_OID_LENGTH] = {
    0x06, 0x0B, 0x2B, 0x06, 0x01, 0x04, 0x01, 0x83, 0xA8, 0x78, 0x05, 0x01, 0x02};
// Partition-key algorithm AES-256-CBC with padding (...54392.5.1.3); it is also its own
// wrapping algorithm.
inline constexpr uint8_t PEXA_OID_BRT_AES256CBCPad[PEXA_OID_LENGTH] = {
    0x06, 0x0B, 0x2B, 0x06, 0x01, 0x04, 0x01, 0x83, 0xA8, 0x78, 0x05, 0x01, 0x03};
// Wrapping algorithm that goes with a DES partition key (...54392.5.2.1).
inline constexpr uint8_t PEXA_OID_DES_WRAP[PEXA_OID_LENGTH] = {
    0x06, 0x0B, 0x2B, 0x06, 0x01, 0x04, 0x01, 0x83, 0xA8, 0x78, 0x05, 0x02, 0x01};
// Wrapping algorithm that goes with a triple-DES partition key (...54392.5.2.2).
inline constexpr uint8_t PEXA_OID_DES_EDE3_WRAP[PEXA_OID_LENGTH] = {
    0x06, 0x0B, 0x2B, 0x06, 0x01, 0x04, 0x01, 0x83, 0xA8, 0x78, 0x05, 0x02, 0x02};

// Length of an HMAC-SHA1 MAC as the provider produces it.
inline constexpr uint32_t VEM_LSM_MAC_LENGTH = 20;

// ---- Attribute and parameter types --------------------------------------------------------

// Numeric attributes of a generated key: its size in bits, its kind, its usage flags.
inline constexpr uint32_t PEXA_ATTR_KEY_BITS = 20;
inline constexpr uint32_t PEXA_ATTR_KEY_KIND = 21;
inline constexpr uint32_t PEXA_ATTR_KEY_USAGE = 22;
// Attribute of the partition key object: its algorithm identifier.
inline constexpr uint32_t PEXA_ATTR_KEY_ALGORITHM = 0x80000010;
// Mechanism parameter: the initialisation vector.
inline constexpr uint32_t PEXA_PARAM_IV = 0x80000004;
// Mechanism parameter: extra caller data (sealed values only).
inline constexpr uint32_t PEXA_PARAM_EXTRA = 0x80000007;
