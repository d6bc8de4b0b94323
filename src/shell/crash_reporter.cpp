#include "shell/crash_reporter.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

// The handler may run while this process holds any lock at all (the
// allocator's, stdio's, the dynamic loader's for writing): a fault inside
// malloc is a common way to get here. So everything it needs is made at
// start, and the handler itself only calls async-signal-safe functions
// (write, openat, linkat, getpid, time) plus backtrace(), which is primed at
// start so that it no longer loads anything, and backtrace_symbols_fd(),
// which writes to a descriptor without allocating. Names of the program's own
// functions come from its symbol table, mapped at start; they are written as
// the linker spells them (c++filt turns them into C++).

namespace {

// ---- made at start ----------------------------------------------------------

bool gStarted = false;
int gFolderFd = -1;      // the report folder
int gReportFd = -1;      // an unnamed file in it, named when a crash is written
pid_t gReportOwner = 0;  // the process that made gReportFd (a fork's child does not share it)
const int kSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGILL, SIGFPE};

// The program's own symbol table (from its file, mapped read-only: nothing
// of it is read into memory until a crash reads it).
struct ProgramSymbols {
    const Elf64_Sym* symbols = nullptr;
    std::size_t count = 0;
    const char* names = nullptr;
    std::size_t namesSize = 0;
    std::uintptr_t bias = 0;  // where the program is loaded
    std::uintptr_t low = 0, high = 0;  // the addresses of its loaded segments
    char path[1024] = {};
};
ProgramSymbols gProgram;

int findProgram(dl_phdr_info* info, std::size_t, void* out) {
    // The first object is the program itself.
    auto* program = static_cast<ProgramSymbols*>(out);
    program->bias = info->dlpi_addr;
    std::uintptr_t low = UINTPTR_MAX, high = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD) continue;
        low = std::min<std::uintptr_t>(low, info->dlpi_addr + segment.p_vaddr);
        high = std::max<std::uintptr_t>(high, info->dlpi_addr + segment.p_vaddr + segment.p_memsz);
    }
    program->low = low;
    program->high = high;
    return 1;
}

void loadProgramSymbols() {
    ProgramSymbols program;
    dl_iterate_phdr(findProgram, &program);
    const ssize_t length = ::readlink("/proc/self/exe", program.path, sizeof program.path - 1);
    if (length <= 0) return;
    program.path[length] = '\0';
    const int fd = ::open(program.path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat info {};
    void* mapped = MAP_FAILED;
    if (::fstat(fd, &info) == 0 && info.st_size > static_cast<off_t>(sizeof(Elf64_Ehdr)))
        mapped = ::mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (mapped == MAP_FAILED) return;
    const auto* base = static_cast<const unsigned char*>(mapped);
    const auto size = static_cast<std::size_t>(info.st_size);
    const auto* header = reinterpret_cast<const Elf64_Ehdr*>(base);
    const auto within = [size](std::size_t offset, std::size_t length) {
        return offset <= size && length <= size - offset;
    };
    if (std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 || header->e_ident[EI_CLASS] != ELFCLASS64 ||
        header->e_shentsize != sizeof(Elf64_Shdr) ||
        !within(header->e_shoff, std::size_t(header->e_shnum) * sizeof(Elf64_Shdr))) {
        ::munmap(mapped, size);
        return;
    }
    const auto* sections = reinterpret_cast<const Elf64_Shdr*>(base + header->e_shoff);
    for (int i = 0; i < header->e_shnum; ++i) {
        const Elf64_Shdr& table = sections[i];
        if (table.sh_type != SHT_SYMTAB || table.sh_link >= header->e_shnum) continue;
        const Elf64_Shdr& names = sections[table.sh_link];
        if (!within(table.sh_offset, table.sh_size) || !within(names.sh_offset, names.sh_size)) continue;
        program.symbols = reinterpret_cast<const Elf64_Sym*>(base + table.sh_offset);
        program.count = table.sh_size / sizeof(Elf64_Sym);
        program.names = reinterpret_cast<const char*>(base + names.sh_offset);
        program.namesSize = names.sh_size;
        gProgram = program;
        return;  // the mapping stays for the life of the process
    }
    ::munmap(mapped, size);
}

// ---- used by the handler: async-signal-safe only ------------------------------

// A report being written: a fixed buffer flushed to the descriptor.
struct Out {
    explicit Out(int descriptor) : fd(descriptor) {}
    int fd;
    char buffer[1024];
    std::size_t used = 0;

    void flush() {
        std::size_t done = 0;
        while (done < used) {
            const ssize_t wrote = ::write(fd, buffer + done, used - done);
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote <= 0) break;
            done += std::size_t(wrote);
        }
        used = 0;
    }
    Out& text(const char* s) {
        for (; *s; ++s) {
            if (used == sizeof buffer) flush();
            buffer[used++] = *s;
        }
        return *this;
    }
    Out& text(const char* s, std::size_t length) {
        for (std::size_t i = 0; i < length && s[i]; ++i) {
            if (used == sizeof buffer) flush();
            buffer[used++] = s[i];
        }
        return *this;
    }
    Out& number(unsigned long long value, unsigned base = 10) {
        char digits[24];
        int n = 0;
        do {
            digits[n++] = "0123456789abcdef"[value % base];
            value /= base;
        } while (value);
        if (base == 16) text("0x");
        while (n) {
            const char one[2] = {digits[--n], '\0'};
            text(one);
        }
        return *this;
    }
    Out& signedNumber(long long value) {
        if (value < 0) {
            text("-");
            return number(static_cast<unsigned long long>(-(value + 1)) + 1);
        }
        return number(static_cast<unsigned long long>(value));
    }
};

const char* signalName(int signal) {
    switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGABRT: return "SIGABRT";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    default: return "?";
    }
}

// The program's function that holds `address`, and where in it; false when
// the address is not in the program or it has no symbol table.
bool programSymbol(std::uintptr_t address, const char** name, std::size_t* nameLength, std::uintptr_t* offset) {
    if (!gProgram.symbols || address < gProgram.low || address >= gProgram.high) return false;
    const std::uintptr_t value = address - gProgram.bias;
    for (std::size_t i = 0; i < gProgram.count; ++i) {
        const Elf64_Sym& symbol = gProgram.symbols[i];
        if (ELF64_ST_TYPE(symbol.st_info) != STT_FUNC || symbol.st_value == 0) continue;
        if (value < symbol.st_value || value - symbol.st_value >= std::max<Elf64_Xword>(symbol.st_size, 1)) continue;
        if (symbol.st_name >= gProgram.namesSize) return false;
        *name = gProgram.names + symbol.st_name;
        *nameLength = gProgram.namesSize - symbol.st_name;
        *offset = value - symbol.st_value;
        return true;
    }
    return false;
}

void* interruptedAddress(void* context) {
    auto* uctx = static_cast<ucontext_t*>(context);
    if (!uctx) return nullptr;
#if defined(__x86_64__)
    return reinterpret_cast<void*>(uctx->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return reinterpret_cast<void*>(uctx->uc_mcontext.pc);
#else
    return nullptr;
#endif
}

void writeTrace(Out& out, void* context) {
    static void* frames[64];  // not on the stack: it may be the overflowing one's
    const int count = backtrace(frames, 64);
    // Begin at the frame that was interrupted, past the handler's own.
    int first = 0;
    if (void* pc = interruptedAddress(context))
        for (int i = 0; i < count; ++i)
            if (frames[i] == pc) {
                first = i;
                break;
            }
    for (int i = first; i < count; ++i) {
        out.text("#").number(unsigned(i - first)).text(" ");
        const auto address = reinterpret_cast<std::uintptr_t>(frames[i]);
        // A return address may sit just past its function's last byte.
        const std::uintptr_t lookup = i == first ? address : address - 1;
        const char* name = nullptr;
        std::size_t nameLength = 0;
        std::uintptr_t offset = 0;
        if (programSymbol(lookup, &name, &nameLength, &offset)) {
            out.text(gProgram.path)
                .text("(")
                .text(name, nameLength)
                .text("+")
                .number(offset + (address - lookup), 16)
                .text(") [")
                .number(address, 16)
                .text("]\n");
        } else {
            out.flush();
            backtrace_symbols_fd(&frames[i], 1, out.fd);
        }
    }
    out.flush();
}

// Where this report goes: the unnamed file made at start, given its name now,
// or else a new file.
int openReport(const char* name) {
    if (gReportFd >= 0 && gReportOwner == ::getpid()) {
        char self[64];
        Out path(-1);
        path.text("/proc/self/fd/").number(unsigned(gReportFd));
        std::memcpy(self, path.buffer, path.used);
        self[path.used] = '\0';
        if (::linkat(AT_FDCWD, self, gFolderFd, name, AT_SYMLINK_FOLLOW) == 0) return gReportFd;
    }
    return ::openat(gFolderFd, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
}

void writeReport(int signal, siginfo_t* info, void* context) {
    if (gFolderFd < 0) return;
    const long long now = static_cast<long long>(std::time(nullptr));
    const int pid = static_cast<int>(::getpid());
    Out name(-1);
    name.text("crash-").signedNumber(now).text("-").number(unsigned(pid)).text(".txt");
    name.buffer[std::min(name.used, sizeof name.buffer - 1)] = '\0';
    const int fd = openReport(name.buffer);
    if (fd < 0) return;
    Out out(fd);
    out.text("Tolkaro crash report\nsignal: ").number(unsigned(signal)).text(" (").text(signalName(signal)).text(")\n");
    // Only a fault the kernel raised has an address; a signal sent by a
    // process (si_code <= 0) does not.
    if (info && info->si_code > 0 && (signal == SIGSEGV || signal == SIGBUS || signal == SIGILL || signal == SIGFPE))
        out.text("address: ").number(reinterpret_cast<std::uintptr_t>(info->si_addr), 16).text("\n");
    out.text("time: ").signedNumber(now).text("\npid: ").number(unsigned(pid)).text("\n\n");
    out.text("backtrace (names as the linker spells them; c++filt reads them):\n");
    out.flush();
    writeTrace(out, context);
}

std::atomic_flag gHandling = ATOMIC_FLAG_INIT;

void handleSignal(int signal, siginfo_t* info, void* context) {
    // One report, from the first thread that crashes; another thread that
    // crashes meanwhile finds the default action in place and ends the process.
    if (!gHandling.test_and_set()) writeReport(signal, info, context);
    // End the process the way the signal would have: with the default action
    // back, the signal is raised again and delivered as this handler returns
    // (a fault that returns faults once more and ends the same way).
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    raise(signal);
}

}  // namespace

QString CrashReporter::defaultFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/crash-reports");
}

bool CrashReporter::isStarted() { return gStarted; }

bool CrashReporter::start(const QString& folder) {
    if (!QDir().mkpath(folder)) return false;
    const QByteArray encoded = QFile::encodeName(QDir(folder).absolutePath());
    const int folderFd = ::open(encoded.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) return false;
    // An unnamed file, ready before any crash; a file system without them
    // gets a file opened by name at the crash.
    const int reportFd = ::openat(folderFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    const int oldFolder = gFolderFd, oldReport = gReportFd;
    gReportFd = reportFd;
    gReportOwner = ::getpid();
    gFolderFd = folderFd;
    if (oldReport >= 0) ::close(oldReport);
    if (oldFolder >= 0) ::close(oldFolder);
    if (gStarted) return true;

    // backtrace() loads the unwinder on its first call, which allocates.
    void* frames[4];
    backtrace(frames, 4);
    loadProgramSymbols();

    // An alternate stack so that a stack overflow can still be reported.
    static char altStack[256 << 10];
    stack_t stack{};
    stack.ss_sp = altStack;
    stack.ss_size = sizeof altStack;
    sigaltstack(&stack, nullptr);
    for (int signal : kSignals) {
        struct sigaction action {};
        action.sa_sigaction = handleSignal;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
    }
    gStarted = true;
    return true;
}
