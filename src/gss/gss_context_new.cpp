// Creation of a session record.
#include <cerrno>
#include <cstdlib>

#include "gss/gsslsm_ctx.h"

// Host code of a mutex that cannot be initialised.
static constexpr int32_t GSS_ERR_MUTEX = -1689;

int32_t newGssContext(uint32_t kovoID, uint32_t methodId, GssLsmContext** out) {
  auto* context = static_cast<GssLsmContext*>(std::calloc(1, sizeof(GssLsmContext)));
  if (context == nullptr) return KOVO_ERR_NO_MEMORY;
  if (pthread_mutex_init(&context->mutex, nullptr) != 0) {
    std::free(context);
    return GSS_ERR_MUTEX;
  }
  context->state = SASL_STATE_AUTHNEG;
  context->kovoID = kovoID;
  context->method = static_cast<int32_t>(methodId);
  context->maxBuffer = methodId == METHOD_KERBEROS ? GSS_KERBEROS_MAX_BUFFER : 0;

  int32_t rc = SASLMech_PutMethodAttribute(kovoID, methodId, GSS_ATTR_CONTEXT, sizeof context,
                                           &context);
  if (rc != 0) {
    pthread_mutex_destroy(&context->mutex);
    std::free(context);
    return rc;
  }
  *out = context;
  return 0;
}
