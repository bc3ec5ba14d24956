// A fresh working directory for one test, removed afterwards.
#pragma once

#ifdef _WIN32
#include <process.h>

#include "windows/posix_env.h"  // setenv
#else
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

// A folder made afresh from pattern, whose last six characters are made unique.
inline std::filesystem::path MakeFreshFolder(std::string pattern) {
#ifdef _WIN32
  static std::mt19937_64 pick{std::random_device{}()};
  const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    for (std::size_t i = pattern.size() - 6; i < pattern.size(); ++i) {
      pattern[i] = letters[pick() % (sizeof letters - 1)];
    }
    if (std::filesystem::create_directory(pattern)) return pattern;
  }
  throw std::runtime_error("no fresh folder like " + pattern);
#else
  if (!mkdtemp(pattern.data())) throw std::runtime_error("no fresh folder like " + pattern);
  return pattern;
#endif
}

inline int ThisProcess() {
#ifdef _WIN32
  return _getpid();
#else
  return getpid();
#endif
}

// Every scratch folder of a test program, and of the children it runs, lies in
// one folder that the program removes when it ends: a child that ends with
// _Exit (every run of the tool that ends with status 1) skips the destructors
// that would have removed its own. Children find it through the environment.
inline const std::filesystem::path& ScratchRoot() {
  static const std::filesystem::path root = [] {
    if (const char* inherited = std::getenv("KORVAN_TEST_SCRATCH")) {
      return std::filesystem::path(inherited);
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "korvan-test-XXXXXX").string();
    const std::filesystem::path made = MakeFreshFolder(pattern);
    setenv("KORVAN_TEST_SCRATCH", made.string().c_str(), 1);
    static const int owner = ThisProcess();
    static const std::string* removed = new std::string(made.string());  // outlives the statics
    std::atexit([] {
      if (ThisProcess() != owner) return;
      std::error_code ignored;
      std::filesystem::remove_all(*removed, ignored);
    });
    return made;
  }();
  return root;
}

// Made when the program starts, before any child: a child then always finds
// the root in its environment and never makes one it cannot remove.
inline const std::filesystem::path& scratchRootAtStart = ScratchRoot();

class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (ScratchRoot() / "XXXXXX").string();
    path_ = MakeFreshFolder(pattern);
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Readable by the owner only, as a key file should be.
  void Write(const std::string& name, const std::string& content) const {
    std::ofstream(path_ / name, std::ios::binary) << content;
    std::filesystem::permissions(
        path_ / name, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
