// Status: the result of an operation that can fail, returned by value.
//
// Core code reports failure through a Status (or a Result<T>) and never
// throws across a module boundary. A failed Status carries a message a user
// can act on; the code groups failures for callers that branch on them.
// Any thread may create and copy a Status.
#pragma once

#include <string>
#include <utility>

namespace lumo {

class Status {
 public:
  enum class Code { kOk, kNotFound, kCorruption, kInvalidArgument, kIOError, kNotSupported };

  Status() = default;

  static Status Ok() { return Status(); }
  static Status NotFound(std::string msg) { return Status(Code::kNotFound, std::move(msg)); }
  static Status Corruption(std::string msg) { return Status(Code::kCorruption, std::move(msg)); }
  static Status InvalidArgument(std::string msg) {
    return Status(Code::kInvalidArgument, std::move(msg));
  }
  static Status IOError(std::string msg) { return Status(Code::kIOError, std::move(msg)); }
  static Status NotSupported(std::string msg) {
    return Status(Code::kNotSupported, std::move(msg));
  }

  // The same failure told with another message; Ok stays Ok.
  Status WithMessage(std::string msg) const {
    return ok() ? Status() : Status(code_, std::move(msg));
  }

  bool ok() const { return code_ == Code::kOk; }
  Code code() const { return code_; }
  const std::string& message() const { return message_; }

 private:
  Status(Code code, std::string msg) : code_(code), message_(std::move(msg)) {}

  Code code_ = Code::kOk;
  std::string message_;
};

// Returns early from the enclosing function when `expr` yields a failed Status.
#define LUMO_RETURN_IF_ERROR(expr)     \
  do {                                 \
    ::lumo::Status _st = (expr);       \
    if (!_st.ok()) return _st;         \
  } while (0)

}  // namespace lumo
