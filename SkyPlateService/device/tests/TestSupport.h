#pragma once
// What the device-link tests share: a temporary folder for emulated devices, bounded waiting, and the
// log lines that the code under test writes.
#include <cstdlib>
#include <functional>
#include <string>

namespace skyplate::testing {

// A fresh folder under /tmp (short, so that socket paths fit), removed with everything in it.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Polls the condition every 2 ms for at most timeoutMs; its last value.
bool WaitUntil(const std::function<bool()>& condition, unsigned timeoutMs);

// Sets an environment variable for its own lifetime.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::string& value);
    ~ScopedEnvironment();

private:
    std::string name_;
    std::string previous_;
    bool hadPrevious_;
};

// Collects the log lines written while it lives (standard error goes to a file). The test programs log
// at every level, Debug included, from before their first thread starts.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    std::string Text() const;
    int Count(const std::string& fragment) const;
    bool Contains(const std::string& fragment) const { return Count(fragment) > 0; }

private:
    std::string file_;
    int savedStderr_;
};

}  // namespace skyplate::testing
