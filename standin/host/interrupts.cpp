// What kovohost does on SIGINT and SIGTERM. Both signals stay blocked in every thread; one
// thread waits for them. When one arrives it ends the realm script that runs, stops every
// process that still works in the temporary realm's folder (its KDC above all), removes the
// folder with its keytabs and exits with 128 plus the signal's number. The realm script runs in
// a process group of its own, so that the terminal's Ctrl-C reaches kovohost alone and the
// script is ended as a whole.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "commands.h"

extern char** environ;

namespace {

// What an interrupt has to clean up, under g_mutex.
std::mutex g_mutex;
std::string g_folder;    // the temporary realm's folder, or empty
pid_t g_script = -1;     // the running realm script (its process group), or -1
bool g_exiting = false;  // an interrupt is being answered: start nothing more

// Waits for the interrupt thread to end the process.
[[noreturn]] void wait_for_exit() {
  for (;;) pause();
}

// Returns the set of the two signals kovohost answers.
sigset_t interrupt_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

// Tells whether a process's command line names the folder (a process that is gone names none).
bool names_folder(const std::string& procDir, const std::string& folder) {
  int fd = open((procDir + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string line;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) line.append(buf, static_cast<size_t>(n));
  close(fd);
  return line.find(folder) != std::string::npos;
}

// Returns the processes other than this one whose command line names the folder: the KDC
// (by its pid file in the folder) and the tools the realm script runs in it.
std::vector<pid_t> processes_in(const std::string& folder) {
  std::vector<pid_t> pids;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return pids;
  while (dirent* e = readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    if (end == e->d_name || *end != '\0' || pid == getpid()) continue;
    if (names_folder(std::string("/proc/") + e->d_name, folder)) pids.push_back(static_cast<pid_t>(pid));
  }
  closedir(proc);
  return pids;
}

// Stops every process that works in the folder, politely first; returns once none is left or
// after about five seconds.
void stop_processes_in(const std::string& folder) {
  for (int round = 0; round < 50; ++round) {
    std::vector<pid_t> pids = processes_in(folder);
    if (pids.empty()) return;
    for (pid_t pid : pids) kill(pid, round < 30 ? SIGTERM : SIGKILL);
    usleep(100 * 1000);
  }
}

// Answers the first SIGINT or SIGTERM: cleans up and exits with 128 + its number.
void interrupt_thread() {
  sigset_t set = interrupt_signals();
  int sig = 0;
  while (sigwait(&set, &sig) != 0) {
  }
  std::lock_guard<std::mutex> lock(g_mutex);
  g_exiting = true;
  if (g_script > 0) kill(-g_script, SIGKILL);
  std::string removed;
  if (!g_folder.empty()) {
    stop_processes_in(g_folder);
    std::error_code ignored;
    for (int tries = 0; tries < 20 && std::filesystem::exists(g_folder, ignored); ++tries) {
      std::filesystem::remove_all(g_folder, ignored);
      if (std::filesystem::exists(g_folder, ignored)) usleep(50 * 1000);
    }
    removed = ", stopped the realm's KDC and removed " + g_folder;
  }
  std::fprintf(stderr, "\nkovohost: %s%s\n", sig == SIGINT ? "interrupted" : "terminated",
               removed.c_str());
  std::fflush(nullptr);
  _exit(128 + sig);
}

}  // namespace

// Blocks both signals in this and every later thread and starts the thread that answers them.
void interrupts_install() {
  sigset_t set = interrupt_signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread(interrupt_thread).detach();
}

// Makes a fresh folder from the template and has an interrupt remove it; false when none.
bool interrupts_make_folder(std::string* dir) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_exiting) wait_for_exit();
  std::vector<char> name(dir->begin(), dir->end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) return false;
  *dir = name.data();
  g_folder = *dir;
  return true;
}

// The folder is gone or no longer this process's to remove.
void interrupts_forget_folder() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_exiting) wait_for_exit();
  g_folder.clear();
}

// Runs the script in its own process group with the signals unblocked and waits for it.
bool run_realm_script(const std::vector<std::string>& argv, bool quiet) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_init(&actions);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
  if (quiet) posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::fflush(nullptr);
  pid_t pid = -1;
  int rc;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_exiting) wait_for_exit();
    rc = posix_spawn(&pid, args[0], &actions, &attr, args.data(), environ);
    if (rc == 0) g_script = pid;
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    std::fprintf(stderr, "kovohost: cannot run %s: %s\n", args[0], std::strerror(rc));
    return false;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_exiting) wait_for_exit();
  g_script = -1;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
