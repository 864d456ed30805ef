// Small helpers shared by the unit tests: a private temporary directory,
// whole-file reading and writing, and the capture of console output.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/env.h"
#include "platform/posix_env.h"
#include "platform/status.h"
#include "platform/unique_fd.h"

// Comparisons and printing of the platform's results for EXPECT_EQ: a
// Result equals a value when it succeeded with that value, and a Failure
// when it failed with that errno; a Status equals a Failure likewise, and
// os::Status() when it succeeded.
namespace os {

inline bool operator==(const Failure& a, const Failure& b) {
  return a.error == b.error;
}
template <typename T>
bool operator==(const Result<T>& result, const std::type_identity_t<T>& value) {
  return result.ok() && *result == value;
}
template <typename T>
bool operator==(const Result<T>& result, const Failure& failure) {
  return !result.ok() && result.error() == failure.error;
}
inline bool operator==(const Status& status, const Failure& failure) {
  return !status.ok() && status.error() == failure.error;
}
inline bool operator==(const Status& a, const Status& b) {
  return a.ok() == b.ok() && a.error() == b.error();
}
inline void PrintTo(const Failure& failure, std::ostream* out) {
  *out << "failure errno " << failure.error << " (" << std::strerror(failure.error) << ")";
}
inline void PrintTo(const Status& status, std::ostream* out) {
  if (status.ok()) {
    *out << "success";
  } else {
    PrintTo(Failure{status.error()}, out);
  }
}
template <typename T>
void PrintTo(const Result<T>& result, std::ostream* out) {
  if (!result.ok()) {
    PrintTo(Failure{result.error()}, out);
  } else if constexpr (std::is_same_v<T, std::optional<int64_t>>) {
    if (result->has_value()) {
      *out << "value " << **result;
    } else {
      *out << "value none";
    }
  } else {
    *out << "value " << testing::PrintToString(*result);
  }
}

}  // namespace os

namespace testsupport {

// A fresh directory under the system's temporary directory (or under
// `parent`), removed with everything in it when the object goes away.
class TempDir {
 public:
  TempDir() : TempDir(std::filesystem::temp_directory_path()) {}
  explicit TempDir(const std::filesystem::path& parent) {
    std::string pattern = (parent / "stoppel-unit-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      ADD_FAILURE() << "mkdtemp failed";
    }
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string Join(std::string_view name) const { return path_ + "/" + std::string(name); }

  // Writes `bytes` as the whole content of the file `name`; gives its path.
  std::string File(std::string_view name, std::string_view bytes) const {
    std::string file = Join(name);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    EXPECT_TRUE(out.good()) << "cannot write " << file;
    return file;
  }

 private:
  std::string path_;
};

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The POSIX Env, for the tests on real files (it holds no state).
inline os::Env& Posix() {
  static os::PosixEnv env;
  return env;
}

// Descriptors of real files, for tests that use the POSIX Env.
inline os::UniqueFd OpenRead(const std::string& path) {
  os::UniqueFd fd(Posix(), ::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  EXPECT_TRUE(fd.valid()) << "cannot open " << path;
  return fd;
}

inline os::UniqueFd OpenWrite(const std::string& path, bool truncate = true) {
  os::UniqueFd fd(Posix(), ::open(path.c_str(),
                                  O_WRONLY | O_CREAT | (truncate ? O_TRUNC : 0) | O_CLOEXEC, 0600));
  EXPECT_TRUE(fd.valid()) << "cannot create " << path;
  return fd;
}

// Runs `action` and gives the bytes it wrote to standard output.
inline std::string CaptureOutput(const std::function<void()>& action) {
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  action();
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

// Shows bytes readably in a failure message.
inline std::string Escaped(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

}  // namespace testsupport
