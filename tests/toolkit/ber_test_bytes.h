// Byte helpers shared by the ASN.1 codec tests: hex strings, fixture files and OpenSSL DER.
#pragma once

#include <openssl/bn.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "toolkit/toolkit.h"

using Bytes = std::vector<uint8_t>;

// The bytes of a hex string; spaces are ignored.
inline Bytes Hex(const std::string& text) {
  Bytes out;
  int high = -1;
  for (char c : text) {
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else continue;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<uint8_t>(high * 16 + v));
      high = -1;
    }
  }
  return out;
}

// The hex string of bytes (lower case, no spaces).
inline std::string ToHex(const uint8_t* data, size_t length) {
  std::string out;
  char buf[3];
  for (size_t i = 0; i < length; ++i) {
    std::snprintf(buf, sizeof buf, "%02x", data[i]);
    out += buf;
  }
  return out;
}
inline std::string ToHex(const Bytes& b) { return ToHex(b.data(), b.size()); }
inline std::string ToHex(const Item& item) { return ToHex(item.data, item.length); }

// The bytes an Item covers.
inline Bytes ItemBytes(const Item& item) {
  return item.data ? Bytes(item.data, item.data + item.length) : Bytes();
}

// The contents of a fixture file under tests/fixtures/toolkit.
inline Bytes ReadFixture(const std::string& name) {
  std::ifstream in(std::string(KOVO_FIXTURES) + "/toolkit/" + name, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), {});
}

// The DER that an OpenSSL i2d function writes for an object.
template <typename T, typename F>
Bytes OpenSslDer(F i2d, T* object) {
  unsigned char* out = nullptr;
  int n = i2d(object, &out);
  Bytes b;
  if (n > 0) b.assign(out, out + n);
  OPENSSL_free(out);
  return b;
}

// The big-endian magnitude of an OpenSSL big number.
inline Bytes BnBytes(const BIGNUM* bn) {
  Bytes b(BN_num_bytes(bn));
  BN_bn2bin(bn, b.data());
  return b;
}
