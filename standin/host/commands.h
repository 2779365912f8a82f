// kovohost's subcommands: the options every command gets, the command record, the table, and
// the helpers the commands share (module loading, reporting).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kovo_gss {
struct Realm;
}

// Options of one kovohost run.
struct HostOptions {
  std::string modulesDir;  // where the modules are loaded from
};

// What the binds and logins of `kovohost demo` came to.
struct DemoTally {
  int run = 0;         // binds and logins that ran
  int unexpected = 0;  // of those, the ones that did not go as expected
  int notRun = 0;      // the ones that could not be run
  // Counts one bind or login by its status: 0 as expected, 1 not, 2 not run.
  void count(int status);
};

// One subcommand: its words ("bind ipc"), usage, summary, what runs it, and its part of
// `kovohost demo` (null when it has none), which counts its binds and logins in the tally and
// ends with a line saying what it showed. run and demo return the process exit status.
struct KovoCommand {
  const char* words;
  const char* usage;
  const char* summary;
  int (*run)(const HostOptions& options, std::span<char* const> args);
  int (*demo)(const HostOptions& options, DemoTally* tally);
};

// Returns every subcommand, in the order help and demo show them.
std::span<const KovoCommand* const> kovo_commands();

// ---- Options (command_options.cpp) ------------------------------------------------------------

// Reads the value of the option args[*i] into *value and moves *i onto it; returns false, with
// a message on stderr, when the option has no value.
bool option_value(const char* command, std::span<char* const> args, size_t* i,
                  std::string* value);
// Says on stderr that arg is not an option of the command; returns the exit status 2.
int unknown_option(const char* command, const char* arg);
// Returns whether user is one of the realm's users; says on stderr which ones there are when not.
bool check_realm_user(const char* command, const kovo_gss::Realm& realm, const std::string& user);

// ---- Module loading (module_loader.cpp) -------------------------------------------------------

// Loads a module by file name from the modules folder (once per process); returns its handle,
// or null with a message for a person in *error.
void* load_module(const HostOptions& options, const char* file, std::string* error);
// Looks up an entry point of a loaded module; returns it, or null with a message in *error.
void* module_entry(void* module, const char* file, const char* name, std::string* error);

// ---- Interrupts (interrupts.cpp) ------------------------------------------------------------

// Blocks SIGINT and SIGTERM in every thread and starts the thread that answers them: it ends
// the running realm script, stops the processes of the temporary realm (its KDC), removes the
// realm's folder and exits with 130 or 143. Call it first in main, before any thread starts.
void interrupts_install();
// Makes a fresh folder from a mkdtemp template in *dir, which an interrupt will remove; returns
// false when it cannot.
bool interrupts_make_folder(std::string* dir);
// Tells the interrupt thread that the folder is gone and no longer to be removed.
void interrupts_forget_folder();
// Runs a realm script (argv[0] is its path) in a process group of its own, its output to
// /dev/null when quiet, and waits for it; returns whether it exited with 0.
bool run_realm_script(const std::vector<std::string>& argv, bool quiet);

// ---- Realms (bind_gss.cpp) ---------------------------------------------------------------------

// Starts a realm in a fresh folder under /tmp and uses it; returns false with a message in
// *error, the folder removed again.
bool start_temporary_realm(kovo_gss::Realm* realm, std::string* error);
// Stops the KDC of a realm that this process started and removes its folder; does nothing for
// a realm it only uses.
void stop_temporary_realm(kovo_gss::Realm* realm);
// Uses the realm in dir, else the one KOVO_KDC_DIR names, else starts a temporary one (to be
// ended with stop_temporary_realm); returns false with a message in *error.
bool open_realm(const std::string& dir, kovo_gss::Realm* realm, std::string* error);

// ---- Reporting (report.cpp) ----------------------------------------------------------------------

// Returns the status word with its bits spelled out, e.g. "0x11 (success, authenticated)".
std::string status_text(uint32_t status);
// Returns a result code with its meaning where the host knows one, e.g. "-1659 (authorization refused)".
std::string result_text(int32_t code);
// Prints a SASL step's output as the host received it (a LoginMethodList or raw bytes).
void print_output(const char* indent, uint32_t length, const void* output);
// Prints the session attributes 1, 6, 7 and 11 as they stand.
void print_session_attributes(const char* indent, uint32_t kovoID);
// Prints the traces of a session under a heading.
void print_session_traces(const char* indent, uint32_t kovoID);
// Returns whether the kind of raw value ("LoginMethodList", "host blocks") is shown for the
// first time in this process, when the output names what it is.
bool first_mention(const std::string& kind);
// Returns a method id in hex, with the method's name the first time the id is shown.
std::string method_text(uint32_t id);
// Returns security-layer flags in hex, with their bits named the first time flags are shown.
std::string layer_flags_text(uint32_t flags);
// Prints the host-allocator counts of a bind, saying what they count the first time.
void print_host_blocks(const char* indent, uint64_t allocated, uint64_t live, uint64_t badFrees);
// Prints the closing line of a demo part: what it showed when status is 0, else that not
// everything went as expected.
void print_part_end(const char* words, int status, const std::string& shown);
// Prints a heading line followed by a rule.
void print_heading(const std::string& text);
