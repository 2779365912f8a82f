// Test API of the stand-in SDK's security helpers: a PAC handed out in place of the one in the
// accepted ticket (a test makes and signs its own), and how often an acceptor credential was
// acquired from the keytab, which one was handed out last, and forgetting them.
#pragma once

#include <cstdint>

#include "platform/vemsdk.h"

extern "C" {

// Makes vem_sec_extract_pac_from_sec_context hand out a copy of these bytes for every
// context, until vem_sec_test_clear_pac; the bytes are copied.
VEM_SDK_API void vem_sec_test_set_pac(const void* pac, uint32_t length);

// Goes back to the PAC of the accepted ticket.
VEM_SDK_API void vem_sec_test_clear_pac();

// Returns how many acceptor credentials were acquired from a keytab since the process began.
VEM_SDK_API uint64_t vem_sec_test_acquire_count();

// Returns the acceptor credential handed out last (GSS_C_NO_CREDENTIAL before the first), so
// that a benchmark can make the same calls with the credential a module was given.
VEM_SDK_API gss_cred_id_t vem_sec_test_last_acceptor_cred();

// Releases every acceptor credential handed out so far, so that the next request acquires one
// from the keytab registered then (krb5_gss_register_acceptor_identity).
VEM_SDK_API void vem_sec_test_forget_acceptor_creds();

}  // extern "C"
