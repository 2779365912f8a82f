// The command-line options of kovohost's subcommands: values, unknown options, realm users.
#include <cstdio>
#include <cstring>

#include "commands.h"
#include "host/bind_gss.h"

// Takes the value after an option; a missing one (or another option in its place) is refused.
bool option_value(const char* command, std::span<char* const> args, size_t* i,
                  std::string* value) {
  const char* option = args[*i];
  if (*i + 1 >= args.size() || std::strncmp(args[*i + 1], "--", 2) == 0) {
    std::fprintf(stderr, "kovohost %s: %s needs a value\n", command, option);
    return false;
  }
  *value = args[++*i];
  return true;
}

// Says that an argument is not one of the command's options.
int unknown_option(const char* command, const char* arg) {
  std::fprintf(stderr, "kovohost %s: unknown option '%s' (kovohost %s --help lists the options)\n",
               command, arg, command);
  return 2;
}

// Checks that a user is one of the realm's users, and lists them when not.
bool check_realm_user(const char* command, const kovo_gss::Realm& realm, const std::string& user) {
  for (const std::string& u : realm.users) {
    if (u == user) return true;
  }
  std::string list;
  for (const std::string& u : realm.users) list += (list.empty() ? "" : ", ") + u;
  std::string which = realm.started ? "the sample realm " + realm.name
                                    : "the realm " + realm.name + " in " + realm.dir;
  std::fprintf(stderr, "kovohost %s: '%s' is not a user of %s; its users are %s\n", command,
               user.c_str(), which.c_str(), list.c_str());
  return false;
}
