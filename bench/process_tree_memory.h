// The memory of a process and its descendants (a program with its web
// helpers), read from /proc.
//
// PSS splits each resident page among every process on the machine that maps
// it. The web engine's library (about 150 MB of code and data, of which some
// 100 MiB resident in a started tree) is mapped by every web engine process
// on the machine, so a tree's PSS drops by tens of MiB whenever another
// program's web engine runs, and comes back when it ends, with not one page
// of the tree changed. The footprint counts each physical page the tree maps
// once, whatever maps it besides: what the tree holds as if nothing else ran.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace bench {

inline std::vector<pid_t> processTree(pid_t root) {
    std::multimap<pid_t, pid_t> children;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // "pid (name) state ppid ...": the name may hold spaces and parentheses.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1)
            children.emplace(fields[1].toInt(), pid);
    }
    std::vector<pid_t> tree{root};
    for (std::size_t i = 0; i < tree.size(); ++i) {
        const auto [from, to] = children.equal_range(tree[i]);
        for (auto it = from; it != to; ++it)
            tree.push_back(it->second);
    }
    return tree;
}

// Fields of /proc/<pid>/smaps_rollup in KiB ("Pss", "Pss_Anon", "Pss_File",
// "Pss_Shmem", "Rss"); empty once the process is gone.
inline std::map<QByteArray, long> rollup(pid_t pid) {
    std::map<QByteArray, long> fields;
    QFile file(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return fields;
    for (const QByteArray& line : file.readAll().split('\n')) {
        // "Pss_Anon:   1234 kB"; the first line names the range rolled up.
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.size() >= 2 && words[0].endsWith(':'))
            fields[words[0].chopped(1)] = words[1].toLong();
    }
    return fields;
}

// Proportional set size of the tree, in MiB.
inline double treePssMiB(pid_t root) {
    long kib = 0;
    for (pid_t pid : processTree(root))
        kib += rollup(pid)["Pss"];
    return kib / 1024.0;
}

// The physical pages a process maps, by page frame number, read from
// /proc/<pid>/pagemap over its areas that have pages in memory. Without the
// right to read frame numbers (CAP_SYS_ADMIN) the kernel gives them as 0:
// `readable` is false then.
inline void residentFrames(pid_t pid, std::vector<std::uint64_t>& frames, bool& readable) {
    FILE* smaps = std::fopen(QStringLiteral("/proc/%1/smaps").arg(pid).toLocal8Bit().constData(), "r");
    if (!smaps)
        return;
    const int pagemap = ::open(QStringLiteral("/proc/%1/pagemap").arg(pid).toLocal8Bit().constData(), O_RDONLY);
    if (pagemap < 0) {
        std::fclose(smaps);
        return;
    }
    const long page = ::sysconf(_SC_PAGESIZE);
    std::vector<std::uint64_t> entries;
    unsigned long from = 0, to = 0;
    char line[512];
    while (std::fgets(line, sizeof line, smaps)) {
        unsigned long a = 0, b = 0;
        if (std::sscanf(line, "%lx-%lx ", &a, &b) == 2 && line[0] != ' ') {
            from = a;
            to = b;
            continue;
        }
        long rss = 0;
        if (std::sscanf(line, "Rss: %ld kB", &rss) != 1 || rss == 0 || to <= from)
            continue;
        // In blocks: a web engine reserves areas of gigabytes.
        constexpr unsigned long kBlock = 65536;
        for (unsigned long first = from / page; first < to / page; first += kBlock) {
            entries.resize(std::min(kBlock, to / page - first));
            const ssize_t got = ::pread(pagemap, entries.data(), entries.size() * sizeof(std::uint64_t),
                                        off_t(first * sizeof(std::uint64_t)));
            if (got <= 0)
                break;
            for (ssize_t i = 0; i < got / ssize_t(sizeof(std::uint64_t)); ++i) {
                const std::uint64_t entry = entries[std::size_t(i)];
                if (!(entry >> 63)) // not present
                    continue;
                const std::uint64_t frame = entry & ((std::uint64_t(1) << 55) - 1);
                if (frame == 0)
                    readable = false;
                else
                    frames.push_back(frame);
            }
        }
    }
    ::close(pagemap);
    std::fclose(smaps);
}

// The tree's footprint in MiB: each physical page one of its processes maps,
// counted once. Nothing when the frame numbers cannot be read.
inline std::optional<double> treeFootprintMiB(pid_t root) {
    std::vector<std::uint64_t> frames;
    bool readable = true;
    for (pid_t pid : processTree(root))
        residentFrames(pid, frames, readable);
    if (!readable)
        return std::nullopt;
    std::sort(frames.begin(), frames.end());
    frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
    return double(frames.size()) * double(::sysconf(_SC_PAGESIZE)) / (1024 * 1024);
}

// What a process of the tree is: its name and, for a web engine helper, its
// kind ("QtWebEngineProc --type=renderer").
inline QString processRole(pid_t pid) {
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    QString role = comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll().trimmed()) : QString();
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (cmdline.open(QIODevice::ReadOnly))
        for (const QByteArray& argument : cmdline.readAll().split('\0'))
            if (argument.startsWith("--type=") || argument.startsWith("--utility-sub-type="))
                role += QLatin1Char(' ') + QString::fromLocal8Bit(argument);
    return role;
}

// Processes on the machine outside the tree that map a file whose path holds
// `library` (the web engine's library): those share its pages, and its PSS.
inline int otherProcessesMapping(pid_t root, const QByteArray& library) {
    const std::vector<pid_t> tree = processTree(root);
    int count = 0;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (!number || std::find(tree.begin(), tree.end(), pid) != tree.end())
            continue;
        QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
        if (maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library))
            ++count;
    }
    return count;
}

} // namespace bench
