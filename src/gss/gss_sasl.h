// The SASL GSSAPI mechanism of the Kerberos and SPNEGO server modules: the step entry, the
// table of step handlers by state, and the security-layer callbacks.
#pragma once

#include <gssapi/gssapi.h>

#include <cstdint>

#include "gss/gsslsm_ctx.h"

// Host code of a message longer than the security layer's maximum buffer.
inline constexpr int32_t GSS_ERR_MESSAGE_TOO_LONG = -1633;

// Result of a handler whose host call was refused: the minor status holds the host's code,
// which the step returns as it is. No GSSAPI routine error has this number.
inline constexpr OM_uint32 GSS_S_HOST_REFUSAL = 0xFF0000;

// Size of the security-layer offer and of the fixed part of the choice.
inline constexpr uint32_t GSS_OFFER_MESSAGE_SIZE = 4;
// Layer bits of the offer and the choice.
inline constexpr uint8_t GSS_OFFER_LAYER_NONE = 0x01;
inline constexpr uint8_t GSS_OFFER_LAYER_INTEGRITY = 0x02;
inline constexpr uint8_t GSS_OFFER_LAYER_CONFIDENTIALITY = 0x04;
// Size of the big-endian length that frames a wrapped message.
inline constexpr uint32_t GSS_FRAME_HEADER_SIZE = 4;

// Runs one SASL step of a session for the module's method id: finds or creates the record,
// runs the handler of its state under its lock and reports through the status word and the
// output token; returns 0 or a host code.
int32_t GSS_AcceptSecContext(uint32_t kovoID, uint32_t methodId, const char* authzidArgument,
                             uint32_t inLength, const void* in, uint32_t* outLength, void** out,
                             uint32_t* status);

// A step handler: (minor out, record, input, output, status word) -> GSS major status.
typedef OM_uint32 (*GssStepHandler)(OM_uint32* minor, GssLsmContext* context, uint32_t inLength,
                                    const void* in, uint32_t* outLength, void** out,
                                    uint32_t* status);

// The handlers by state: 0 and 5 refuse, 1 accepts, 2 offers the layer, 3 reads the choice,
// 4 takes the host's verdict.
extern const GssStepHandler gssStateTable[6];

// Refuses a step in a state that takes none; returns GSS_S_FAILURE with minor 22.
OM_uint32 gssBadState(OM_uint32* minor, GssLsmContext* context, uint32_t inLength,
                      const void* in, uint32_t* outLength, void** out, uint32_t* status);

// Accepts the client's token into the security context; returns the accept's major status.
OM_uint32 gssAcceptStep(OM_uint32* minor, GssLsmContext* context, uint32_t inLength,
                        const void* in, uint32_t* outLength, void** out, uint32_t* status);

// Sends the wrapped 4-byte security-layer offer; returns GSS_S_CONTINUE_NEEDED or a failure.
OM_uint32 gssOfferSecurityLayer(OM_uint32* minor, GssLsmContext* context, uint32_t inLength,
                                const void* in, uint32_t* outLength, void** out,
                                uint32_t* status);

// Unwraps and checks the client's security-layer choice; returns GSS_S_COMPLETE or a failure.
OM_uint32 gssSelectSecurityLayer(OM_uint32* minor, GssLsmContext* context, uint32_t inLength,
                                 const void* in, uint32_t* outLength, void** out,
                                 uint32_t* status);

// Takes the host's 4-byte verdict and hands out the held token; returns GSS_S_COMPLETE or
// GSS_S_FAILURE.
OM_uint32 gssCompleteLogin(OM_uint32* minor, GssLsmContext* context, uint32_t inLength,
                           const void* in, uint32_t* outLength, void** out, uint32_t* status);

// Copies a GSS buffer into a MAF_Malloc block as the step's output (nothing for a null
// value); returns 0, or GSS_S_FAILURE with minor 12 when the block cannot be allocated.
OM_uint32 gssCopyToken(OM_uint32* minor, const gss_buffer_desc* token, uint32_t* outLength,
                       void** out);

// Unwraps length bytes at token into plain without writing into them (the library is given a
// private copy); returns the GSS major status, or GSS_S_FAILURE with minor 12 when the copy
// cannot be allocated.
OM_uint32 gssUnwrapToken(OM_uint32* minor, gss_ctx_id_t context, const uint8_t* token,
                         size_t length, gss_buffer_t plain, int* confidential);

// The wrap callback: wraps one message of the session's layer into a framed GSS token;
// returns 0, -1643, -1654, -1633, -1635, -1637 or a mapped GSS failure.
int32_t GSS_SecLayerWrap(SecLayerHandle handle, uint32_t flags, uint32_t inLength,
                         const void* in, uint32_t* outFlags, uint32_t* outLength, void** out);

// The unwrap callback: unwraps one framed GSS token of the session's layer; returns 0, -1654,
// -1637, -1635 or a mapped GSS failure (a replayed or reordered frame is refused).
int32_t GSS_SecLayerUnwrap(SecLayerHandle handle, uint32_t flags, uint32_t inLength,
                           const void* in, uint32_t* outFlags, uint32_t* outLength, void** out);

// Releases a GSS library buffer when the guard goes.
struct GssBufferGuard {
  gss_buffer_desc buffer = GSS_C_EMPTY_BUFFER;
  ~GssBufferGuard() {
    OM_uint32 minor = 0;
    if (buffer.value != nullptr) gss_release_buffer(&minor, &buffer);
  }
};
