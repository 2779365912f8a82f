// `kovohost demo`: runs the demo part of every subcommand in the table, one after another.
#include <cstdio>

#include "commands.h"

namespace {

// Runs every command's demo; returns 0 when all of them ran as expected, else the worst status.
int cmd_demo(const HostOptions& options, std::span<char* const> args) {
  if (!args.empty()) {
    std::fprintf(stderr, "kovohost demo: takes no arguments\n");
    return 2;
  }
  std::printf("kovohost demo: each kind of bind the built modules offer, end to end\n");
  std::printf("modules from %s\n", options.modulesDir.c_str());
  int worst = 0;
  int ran = 0;
  for (const KovoCommand* c : kovo_commands()) {
    if (c->demo == nullptr) continue;
    int rc = c->demo(options);
    ++ran;
    std::printf("\n== %s: %s\n", c->words, rc == 0 ? "ok" : rc == 1 ? "a bind failed" : "could not run");
    if (rc > worst) worst = rc;
  }
  std::printf("\nkovohost demo: %d part(s) run, %s\n", ran, worst == 0 ? "all ok" : "see above");
  return worst;
}

}  // namespace

extern const KovoCommand kDemoCommand = {"demo", "", "runs every demo bind in turn", cmd_demo,
                                         nullptr};
