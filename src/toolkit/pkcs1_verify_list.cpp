// The method list of signature verification and of the raw RSA public operation.
#include "toolkit/pkcs1.h"
#include "toolkit/rsa.h"
#include "toolkit/sha1.h"

const MethodList VerifyMethodList[3] = {&RsaPublicMethodEntry, &Sha1MethodEntry, nullptr};
