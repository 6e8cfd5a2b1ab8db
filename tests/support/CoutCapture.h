#pragma once

#include <iostream>
#include <mutex>
#include <streambuf>
#include <string>

namespace kelvara::test {

// Collects what is written to std::cout while it lives. Several threads may write at
// once (a scripted server's and a client's parser both trace): every byte goes through
// one lock, as the buffer keeps no room of its own that a write could fill unlocked.
class CoutCapture {
  public:
    CoutCapture() : previous(std::cout.rdbuf(&captured)) {}
    ~CoutCapture() { std::cout.rdbuf(previous); }
    CoutCapture(const CoutCapture&) = delete;
    CoutCapture& operator=(const CoutCapture&) = delete;
    std::string Text() const { return captured.Text(); }

  private:
    class LockedBuffer : public std::streambuf {
      public:
        std::string Text() const {
            std::lock_guard lock(mutex);
            return text;
        }

      protected:
        int_type overflow(int_type c) override {
            if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
            std::lock_guard lock(mutex);
            text.push_back(traits_type::to_char_type(c));
            return c;
        }
        std::streamsize xsputn(const char* bytes, std::streamsize count) override {
            std::lock_guard lock(mutex);
            text.append(bytes, static_cast<std::size_t>(count));
            return count;
        }

      private:
        mutable std::mutex mutex;
        std::string text;
    };

    LockedBuffer captured;
    std::streambuf* previous;
};

}  // namespace kelvara::test
