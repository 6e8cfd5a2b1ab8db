#pragma once

#include <string>

namespace kelvara::test {

// A fresh directory under the system's temporary folder, removed with everything in
// it at destruction. With `enter`, the process works inside it until then.
class TempDir {
  public:
    explicit TempDir(bool enter = false);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return path; }
    std::string File(const std::string& name) const { return path + "/" + name; }
    // Writes `content` into file `name` inside the directory.
    void Write(const std::string& name, const std::string& content) const;

  private:
    std::string path;
    std::string previous;
};

}  // namespace kelvara::test
