// Peer numbers to DNs: the one object whose uidNumber and gidNumber both match.
#include "lsm/lsm_authz.h"

int32_t vem_lsm__resolve_uid_gid(uint32_t, VemContext context, uint32_t uid, uint32_t gid,
                                 char16_t* dn, uint32_t* dnSize) {
  VemContext duplicate = VEM_NO_CONTEXT;
  int32_t rc = vem_zel_duplicate_context(context, &duplicate);
  if (rc == 0) {
    AVA numbers[2] = {};
    numbers[0].syntax = VEM_SYNTAX_INTEGER;
    numbers[0].name = u"uidNumber";
    numbers[0].valueLength = sizeof uid;
    numbers[0].value = &uid;
    numbers[1].syntax = VEM_SYNTAX_INTEGER;
    numbers[1].name = u"gidNumber";
    numbers[1].valueLength = sizeof gid;
    numbers[1].value = &gid;
    rc = vem_zel_resolve_ava2(duplicate, 1, &numbers[0], &numbers[1]);
    if (rc == 0) rc = vem_lsm__read_context_dn(duplicate, dn, dnSize);
  }
  vem_zel_free_context(&duplicate);
  return rc;
}
