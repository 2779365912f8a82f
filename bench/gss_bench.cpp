// Kerberos binds and the security layer, side by side in one run:
// - server CPU per complete bind through the loaded kerbsrv.so (the SASL steps and the
//   verdict, security layer included, and the session's discard), against the floor of the
//   same GSSAPI calls made directly with the acceptor credential the module is given (accept,
//   one wrap of the offer, one unwrap of the choice, the context's deletion) and against
//   Cyrus SASL's own GSSAPI server plug-in on the same client flow; the client's work is not
//   counted; and against a second floor, every GSSAPI call the mechanism makes (accept,
//   display name, wrap, unwrap, wrap size limit and the releases) made directly;
// - the share of that server work spent in the stand-in directory, host and provider,
//   measured by running this program again under callgrind on the same realm;
// - wrap and unwrap of 64 KiB messages through the module's callbacks against raw
//   gss_wrap/gss_unwrap on a context of the same kind;
// - whole binds on 8 threads against 1 thread, for the module and for the raw calls.
// The ratios are printed at the end. A realm is started for the run (tools/kdc), unless
// KOVO_KDC_DIR names one.
#include <benchmark/benchmark.h>
#include <gssapi/gssapi_krb5.h>
#include <sasl/sasl.h>
#include <unistd.h>
#include <valgrind/callgrind.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <mutex>
#include <vector>

#include "bench_report.h"
#include "host/bind_gss.h"
#include "host/kovo_host.h"
#include "platform/vemsdk.h"
#include "sec/vem_sec_test.h"

namespace {

using kovo_gss::Bytes;

constexpr size_t kMessage = 64 * 1024;
constexpr OM_uint32 kClientFlags = GSS_C_MUTUAL_FLAG | GSS_C_SEQUENCE_FLAG | GSS_C_REPLAY_FLAG |
                                   GSS_C_INTEG_FLAG | GSS_C_CONF_FLAG;

kovo_gss::Realm g_realm;
kovo_gss::ServerModule g_module;
gss_cred_id_t g_acceptor = GSS_C_NO_CREDENTIAL;

// CPU time of the calling thread, in seconds.
double thread_cpu() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Adds the CPU time of a piece of server work to a sum.
// Under callgrind (the share measurement), it also switches the collection of costs on for
// exactly the timed server work.
bool g_collect = false;

struct ServerClock {
  double total = 0;
  double started = 0;
  void start() {
    if (g_collect) CALLGRIND_TOGGLE_COLLECT;
    started = thread_cpu();
  }
  void stop() {
    total += thread_cpu() - started;
    if (g_collect) CALLGRIND_TOGGLE_COLLECT;
  }
};

// Copies a GSS buffer into bytes and gives it back.
Bytes take(gss_buffer_desc* b) {
  const auto* p = static_cast<const uint8_t*>(b->value);
  Bytes out = p == nullptr ? Bytes() : Bytes(p, p + b->length);
  OM_uint32 minor = 0;
  gss_release_buffer(&minor, b);
  return out;
}

// The client of one thread: jdoe's credential and the service name, made once.
struct Client {
  kovo_gss::Initiator base;
  bool ready = false;
};

// Returns the calling thread's client.
Client& client() {
  thread_local Client c;
  if (!c.ready) {
    std::string error;
    if (!kovo_gss::initiator_start(&c.base, g_realm, "jdoe", "", &kovo_gss::kMechKrb5,
                                   kClientFlags, &error)) {
      std::fprintf(stderr, "bench_gss: %s\n", error.c_str());
      std::exit(1);
    }
    c.ready = true;
  }
  return c;
}

// The client's first token of a new context.
Bytes client_first(gss_ctx_id_t* context) {
  Client& c = client();
  gss_buffer_desc out{0, nullptr};
  OM_uint32 minor = 0;
  OM_uint32 major = gss_init_sec_context(&minor, c.base.cred, context, c.base.target,
                                         &kovo_gss::kMechKrb5, kClientFlags, 0,
                                         GSS_C_NO_CHANNEL_BINDINGS, GSS_C_NO_BUFFER, nullptr,
                                         &out, nullptr, nullptr);
  if (GSS_ERROR(major)) {
    std::fprintf(stderr, "bench_gss: %s\n", kovo_gss::gss_status_text(major, minor).c_str());
    std::exit(1);
  }
  return take(&out);
}

// The client takes the server's AP-REP.
void client_finish(gss_ctx_id_t* context, const Bytes& token) {
  Client& c = client();
  gss_buffer_desc in{token.size(), const_cast<uint8_t*>(token.data())};
  gss_buffer_desc out{0, nullptr};
  OM_uint32 minor = 0;
  OM_uint32 major = gss_init_sec_context(&minor, c.base.cred, context, c.base.target,
                                         &kovo_gss::kMechKrb5, kClientFlags, 0,
                                         GSS_C_NO_CHANNEL_BINDINGS, &in, nullptr, &out, nullptr,
                                         nullptr);
  take(&out);
  if (major != GSS_S_COMPLETE) {
    std::fprintf(stderr, "bench_gss: AP-REP: %s\n", kovo_gss::gss_status_text(major, minor).c_str());
    std::exit(1);
  }
}

// The client unwraps the offer and returns its wrapped choice of confidentiality.
Bytes client_choice(gss_ctx_id_t context, const Bytes& offer) {
  gss_buffer_desc in{offer.size(), const_cast<uint8_t*>(offer.data())};
  gss_buffer_desc plain{0, nullptr};
  OM_uint32 minor = 0;
  OM_uint32 major = gss_unwrap(&minor, context, &in, &plain, nullptr, nullptr);
  Bytes o = take(&plain);
  if (major != GSS_S_COMPLETE || o.size() != 4 || (o[0] & 0x04) == 0) {
    std::fprintf(stderr, "bench_gss: bad offer (%u bytes)\n", static_cast<unsigned>(o.size()));
    std::exit(1);
  }
  uint8_t choice[4] = {0x04, 0xFF, 0xFF, 0xFF};
  gss_buffer_desc c{4, choice};
  gss_buffer_desc wrapped{0, nullptr};
  gss_wrap(&minor, context, 0, GSS_C_QOP_DEFAULT, &c, nullptr, &wrapped);
  return take(&wrapped);
}

// Deletes a client context.
void client_done(gss_ctx_id_t* context) {
  OM_uint32 minor = 0;
  gss_delete_sec_context(&minor, context, GSS_C_NO_BUFFER);
}

// One whole bind through the module; adds the server's CPU time to clock.
void bind_kerbsrv(ServerClock* clock) {
  gss_ctx_id_t ctx = GSS_C_NO_CONTEXT;
  Bytes apreq = client_first(&ctx);
  uint32_t kovoID = kovo_host::session_create();
  kovo_host::session_set_mechanism(kovoID, METHOD_KERBEROS);
  clock->start();
  kovo_gss::Step a = kovo_gss::server_step(g_module, kovoID, "token", apreq);
  clock->stop();
  client_finish(&ctx, a.output);
  clock->start();
  kovo_gss::Step offer = kovo_gss::server_step(g_module, kovoID, "empty", Bytes());
  clock->stop();
  Bytes choice = client_choice(ctx, offer.output);
  clock->start();
  kovo_gss::Step chosen = kovo_gss::server_step(g_module, kovoID, "choice", choice);
  kovo_gss::Step verdict = kovo_gss::server_step(g_module, kovoID, "verdict", Bytes(4, 0));
  kovo_host::session_discard(kovoID);
  clock->stop();
  if (chosen.status != 0x11 || verdict.status != 0x45) {
    std::fprintf(stderr, "bench_gss: bind failed: %d 0x%X, %d 0x%X\n", chosen.result,
                 chosen.status, verdict.result, verdict.status);
    std::exit(1);
  }
  client_done(&ctx);
}

// The accept of a floor bind: the client's first token accepted on *server with the bench's
// acceptor credential, the client's name in *name and the answer in *out; the GSS major status.
OM_uint32 floor_accept(OM_uint32* minor, gss_ctx_id_t* server, const Bytes& apreq,
                       gss_name_t* name, gss_buffer_desc* out) {
  gss_buffer_desc in{apreq.size(), const_cast<uint8_t*>(apreq.data())};
  return gss_accept_sec_context(minor, server, g_acceptor, &in, GSS_C_NO_CHANNEL_BINDINGS, name,
                                nullptr, out, nullptr, nullptr, nullptr);
}

// Ends the benchmark when a floor's accept did not complete.
void exit_unless_accepted(OM_uint32 major, OM_uint32 minor) {
  if (major == GSS_S_COMPLETE) return;
  std::fprintf(stderr, "bench_gss: accept: %s\n", kovo_gss::gss_status_text(major, minor).c_str());
  std::exit(1);
}

// The security-layer turns of a floor bind: wraps the server's offer, lets the client choose
// and unwraps the choice, the server's part timed on clock, which is left running.
void floor_layer_turns(ServerClock* clock, gss_ctx_id_t ctx, gss_ctx_id_t server) {
  OM_uint32 minor = 0;
  clock->start();
  uint8_t offer[4] = {0x07, 0xFF, 0xFF, 0xFF};
  gss_buffer_desc o{4, offer};
  gss_buffer_desc wrapped{0, nullptr};
  gss_wrap(&minor, server, 0, GSS_C_QOP_DEFAULT, &o, nullptr, &wrapped);
  Bytes offerToken = take(&wrapped);
  clock->stop();
  Bytes choice = client_choice(ctx, offerToken);
  clock->start();
  gss_buffer_desc c{choice.size(), choice.data()};
  gss_buffer_desc plain{0, nullptr};
  gss_unwrap(&minor, server, &c, &plain, nullptr, nullptr);
  gss_release_buffer(&minor, &plain);
}

// The same bind as the bare GSSAPI calls of a server; adds the server's CPU time to clock.
void bind_floor(ServerClock* clock) {
  gss_ctx_id_t ctx = GSS_C_NO_CONTEXT;
  Bytes apreq = client_first(&ctx);
  OM_uint32 minor = 0;
  gss_ctx_id_t server = GSS_C_NO_CONTEXT;
  clock->start();
  gss_buffer_desc out{0, nullptr};
  gss_name_t name = GSS_C_NO_NAME;
  OM_uint32 major = floor_accept(&minor, &server, apreq, &name, &out);
  Bytes aprep = take(&out);
  clock->stop();
  exit_unless_accepted(major, minor);
  client_finish(&ctx, aprep);
  floor_layer_turns(clock, ctx, server);
  gss_release_name(&minor, &name);
  gss_delete_sec_context(&minor, &server, GSS_C_NO_BUFFER);
  clock->stop();
  client_done(&ctx);
}

// The same bind as every GSSAPI call the mechanism makes, made directly: the accept, the
// display of the client's name, the wrap of the offer, the unwrap of the choice, the wrap size
// limit of the chosen layer, and the releases of the name, the buffers and the context; adds
// the server's CPU time to clock.
void bind_floor_every_call(ServerClock* clock) {
  gss_ctx_id_t ctx = GSS_C_NO_CONTEXT;
  Bytes apreq = client_first(&ctx);
  OM_uint32 minor = 0;
  gss_ctx_id_t server = GSS_C_NO_CONTEXT;
  clock->start();
  gss_buffer_desc out{0, nullptr};
  gss_name_t name = GSS_C_NO_NAME;
  OM_uint32 major = floor_accept(&minor, &server, apreq, &name, &out);
  gss_buffer_desc display{0, nullptr};
  if (major == GSS_S_COMPLETE) major = gss_display_name(&minor, name, &display, nullptr);
  gss_release_buffer(&minor, &display);
  gss_release_name(&minor, &name);
  Bytes aprep = take(&out);
  clock->stop();
  exit_unless_accepted(major, minor);
  client_finish(&ctx, aprep);
  floor_layer_turns(clock, ctx, server);
  OM_uint32 limit = 0;
  gss_wrap_size_limit(&minor, server, 1, GSS_C_QOP_DEFAULT, 0xFFFFFF, &limit);
  gss_delete_sec_context(&minor, &server, GSS_C_NO_BUFFER);
  clock->stop();
  client_done(&ctx);
}

// The same client flow against Cyrus SASL's GSSAPI server; adds the server's CPU time.
void bind_cyrus(ServerClock* clock) {
  gss_ctx_id_t ctx = GSS_C_NO_CONTEXT;
  Bytes apreq = client_first(&ctx);
  sasl_conn_t* conn = nullptr;
  const char* out = nullptr;
  unsigned outLength = 0;
  clock->start();
  int rc = sasl_server_new("ldap", g_realm.host.c_str(), nullptr, nullptr, nullptr, nullptr, 0,
                           &conn);
  sasl_security_properties_t props{};
  props.max_ssf = 256;
  props.maxbufsize = 0xFFFFFF;
  if (rc == SASL_OK) sasl_setprop(conn, SASL_SEC_PROPS, &props);
  if (rc == SASL_OK) {
    rc = sasl_server_start(conn, "GSSAPI", reinterpret_cast<const char*>(apreq.data()),
                           static_cast<unsigned>(apreq.size()), &out, &outLength);
  }
  Bytes aprep(reinterpret_cast<const uint8_t*>(out),
              reinterpret_cast<const uint8_t*>(out) + (out != nullptr ? outLength : 0));
  clock->stop();
  if (rc != SASL_CONTINUE) {
    std::fprintf(stderr, "bench_gss: Cyrus start: %d %s\n", rc,
                 conn != nullptr ? sasl_errdetail(conn) : "");
    std::exit(1);
  }
  client_finish(&ctx, aprep);
  clock->start();
  rc = sasl_server_step(conn, "", 0, &out, &outLength);
  Bytes offer(reinterpret_cast<const uint8_t*>(out), reinterpret_cast<const uint8_t*>(out) + outLength);
  clock->stop();
  Bytes choice = client_choice(ctx, offer);
  clock->start();
  rc = sasl_server_step(conn, reinterpret_cast<const char*>(choice.data()),
                        static_cast<unsigned>(choice.size()), &out, &outLength);
  sasl_dispose(&conn);
  clock->stop();
  if (rc != SASL_OK) {
    std::fprintf(stderr, "bench_gss: Cyrus step: %d\n", rc);
    std::exit(1);
  }
  client_done(&ctx);
}

// Runs one kind of bind per iteration, timing the server's CPU only.
template <void (*Bind)(ServerClock*)>
void BM_ServerCpuPerBind(benchmark::State& state) {
  for (auto _ : state) {
    ServerClock clock;
    Bind(&clock);
    state.SetIterationTime(clock.total);
  }
}
BENCHMARK(BM_ServerCpuPerBind<bind_kerbsrv>)->Name("BM_BindKerbsrv")->UseManualTime();
BENCHMARK(BM_ServerCpuPerBind<bind_floor>)->Name("BM_BindFloor")->UseManualTime();
BENCHMARK(BM_ServerCpuPerBind<bind_floor_every_call>)->Name("BM_BindFloorEveryCall")->UseManualTime();
BENCHMARK(BM_ServerCpuPerBind<bind_cyrus>)->Name("BM_BindCyrus")->UseManualTime();

// ---- The security layer --------------------------------------------------------------------------

// A session of the module with a confidentiality layer, and a raw context pair.
struct Layer {
  uint32_t kovoID = 0;
  kovo_gss::Initiator initiator;  // the module session's client
  SecLayerCB wrap = nullptr;
  SecLayerCB unwrap = nullptr;
  SecLayerHandle handle = nullptr;
  gss_ctx_id_t rawClient = GSS_C_NO_CONTEXT;
  gss_ctx_id_t rawServer = GSS_C_NO_CONTEXT;
};

// Makes the session and the pair once.
Layer& layer() {
  static Layer l;
  static std::once_flag once;
  std::call_once(once, [] {
    l.kovoID = kovo_host::session_create();
    kovo_host::session_set_mechanism(l.kovoID, METHOD_KERBEROS);
    kovo_gss::BindOptions o;
    o.user = "jdoe";
    kovo_gss::BindResult r = kovo_gss::run_bind(g_module, g_realm, l.kovoID, o, &l.initiator);
    auto reg = kovo_host::sec_layer_registration(METHOD_KERBEROS);
    l.handle = kovo_host::sec_layer_handle(l.kovoID);
    if (!r.success || !reg || l.handle == nullptr) {
      std::fprintf(stderr, "bench_gss: no layer session: %s\n", r.error.c_str());
      std::exit(1);
    }
    l.wrap = reg->wrap;
    l.unwrap = reg->unwrap;
    Bytes apreq = client_first(&l.rawClient);
    gss_buffer_desc in{apreq.size(), apreq.data()};
    gss_buffer_desc out{0, nullptr};
    OM_uint32 minor = 0;
    gss_accept_sec_context(&minor, &l.rawServer, g_acceptor, &in, GSS_C_NO_CHANNEL_BINDINGS,
                           nullptr, nullptr, &out, nullptr, nullptr, nullptr);
    client_finish(&l.rawClient, take(&out));
  });
  return l;
}

// The 64 KiB message of the layer benchmarks.
const Bytes& message() {
  static const Bytes m(kMessage, 0xA5);
  return m;
}

// Runs one message operation per iteration, timing only call; prepare makes its input
// (a frame or token of the client's, for the unwraps) outside the clock.
template <typename Prepare, typename Call>
void run_layer(benchmark::State& state, Prepare prepare, Call call) {
  for (auto _ : state) {
    auto input = prepare();
    double t = thread_cpu();
    bool ok = call(input);
    state.SetIterationTime(thread_cpu() - t);
    if (!ok) {
      state.SkipWithError("message operation failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMessage));
}

// Returns nothing to prepare.
int no_input() { return 0; }

void BM_WrapCallback(benchmark::State& state) {
  Layer& l = layer();
  run_layer(state, no_input, [&l](int) {
    uint32_t flags = 0, length = 0;
    void* out = nullptr;
    int32_t rc = l.wrap(l.handle, KOVO_TRANS_STATUS_PRIVACY, kMessage, message().data(),
                        &flags, &length, &out);
    MAF_Free(out);
    return rc == 0;
  });
}
BENCHMARK(BM_WrapCallback)->UseManualTime();

void BM_WrapRaw(benchmark::State& state) {
  Layer& l = layer();
  run_layer(state, no_input, [&l](int) {
    gss_buffer_desc in{kMessage, const_cast<uint8_t*>(message().data())};
    gss_buffer_desc out{0, nullptr};
    OM_uint32 minor = 0;
    OM_uint32 major = gss_wrap(&minor, l.rawServer, 1, GSS_C_QOP_DEFAULT, &in, nullptr, &out);
    gss_release_buffer(&minor, &out);
    return major == GSS_S_COMPLETE;
  });
}
BENCHMARK(BM_WrapRaw)->UseManualTime();

void BM_UnwrapCallback(benchmark::State& state) {
  Layer& l = layer();
  auto prepare = [&l] {
    Bytes frame;
    std::string error;
    kovo_gss::initiator_wrap(&l.initiator, true, message(), &frame, &error);
    return frame;
  };
  run_layer(state, prepare, [&l](const Bytes& frame) {
    uint32_t flags = 0, length = 0;
    void* out = nullptr;
    int32_t rc = l.unwrap(l.handle, 0, static_cast<uint32_t>(frame.size()), frame.data(), &flags,
                          &length, &out);
    MAF_Free(out);
    return rc == 0;
  });
}
BENCHMARK(BM_UnwrapCallback)->UseManualTime();

void BM_UnwrapRaw(benchmark::State& state) {
  Layer& l = layer();
  auto prepare = [&l] {
    gss_buffer_desc in{kMessage, const_cast<uint8_t*>(message().data())};
    gss_buffer_desc token{0, nullptr};
    OM_uint32 minor = 0;
    gss_wrap(&minor, l.rawClient, 1, GSS_C_QOP_DEFAULT, &in, nullptr, &token);
    return take(&token);
  };
  run_layer(state, prepare, [&l](Bytes& token) {
    gss_buffer_desc in{token.size(), token.data()};
    gss_buffer_desc plain{0, nullptr};
    OM_uint32 minor = 0;
    OM_uint32 major = gss_unwrap(&minor, l.rawServer, &in, &plain, nullptr, nullptr);
    gss_release_buffer(&minor, &plain);
    return major == GSS_S_COMPLETE;
  });
}
BENCHMARK(BM_UnwrapRaw)->UseManualTime();

// ---- Threads -----------------------------------------------------------------------------------------

// Whole binds (client and server) per second on the benchmark's threads.
template <void (*Bind)(ServerClock*)>
void BM_Threads(benchmark::State& state) {
  client();  // the thread's credential, made before the clock runs
  for (auto _ : state) {
    ServerClock clock;
    Bind(&clock);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Threads<bind_kerbsrv>)->Name("BM_ThreadsKerbsrv")->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_Threads<bind_floor>)->Name("BM_ThreadsRaw")->Threads(1)->Threads(8)->UseRealTime();

// ---- Share of the stand-ins ---------------------------------------------------------------------

// Binds the share measurement runs under callgrind.
constexpr int kShareBinds = 20;

// Where the costs of the measured server work went, in instructions.
struct ShareCosts {
  double total = 0;       // all of the server work
  double intoModule = 0;  // inside calls from outside into kerbsrv.so
  double directory = 0;   // inside calls from kerbsrv.so into the stand-in directory SDK
  double host = 0;        // inside calls from kerbsrv.so into the stand-in host
  double provider = 0;    // inside calls from kerbsrv.so into the stand-in provider
};

// Which part of the process an object file is.
enum class Part { Other, Module, Directory, Host, Provider };

// Returns the part an object file name belongs to.
Part part_of(const std::string& object) {
  if (object.size() >= 11 && object.compare(object.size() - 11, 11, "/kerbsrv.so") == 0) {
    return Part::Module;
  }
  if (object.find("libvemsdk_orbk") != std::string::npos ||
      object.find("libvemzel_orbk") != std::string::npos) {
    return Part::Directory;
  }
  if (object.find("libkovosasl") != std::string::npos) return Part::Host;
  if (object.find("libkovoprovider") != std::string::npos) return Part::Provider;
  return Part::Other;
}

// Reads a callgrind output file: the total cost, and the inclusive cost of every call from
// outside into the module and from the module into each stand-in. Returns false when the file
// cannot be read or holds no total.
bool read_callgrind(const std::string& path, ShareCosts* costs) {
  std::ifstream in(path);
  if (!in) return false;
  std::map<std::string, std::string> objects;  // compressed ids "(n)" to names
  auto object = [&objects](const std::string& value) {
    if (value.empty() || value[0] != '(') return value;
    const size_t close = value.find(')');
    const std::string id = value.substr(0, close + 1);
    if (close + 2 <= value.size()) objects[id] = value.substr(close + 2);
    return objects[id];
  };
  Part caller = Part::Other, callee = Part::Other;
  bool calleeGiven = false, costOfCall = false;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("ob=", 0) == 0) {
      caller = part_of(object(line.substr(3)));
    } else if (line.rfind("cob=", 0) == 0) {
      callee = part_of(object(line.substr(4)));
      calleeGiven = true;
    } else if (line.rfind("calls=", 0) == 0) {
      if (!calleeGiven) callee = caller;
      calleeGiven = false;
      costOfCall = true;
    } else if (line.rfind("totals:", 0) == 0 || line.rfind("summary:", 0) == 0) {
      costs->total = std::strtod(line.c_str() + line.find(':') + 1, nullptr);
    } else if (costOfCall && !line.empty() &&
               (std::isdigit(static_cast<unsigned char>(line[0])) || line[0] == '+' ||
                line[0] == '-' || line[0] == '*')) {
      costOfCall = false;
      const double cost = std::strtod(line.c_str() + line.rfind(' ') + 1, nullptr);
      if (caller != Part::Module && callee == Part::Module) costs->intoModule += cost;
      if (caller == Part::Module && callee == Part::Directory) costs->directory += cost;
      if (caller == Part::Module && callee == Part::Host) costs->host += cost;
      if (caller == Part::Module && callee == Part::Provider) costs->provider += cost;
    }
  }
  return costs->total > 0;
}

// Measures the stand-ins' share of a bind's server work: this program again under callgrind,
// on the same realm, collecting costs only while the server clock runs during kShareBinds
// binds through the module; prints the shares.
void print_stand_in_share(const std::string& realmDir) {
  char work[] = "/tmp/kovo-bench-share-XXXXXX";
  if (mkdtemp(work) == nullptr) return;
  const std::string out = std::string(work) + "/callgrind.out";
  const std::string log = std::string(work) + "/callgrind.log";
  std::error_code ec;
  const std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  const std::string command = "KOVO_KDC_DIR='" + realmDir +
                              "' valgrind --tool=callgrind --collect-atstart=no"
                              " --callgrind-out-file='" + out + "' '" + self +
                              "' --kovo_share_binds=" + std::to_string(kShareBinds) + " >'" +
                              log + "' 2>&1";
  const int rc = std::system(command.c_str());
  ShareCosts c;
  const char* what = "share of a bind's server work in the stand-ins:";
  if (rc != 0 || !read_callgrind(out, &c)) {
    std::printf("%-70s not measured (valgrind's callgrind did not run: see tools/install-deps)\n",
                what);
  } else {
    const double host = c.total - c.intoModule + c.host;  // outside the module, or called by it
    std::printf("%-70s directory %.1f%%, host %.1f%%, provider %.1f%%  (instructions under "
                "callgrind, %d binds)\n",
                what, 100 * c.directory / c.total, 100 * host / c.total,
                100 * c.provider / c.total, kShareBinds);
  }
  std::filesystem::remove_all(work, ec);
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  std::string dir;
  bool temporary = false;
  if (const char* env = std::getenv("KOVO_KDC_DIR"); env != nullptr && *env != '\0') {
    dir = env;
    if (!kovo_gss::use_realm(dir, &g_realm, &error)) {
      std::fprintf(stderr, "bench_gss: %s\n", error.c_str());
      return 1;
    }
  } else {
    char tmpl[] = "/tmp/kovo-bench-realm-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return 1;
    dir = tmpl;
    temporary = true;
    if (!kovo_gss::start_realm(KOVO_KDC_SCRIPT, dir, &g_realm, &error)) {
      std::fprintf(stderr, "bench_gss: %s\n", error.c_str());
      return 1;
    }
  }
  if (!kovo_gss::load_server_module(KOVO_MODULES_DIR, METHOD_KERBEROS, &g_module, &error)) {
    std::fprintf(stderr, "bench_gss: %s\n", error.c_str());
    return 1;
  }
  // The direct calls accept with the credential the module is given (its service name and the
  // aliases it read at load): one bind through the module first, then the one it was handed.
  ServerClock warmUp;
  bind_kerbsrv(&warmUp);
  // The share measurement's run (under callgrind, see print_stand_in_share): only the binds.
  for (int i = 1; i < argc; i++) {
    if (std::strncmp(argv[i], "--kovo_share_binds=", 19) == 0) {
      g_collect = true;
      for (int n = std::atoi(argv[i] + 19); n > 0; n--) bind_kerbsrv(&warmUp);
      return 0;
    }
  }
  g_acceptor = vem_sec_test_last_acceptor_cred();
  if (g_acceptor == GSS_C_NO_CREDENTIAL || sasl_server_init(nullptr, "kovo-bench") != SASL_OK) {
    std::fprintf(stderr, "bench_gss: no acceptor credential or no Cyrus SASL server\n");
    return 1;
  }
  // Five repetitions, their median compared, run in random interleaving so that a change in
  // the machine's load falls on both sides of a ratio, unless the command line says otherwise:
  // the binds share the machine with the KDC and whatever else runs.
  std::vector<char*> args(argv, argv + argc);
  bool repetitionsGiven = false;
  bool interleavingGiven = false;
  for (char* a : args) {
    repetitionsGiven |= std::strncmp(a, "--benchmark_repetitions", 23) == 0;
    interleavingGiven |= std::strncmp(a, "--benchmark_enable_random_interleaving", 38) == 0;
  }
  char repetitions[] = "--benchmark_repetitions=5";
  char aggregatesOnly[] = "--benchmark_report_aggregates_only=true";
  char interleaving[] = "--benchmark_enable_random_interleaving=true";
  if (!repetitionsGiven) {
    args.push_back(repetitions);
    args.push_back(aggregatesOnly);
  }
  if (!interleavingGiven) args.push_back(interleaving);
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  kovo_bench::RatioReporter r;
  benchmark::RunSpecifiedBenchmarks(&r);
  std::printf("\n");
  using kovo_bench::Goal;
  using kovo_bench::ratio_of;
  const double floor = r.time("BM_BindFloor/manual_time");
  kovo_bench::print_ratio("server CPU per bind, kerbsrv.so / direct GSSAPI calls:",
                          ratio_of(r.time("BM_BindKerbsrv/manual_time"), floor), Goal::AtMost,
                          1.2);
  kovo_bench::print_ratio("server CPU per bind, kerbsrv.so / every GSSAPI call made directly:",
                          ratio_of(r.time("BM_BindKerbsrv/manual_time"),
                                   r.time("BM_BindFloorEveryCall/manual_time")),
                          Goal::AtMost, 1.2);
  kovo_bench::print_comparison(
      "server CPU per bind, Cyrus SASL GSSAPI server / direct GSSAPI calls:",
      ratio_of(r.time("BM_BindCyrus/manual_time"), floor), "for comparison");
  kovo_bench::print_ratio("64 KiB wrap throughput, callback / raw gss_wrap:",
                          ratio_of(r.time("BM_WrapRaw/manual_time"),
                                   r.time("BM_WrapCallback/manual_time")),
                          Goal::AtLeast, 0.97);
  kovo_bench::print_ratio("64 KiB unwrap throughput, callback / raw gss_unwrap:",
                          ratio_of(r.time("BM_UnwrapRaw/manual_time"),
                                   r.time("BM_UnwrapCallback/manual_time")),
                          Goal::AtLeast, 0.97);
  const double rawScaling = ratio_of(r.rate("BM_ThreadsRaw/real_time/threads:8"),
                                     r.rate("BM_ThreadsRaw/real_time/threads:1"));
  kovo_bench::print_ratio("binds per second, 8 threads / 1 thread, kerbsrv.so:",
                          ratio_of(r.rate("BM_ThreadsKerbsrv/real_time/threads:8"),
                                   r.rate("BM_ThreadsKerbsrv/real_time/threads:1")),
                          Goal::AtLeast, rawScaling, "the direct calls' scaling");
  kovo_bench::print_comparison("binds per second, 8 threads / 1 thread, direct GSSAPI calls:",
                               rawScaling, "MIT's own limit");
  print_stand_in_share(dir);
  benchmark::Shutdown();
  if (temporary) {
    kovo_gss::stop_realm(KOVO_KDC_SCRIPT, &g_realm);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  return 0;
}
