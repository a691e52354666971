#include "ZelSource/platform/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <semaphore.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "ZelSource/ZelText.h"
#include "ZelSource/platform/program.h"

extern char** environ;

namespace ZelSource {

namespace {
constexpr size_t kLongestProcessName = 260;
constexpr int kCapKill = 5;  // bit of CAP_KILL in the capability sets

bool EndsWithExe(const std::wstring& name) {
    if (name.size() < 4) return false;
    std::wstring suffix = name.substr(name.size() - 4);
    ZelUpperCase(suffix);
    return suffix == L".EXE";
}

// "SkyPlateService.exe" names the Linux program "SkyPlateService".
std::wstring WithoutExeSuffix(const std::wstring& name) {
    return EndsWithExe(name) ? name.substr(0, name.size() - 4) : name;
}

bool IsExecutableFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// As the designed program search: the running program's folder, then the current directory, then PATH.
std::string ResolveProgram(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    std::string folder = ProgramFolder();
    if (!folder.empty() && IsExecutableFile(folder + "/" + name)) return folder + "/" + name;
    if (IsExecutableFile("./" + name)) return "./" + name;
    return name;  // posix_spawnp searches PATH
}

bool SpawnAndWait(const std::string& program, const std::vector<std::string>& argv, uint32_t& exitCode) {
    std::vector<char*> args;
    for (const std::string& word : argv) args.push_back(const_cast<char*>(word.c_str()));
    args.push_back(nullptr);

    // No descriptor but the standard three reaches the child, and it starts with no signal blocked or ignored
    // even when the caller (a service thread) has them so.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t all;
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    int error = posix_spawnp(&pid, program.c_str(), &actions, &attributes, args.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        errno = error;
        return false;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    if (WIFEXITED(status))
        exitCode = static_cast<uint32_t>(WEXITSTATUS(status));
    else
        exitCode = 128u + static_cast<uint32_t>(WTERMSIG(status));
    return true;
}

std::string ReadFirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// Exited processes that wait for their parent to reap them cannot be stopped and never match a name.
bool IsZombie(const std::string& procEntry) {
    std::string stat = ReadFirstLine(procEntry + "/stat");
    size_t close = stat.rfind(')');  // the command name may hold blanks and parentheses
    if (close == std::string::npos || close + 2 >= stat.size()) return false;
    char state = stat[close + 2];
    return state == 'Z' || state == 'X';
}

std::string ProcessName(const std::string& procEntry) {
    char target[4096];
    ssize_t length = readlink((procEntry + "/exe").c_str(), target, sizeof(target) - 1);
    if (length > 0) {
        std::string path(target, static_cast<size_t>(length));
        const std::string deleted = " (deleted)";  // the program file was replaced or removed while running
        if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
            path.resize(path.size() - deleted.size());
        return path.substr(path.rfind('/') + 1);
    }
    std::string comm = ReadFirstLine(procEntry + "/comm");
    return comm.empty() ? "Unknown" : comm;
}

bool ListProcesses(std::vector<pid_t>& pids) {
    DIR* proc = opendir("/proc");
    if (!proc) return false;
    while (dirent* entry = readdir(proc)) {
        std::string name = entry->d_name;
        if (!name.empty() && std::all_of(name.begin(), name.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
            pids.push_back(static_cast<pid_t>(std::atol(name.c_str())));
    }
    closedir(proc);
    std::sort(pids.begin(), pids.end());
    return true;
}

std::wstring UpperCaseName(const std::string& name) {
    std::wstring wide = ZelUtf8ToWide(name);
    ZelUpperCase(wide);
    return wide;
}

int Terminate(pid_t pid) {
    if (kill(pid, SIGKILL) == 0) return KILL_PROCESS_DONE;
    return errno == EPERM ? KILL_PROCESS_ACCESS_DENIED : KILL_PROCESS_TERMINATE_FAILED;
}

bool HasEffectiveCapability(int capability) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("CapEff:", 0) != 0) continue;
        unsigned long long mask = std::strtoull(line.c_str() + 7, nullptr, 16);
        return (mask >> capability) & 1ull;
    }
    return false;
}
}  // namespace

std::vector<std::string> SplitCommandLine(const std::wstring& commandLine) {
    std::vector<std::string> words;
    std::wstring word;
    bool inWord = false;
    bool quoted = false;
    for (wchar_t ch : commandLine) {
        if (ch == L'"') {
            quoted = !quoted;
            inWord = true;  // "" is an empty word
        } else if (!quoted && (ch == L' ' || ch == L'\t')) {
            if (inWord) words.push_back(ZelWideToUtf8(word));
            word.clear();
            inWord = false;
        } else {
            word.push_back(ch);
            inWord = true;
        }
    }
    if (inWord) words.push_back(ZelWideToUtf8(word));
    return words;
}

bool RunHiddenAndWait(const std::wstring& commandLine, uint32_t& exitCode) {
    std::vector<std::string> words = SplitCommandLine(commandLine);
    if (words.empty() || words[0].empty()) return false;
    words[0] = ZelWideToUtf8(WithoutExeSuffix(ZelUtf8ToWide(words[0])));
    return SpawnAndWait(ResolveProgram(words[0]), words, exitCode);
}

uint32_t RunHidden(const std::wstring& commandLine) {
    uint32_t exitCode = 0;
    return RunHiddenAndWait(commandLine, exitCode) ? exitCode : 0;
}

bool RunProgramAndWait(const std::vector<std::string>& argv, uint32_t& exitCode) {
    if (argv.empty() || argv[0].empty()) return false;
    return SpawnAndWait(argv[0], argv, exitCode);
}

int KillProcessByName(const std::wstring& executableName) {
    if (executableName.empty() || executableName.size() > kLongestProcessName) return KILL_PROCESS_BAD_NAME;
    std::wstring wanted = WithoutExeSuffix(executableName);
    ZelUpperCase(wanted);
    EnableDebugPrivilege();  // only tells here whether other users' processes can be reached
    std::vector<pid_t> pids;
    if (!ListProcesses(pids)) return KILL_PROCESS_ENUMERATION_FAILED;
    for (pid_t pid : pids) {
        std::string entry = "/proc/" + std::to_string(pid);
        if (IsZombie(entry)) continue;
        if (UpperCaseName(ProcessName(entry)) == wanted) return Terminate(pid);
    }
    return KILL_PROCESS_NOT_FOUND;
}

int EnableDebugPrivilege() { return geteuid() == 0 || HasEffectiveCapability(kCapKill) ? 1 : 0; }

bool IsSystem64Bit() {
    if (sizeof(void*) == 8) return true;
    utsname system{};
    return uname(&system) == 0 && std::string(system.machine).find("64") != std::string::npos;
}

bool StartServiceByManager(const std::string& serviceName) {
    uint32_t exitCode = 0;
    return RunProgramAndWait({"systemctl", "start", "--no-block", serviceName + ".service"}, exitCode) && exitCode == 0;
}

ZelNamedMutex::ZelNamedMutex(const std::string& name) {
    sem_t* semaphore = sem_open(("/" + name).c_str(), O_CREAT, 0644, 1);
    if (semaphore == SEM_FAILED)
        error_ = errno;
    else
        handle_ = semaphore;
}

ZelNamedMutex::~ZelNamedMutex() {
    if (handle_) sem_close(static_cast<sem_t*>(handle_));
}

}  // namespace ZelSource
