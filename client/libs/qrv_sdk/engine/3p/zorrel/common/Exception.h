// The base library's exception: one message text, and the class name that
// catch sites write into the log beside it.
#pragma once

#include <exception>
#include <iosfwd>
#include <string>

// Something that can write itself to an output stream.
class Printable {
 public:
  virtual void print(std::ostream& out) const = 0;
  virtual ~Printable() = default;
};

std::ostream& operator<<(std::ostream& out, const Printable& p);

class Exception : public std::exception, public Printable {
 public:
  Exception() = default;
  explicit Exception(std::string message) : m_message(std::move(message)) {}
  Exception(const Exception&) = default;
  Exception& operator=(const Exception&) = default;
  ~Exception() override = default;

  const char* what() const noexcept override { return m_message.c_str(); }
  // The class name that log lines carry ("%s in Processor::onStart() - %s").
  virtual const char* name() const { return "Exception"; }
  // Honours the stream's field width.
  void print(std::ostream& out) const override;

  [[noreturn]] static void raise(const std::string& text);
  [[noreturn]] static void raisef(const char* format, ...)
      __attribute__((format(printf, 1, 2)));

 protected:
  std::string m_message;
};

class MemoryException : public Exception {
 public:
  // "Cannot allocate memmory (%i bytes)".
  explicit MemoryException(long long size);
  // "Cannot reallocate memmory from %i to %i bytes)".
  MemoryException(long long from, long long to);
  const char* name() const override { return "MemoryException"; }
};
