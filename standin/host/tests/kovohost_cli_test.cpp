// kovohost as a command-line tool: what it says about bad command lines and with which exit
// status, and what is left after SIGINT or SIGTERM at different moments of a Kerberos bind
// (nothing: no realm folder, no KDC, no process it started).
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace {

// A running kovohost with its output read through pipes.
struct HostRun {
  pid_t pid = -1;
  int out = -1;
  int err = -1;
  std::string stdoutText;
  std::string stderrText;
  int exitCode = -1;  // the exit status, -1 until it has exited normally
};

// The environment of kovohost: this one without KOVO_KDC_DIR and KOVO_KDC_SCRIPT (they would
// name a realm to use and another realm script), plus extra.
std::vector<std::string> child_environment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "KOVO_KDC_DIR=", 13) != 0 && std::strncmp(*e, "KOVO_KDC_SCRIPT=", 16) != 0) {
      env.emplace_back(*e);
    }
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// Starts kovohost with the arguments and extra environment.
HostRun start(const std::vector<std::string>& args, const std::vector<std::string>& extra = {}) {
  HostRun run;
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return run;
  std::vector<std::string> argv = {KOVOHOST_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> a;
  for (std::string& s : argv) a.push_back(s.data());
  a.push_back(nullptr);
  std::vector<std::string> env = child_environment(extra);
  std::vector<char*> e;
  for (std::string& s : env) e.push_back(s.data());
  e.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  if (posix_spawn(&run.pid, a[0], &actions, nullptr, a.data(), e.data()) != 0) run.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  close(err[1]);
  run.out = out[0];
  run.err = err[0];
  return run;
}

// Reads what is there on both pipes, waiting up to ms; returns false once both are closed.
bool read_some(HostRun* run, int ms) {
  pollfd p[2] = {{run->out, POLLIN, 0}, {run->err, POLLIN, 0}};
  if (run->out < 0 && run->err < 0) return false;
  if (poll(p, 2, ms) <= 0) return true;
  int* fds[2] = {&run->out, &run->err};
  std::string* texts[2] = {&run->stdoutText, &run->stderrText};
  for (int i = 0; i < 2; ++i) {
    if (*fds[i] < 0 || (p[i].revents & (POLLIN | POLLHUP)) == 0) continue;
    char buf[4096];
    ssize_t n = read(*fds[i], buf, sizeof buf);
    if (n > 0) {
      texts[i]->append(buf, static_cast<size_t>(n));
    } else {
      close(*fds[i]);
      *fds[i] = -1;
    }
  }
  return true;
}

// Reads until kovohost closes its output or seconds pass, then reaps it.
void finish(HostRun* run, int seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline && read_some(run, 100)) {
  }
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline && waitpid(run->pid, &status, WNOHANG) == 0) {
    usleep(20 * 1000);
  }
  if (waitpid(run->pid, &status, WNOHANG) == 0) {
    kill(run->pid, SIGKILL);
    waitpid(run->pid, &status, 0);
  }
  run->exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  for (int fd : {run->out, run->err}) {
    if (fd >= 0) close(fd);
  }
}

// Reads a file of /proc whole (NUL-separated fields included); empty when it cannot (the
// process may be gone).
std::string read_proc(const std::string& path) {
  std::string text;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  close(fd);
  return text;
}

// Returns the processes whose /proc file (cmdline or environ) contains the text.
std::vector<std::string> processes_with(const char* file, const std::string& text) {
  std::vector<std::string> found;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return found;
  while (dirent* e = readdir(proc)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    std::string base = std::string("/proc/") + e->d_name;
    if (read_proc(base + "/" + file).find(text) == std::string::npos) continue;
    std::string cmd = read_proc(base + "/cmdline");
    for (char& c : cmd) c = c == '\0' ? ' ' : c;
    found.push_back(std::string(e->d_name) + ": " + cmd);
  }
  closedir(proc);
  return found;
}

// processes_with, once no such process is left or 3 s have passed.
std::vector<std::string> processes_left(const char* file, const std::string& text) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  std::vector<std::string> found = processes_with(file, text);
  while (!found.empty() && std::chrono::steady_clock::now() < deadline) {
    usleep(50 * 1000);
    found = processes_with(file, text);
  }
  return found;
}

// Returns the folder of the temporary realm kovohost announced, or "".
std::string announced_folder(const std::string& out) {
  const std::string mark = "starting a temporary realm in ";
  size_t at = out.find(mark);
  if (at == std::string::npos) return "";
  size_t end = out.find('\n', at);
  if (end == std::string::npos) return "";
  return out.substr(at + mark.size(), end - at - mark.size());
}

// Tells whether a file exists.
bool exists(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0;
}

// ---- Bad command lines --------------------------------------------------------------------------

struct CommandLine {
  std::vector<std::string> args;
  bool onStdout;         // where the text is expected
  const char* expected;  // a text of the answer
  int exitCode;
};

const CommandLine kCommandLines[] = {
    {{"bind", "ldap"}, false,
     "kovohost bind: unknown mechanism 'ldap'; the mechanisms are ipc, krb5, spnego", 2},
    {{"bind", "ipc", "--as-uid", "notanumber", "--as-gid", "0"}, false,
     "kovohost bind ipc: --as-uid takes a decimal user id, not 'notanumber'", 2},
    {{"bind", "krb5", "--layer", "bogus"}, false,
     "kovohost bind krb5: --layer takes none, integrity or confidentiality, not 'bogus'", 2},
    {{"--modules"}, false, "kovohost: --modules needs a value", 2},
    {{"login", "krb5", "--user"}, false, "kovohost login krb5: --user needs a value", 2},
    {{"bind", "krb5", "--user", "--layer", "none"}, false,
     "kovohost bind krb5: --user needs a value", 2},
    {{"bind", "spnego", "--layer", "none"}, false,
     "kovohost bind spnego: unknown option '--layer' (kovohost bind spnego --help lists", 2},
    {{"bind", "krb5", "--user", "nosuchuser"}, false,
     "kovohost bind krb5: 'nosuchuser' is not a user of the sample realm KOVO.TEST; its users "
     "are jdoe, mmajor, jnunez, john.doe, stranger\n",
     2},
    {{"bind", "krb5", "--help"}, true,
     "usage: kovohost [--modules DIR] bind krb5 [--user NAME] [--layer "
     "none|integrity|confidentiality] [--authzid u:NAME] [--realm DIR]\n",
     0},
    {{"login", "ipc", "--help"}, true,
     "exit status: 0 when every bind and login went as expected, 1 when one did not, 2 when", 0},
};

TEST(KovohostCli, BadCommandLinesSayWhatIsWrongAndExitWith2) {
  for (const CommandLine& c : kCommandLines) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    HostRun run = start(c.args);
    ASSERT_GT(run.pid, 0);
    finish(&run, 60);
    EXPECT_EQ(run.exitCode, c.exitCode);
    const std::string& where = c.onStdout ? run.stdoutText : run.stderrText;
    EXPECT_NE(where.find(c.expected), std::string::npos) << "stdout:\n"
                                                         << run.stdoutText << "stderr:\n"
                                                         << run.stderrText;
    // A refused command line ran nothing: no bind, no login, no ticket cache named.
    EXPECT_EQ(run.stdoutText.find("ccache"), std::string::npos) << run.stdoutText;
    EXPECT_EQ(run.stdoutText.find("SUCCEEDED"), std::string::npos) << run.stdoutText;
    std::string folder = announced_folder(run.stdoutText);
    if (!folder.empty()) {
      EXPECT_FALSE(exists(folder)) << folder;
    }
  }
}

// ---- The demo -------------------------------------------------------------------------------------

// Returns how often text occurs in out.
size_t occurrences(const std::string& out, const std::string& text) {
  size_t n = 0;
  for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++n;
  return n;
}

// Returns the part of out from the first line that starts with from up to the next "\n== " line.
std::string section(const std::string& out, const std::string& from) {
  size_t start = out.find("\n" + from);
  if (start == std::string::npos) return "";
  size_t end = out.find("\n== ", start);
  return out.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

TEST(KovohostCli, TheDemoSaysWhatEachPartShowedAndCountsItsBindsAndLogins) {
  HostRun run = start({"demo"});
  ASSERT_GT(run.pid, 0);
  finish(&run, 90);
  const std::string& out = run.stdoutText;
  ASSERT_EQ(run.exitCode, 0) << out << run.stderrText;

  // Four IPC binds (the untrusted one only as root), four Kerberos binds, one SPNEGO bind and
  // two logins.
  const int binds = (geteuid() == 0 ? 4 : 3) + 4 + 1 + 2;
  EXPECT_NE(out.find("\nkovohost demo: " + std::to_string(binds) +
                     " binds and logins, all as expected\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(occurrences(out, "\n  bind refused, as expected\n"), 1u) << out;
  EXPECT_EQ(occurrences(out, "FAILED"), 0u) << out;
  // The IPC binds run no login sequence, so they show no verdict of one.
  std::string ipcBinds = out.substr(0, out.find("\n== bind ipc: "));
  EXPECT_EQ(ipcBinds.find("verdict"), std::string::npos) << ipcBinds;
  EXPECT_EQ(occurrences(ipcBinds, "login sequence: not run by this command"), binds - 7u);
  // The Kerberos login shows the attributes its bind stored.
  std::string krb5Login = section(out, "Kerberos V5 login of jdoe");
  EXPECT_NE(krb5Login.find("attributes:\n    1  user DN          CN=John Doe,CN=Users,DC=kovo,"
                           "DC=test"),
            std::string::npos)
      << krb5Login;

  // Each part ends with one line saying what it showed; SPNEGO is a part of its own.
  const char* parts[] = {"bind ipc", "bind krb5", "bind spnego", "login ipc", "login krb5"};
  size_t last = 0;
  for (const char* part : parts) {
    SCOPED_TRACE(part);
    size_t at = out.find(std::string("\n== ") + part + ": ");
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_GT(at, last);
    last = at;
    EXPECT_EQ(out.substr(at, out.find('\n', at + 1) - at).find("not everything"),
              std::string::npos);
  }
  EXPECT_NE(out.find("\n== login krb5: the server module authenticated jdoe through the KDC, "
                     "mapped him to his directory entry, and the two modules proved to each "
                     "other that they share the provider's partition key\n"),
            std::string::npos);

  // A raw value is named where it first appears, and only there.
  const struct {
    const char* raw;
    const char* name;
  } named[] = {
      {"LoginMethodList", " (the methods the client authenticated with"},
      {"0x2B1", " (the method id of IPC External)"},
      {"0x2B4", " (the method id of Kerberos V5)"},
      {"magic 0x49504300", " (\"IPC\\0\", the mark of a peer credential)"},
      {"layers 0x07", " (the layers the server offers: 1 none, 2 integrity, 4 confidentiality)"},
      {"flags 0x60", " (security-layer flags: 0x40 confidentiality, 0x20 integrity)"},
      {"host blocks:   1 allocated, 0 still live, 0 bad frees", " (blocks of the host's allocator"},
  };
  for (const auto& n : named) {
    SCOPED_TRACE(n.raw);
    EXPECT_EQ(occurrences(out, n.name), 1u);
    EXPECT_EQ(out.find(n.raw) + std::strlen(n.raw), out.find(n.name));
  }
}

TEST(KovohostCli, TheDemoCountsWhatCouldNotBeRunApart) {
  // The modules of the build but spnegosrv.so.
  char dir[] = "/tmp/kovohost-modules-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  for (const char* m : {"ipcextsrv.so", "ipcextcli.so", "kerbsrv.so", "kerbcli.so", "spnegocli.so"}) {
    ASSERT_EQ(symlink((std::string(KOVOHOST_MODULES) + "/" + m).c_str(),
                      (std::string(dir) + "/" + m).c_str()),
              0);
  }
  HostRun run = start({"--modules", dir, "demo"});
  ASSERT_GT(run.pid, 0);
  finish(&run, 90);
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  const std::string& out = run.stdoutText;
  EXPECT_EQ(run.exitCode, 2) << out << run.stderrText;
  const int binds = (geteuid() == 0 ? 4 : 3) + 4 + 2;
  EXPECT_NE(out.find("\n== bind spnego: not everything could be run (see above)\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\nkovohost demo: " + std::to_string(binds) +
                     " binds and logins, 1 could not be run\n"),
            std::string::npos)
      << out;
  EXPECT_NE(run.stderrText.find("spnegosrv.so is missing"), std::string::npos) << run.stderrText;
}

// ---- Interrupts -----------------------------------------------------------------------------------

struct Moment {
  const char* what;
  int signal;
  const char* startPause;  // seconds the realm script waits after its start
  const char* stopPause;   // seconds it waits before its stop
  // Tells, from kovohost's output so far and the realm's folder, that the moment has come.
  std::function<bool(const std::string& out, const std::string& folder)> reached;
};

TEST(KovohostCli, AnInterruptedBindLeavesNoRealmFolderAndNoKdc) {
  const Moment moments[] = {
      {"the realm script makes the database", SIGINT, "30", "0",
       [](const std::string&, const std::string& f) { return exists(f + "/setup.log"); }},
      {"the realm's KDC runs, its users get their tickets", SIGTERM, "30", "0",
       [](const std::string&, const std::string& f) { return exists(f + "/kdc.pid"); }},
      {"the bind runs", SIGINT, "0", "30",
       [](const std::string& out, const std::string&) {
         return out.find("  realm KOVO.TEST") != std::string::npos;
       }},
      {"the realm is being stopped", SIGTERM, "0", "30",
       [](const std::string&, const std::string& f) { return exists(f + "/stopping"); }},
  };
  int serial = 0;
  for (const Moment& m : moments) {
    SCOPED_TRACE(m.what);
    // Every process kovohost starts inherits this mark: none may carry it afterwards.
    std::string mark =
        "KOVOHOST_TEST_RUN=" + std::to_string(getpid()) + "-" + std::to_string(++serial);
    char masks[] = "/tmp/kovohost-cli-masks-XXXXXX";
    int masksFd = mkstemp(masks);
    ASSERT_GE(masksFd, 0);
    close(masksFd);
    HostRun run = start({"bind", "krb5"}, {"KOVO_KDC_SCRIPT=" PAUSED_REALM_SCRIPT,
                                       std::string("KOVO_TEST_SIGNAL_MASKS=") + masks,
                                       "KOVO_TEST_REALM_SCRIPT=" KOVO_REALM_SCRIPT,
                                       std::string("KOVO_TEST_START_PAUSE=") + m.startPause,
                                       std::string("KOVO_TEST_STOP_PAUSE=") + m.stopPause, mark});
    ASSERT_GT(run.pid, 0);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string folder;
    bool reached = false;
    while (!reached && std::chrono::steady_clock::now() < deadline && read_some(&run, 10)) {
      if (folder.empty()) folder = announced_folder(run.stdoutText);
      reached = !folder.empty() && m.reached(run.stdoutText, folder);
    }
    ASSERT_TRUE(reached) << "stdout:\n" << run.stdoutText << "stderr:\n" << run.stderrText;
    auto sent = std::chrono::steady_clock::now();
    kill(run.pid, m.signal);
    finish(&run, 20);
    EXPECT_EQ(run.exitCode, 128 + m.signal) << run.stderrText;
    // The realm script, and so its KDC, runs with SIGINT and SIGTERM unblocked.
    const std::string maskLines = read_proc(masks);
    unlink(masks);
    EXPECT_NE(maskLines, "");
    for (size_t at = maskLines.find("SigBlk:"); at != std::string::npos;
         at = maskLines.find("SigBlk:", at + 1)) {
      const unsigned long long mask = std::strtoull(maskLines.c_str() + at + 7, nullptr, 16);
      EXPECT_EQ(mask & ((1ull << (SIGINT - 1)) | (1ull << (SIGTERM - 1))), 0u) << maskLines;
    }
    // The KDC and the script's tools stop at once: they get the signals unblocked. (A tool
    // that kept them blocked would sit out its 30 s pause; the bound leaves room for a loaded
    // machine.)
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(10));
    EXPECT_NE(run.stderrText.find(m.signal == SIGINT ? "kovohost: interrupted"
                                                     : "kovohost: terminated"),
              std::string::npos)
        << run.stderrText;
    EXPECT_FALSE(exists(folder)) << folder;
    // No KDC is left at the moment kovohost is gone; the realm's watcher (which stops a KDC
    // whose owner died) sees the KDC gone at its next poll and ends within a moment.
    std::vector<std::string> kdcs;
    for (const std::string& p : processes_with("cmdline", folder)) {
      if (p.find("krb5kdc") != std::string::npos) kdcs.push_back(p);
    }
    EXPECT_EQ(kdcs, std::vector<std::string>()) << "still running";
    EXPECT_EQ(processes_left("cmdline", folder), std::vector<std::string>()) << "still running";
    EXPECT_EQ(processes_left("environ", mark), std::vector<std::string>()) << "still running";
    // Clean up after a failure, so that the next moment starts from nothing.
    for (const std::string& p : processes_with("environ", mark)) kill(std::stoi(p), SIGKILL);
  }
}

}  // namespace
