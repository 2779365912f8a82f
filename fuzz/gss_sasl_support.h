// Shared part of the GSSAPI mechanism's fuzz targets: one temporary realm for the process, the
// mechanism set up in-process over the stand-in host and directory, binds driven by a real MIT
// initiator up to a chosen step, and the checks every input ends with (a clear result code, no
// host block or directory context left behind). A failed check prints what broke and aborts,
// which libFuzzer reports as a crash with the input.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gss/gsslsm_ctx.h"
#include "host/bind_gss.h"

namespace gss_fuzz {

using Bytes = kovo_gss::Bytes;

// Starts the realm (once; it is stopped when the process ends, however it ends), loads the
// mechanism for both method ids and registers the SPNEGO callbacks; exits the process with
// status 1 when the realm or the mechanism cannot be set up.
void setUp();

// Prints the message and the session's traces, then aborts.
[[noreturn]] void fail(uint32_t kovoID, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// What one SASL step reported.
struct StepResult {
  int32_t rc = 0;
  uint32_t status = 0;
  Bytes out;
};

// Runs one SASL step of a session as the host does and checks the shape of what came back:
// a clear code (for a step that may map the user, also a directory code of its lookups), an
// output in a live host block (freed here) only with result 0 or from a refused accept step
// (the library's error token), and the status word that goes with the result; returns the step.
StepResult step(uint32_t kovoID, uint32_t methodId, const uint8_t* in, size_t size,
                bool mapsUser = false);

// Tells whether rc is 0 or one of the host codes a GSSAPI step or callback may return.
bool isClearCode(int32_t rc);

// The record of a session, or abort when it has none.
GssLsmContext* record(uint32_t kovoID, uint32_t methodId);

// One bind's two sides: a host session and the initiator's context.
struct Peer {
  uint32_t kovoID = 0;
  uint32_t methodId = 0;
  kovo_gss::Initiator initiator;
  uint64_t blocks = 0;  // host blocks the session held when it was made
};

// Makes a Kerberos session whose context is accepted and whose security-layer offer the
// initiator has read: the next step takes the client's choice. Aborts when the bind breaks.
void peerToChoice(Peer* peer);

// Runs a whole bind of the method with the layer chosen (Kerberos; SPNEGO takes the context's
// flags) and a zero verdict; aborts unless the session ends authenticated with that layer.
void peerBound(Peer* peer, uint32_t methodId, uint8_t layer);

// Discards the session and releases the initiator (the caller checks the host blocks).
void peerRelease(Peer* peer);

// Wraps a message with the initiator's context; returns the bare token (no frame).
Bytes initiatorWrapToken(Peer* peer, const uint8_t* data, size_t size, bool confidential);

// Frames a token as the security layer does: its 4-byte big-endian length, then the token.
Bytes frame(const uint8_t* token, size_t size);

// Returns the host blocks live now.
uint64_t liveBlocks();

// Ends an input: forgets traces and directory call records, and aborts when host blocks other
// than the `expected` live ones remain, a block was freed twice, or a directory context is open.
void endInput(uint64_t expected);

}  // namespace gss_fuzz
