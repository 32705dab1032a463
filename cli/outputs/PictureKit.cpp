#include "cli/outputs/PictureKit.h"

#include "Version.h"

#include <atomic>
#include <cstring>
#include <stdexcept>
#include <string>

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

namespace {

std::atomic<const TPictureKit*> Given{nullptr};

// The folder of the running program, from the kernel: never from the environment or argv[0].
std::string ProgramFolder()
{
    char Path[PATH_MAX];
    const ssize_t Length = readlink("/proc/self/exe", Path, sizeof Path - 1);
    if (Length <= 0)
        throw std::runtime_error("cannot find the pictures module: /proc/self/exe cannot be read");
    std::string Folder(Path, std::size_t(Length));
    return Folder.substr(0, Folder.rfind('/'));
}

const TPictureKit* LoadModule()
{
    const std::string Folder = ProgramFolder();
    // Installed, the module is in the program's own folder under the library folder; built, it is
    // beside the program.
    for (const char* Place : {ORVENDALE_PICTURES_INSTALLED, ORVENDALE_PICTURES_MODULE}) {
        const std::string Path = Folder + "/" + Place;
        if (access(Path.c_str(), F_OK) != 0)
            continue;
        void* Module = dlopen(Path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!Module)
            throw std::runtime_error(std::string("cannot load the pictures module: ") + dlerror());
        using TEntry = const TPictureKit* (*)();
        const auto Entry = reinterpret_cast<TEntry>(dlsym(Module, "orvendale_picture_kit"));
        const TPictureKit* Kit = Entry ? Entry() : nullptr;
        if (!Kit || !Kit->Version || std::strcmp(Kit->Version, ORVENDALE_VERSION) != 0)
            throw std::runtime_error("the pictures module " + Path + " is not of version " ORVENDALE_VERSION);
        return Kit;
    }
    throw std::runtime_error("the pictures module " ORVENDALE_PICTURES_MODULE " is installed neither in " + Folder +
                             "/" + ORVENDALE_PICTURES_INSTALLED + " nor beside the program");
}

} // namespace

const TPictureKit& PictureKit()
{
    if (const TPictureKit* Kit = Given.load())
        return *Kit;
    // Loaded once, on the first call; a call that fails tries again next time.
    static const TPictureKit* const Loaded = LoadModule();
    return *Loaded;
}

void UsePictureKit(const TPictureKit& Kit)
{
    Given.store(&Kit);
}
