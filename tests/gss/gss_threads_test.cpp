// Binds of several sessions at once, each with its own record and lock, and their security
// layers in use while other sessions bind.
#include <atomic>
#include <chrono>
#include <thread>

#include "gss/gss_sasl.h"
#include "gss_test_support.h"

using namespace gsstest;

namespace {

class GssThreadsTest : public GssFixture {
 protected:
  // One whole Kerberos bind with confidentiality and messages both ways; returns true when
  // every step gave what it should.
  bool bindAndTalk() {
    const uint32_t session = kovo_host::session_create();
    bool ok = true;
    {
      Initiator client("jdoe", &kMechKrb5,
                       GSS_C_MUTUAL_FLAG | GSS_C_CONF_FLAG | GSS_C_INTEG_FLAG |
                           GSS_C_SEQUENCE_FLAG | GSS_C_REPLAY_FLAG);
      Step accept = sasl(session, client.step({}), METHOD_KERBEROS);
      client.step(accept.out);
      ok = ok && accept.rc == 0 && client.lastMajor == GSS_S_COMPLETE;
      Step offer = sasl(session, {}, METHOD_KERBEROS);
      Bytes plain;
      ok = ok && offer.rc == 0 && client.unwrap(offer.out, &plain) == GSS_S_COMPLETE;
      Step chosen = sasl(session, client.wrap({0x04, 0x01, 0x00, 0x00}, false), METHOD_KERBEROS);
      ok = ok && chosen.rc == 0 && chosen.status == 0x11u;
      Bytes zero(4, 0);
      Step final = sasl(session, zero, METHOD_KERBEROS);
      ok = ok && final.rc == 0 && final.status == 0x45u;
      for (int i = 0; ok && i < 20; ++i) {
        Bytes message(512, static_cast<uint8_t>(i)), wrapped, back;
        uint32_t flags = 0;
        ok = kovo_host::sec_layer_wrap(session, 0x40, message, &wrapped, &flags) == 0 &&
             client.unwrap(Bytes(wrapped.begin() + 4, wrapped.end()), &back) == GSS_S_COMPLETE &&
             back == message;
        const Bytes framed = frameToken(client.wrap(message, true));
        ok = ok && kovo_host::sec_layer_unwrap(session, 0x40, framed, &back, &flags) == 0 &&
             back == message;
      }
    }
    kovo_host::session_discard(session);
    return ok;
  }
};

}  // namespace

TEST_F(GssThreadsTest, ParallelBindsAndLayers) {
  constexpr int kThreads = 8;
  constexpr int kBindsPerThread = 6;
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kBindsPerThread; ++i) {
        if (bindAndTalk()) ++good;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(good.load(), kThreads * kBindsPerThread);
}

// The wrap and unwrap callbacks take the record's lock: while another thread holds it (as a
// step or the other callback would), neither serves a message.
TEST_F(GssThreadsTest, CallbacksWaitForTheRecordsLock) {
  Initiator client("jdoe", &kMechKrb5, GSS_C_MUTUAL_FLAG | GSS_C_CONF_FLAG | GSS_C_INTEG_FLAG);
  ASSERT_EQ(kerberosBind(client, GSS_OFFER_LAYER_CONFIDENTIALITY).rc, 0);
  for (const bool wrap : {true, false}) {
    SCOPED_TRACE(wrap ? "wrap" : "unwrap");
    const Bytes message = {'m', 's', 'g'};
    const Bytes framed = frameToken(client.wrap(message, true));
    GssLsmContext* context = record();
    ASSERT_NE(context, nullptr);
    ASSERT_EQ(pthread_mutex_lock(&context->mutex), 0);
    std::atomic<bool> done{false};
    int32_t rc = -1;
    Bytes out;
    std::thread caller([&] {
      uint32_t flags = 0;
      rc = wrap ? kovo_host::sec_layer_wrap(kovoID, 0x40, message, &out, &flags)
                : kovo_host::sec_layer_unwrap(kovoID, 0x40, framed, &out, &flags);
      done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(done.load()) << "served a message while the record was locked";
    ASSERT_EQ(pthread_mutex_unlock(&context->mutex), 0);
    caller.join();
    EXPECT_TRUE(done.load());
    EXPECT_EQ(rc, 0);
    if (!wrap) EXPECT_EQ(out, message);
  }
}

// One session's layer used from two threads at once, each wrapping and unwrapping (the
// client's tokens carry no sequence check, so they may arrive in any order).
TEST_F(GssThreadsTest, OneSessionWrapAndUnwrapFromTwoThreads) {
  Initiator client("jdoe", &kMechKrb5, GSS_C_MUTUAL_FLAG | GSS_C_CONF_FLAG | GSS_C_INTEG_FLAG);
  ASSERT_EQ(kerberosBind(client, GSS_OFFER_LAYER_CONFIDENTIALITY).rc, 0);
  constexpr int kThreads = 2;
  constexpr int kMessages = 50;
  std::vector<Bytes> frames[kThreads];
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kMessages; ++i) {
      frames[t].push_back(frameToken(client.wrap(Bytes(64, static_cast<uint8_t>(t * 100 + i)), true)));
    }
  }
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kMessages; ++i) {
        Bytes out;
        uint32_t flags = 0;
        const Bytes message(64, static_cast<uint8_t>(t * 100 + i));
        if (kovo_host::sec_layer_wrap(kovoID, 0x40, message, &out, &flags) == 0 &&
            out.size() > 4 && kovo_host::sec_layer_unwrap(kovoID, 0x40, frames[t][i], &out,
                                                          &flags) == 0 &&
            out == message) {
          ++good;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(good.load(), kThreads * kMessages);
}
