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

// What the exit status says, for every help text.
constexpr const char kExitStatus[] =
    "exit status: 0 when every bind and login went as expected, 1 when one did not, 2 when\n"
    "the command could not be run (a bad command line, a module or realm that is missing);\n"
    "130 or 143 after SIGINT or SIGTERM, with the temporary realm stopped and removed\n";

// Prints the usage with every command of the table.
void usage(FILE* out) {
  std::fprintf(out, "usage: kovohost [--modules DIR] <command> [options]\n\ncommands:\n");
  for (const KovoCommand* c : kovo_commands()) {
    std::fprintf(out, "  %s %s\n      %s\n", c->words, c->usage, c->summary);
  }
  std::fprintf(out,
               "\n--modules DIR loads the modules from DIR (default %s)\n"
               "kovohost <command> --help describes one command\n\n%s",
               KOVOHOST_DEFAULT_MODULES, kExitStatus);
}

// Prints the help of one command.
void command_help(const KovoCommand& c) {
  std::printf("usage: kovohost [--modules DIR] %s %s\n\n%s\n\n%s", c.words, c.usage, c.summary,
              kExitStatus);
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

// Returns the second words of the commands whose first word is group ("ipc, krb5, spnego"),
// or "" when no command starts with it.
std::string second_words(const std::string& group) {
  std::string list;
  for (const KovoCommand* c : kovo_commands()) {
    std::string words = c->words;
    size_t space = words.find(' ');
    if (space == std::string::npos || words.substr(0, space) != group) continue;
    list += (list.empty() ? "" : ", ") + words.substr(space + 1);
  }
  return list;
}

// Says why no command matched the arguments; returns the exit status 2.
int no_command(std::span<char* const> args) {
  std::string first = args[0];
  std::string mechanisms = second_words(first);
  if (mechanisms.empty()) {
    std::fprintf(stderr, "kovohost: unknown command '%s'\n\n", first.c_str());
    usage(stderr);
  } else if (args.size() < 2) {
    std::fprintf(stderr, "kovohost %s: which mechanism? one of %s\n", first.c_str(),
                 mechanisms.c_str());
  } else {
    std::fprintf(stderr, "kovohost %s: unknown mechanism '%s'; the mechanisms are %s\n",
                 first.c_str(), args[1], mechanisms.c_str());
  }
  return 2;
}

// Tells whether the arguments ask for help.
bool asks_help(std::span<char* const> args) {
  for (char* a : args) {
    if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) return true;
  }
  return false;
}

}  // namespace

// Parses the global options, finds the command with the longest matching words and runs it.
int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  interrupts_install();
  HostOptions options{KOVOHOST_DEFAULT_MODULES};
  std::vector<char*> args(argv + 1, argv + argc);
  while (!args.empty() && std::strcmp(args[0], "--modules") == 0) {
    if (args.size() < 2 || args[1][0] == '\0') {
      std::fprintf(stderr, "kovohost: --modules needs a value: the folder of the modules\n");
      return 2;
    }
    options.modulesDir = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty()) {
    usage(stderr);
    return 2;
  }
  if (std::strcmp(args[0], "help") == 0 || std::strcmp(args[0], "--help") == 0 ||
      std::strcmp(args[0], "-h") == 0) {
    usage(stdout);
    return 0;
  }
  if (args[0][0] == '-') {
    std::fprintf(stderr, "kovohost: unknown option '%s' (kovohost --help lists the options)\n",
                 args[0]);
    return 2;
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
  if (best == nullptr) return no_command(args);
  std::span<char* const> rest(args.data() + bestWords, args.size() - bestWords);
  if (asks_help(rest)) {
    command_help(*best);
    return 0;
  }
  return best->run(options, rest);
}
