// Test support: a private temporary directory (mkdtemp) that is removed with everything in it
// when the object goes, the files in it, and a configuration file in it that the layer reads
// while the object lives.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>

#include "osa/osa_config.h"

class OsaTestDir {
 public:
  // Makes the directory under /tmp (short paths keep the layer's path buffers in reach).
  OsaTestDir() {
    char pattern[] = "/tmp/osa_test_XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
      ADD_FAILURE() << "mkdtemp failed";
      return;
    }
    root_ = pattern;
  }
  // Points the configuration file back where it was and removes the directory.
  ~OsaTestDir() {
    if (!config_.empty()) osaConfigFilePath = savedConfigPath_;
    std::error_code ignored;
    if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
  }
  OsaTestDir(const OsaTestDir&) = delete;
  OsaTestDir& operator=(const OsaTestDir&) = delete;

  // The directory's path.
  const std::string& root() const { return root_; }
  // The path of the named file in the directory.
  std::string path(const std::string& name) const { return root_ + "/" + name; }
  // Writes text as the whole content of the named file.
  void put(const std::string& name, const std::string& text) const {
    std::ofstream(path(name), std::ios::binary | std::ios::trunc) << text;
  }
  // The whole content of the named file ("" when it is missing).
  std::string get(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Makes the named file the layer's configuration file while this object lives; its path.
  const std::string& useAsConfig(const std::string& name) {
    if (config_.empty()) savedConfigPath_ = osaConfigFilePath;
    config_ = path(name);
    osaConfigFilePath = config_.c_str();
    return config_;
  }
  // Writes text as the whole configuration file (useAsConfig first).
  void configure(const std::string& text) const {
    std::ofstream(config_, std::ios::binary | std::ios::trunc) << text;
  }

 private:
  std::string root_;
  std::string config_;
  const char* savedConfigPath_ = nullptr;
};

// A test with a private temporary directory of its own, and its files by name.
class OsaDirTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(tmp_.root().empty()); }

  // The path of the named file in the directory.
  std::string path(const std::string& name) const { return tmp_.path(name); }
  // Writes text as the whole content of the named file.
  void put(const std::string& name, const std::string& text) const { tmp_.put(name, text); }
  // The whole content of the named file.
  std::string get(const std::string& name) const { return tmp_.get(name); }

  OsaTestDir tmp_;
};

// A FIFO made at a path, whose other end nobody holds. An open that waits for that end is let
// go after a few seconds: the FIFO is then opened for reading and writing and held until the
// object goes, so a test that meets such a wait fails instead of hanging. released() tells
// whether that happened.
class UnpeeredFifo {
 public:
  explicit UnpeeredFifo(const std::string& path) : path_(path) {
    if (mkfifo(path_.c_str(), 0666) != 0) ADD_FAILURE() << "mkfifo " << path_;
    watchdog_ = std::thread([this] {
      std::unique_lock<std::mutex> hold(mutex_);
      if (stop_.wait_for(hold, std::chrono::seconds(5), [this] { return stopping_; })) return;
      peer_ = open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    });
  }
  ~UnpeeredFifo() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      stopping_ = true;
    }
    stop_.notify_all();
    watchdog_.join();
    if (peer_ >= 0) close(peer_);
  }
  UnpeeredFifo(const UnpeeredFifo&) = delete;
  UnpeeredFifo& operator=(const UnpeeredFifo&) = delete;

  // Whether an open had to be let go by opening the other end.
  bool released() {
    std::lock_guard<std::mutex> hold(mutex_);
    return peer_ >= 0;
  }

 private:
  std::string path_;
  std::mutex mutex_;
  std::condition_variable stop_;
  bool stopping_ = false;
  int peer_ = -1;
  std::thread watchdog_;
};
