// The PAC signature check with the keys of a file keytab kept in memory: a PAC signed with the
// keytab's key verifies whether the keys were just read or kept, an altered PAC or one of
// another key does not, and a keytab replaced under the same name is read again.
#include <gtest/gtest.h>
#include <krb5.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/vemsdk.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A Kerberos context and a temporary folder for the keytab, released at the end.
class KeptKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(krb5_init_context(&kcontext_), 0);
    char tmpl[] = "/tmp/kovo-sec-keys-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/service.keytab";
    ASSERT_EQ(krb5_parse_name(kcontext_, "ldap/dc1.kovo.test@KOVO.TEST", &service_), 0);
    ASSERT_EQ(krb5_parse_name(kcontext_, "jdoe@KOVO.TEST", &client_), 0);
  }
  void TearDown() override {
    krb5_free_principal(kcontext_, service_);
    krb5_free_principal(kcontext_, client_);
    krb5_free_context(kcontext_);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  // Makes a new random AES-256 key; the caller frees its contents.
  krb5_keyblock newKey() {
    krb5_keyblock key{};
    EXPECT_EQ(krb5_c_make_random_key(kcontext_, ENCTYPE_AES256_CTS_HMAC_SHA1_96, &key), 0);
    return key;
  }

  // Writes a new keytab file at the path holding only this key of the service.
  void writeKeytab(const krb5_keyblock& key) {
    std::filesystem::remove(path_);
    krb5_keytab keytab = nullptr;
    ASSERT_EQ(krb5_kt_resolve(kcontext_, ("FILE:" + path_).c_str(), &keytab), 0);
    krb5_keytab_entry entry{};
    entry.principal = service_;
    entry.vno = 1;
    entry.key = key;
    ASSERT_EQ(krb5_kt_add_entry(kcontext_, keytab, &entry), 0);
    krb5_kt_close(kcontext_, keytab);
  }

  // Returns a PAC with one logon-information buffer signed with the key.
  Bytes signedPac(const krb5_keyblock& key) {
    krb5_pac pac = nullptr;
    EXPECT_EQ(krb5_pac_init(kcontext_, &pac), 0);
    std::string info(64, 'i');
    krb5_data data{KV5M_DATA, static_cast<unsigned int>(info.size()), info.data()};
    EXPECT_EQ(krb5_pac_add_buffer(kcontext_, pac, 1, &data), 0);
    krb5_data out{};
    EXPECT_EQ(krb5_pac_sign(kcontext_, pac, 1700000000, client_, &key, &key, &out), 0);
    Bytes bytes(reinterpret_cast<uint8_t*>(out.data),
                reinterpret_cast<uint8_t*>(out.data) + out.length);
    krb5_free_data_contents(kcontext_, &out);
    krb5_pac_free(kcontext_, pac);
    return bytes;
  }

  // Checks a PAC with the keytab at the path; returns the validity, or -1 on an error.
  int verify(const Bytes& pac) {
    krb5_keytab keytab = nullptr;
    if (krb5_kt_resolve(kcontext_, ("FILE:" + path_).c_str(), &keytab) != 0) return -1;
    int32_t valid = 7;
    const krb5_error_code rc = vem_sec_verify_pac_signatures_keytab(
        kcontext_, keytab, pac.data(), static_cast<uint32_t>(pac.size()), &valid);
    krb5_kt_close(kcontext_, keytab);
    return rc != 0 ? -1 : valid;
  }

  krb5_context kcontext_ = nullptr;
  krb5_principal service_ = nullptr;
  krb5_principal client_ = nullptr;
  std::string dir_;
  std::string path_;
};

TEST_F(KeptKeys, SignaturesHoldOnlyForTheKeytabsCurrentKey) {
  krb5_keyblock first = newKey();
  krb5_keyblock second = newKey();
  writeKeytab(first);
  const Bytes byFirst = signedPac(first);
  const Bytes bySecond = signedPac(second);
  const uint8_t* info = nullptr;
  uint32_t infoLength = 0;
  ASSERT_EQ(vem_sec_locate_pac_info_buffer(byFirst.data(), static_cast<uint32_t>(byFirst.size()),
                                           1, &info, &infoLength),
            0);
  Bytes altered = byFirst;
  altered[static_cast<size_t>(info - byFirst.data()) + 10] ^= 0x01;  // a byte of the logon info

  // Just written: the keys are read for each check.
  EXPECT_EQ(verify(byFirst), 1);
  EXPECT_EQ(verify(bySecond), 0);
  // Settled: the keys are kept, and the checks give the same answers.
  std::this_thread::sleep_for(std::chrono::milliseconds(2300));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(verify(byFirst), 1);
    EXPECT_EQ(verify(bySecond), 0);
    EXPECT_EQ(verify(altered), 0);
  }
  // Every single changed bit gives the answer of MIT's own check with the key.
  for (size_t i = 0; i < byFirst.size(); ++i) {
    Bytes changed = byFirst;
    changed[i] ^= static_cast<uint8_t>(1u << (i % 8));
    krb5_pac parsed = nullptr;
    int expected = -1;
    if (krb5_pac_parse(kcontext_, changed.data(), changed.size(), &parsed) == 0) {
      expected = krb5_pac_verify(kcontext_, parsed, 0, nullptr, &first, nullptr) == 0 ? 1 : 0;
      krb5_pac_free(kcontext_, parsed);
    }
    const int got = verify(changed);
    EXPECT_EQ(got == -1 ? 0 : got, expected == -1 ? 0 : expected) << "byte " << i;
  }
  // The keytab replaced under the same name, of the same size: its new key holds, the old
  // one no longer does.
  writeKeytab(second);
  EXPECT_EQ(verify(bySecond), 1);
  EXPECT_EQ(verify(byFirst), 0);
  // Gone: the check fails as for any keytab that cannot be read.
  std::filesystem::remove(path_);
  EXPECT_EQ(verify(byFirst), -1);

  krb5_free_keyblock_contents(kcontext_, &first);
  krb5_free_keyblock_contents(kcontext_, &second);
}

}  // namespace
