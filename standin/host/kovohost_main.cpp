// kovohost: the stand-in host executable. It carries the host services, the directory SDK,
// the socket layer, the provider and MIT GSSAPI/Kerberos in its process, loads the login
// modules with dlopen and drives binds and logins through them.
//
//   kovohost [--modules DIR] <command> [arguments]
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"

namespace {

// Prints the usage with every command of the table.
void usage(FILE* out) {
  std::fprintf(out, "usage: kovohost [--modules DIR] <command> [arguments]\n\ncommands:\n");
  for (const KovoCommand* c : kovo_commands()) {
    std::fprintf(out, "  %s %s\n      %s\n", c->words, c->usage, c->summary);
  }
  std::fprintf(out, "\n--modules DIR loads the modules from DIR (default %s)\n",
               KOVOHOST_DEFAULT_MODULES);
}

// Returns how many of args a command's words match (all of them or 0).
size_t match_words(const char* words, std::span<char* const> args) {
  size_t n = 0;
  const char* p = words;
  while (*p != '\0') {
    const char* end = std::strchr(p, ' ');
    size_t len = end == nullptr ? std::strlen(p) : static_cast<size_t>(end - p);
    if (n >= args.size() || std::strlen(args[n]) != len || std::strncmp(args[n], p, len) != 0) {
      return 0;
    }
    ++n;
    p += len;
    while (*p == ' ') ++p;
  }
  return n;
}

}  // namespace

// Parses the global options, finds the command with the longest matching words and runs it.
int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  HostOptions options{KOVOHOST_DEFAULT_MODULES};
  std::vector<char*> args(argv + 1, argv + argc);
  while (!args.empty() && std::strcmp(args[0], "--modules") == 0) {
    if (args.size() < 2) {
      usage(stderr);
      return 2;
    }
    options.modulesDir = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty() || std::strcmp(args[0], "help") == 0 || std::strcmp(args[0], "--help") == 0) {
    usage(args.empty() ? stderr : stdout);
    return args.empty() ? 2 : 0;
  }
  const KovoCommand* best = nullptr;
  size_t bestWords = 0;
  for (const KovoCommand* c : kovo_commands()) {
    size_t n = match_words(c->words, args);
    if (n > bestWords) {
      best = c;
      bestWords = n;
    }
  }
  if (best == nullptr) {
    std::fprintf(stderr, "kovohost: unknown command '%s'\n\n", args[0]);
    usage(stderr);
    return 2;
  }
  return best->run(options, std::span<char* const>(args.data() + bestWords, args.size() - bestWords));
}
