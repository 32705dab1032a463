/*
 * Hints to Linux that the whole pages inside a large block may be backed by huge pages, leaving
 * the contents untouched; on other systems the call does nothing.
 */
#include "simulation/Grid.h"

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>

namespace {

// The pages wholly inside Data, Bytes long: Begin <= address < End; empty when too few to matter.
std::pair<std::uintptr_t, std::uintptr_t> WholePages(const void* Data, std::size_t Bytes)
{
    const long PageSize = sysconf(_SC_PAGESIZE);
    if (PageSize <= 0)
        return {0, 0};
    const std::uintptr_t Page = std::uintptr_t(PageSize);
    // Begin rounds up and End down, so memory sharing an edge page stays out: with 4096-byte
    // pages, address 5000 gives 8192.
    const std::uintptr_t Begin = (reinterpret_cast<std::uintptr_t>(Data) + Page - 1) / Page * Page;
    const std::uintptr_t End = (reinterpret_cast<std::uintptr_t>(Data) + Bytes) / Page * Page;
    return End > Begin + 64 * Page ? std::pair{Begin, End} : std::pair<std::uintptr_t, std::uintptr_t>{0, 0};
}

} // namespace

void AdviseLargePages(const void* Data, std::size_t Bytes)
{
    const auto [Begin, End] = WholePages(Data, Bytes);
    // The result is ignored, since a refused hint just leaves ordinary pages.
    if (End > Begin)
        madvise(reinterpret_cast<void*>(Begin), End - Begin, MADV_HUGEPAGE);
}

#else
void AdviseLargePages(const void*, std::size_t) {}
#endif
