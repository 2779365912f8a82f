// vem_sec_extract_pac_from_sec_context: the PAC (authorization data of type AD-WIN2K-PAC) of
// the ticket an accepted security context was made from, and the test PAC that a test may hand
// out in its place. MIT hands out authorization data of the ticket's top level by type; a PAC
// inside AD-IF-RELEVANT, where KDCs put it, is found in that element's DER contents, and the
// name attribute of MIT's PAC plug-in serves when neither has it.
#include <gssapi/gssapi_ext.h>
#include <gssapi/gssapi_krb5.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "common/byte_cursor.h"
#include "platform/vemsdk.h"
#include "sec/vem_sec_test.h"

namespace {

constexpr int kAdIfRelevant = 1;
constexpr int kAdWin2kPac = 128;
constexpr char kPacAttribute[] = "urn:mspac:";

std::mutex g_testPacLock;
bool g_testPacSet = false;
std::vector<uint8_t> g_testPac;

// Copies bytes into a process-heap block described by *out; returns false when memory is short.
bool copyOut(const void* bytes, size_t length, gss_buffer_desc* out) {
  void* copy = malloc(length > 0 ? length : 1);
  if (copy == nullptr) return false;
  if (length > 0) memcpy(copy, bytes, length);
  out->value = copy;
  out->length = length;
  return true;
}

// Hands out a copy of the test PAC when one is set; returns whether one was.
bool takeTestPac(OM_uint32* major, OM_uint32* minor, gss_buffer_desc* pac) {
  std::lock_guard<std::mutex> guard(g_testPacLock);
  if (!g_testPacSet) return false;
  if (copyOut(g_testPac.data(), g_testPac.size(), pac)) {
    *major = GSS_S_COMPLETE;
  } else {
    *major = GSS_S_FAILURE;
    *minor = ENOMEM;
  }
  return true;
}

// Reads a DER tag and length and moves past them; false when they do not fit. Only the
// definite lengths of DER are taken, up to four length bytes.
bool derHeader(ByteCursor* c, uint8_t* tag, size_t* length) {
  uint8_t first = 0;
  if (!Cursor_Take(c, tag) || !Cursor_Take(c, &first)) return false;
  size_t n = first;
  if (first & 0x80) {
    uint8_t count = first & 0x7F;
    if (count == 0 || count > 4) return false;
    n = 0;
    for (uint8_t i = 0; i < count; ++i) {
      uint8_t b = 0;
      if (!Cursor_Take(c, &b)) return false;
      n = (n << 8) | b;
    }
  }
  if (n > c->left) return false;
  *length = n;
  return true;
}

// Reads a DER element of the expected tag into a cursor over its contents and moves past it.
bool derElement(ByteCursor* c, uint8_t expected, ByteCursor* contents) {
  uint8_t tag = 0;
  size_t length = 0;
  if (!derHeader(c, &tag, &length) || tag != expected) return false;
  *contents = Cursor_Make(c->data, length);
  return Cursor_Skip(c, length);
}

// Finds the AD-WIN2K-PAC element in the contents of an AD-IF-RELEVANT element (a DER
// AuthorizationData: SEQUENCE OF SEQUENCE { [0] INTEGER ad-type, [1] OCTET STRING ad-data });
// returns whether one was found, with its data (inside the given bytes).
bool findPacInContainer(const uint8_t* bytes, size_t length, const uint8_t** pac,
                        size_t* pacLength) {
  ByteCursor all = Cursor_Make(bytes, length);
  ByteCursor list{};
  if (!derElement(&all, 0x30, &list)) return false;
  while (list.left > 0) {
    ByteCursor element{}, typeField{}, type{}, dataField{}, data{};
    if (!derElement(&list, 0x30, &element) || !derElement(&element, 0xA0, &typeField) ||
        !derElement(&typeField, 0x02, &type) || !derElement(&element, 0xA1, &dataField) ||
        !derElement(&dataField, 0x04, &data)) {
      return false;
    }
    if (type.left == 2 && type.data[0] == 0x00 && type.data[1] == kAdWin2kPac) {
      *pac = data.data;
      *pacLength = data.left;
      return true;
    }
  }
  return false;
}

// Reads the whole PAC from the initiator's name, where MIT's PAC plug-in shows it as the
// attribute "urn:mspac:" (the ticket's PAC inside AD-IF-RELEVANT); returns the major status.
OM_uint32 pacNameAttribute(OM_uint32* minor, gss_ctx_id_t context, gss_buffer_desc* data) {
  gss_name_t source = GSS_C_NO_NAME;
  OM_uint32 major = gss_inquire_context(minor, context, &source, nullptr, nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  if (GSS_ERROR(major)) return major;
  gss_buffer_desc attribute{sizeof kPacAttribute - 1, const_cast<char*>(kPacAttribute)};
  int authenticated = 0, complete = 0, more = -1;
  gss_buffer_desc display{0, nullptr};
  major = gss_get_name_attribute(minor, source, &attribute, &authenticated, &complete, data,
                                 &display, &more);
  OM_uint32 ignored = 0;
  gss_release_buffer(&ignored, &display);
  gss_release_name(&ignored, &source);
  if (!GSS_ERROR(major) && data->length == 0) {
    gss_release_buffer(&ignored, data);
    *minor = ENOENT;
    return GSS_S_UNAVAILABLE;
  }
  return major;
}

}  // namespace

// Copies the PAC of an accepted context into *pac (a process-heap block, released with free);
// returns GSS_S_COMPLETE, or a GSS major status with *minor set (the ticket carries no PAC, the
// context is not a Kerberos one, memory is short).
extern "C" VEM_SDK_API OM_uint32 vem_sec_extract_pac_from_sec_context(OM_uint32* minor,
                                                                      gss_ctx_id_t context,
                                                                      gss_buffer_desc* pac) {
  OM_uint32 localMinor = 0;
  if (minor == nullptr) minor = &localMinor;
  *minor = 0;
  if (pac == nullptr) return GSS_S_CALL_INACCESSIBLE_WRITE;
  pac->length = 0;
  pac->value = nullptr;
  if (context == GSS_C_NO_CONTEXT) return GSS_S_NO_CONTEXT;
  OM_uint32 major = GSS_S_COMPLETE;
  if (takeTestPac(&major, minor, pac)) return major;

  // The PAC inside the ticket's AD-IF-RELEVANT element, else a PAC at the top level, else the
  // name attribute of MIT's PAC plug-in.
  gss_buffer_desc data{0, nullptr};
  const uint8_t* found = nullptr;
  size_t foundLength = 0;
  major = gsskrb5_extract_authz_data_from_sec_context(minor, context, kAdIfRelevant, &data);
  if (GSS_ERROR(major) ||
      !findPacInContainer(static_cast<const uint8_t*>(data.value), data.length, &found,
                          &foundLength)) {
    OM_uint32 ignored = 0;
    gss_release_buffer(&ignored, &data);
    major = gsskrb5_extract_authz_data_from_sec_context(minor, context, kAdWin2kPac, &data);
  }
  if (GSS_ERROR(major) || data.length == 0) {
    OM_uint32 ignored = 0;
    gss_release_buffer(&ignored, &data);
    major = pacNameAttribute(minor, context, &data);
    if (GSS_ERROR(major)) return major;
  }
  if (found == nullptr) {
    found = static_cast<const uint8_t*>(data.value);
    foundLength = data.length;
  }
  bool copied = copyOut(found, foundLength, pac);
  OM_uint32 ignored = 0;
  gss_release_buffer(&ignored, &data);
  if (!copied) {
    *minor = ENOMEM;
    return GSS_S_FAILURE;
  }
  return GSS_S_COMPLETE;
}

// Makes every extraction hand out a copy of these bytes.
extern "C" VEM_SDK_API void vem_sec_test_set_pac(const void* pac, uint32_t length) {
  std::lock_guard<std::mutex> guard(g_testPacLock);
  const auto* bytes = static_cast<const uint8_t*>(pac);
  g_testPac.assign(bytes, bytes + (bytes != nullptr ? length : 0));
  g_testPacSet = true;
}

// Goes back to the ticket's own PAC.
extern "C" VEM_SDK_API void vem_sec_test_clear_pac() {
  std::lock_guard<std::mutex> guard(g_testPacLock);
  g_testPac.clear();
  g_testPacSet = false;
}
