// Status and Result<T>: how every call of the operating-system layer reports
// its outcome. A call succeeds (Status: nothing more; Result<T>: a value), or
// fails with the errno of the failing system call (error()). Nothing in the
// program reads errno after a call: the error travels in these values.
//
//   os::Status Sync(int fd);                    // Status() or os::Failure{EIO}
//   os::Result<size_t> Read(...);               // a count, or os::Failure{...}
//   if (auto n = env.Read(...); !n.ok()) return n.error();
#pragma once

#include <optional>
#include <utility>

namespace os {

// A failure with its errno value.
struct Failure {
  int error;
};

class [[nodiscard]] Status {
 public:
  Status() = default;                                                // success
  Status(Failure failure) : failed_(true), error_(failure.error) {}  // NOLINT: implicit

  bool ok() const { return !failed_; }
  // The errno of the failure; 0 on success.
  int error() const { return error_; }

 private:
  bool failed_ = false;
  int error_ = 0;
};

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}       // NOLINT: implicit
  Result(Failure failure) : error_(failure.error) {}  // NOLINT: implicit

  bool ok() const { return value_.has_value(); }
  // The errno of the failure; 0 on success.
  int error() const { return error_; }
  Status status() const { return ok() ? Status() : Status(Failure{error_}); }

  // The value; only on success.
  T& value() & { return *value_; }
  const T& value() const& { return *value_; }
  T&& value() && { return std::move(*value_); }
  T& operator*() & { return *value_; }
  const T& operator*() const& { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }

 private:
  std::optional<T> value_;
  int error_ = 0;
};

}  // namespace os
