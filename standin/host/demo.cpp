// `kovohost demo`: runs the demo part of every subcommand in the table, one after another.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "commands.h"
#include "host/bind_gss.h"

namespace {

// Runs every command's demo; returns 0 when all of them ran as expected, else the worst status.
int cmd_demo(const HostOptions& options, std::span<char* const> args) {
  if (!args.empty()) {
    std::fprintf(stderr, "kovohost demo: takes no arguments\n");
    return 2;
  }
  std::printf("kovohost demo: each kind of bind the built modules offer, end to end\n");
  std::printf("modules from %s\n", options.modulesDir.c_str());
  // Every part that needs a realm uses one temporary realm of the whole demo (named to them by
  // KOVO_KDC_DIR): a server module is set up for the realm in which it was first loaded.
  kovo_gss::Realm realm;
  const char* given = std::getenv("KOVO_KDC_DIR");
  if (given == nullptr || *given == '\0') {
    std::string error;
    if (start_temporary_realm(&realm, &error)) {
      setenv("KOVO_KDC_DIR", realm.dir.c_str(), 1);
    } else {
      std::printf("no realm for the demo: %s\n", error.c_str());
    }
  }
  int worst = 0;
  DemoTally tally;
  for (const KovoCommand* c : kovo_commands()) {
    if (c->demo == nullptr) continue;
    int rc = c->demo(options, &tally);
    if (rc > worst) worst = rc;
  }
  if (realm.started) unsetenv("KOVO_KDC_DIR");
  stop_temporary_realm(&realm);
  std::string verdict;
  if (tally.unexpected != 0) verdict = std::to_string(tally.unexpected) + " not as expected";
  if (tally.notRun != 0) {
    verdict += (verdict.empty() ? "" : ", ") + std::to_string(tally.notRun) + " could not be run";
  }
  if (verdict.empty()) verdict = "all as expected";
  std::printf("\nkovohost demo: %d binds and logins, %s\n", tally.run, verdict.c_str());
  return worst;
}

}  // namespace

extern const KovoCommand kDemoCommand = {"demo", "", "runs every demo bind in turn", cmd_demo,
                                         nullptr};
