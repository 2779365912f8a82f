// Modular exponentiation: left-to-right fixed windows over Montgomery products, with the
// caller's cancel check polled between window steps.
#include "toolkit/mont.h"

namespace {

// The window table and the product temporary of one exponentiation, released on every path.
struct ModExpState {
  int32_t w = 0;
  int32_t* flags = nullptr;
  BigNum* entries = nullptr;
  BigNum product;
  BigNum result;  // the running value when the output record is also an input
  // Starts with empty temporaries.
  ModExpState() {
    Bn_Init(&product);
    Bn_Init(&result);
  }
  // Clears and frees the table and the temporaries.
  ~ModExpState() {
    Bn_FreeWindowTable(w, &flags, &entries);
    Bn_Free(&product);
    Bn_Free(&result);
  }
};

// True when x is no value at all (an empty record).
bool IsEmpty(const BigNum* x) { return x->words == nullptr || x->length < 1; }

}  // namespace

int Bn_ModExp(const BigNum* g, const BigNum* e, const BigNum* n, BigNum* r,
              const CancelCheck* cancel) {
  if (CancelCheck_Poll(cancel) != 0) return BN_CANCELLED;
  if (IsEmpty(g) || IsEmpty(e) || IsEmpty(n)) return BN_ERR_NOT_TRIMMED;
  uint64_t nPrime = 0;
  int rc = Bn_MontgomeryFactor(n, &nPrime);
  if (rc != BN_OK) return rc;
  int32_t bits = Bn_BitLength(e);
  ModExpState state;
  // An output record that is also an input gets the value only once the inputs are done with.
  BigNum* acc = (r == g || r == e || r == n) ? &state.result : r;
  state.w = Bn_WindowWidth(bits);
  int32_t w = state.w;
  int32_t index = bits - 1;
  rc = Bn_WindowTableInit(w, n, nPrime, g, &state.flags, &state.entries, cancel);
  if (rc != BN_OK) return rc;

  // acc and the temporary get their full size here, so that the loop below never allocates.
  rc = Bn_Reserve(n->length + 1, acc);
  if (rc == BN_OK) rc = Bn_Reserve(2 * n->length + 3, &state.product);
  if (rc != BN_OK) return rc;

  uint64_t v = Bn_NextWindow(e, &index, w);
  if (state.flags[v] == 0) {
    rc = Bn_WindowFill(n, nPrime, v, state.flags, state.entries);
    if (rc != BN_OK) return rc;
  }
  rc = Bn_Copy(&state.entries[v], acc);
  if (rc != BN_OK) return rc;

  while (index >= 0) {
    if (CancelCheck_Poll(cancel) != 0) return BN_CANCELLED;
    int32_t s = w < index + 1 ? w : index + 1;
    for (int32_t k = 0; k < s; k++) {
      rc = Bn_MontSquare(acc, n, nPrime, &state.product);
      if (rc == BN_OK) rc = Bn_Copy(&state.product, acc);
      if (rc != BN_OK) return rc;
    }
    v = Bn_NextWindow(e, &index, w);
    if (v != 0) {
      if (state.flags[v] == 0) {
        rc = Bn_WindowFill(n, nPrime, v, state.flags, state.entries);
        if (rc != BN_OK) return rc;
      }
      rc = Bn_MontMultiply(&state.entries[v], acc, n, nPrime, &state.product);
      if (rc == BN_OK) rc = Bn_Copy(&state.product, acc);
      if (rc != BN_OK) return rc;
    }
  }
  rc = Bn_MontReduce(acc, n, nPrime, &state.product);
  if (rc == BN_OK) rc = Bn_Copy(&state.product, r);
  return rc;
}
