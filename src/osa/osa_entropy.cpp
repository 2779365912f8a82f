// Entropy gathering: the buffer is filled from the system's random device, then process, time
// and resource values are mixed into it in passes of 13 byte positions. The pass counter and
// the multiplier state are process-wide and carry over from call to call; concurrent callers
// may interleave their updates, which only changes the mixed values.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/times.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <initializer_list>

#include "osa/osa_sync.h"

namespace {

// The 32-bit mixing constant K.
constexpr uint64_t kMixConstant = 0x5A3C96E1u;
// The 32-bit multiplier M of the multiplier state.
constexpr uint64_t kMultiplier = 0x9E3779B1u;
// Start value of the process-wide multiplier state m.
constexpr uint64_t kMultiplierStart = 0x243F6A8885A308D3u;
// Start value of a call's mixing state s.
constexpr uint64_t kMixStart = 0x13198A2E03707344u;
// Byte positions of one pass.
constexpr uint32_t kPassLength = 13;
constexpr char kRandomDevice[] = "/dev/urandom";

std::atomic<uint64_t> entropyPasses{0};
std::atomic<uint64_t> multiplierState{kMultiplierStart};

// A signed platform value as an unsigned 64-bit word (sign-extended).
template <typename T>
uint64_t Word(T value) {
  return static_cast<uint64_t>(static_cast<int64_t>(value));
}

// The mixing state of one call and the readings of the current pass.
struct Mixer {
  uint64_t s = kMixStart;
  timeval first{};
  timeval second{};
  tms processTimes{};
  rusage usage{};

  // s = (NOT s XOR a) OR (s XOR b).
  void mix(uint64_t a, uint64_t b) { s = (~s ^ a) | (s ^ b); }
  // s = (s XOR w) OR (s XOR NOT K), for each word in turn.
  void fold(std::initializer_list<uint64_t> words) {
    for (uint64_t w : words) s = (s ^ w) | (s ^ ~kMixConstant);
  }
};

// Reads up to size bytes of the random device into the buffer, as far as it gives them; what
// is not filled keeps its previous content.
void FillFromRandomDevice(uint8_t* buffer, uint32_t size) {
  int fd = open(kRandomDevice, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  uint32_t filled = 0;
  while (filled < size) {
    ssize_t got = read(fd, buffer + filled, size - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    filled += static_cast<uint32_t>(got);
  }
  close(fd);
}

// Runs the step of byte position offset (0 to 12) of the pass that starts at i; b is the byte.
void MixPosition(Mixer& x, uint64_t i, uint32_t offset, uint8_t& b) {
  uint64_t& s = x.s;
  switch (offset) {
    case 0: {
      gettimeofday(&x.first, nullptr);
      tms ignored{};
      x.mix(Word(times(&ignored)), Word(x.first.tv_usec));
      b ^= static_cast<uint8_t>(s);
      break;
    }
    case 2:
      getrusage(RUSAGE_SELF, &x.usage);
      x.mix(Word(x.usage.ru_majflt), Word(x.usage.ru_minflt));
      b ^= static_cast<uint8_t>(s);
      break;
    case 3:
      x.mix(Word(getpid()), static_cast<uint64_t>(pthread_self()));
      b ^= static_cast<uint8_t>(s);
      break;
    case 4:
      x.mix(Word(times(&x.processTimes)), Word(getppid()));
      b ^= static_cast<uint8_t>(((s >> 24) + (s >> 16)) | ((s >> 8) ^ s));
      break;
    case 5:
      x.mix(Word(x.processTimes.tms_utime), Word(x.processTimes.tms_stime));
      x.mix(Word(clock()), kMixConstant);
      b ^= static_cast<uint8_t>(s);
      break;
    case 7:
      gettimeofday(&x.second, nullptr);
      x.mix(Word(x.second.tv_usec), Word(x.second.tv_sec));
      b ^= static_cast<uint8_t>(s);
      break;
    case 9: {
      sleep(0);
      const rusage& r = x.usage;
      x.fold({((i + 4) << 32) | ((i + 5) & 0xFFFFFFFFu), Word(r.ru_utime.tv_usec),
              Word(r.ru_stime.tv_sec), Word(r.ru_stime.tv_usec), Word(r.ru_maxrss),
              Word(r.ru_ixrss), Word(r.ru_idrss), Word(r.ru_isrss), Word(r.ru_minflt),
              Word(r.ru_majflt), Word(r.ru_nswap), Word(r.ru_inblock), Word(r.ru_oublock),
              Word(r.ru_msgsnd), Word(r.ru_msgrcv), Word(r.ru_nsignals), Word(r.ru_nvcsw)});
      b ^= static_cast<uint8_t>(s);
      break;
    }
    case 10: {
      const rusage& r = x.usage;
      x.fold({Word(r.ru_minflt), Word(r.ru_majflt), Word(r.ru_nswap), Word(r.ru_inblock),
              Word(r.ru_oublock), Word(r.ru_msgsnd), Word(r.ru_msgrcv), Word(r.ru_nsignals),
              Word(r.ru_nvcsw), Word(r.ru_nivcsw), Word(x.processTimes.tms_utime),
              Word(x.processTimes.tms_stime), Word(x.processTimes.tms_cutime), Word(x.processTimes.tms_cstime),
              Word(x.second.tv_sec), Word(x.second.tv_usec)});
      uint64_t passes = entropyPasses.fetch_add(1, std::memory_order_relaxed) + 1;
      int local = 0;
      x.mix(reinterpret_cast<uint64_t>(&OSA_GatherEntropy), reinterpret_cast<uint64_t>(&local));
      x.fold({passes});
      b ^= static_cast<uint8_t>(s);
      break;
    }
    case 11: {
      uint64_t m = multiplierState.load(std::memory_order_relaxed);
      m = (((s ^ m) | (s ^ ~kMixConstant)) | 1u) * kMultiplier;
      multiplierState.store(m, std::memory_order_relaxed);
      x.mix(m, Word(clock()));
      b ^= static_cast<uint8_t>(s);
      break;
    }
    default:  // positions 1, 6, 8 and 12
      b ^= static_cast<uint8_t>(s >> 8);
      break;
  }
}

}  // namespace

int32_t OSA_GatherEntropy(void* buffer, uint32_t size) {
  if (buffer == nullptr || size == 0) return 0;
  auto* bytes = static_cast<uint8_t*>(buffer);
  FillFromRandomDevice(bytes, size);
  Mixer mixer;
  for (uint64_t i = 0; i < size; i += kPassLength) {
    for (uint32_t offset = 0; offset < kPassLength && i + offset < size; offset++) {
      MixPosition(mixer, i, offset, bytes[i + offset]);
    }
  }
  return 0;
}

uint64_t OSA_EntropyPassCount() { return entropyPasses.load(std::memory_order_relaxed); }
