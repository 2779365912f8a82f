// Guards that destroy the toolkit objects of one handshake call on every path.
#pragma once

#include "toolkit/toolkit.h"

// Owns one toolkit object (created into .object) for the length of a call.
template <typename T, void (*Destroy)(T**)>
struct ToolkitObjectGuard {
  T* object = nullptr;
  ToolkitObjectGuard() = default;
  ToolkitObjectGuard(const ToolkitObjectGuard&) = delete;
  ToolkitObjectGuard& operator=(const ToolkitObjectGuard&) = delete;
  // Destroys the object when one was created.
  ~ToolkitObjectGuard() {
    if (object != nullptr) Destroy(&object);
  }
};

using AlgObjGuard = ToolkitObjectGuard<AlgorithmObject, AlgObj_Destroy>;
using KeyObjGuard = ToolkitObjectGuard<KeyObject, KeyObj_Destroy>;

// Creates the guard's key object as an RSA public key from a DER SubjectPublicKeyInfo; 0 or the
// toolkit's code.
int Handshake_RsaKeyFromSpki(KeyObjGuard* guard, const uint8_t* spki, uint32_t spkiLength);
