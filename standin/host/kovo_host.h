// Test and driver API of the stand-in Kovo host (libkovosasl.so): login sessions and their
// attributes, method attributes and their free callbacks, security layers, login sequences,
// host-allocator accounting, collected traces, injected failures, and the login channel that
// joins the server and client sides of one host login.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host.h"

#define KOVO_HOST_TEST_API __attribute__((visibility("default")))

namespace kovo_host {

using Bytes = std::vector<uint8_t>;

// ---- Sessions -------------------------------------------------------------------------------

// Creates an empty login session; returns its id (never 0).
KOVO_HOST_TEST_API uint32_t session_create();
// Discards a session: every method attribute goes through its free callback, the security
// layer handle is released; returns false when there is no such session.
KOVO_HOST_TEST_API bool session_discard(uint32_t kovoID);
// Tells whether the session exists.
KOVO_HOST_TEST_API bool session_exists(uint32_t kovoID);
// Names the SASL mechanism the host is driving on the session; an attribute stored under a
// method id without a free callback of its own is freed by this method's callback.
KOVO_HOST_TEST_API void session_set_mechanism(uint32_t kovoID, uint32_t methodId);
// Discards every session and clears traces, records, injected failures and call counts;
// registrations and allocation accounting stay.
KOVO_HOST_TEST_API void reset();

// ---- Session attributes -----------------------------------------------------------------------

// Returns a copy of a session attribute, or nothing when it (or the session) is absent.
KOVO_HOST_TEST_API std::optional<Bytes> attribute(uint32_t kovoID, uint32_t number);
// Stores a session attribute directly (as the host would carry it); returns false without session.
KOVO_HOST_TEST_API bool put_attribute(uint32_t kovoID, uint32_t number,
                                      std::span<const uint8_t> value);
// Removes a session attribute; returns whether it was there.
KOVO_HOST_TEST_API bool remove_attribute(uint32_t kovoID, uint32_t number);
// Returns the numbers of the session's attributes in ascending order.
KOVO_HOST_TEST_API std::vector<uint32_t> attribute_numbers(uint32_t kovoID);
// Returns the u32 value of a 4-byte attribute (attribute 7, the login state), or nothing.
KOVO_HOST_TEST_API std::optional<uint32_t> attribute_u32(uint32_t kovoID, uint32_t number);

// ---- Method attributes and free callbacks -------------------------------------------------------

// Key of one method attribute of a session.
struct MethodAttributeKey {
  uint32_t methodId;
  std::u16string name;
};

// Returns a copy of a method attribute's value, or nothing when absent.
KOVO_HOST_TEST_API std::optional<Bytes> method_attribute(uint32_t kovoID, uint32_t methodId,
                                                         std::u16string_view name);
// Lists the session's method attributes.
KOVO_HOST_TEST_API std::vector<MethodAttributeKey> method_attributes(uint32_t kovoID);

// One call the host made to a free callback.
struct FreeCall {
  uint32_t kovoID;
  uint32_t methodId;       // the method id the attribute was stored under
  uint32_t callbackOwner;  // the method id whose callback served it (0 when none did)
  std::u16string name;
  uint64_t length;
  int32_t result;
};

// Returns every free-callback call so far (discarded attributes without a callback appear
// with callbackOwner 0 and result 0).
KOVO_HOST_TEST_API std::vector<FreeCall> free_calls();
// Returns the free callback registered for a method id, or null.
KOVO_HOST_TEST_API MethodAttrFreeCB free_callback(uint32_t methodId);

// ---- Security layer ----------------------------------------------------------------------------

// The callbacks registered for a method id.
struct SecLayerRegistration {
  uint32_t flags;
  SecLayerCB wrap;
  SecLayerCB unwrap;
};

// Returns the security-layer registration of a method id, or nothing.
KOVO_HOST_TEST_API std::optional<SecLayerRegistration> sec_layer_registration(uint32_t methodId);
// Returns the method id SASLMech_SetSecurityLayerMethod chose for the session, or nothing.
KOVO_HOST_TEST_API std::optional<uint32_t> sec_layer_method(uint32_t kovoID);
// Returns the session's security-layer handle (set by SASLMech_SetSecurityLayerMethod), or null.
KOVO_HOST_TEST_API SecLayerHandle sec_layer_handle(uint32_t kovoID);
// Makes a security-layer handle of (session, method id) without switching the session's layer,
// so that tests can call callbacks before the switch; released with the session. Null without session.
KOVO_HOST_TEST_API SecLayerHandle make_sec_layer_handle(uint32_t kovoID, uint32_t methodId);
// Wraps one message through the session's chosen layer: the registered wrap callback with the
// session's handle; the host's copy of the output lands in out and the host block is freed.
// Returns the callback's result, or -1643 when the session has no layer.
KOVO_HOST_TEST_API int32_t sec_layer_wrap(uint32_t kovoID, uint32_t flags,
                                          std::span<const uint8_t> in, Bytes* out,
                                          uint32_t* outFlags);
// Unwraps one message through the session's chosen layer, as sec_layer_wrap.
KOVO_HOST_TEST_API int32_t sec_layer_unwrap(uint32_t kovoID, uint32_t flags,
                                            std::span<const uint8_t> in, Bytes* out,
                                            uint32_t* outFlags);

// ---- Login sequences ---------------------------------------------------------------------------

// One KOVO_FindLoginSequences request as the host received it.
struct LoginSequenceRequest {
  uint32_t kovoID;
  int32_t index;  // *index on entry
  std::vector<LoginMethodEntry> entries;
  uint32_t room;
};

// Returns every login-sequence request so far.
KOVO_HOST_TEST_API std::vector<LoginSequenceRequest> login_sequence_requests();
// Returns the 160-byte login sequence the host answers for a session and its method entries.
KOVO_HOST_TEST_API std::array<uint8_t, KOVO_LOGIN_SEQUENCE_SIZE> login_sequence_value(
    uint32_t kovoID, std::span<const LoginMethodEntry> entries);

// ---- Host allocator ------------------------------------------------------------------------------

struct AllocStats {
  uint64_t allocations;  // successful MAF_Malloc calls
  uint64_t frees;        // MAF_Free calls that released a live block
  uint64_t live;         // blocks not yet released
  uint64_t liveBytes;
  uint64_t badFrees;     // MAF_Free of a block that is not live (double free, foreign block)
  uint64_t nullFrees;    // MAF_Free(null)
};

// Returns the allocator's counters.
KOVO_HOST_TEST_API AllocStats alloc_stats();
// Makes MAF_Malloc fail (null) once `successes` more calls have succeeded; -1 turns it off.
KOVO_HOST_TEST_API void fail_allocation_after(int64_t successes);
// Tells whether a pointer is a live MAF_Malloc block.
KOVO_HOST_TEST_API bool is_live_block(const void* block);

// ---- Traces ------------------------------------------------------------------------------------

struct TraceLine {
  enum Source { Sasl, SecLayer } source;
  uint32_t kovoID;  // the session (for SecLayer_Trace: the handle's session; 0 if unknown)
  std::string text;
};

// Returns every trace line so far, in order.
KOVO_HOST_TEST_API std::vector<TraceLine> traces();
// Returns the texts traced for one session, in order.
KOVO_HOST_TEST_API std::vector<std::string> traces(uint32_t kovoID);
// Forgets the collected traces.
KOVO_HOST_TEST_API void clear_traces();
// Prints a session's traces (all when kovoID is 0), one line each with its source, indented.
KOVO_HOST_TEST_API void print_traces(FILE* out, uint32_t kovoID, const char* indent);

// ---- Injected failures and call counts -----------------------------------------------------------

// Host services that can be made to fail and whose calls are counted.
enum class Op {
  Begin, Read, Write, WriteRead, End, MafGetAttribute,
  GetAttribute, PutAttribute, FindLoginSequences,
  RegisterMethodAttrFreeCB, UnregisterMethodAttrFreeCB, RegisterSecLayerCB, UnregisterSecLayerCB,
  PutMethodAttribute, GetMethodAttribute, SetSecurityLayerMethod, SecLayerGetMethodAttribute,
  SaslTrace, SecLayerTrace,
  Count
};

// Matches every attribute number in fail_next.
inline constexpr uint32_t ANY_ATTRIBUTE = 0xFFFFFFFF;

// Makes the next call of op (for attribute operations: with this attribute number) fail once
// with code, before it does anything.
KOVO_HOST_TEST_API void fail_next(Op op, int32_t code, uint32_t attribute = ANY_ATTRIBUTE);
// Returns how often op was called since the last reset.
KOVO_HOST_TEST_API uint64_t call_count(Op op);

// ---- Method-attribute faults ----------------------------------------------------------------

// Makes the next SASLMech_PutMethodAttribute of an attribute of this name (under any method
// id) fail once with code, before it stores anything.
KOVO_HOST_TEST_API void fail_next_method_attribute(std::u16string_view name, int32_t code);

// ---- Login channel ---------------------------------------------------------------------------------

// One host login: a server-side and a client-side method handle joined by an AF_UNIX
// SOCK_SEQPACKET pair; each handle is bound to a session whose attributes MAF_GetAttribute reads.
struct Login;

// What the host saw of a login.
struct LoginOutcome {
  int32_t serverResult;   // what the server side's login method returned
  int32_t clientResult;   // what the client side's login method returned
  bool serverEnded;       // the server side called MAF_End
  bool clientEnded;
  uint32_t serverVerdict; // the verdicts handed to MAF_End
  uint32_t clientVerdict;
  bool success;           // both sides ended with verdict 0
  // A client side run in another process (login_run, Processes): the host blocks it left
  // live and its frees of blocks that were not live. In Threads mode both stay 0 and the
  // shared counters of alloc_stats hold them.
  int64_t clientLiveBlocks;
  uint64_t clientBadFrees;
};

// Creates a login whose server handle reads serverSession and client handle clientSession;
// null when a session is missing or the socket pair cannot be made.
KOVO_HOST_TEST_API Login* login_create(uint32_t serverSession, uint32_t clientSession);
// Releases a login and both handles.
KOVO_HOST_TEST_API void login_destroy(Login* login);
// Returns the server side's method handle.
KOVO_HOST_TEST_API MethodHandle login_server(Login* login);
// Returns the client side's method handle.
KOVO_HOST_TEST_API MethodHandle login_client(Login* login);
// Sets how long a read waits for the peer (default 30 s).
KOVO_HOST_TEST_API void login_set_timeout_ms(Login* login, uint32_t milliseconds);
// Judges a login by the verdicts both sides handed to MAF_End (a side in another process is
// learned from the end message it sent).
KOVO_HOST_TEST_API LoginOutcome login_judge(Login* login);
// Makes the nth call from now (1: the next) of op (Op::Read, Op::Write or Op::WriteRead) on
// this method handle fail once with code, before it sends or receives anything; calls on other
// handles are not counted. A later call replaces an armed failure; nth 0 disarms it.
KOVO_HOST_TEST_API void channel_fail_call(MethodHandle handle, Op op, uint32_t nth, int32_t code);

// How the two sides of login_run run.
enum class LoginMode { Threads, Processes };

using LoginSide = std::function<int32_t(MethodHandle)>;

// Runs a whole login: the server side in this process, the client side in a thread or in a
// forked process; returns what the host saw.
KOVO_HOST_TEST_API LoginOutcome login_run(uint32_t serverSession, uint32_t clientSession,
                                          const LoginSide& server, const LoginSide& client,
                                          LoginMode mode);

// ---- Text helpers ----------------------------------------------------------------------------------

// Converts a UTF-16 text (up to its terminator or the end of the span) to UTF-8.
KOVO_HOST_TEST_API std::string utf16_to_utf8(std::span<const char16_t> text);
// Converts a UTF-8 text to UTF-16 (no terminator added).
KOVO_HOST_TEST_API std::u16string utf8_to_utf16(std::string_view text);

}  // namespace kovo_host
