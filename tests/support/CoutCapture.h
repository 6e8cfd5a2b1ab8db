#pragma once

#include <iostream>
#include <sstream>
#include <string>

namespace kelvara::test {

// Collects what is written to std::cout while it lives.
class CoutCapture {
  public:
    CoutCapture() : previous(std::cout.rdbuf(captured.rdbuf())) {}
    ~CoutCapture() { std::cout.rdbuf(previous); }
    CoutCapture(const CoutCapture&) = delete;
    CoutCapture& operator=(const CoutCapture&) = delete;
    std::string Text() const { return captured.str(); }

  private:
    std::ostringstream captured;
    std::streambuf* previous;
};

}  // namespace kelvara::test
