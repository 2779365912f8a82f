// Login-method objects in the security container, named by their "TEV:Method Identifier".
#include <cstring>

#include "lsm/lsm_authz.h"

namespace {

// A stored method identifier: the count byte 4, then the u32 method id little-endian.
constexpr uint32_t kMethodIdentifierSize = 5;
constexpr uint8_t kMethodIdentifierCount = 4;
constexpr char16_t kMethodIdentifierName[] = u"TEV:Method Identifier";

// Fills an octet-string AVA of the method identifier over the given 5-byte value.
AVA methodIdentifierAva(uint8_t* value) {
  AVA ava = {};
  ava.syntax = VEM_SYNTAX_OCTETS;
  ava.name = kMethodIdentifierName;
  ava.value = value;
  ava.valueLength = kMethodIdentifierSize;
  return ava;
}

}  // namespace

int32_t vem_lsm__resolve_security_container(VemContext context) {
  return vem_zel_resolve_name(context, u"CN=Security", 0);
}

int32_t vem_lsm__find_method_object(VemContext context, uint32_t methodId) {
  const int32_t rc = vem_lsm__resolve_security_container(context);
  if (rc != 0) return rc;
  uint8_t value[kMethodIdentifierSize] = {
      kMethodIdentifierCount, static_cast<uint8_t>(methodId), static_cast<uint8_t>(methodId >> 8),
      static_cast<uint8_t>(methodId >> 16), static_cast<uint8_t>(methodId >> 24)};
  AVA ava = methodIdentifierAva(value);
  return vem_zel_resolve_ava_ex(context, 1, 0x20, &ava);
}

int32_t vem_lsm__read_method_id(VemContext context, uint32_t* methodId) {
  uint8_t value[kMethodIdentifierSize] = {};
  AVA ava = methodIdentifierAva(value);
  const int32_t rc = vem_zel_read_ava(context, &ava);
  if (rc == 0 && value[0] == kMethodIdentifierCount)
    *methodId = static_cast<uint32_t>(value[1]) | static_cast<uint32_t>(value[2]) << 8 |
                static_cast<uint32_t>(value[3]) << 16 | static_cast<uint32_t>(value[4]) << 24;
  else
    *methodId = 0xFFFFFFFF;
  return rc;
}
