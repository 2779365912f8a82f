// What every benchmark program prints: Google Benchmark's console table (coloured only on a
// terminal), then one line per ratio with its goal, marked met or NOT MET.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace kovo_bench {

// The console table's options: colour only when standard output is a terminal.
inline benchmark::ConsoleReporter::OutputOptions console_options() {
  return isatty(STDOUT_FILENO) != 0 ? benchmark::ConsoleReporter::OO_ColorTabular
                                    : benchmark::ConsoleReporter::OO_Tabular;
}

// The console reporter, also keeping each run's time per iteration and items per second by
// name.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : benchmark::ConsoleReporter(console_options()) {}

  // Keeps each run's adjusted real time and rate, then prints the runs as the console does.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      times_[run.benchmark_name()] = run.GetAdjustedRealTime();
      cpu_[run.benchmark_name()] = run.GetAdjustedCPUTime();
      auto it = run.counters.find("items_per_second");
      if (it != run.counters.end()) rates_[run.benchmark_name()] = it->second;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Returns the median of the repetitions when there were several, else the one run; 0 when
  // the benchmark did not run.
  double time(const std::string& name) const { return find(times_, name); }
  // The same for the CPU time per iteration.
  double cpu(const std::string& name) const { return find(cpu_, name); }
  // The same for items per second.
  double rate(const std::string& name) const { return find(rates_, name); }

 private:
  // Returns name's median entry, else its entry, else 0.
  static double find(const std::map<std::string, double>& m, const std::string& name) {
    auto it = m.find(name + "_median");
    if (it == m.end()) it = m.find(name);
    return it == m.end() ? 0 : it->second;
  }
  std::map<std::string, double> times_, cpu_, rates_;
};

// Initialises Google Benchmark with the command line, adding five repetitions compared by
// their median and run in random interleaving (so that a change in the machine's load falls
// on both sides of a ratio) unless the command line sets them; storage keeps the arguments.
inline void initialize(int argc, char** argv, std::vector<char*>* storage) {
  static char repetitions[] = "--benchmark_repetitions=5";
  static char aggregatesOnly[] = "--benchmark_report_aggregates_only=true";
  static char interleaving[] = "--benchmark_enable_random_interleaving=true";
  storage->assign(argv, argv + argc);
  bool repetitionsGiven = false, interleavingGiven = false;
  for (char* a : *storage) {
    repetitionsGiven |= std::string(a).rfind("--benchmark_repetitions", 0) == 0;
    interleavingGiven |= std::string(a).rfind("--benchmark_enable_random_interleaving", 0) == 0;
  }
  if (!repetitionsGiven) {
    storage->push_back(repetitions);
    storage->push_back(aggregatesOnly);
  }
  if (!interleavingGiven) storage->push_back(interleaving);
  int count = static_cast<int>(storage->size());
  storage->push_back(nullptr);
  benchmark::Initialize(&count, storage->data());
}

// Initialises Google Benchmark with the command line, as initialize does, and runs the
// benchmarks it selects into reporter; their table ends with an empty line.
inline void run_all(int argc, char** argv, RatioReporter* reporter) {
  static std::vector<char*> args;
  initialize(argc, argv, &args);
  benchmark::RunSpecifiedBenchmarks(reporter);
  std::printf("\n");
}

// Which side of its goal a ratio must stay.
enum class Goal { AtMost, AtLeast };

// Prints a ratio with its goal and whether the goal is met; nothing when a side did not run
// (value 0). Returns whether the goal is met (true when nothing was printed).
inline bool print_ratio(const char* what, double value, Goal goal, double bound,
                        const char* note = nullptr) {
  if (!(value > 0)) return true;
  const bool met = goal == Goal::AtMost ? value <= bound : value >= bound;
  std::printf("%-70s %6.2fx  goal %s %.2fx  %s%s%s%s\n", what, value,
              goal == Goal::AtMost ? "<=" : ">=", bound, met ? "met" : "NOT MET",
              note != nullptr ? "  (" : "", note != nullptr ? note : "",
              note != nullptr ? ")" : "");
  return met;
}

// Prints a ratio shown for comparison only (no goal); nothing when a side did not run.
inline void print_comparison(const char* what, double value, const char* note) {
  if (value > 0) std::printf("%-70s %6.2fx  (%s)\n", what, value, note);
}

// Returns a / b, or 0 when either is not positive.
inline double ratio_of(double a, double b) { return a > 0 && b > 0 ? a / b : 0; }

}  // namespace kovo_bench
