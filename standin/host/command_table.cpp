// The table of kovohost's subcommands. Each entry is a KovoCommand defined (with external
// linkage) in the file of its subcommand; to add one, add its line below.
#include "commands.h"

#define KOVO_COMMANDS(X) \
  X(kBindIpcCommand)     \
  X(kBindKrb5Command)    \
  X(kBindSpnegoCommand)  \
  X(kLoginIpcCommand)    \
  X(kLoginKrb5Command)   \
  X(kDemoCommand)

#define KOVO_DECLARE_COMMAND(c) extern const KovoCommand c;
KOVO_COMMANDS(KOVO_DECLARE_COMMAND)

#define KOVO_COMMAND_ENTRY(c) &c,
namespace {
const KovoCommand* const kCommands[] = {KOVO_COMMANDS(KOVO_COMMAND_ENTRY)};
}

// Returns every subcommand, in table order.
std::span<const KovoCommand* const> kovo_commands() { return kCommands; }
