// Qt WebEngine's library, which we do not build, deletes some of its objects
// with a smaller size than they were made with (each time a web page goes:
// an 88-byte object deleted as 24 bytes). AddressSanitizer stops the process
// there (new-delete-type-mismatch) with no frame of ours, and its
// suppressions do not cover that report. This sized delete, defined in the
// executable and so found before the sanitizer's own, forgets the size for a
// call made from that one library only; every other sized delete goes on to
// the sanitizer with its size, so a mismatch anywhere else is still caught.
// Only sanitize builds have it: nothing else checks the size given.

#if defined(__SANITIZE_ADDRESS__)

#include <dlfcn.h>
#include <link.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

namespace {

constexpr char kLibrary[] = "libQt6WebEngineCore.so";

// The library's code, once the program has started: before that no page
// exists, and every sized delete keeps its check.
std::atomic<std::uintptr_t> libraryCodeBegin{0};
std::atomic<std::uintptr_t> libraryCodeEnd{0};

int findLibraryCode(dl_phdr_info* info, std::size_t, void*) {
    const char* path = info->dlpi_name;
    if (path == nullptr) return 0;
    const char* slash = std::strrchr(path, '/');
    const char* name = slash != nullptr ? slash + 1 : path;
    if (std::strncmp(name, kLibrary, sizeof kLibrary - 1) != 0) return 0;
    std::uintptr_t begin = UINTPTR_MAX;
    std::uintptr_t end = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD || (segment.p_flags & PF_X) == 0) continue;
        const std::uintptr_t start = info->dlpi_addr + segment.p_vaddr;
        if (start < begin) begin = start;
        if (start + segment.p_memsz > end) end = start + segment.p_memsz;
    }
    if (begin < end) {
        libraryCodeBegin.store(begin, std::memory_order_relaxed);
        libraryCodeEnd.store(end, std::memory_order_release);
    }
    return 1;
}

// The executable's constructors run after those of every library it needs,
// the web engine's included, and before any page is made.
__attribute__((constructor)) void findLibraryCodeAtStart() { dl_iterate_phdr(findLibraryCode, nullptr); }

using SizedDelete = void (*)(void*, std::size_t) noexcept;

// The sanitizer's sized delete: the next definition after the executable's.
SizedDelete sanitizerSizedDelete() {
    static std::atomic<SizedDelete> found{nullptr};
    SizedDelete sizedDelete = found.load(std::memory_order_acquire);
    if (sizedDelete == nullptr) {
        sizedDelete = reinterpret_cast<SizedDelete>(dlsym(RTLD_NEXT, "_ZdlPvm"));
        found.store(sizedDelete, std::memory_order_release);
    }
    return sizedDelete;
}

bool calledFromLibrary(const void* returnAddress) {
    const auto caller = reinterpret_cast<std::uintptr_t>(returnAddress);
    const std::uintptr_t end = libraryCodeEnd.load(std::memory_order_acquire);
    return caller < end && caller >= libraryCodeBegin.load(std::memory_order_relaxed);
}

}  // namespace

// The unsized delete stays the sanitizer's own: nothing to change there.
#pragma GCC diagnostic ignored "-Wsized-deallocation"
void operator delete(void* p, std::size_t size) noexcept {
    if (calledFromLibrary(__builtin_extract_return_addr(__builtin_return_address(0)))) {
        ::operator delete(p);  // the sanitizer's unsized delete: the block's own size
        return;
    }
    if (const SizedDelete sizedDelete = sanitizerSizedDelete()) {
        sizedDelete(p, size);
    } else {
        ::operator delete(p);
    }
}

#endif
