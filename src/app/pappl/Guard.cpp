/*
 * Tests whether the loaded libpappl fits this build. SymbolProblems finds the library in memory,
 * collects from its relocations the names it reaches by lookup, and holds each Seam entry against
 * them and against what dlsym finds. VersionProblem compares the release named in a Server header,
 * which BuiltInServerHeader can search out of the library's read-only memory. Both return text for
 * what does not fit and nothing when all fits, and Refusal joins such texts into one message. No
 * state is kept between calls.
 */
#include "pappl/Guard.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <cstring>
#include <set>

#include "pappl/Seam.h"

#ifndef CORVALE_PAPPL_RELEASE
#error "CORVALE_PAPPL_RELEASE (the PAPPL release of the build) is not defined"
#endif

namespace {

using ElfAddress = ElfW(Addr);
using ElfDynamic = ElfW(Dyn);
using ElfProgramHeader = ElfW(Phdr);
using ElfRelocation = ElfW(Rela);
using ElfSymbol = ElfW(Sym);

const char* const kPapplLibrary = "libpappl";
const char* const kReleaseMark = "PAPPL/";
const char* const kHeaderEnd = " CUPS IPP/2.0";

// The relocations through which a library reaches a function by its name:
// a call through the PLT or a load of its address from the GOT (both
// architectures are 64-bit: ELF64_R_TYPE and ELF64_R_SYM below).
#if defined(__x86_64__)
const unsigned kJumpSlot = R_X86_64_JUMP_SLOT;
const unsigned kGlobDat = R_X86_64_GLOB_DAT;
#elif defined(__aarch64__)
const unsigned kJumpSlot = R_AARCH64_JUMP_SLOT;
const unsigned kGlobDat = R_AARCH64_GLOB_DAT;
#else
#error "the relocation types of this architecture are not known here"
#endif

// A shared object as loaded in this process.
struct LoadedObject {
    // Empty when no object matched; callers test this before using the rest.
    std::string path;
    ElfAddress base = 0;
    const ElfProgramHeader* headers = nullptr;
    ElfW(Half) headerCount = 0;
};

std::string FileName(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The loaded object whose file name starts with "<library>.so"; no path if none.
LoadedObject FindLoaded(const char* library)
{
    struct Search {
        std::string prefix;
        LoadedObject found;
    } search{std::string(library) + ".so", {}};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* search = static_cast<Search*>(data);
            // The main program is normally listed with an empty name and so never matches. The
            // ".so" in the prefix keeps out longer names: "libpappl.so.1" matches,
            // "libpappl2.so.1" does not.
            if (info->dlpi_name == nullptr || FileName(info->dlpi_name).rfind(search->prefix, 0) != 0) {
                return 0;
            }
            search->found = {info->dlpi_name, info->dlpi_addr, info->dlpi_phdr, info->dlpi_phnum};
            // A nonzero result ends the iteration, so the first match is the one kept.
            return 1;
        },
        &search);
    return search.found;
}

// glibc rewrites the address entries of a loaded object's dynamic section
// to addresses in memory (except on the few architectures whose dynamic
// section stays read-only): an entry below the object's base is still an offset.
ElfAddress InMemory(const LoadedObject& object, ElfAddress value)
{
    // With a base of 0x7f0000000000, an entry of 0x4000 becomes 0x7f0000004000, while
    // 0x7f0000004000 is returned as it is.
    return value < object.base ? object.base + value : value;
}

// What the dynamic section says of symbols and relocations. A table the object lacks stays null
// with size 0, and the sizes are in bytes, not entries.
struct DynamicTables {
    const ElfSymbol* symbols = nullptr;
    const char* names = nullptr;
    const ElfRelocation* plt = nullptr;
    size_t pltBytes = 0;
    const ElfRelocation* data = nullptr;
    size_t dataBytes = 0;
};

DynamicTables ReadDynamic(const LoadedObject& object)
{
    DynamicTables tables;
    for (ElfW(Half) i = 0; i < object.headerCount; ++i) {
        if (object.headers[i].p_type != PT_DYNAMIC) {
            continue;
        }
        // p_vaddr is relative to the load base, so the base is added to reach the section in this
        // process.
        const auto* entry = reinterpret_cast<const ElfDynamic*>(object.base + object.headers[i].p_vaddr);
        for (; entry->d_tag != DT_NULL; ++entry) {
            // Computed for every entry, but meaningful only for those that hold an address; the
            // two size entries below read d_val, which must not be shifted by the base.
            const ElfAddress pointer = InMemory(object, entry->d_un.d_ptr);
            switch (entry->d_tag) {
            case DT_SYMTAB:
                tables.symbols = reinterpret_cast<const ElfSymbol*>(pointer);
                break;
            case DT_STRTAB:
                tables.names = reinterpret_cast<const char*>(pointer);
                break;
            case DT_JMPREL:
                tables.plt = reinterpret_cast<const ElfRelocation*>(pointer);
                break;
            case DT_PLTRELSZ:
                tables.pltBytes = entry->d_un.d_val;
                break;
            case DT_RELA:
                tables.data = reinterpret_cast<const ElfRelocation*>(pointer);
                break;
            case DT_RELASZ:
                tables.dataBytes = entry->d_un.d_val;
                break;
            default:
                break;
            }
        }
    }
    return tables;
}

// Adds the symbol names of one relocation table to the set. The PLT and data tables are both
// passed through here, and a name found in both is kept once.
void AddRelocatedNames(const DynamicTables& tables, const ElfRelocation* relocations, size_t bytes,
                       std::set<std::string>* names)
{
    if (relocations == nullptr) {
        return;
    }
    // An ELF64 Rela entry is 24 bytes, so a table of 240 bytes gives 10 rounds.
    for (size_t i = 0; i < bytes / sizeof(ElfRelocation); ++i) {
        const auto type = static_cast<unsigned>(ELF64_R_TYPE(relocations[i].r_info));
        const auto symbol = ELF64_R_SYM(relocations[i].r_info);
        // Symbol index 0 is ELF's reserved undefined symbol and carries no name.
        if ((type == kJumpSlot || type == kGlobDat) && symbol != 0) {
            // st_name is an offset into the string table, not a pointer.
            names->insert(tables.names + tables.symbols[symbol].st_name);
        }
    }
}

// The names the object reaches through its symbol table: a function it calls
// or takes the address of without such a relocation is bound inside it.
std::set<std::string> NamesReachedThroughSymbolTable(const LoadedObject& object)
{
    std::set<std::string> names;
    const DynamicTables tables = ReadDynamic(object);
    // Without symbols or strings no name can be read. The empty set then makes CheckReplaced
    // report every replaced function as not reached, so the failure is not silent.
    if (tables.symbols == nullptr || tables.names == nullptr) {
        return names;
    }
    AddRelocatedNames(tables, tables.plt, tables.pltBytes, &names);
    AddRelocatedNames(tables, tables.data, tables.dataBytes, &names);
    return names;
}

// The file a definition lies in; empty if none.
std::string FileOf(const void* address)
{
    Dl_info info{};
    if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fname == nullptr) {
        return "";
    }
    return info.dli_fname;
}

// Compares load bases instead of file names: an address belongs to the program when dladdr gives
// it the same base as a function of this very file.
bool InExecutable(const void* address)
{
    Dl_info own{};
    Dl_info executable{};
    return address != nullptr && dladdr(address, &own) != 0 &&
           dladdr(reinterpret_cast<const void*>(&PapplGuard::SymbolProblems), &executable) != 0 &&
           own.dli_fbase == executable.dli_fbase;
}

// Whether a file is of the library: libcupsimage carries libcups's raster
// functions too, and its definitions serve the application as well.
bool InLibrary(const std::string& file, const char* library)
{
    // Only the file name is searched, so a directory that happens to contain the library's name
    // does not count.
    return FileName(file).find(library) != std::string::npos;
}

// A replacement works only if three things hold together: the global lookup ends at the
// application's definition, the library has a definition behind it, and the library's own calls go
// through the lookup. Each is tested separately, so one entry can add several problems.
void CheckReplaced(const Seam::Entry& entry, const std::set<std::string>& reached, std::vector<std::string>* problems)
{
    const std::string name = entry.symbol;
    // RTLD_DEFAULT searches in the order the loader uses, program first. If the program did not
    // export its definition, the library's would be found here and reported.
    const void* own = dlsym(RTLD_DEFAULT, entry.symbol);
    if (own == nullptr) {
        problems->push_back(name + ": not defined by the application");
    } else if (!InExecutable(own)) {
        problems->push_back(name + ": resolves to " + FileOf(own) + ", not to the application's definition");
    }
    // RTLD_NEXT starts after the object this code is in, so it passes over the application's
    // definition and finds the one it stands in front of.
    const std::string next = FileOf(dlsym(RTLD_NEXT, entry.symbol));
    if (next.empty()) {
        problems->push_back(name + ": " + entry.library + " has no definition of it");
    } else if (!InLibrary(next, entry.library)) {
        problems->push_back(name + ": defined in " + next + ", not in " + entry.library);
    }
    if (reached.count(name) == 0) {
        problems->push_back(name + ": libpappl does not reach it through its symbol table (no JUMP_SLOT or " +
                            "GLOB_DAT relocation): its calls would bypass the application");
    }
}

// For functions that are not replaced, it is enough that the global lookup ends in the expected
// library.
void CheckCalled(const Seam::Entry& entry, std::vector<std::string>* problems)
{
    const std::string name = entry.symbol;
    const std::string file = FileOf(dlsym(RTLD_DEFAULT, entry.symbol));
    if (file.empty()) {
        problems->push_back(name + ": not found in " + entry.library);
    } else if (!InLibrary(file, entry.library)) {
        problems->push_back(name + ": resolves to " + file + ", not to " + entry.library);
    }
}

}  // namespace

std::vector<std::string> PapplGuard::SymbolProblems()
{
    std::vector<std::string> problems;
    const LoadedObject pappl = FindLoaded(kPapplLibrary);
    if (pappl.path.empty()) {
        problems.push_back(std::string(kPapplLibrary) + ": not loaded");
        // Without the library the set of reached names would be empty and each replaced entry
        // would add problems of its own, hiding the one cause.
        return problems;
    }
    const std::set<std::string> reached = NamesReachedThroughSymbolTable(pappl);
    for (const Seam::Entry& entry : Seam::Entries()) {
        if (entry.use == Seam::Use::Replaced) {
            CheckReplaced(entry, reached, &problems);
        } else {
            CheckCalled(entry, &problems);
        }
    }
    return problems;
}

// Takes the text between "PAPPL/" and the next space: "PAPPL/1.3.1 CUPS IPP/2.0" gives "1.3.1".
// The comparison is exact, so 1.3.10 does not pass for 1.3.1. A null or empty header counts as
// naming no release.
std::string PapplGuard::VersionProblem(const char* serverHeader)
{
    const char* mark = serverHeader != nullptr ? strstr(serverHeader, kReleaseMark) : nullptr;
    if (mark == nullptr) {
        return std::string("the PAPPL library names no release (Server header \"") +
               (serverHeader != nullptr ? serverHeader : "") + "\")";
    }
    const char* release = mark + strlen(kReleaseMark);
    const std::string running(release, strcspn(release, " "));
    if (running == NeededRelease()) {
        return "";
    }
    return "the PAPPL library is release " + running + ", not " + NeededRelease();
}

std::string PapplGuard::BuiltInServerHeader()
{
    const LoadedObject pappl = FindLoaded(kPapplLibrary);
    // The closing NUL is part of the pattern, so only text at the very end of a C string matches.
    const std::string ending = std::string(kHeaderEnd) + '\0';
    for (ElfW(Half) i = 0; i < pappl.headerCount; ++i) {
        const ElfProgramHeader& segment = pappl.headers[i];
        // String constants lie in readable segments that are not writable; reading a segment
        // without PF_R would crash.
        if (segment.p_type != PT_LOAD || (segment.p_flags & PF_R) == 0 || (segment.p_flags & PF_W) != 0) {
            continue;
        }
        const char* start = reinterpret_cast<const char*>(pappl.base + segment.p_vaddr);
        // The size in the file bounds the search.
        const char* end = start + segment.p_filesz;
        for (const char* found = start;
             (found = static_cast<const char*>(memmem(found, end - found, ending.data(), ending.size()))) != nullptr;
             ++found) {
            const char* text = found;
            // Walks back from the match to the NUL before it, or to the segment's start, to find
            // where the string begins.
            while (text > start && text[-1] != '\0') {
                --text;
            }
            const std::string header(text, found + strlen(kHeaderEnd));
            // Another string may have the same ending; without the release mark it is passed over
            // and the search goes on one byte further.
            if (header.find(kReleaseMark) != std::string::npos) {
                return header;
            }
        }
    }
    // VersionProblem turns this empty text into a problem, so a header that cannot be found stops
    // the start as a wrong release does.
    return "";
}

const char* PapplGuard::NeededRelease()
{
    return CORVALE_PAPPL_RELEASE;
}

std::string PapplGuard::Refusal(const std::vector<std::string>& problems)
{
    // The path shows which of several installed copies was loaded; if none was, the bare library
    // name stands in.
    const std::string library = FindLoaded(kPapplLibrary).path;
    std::string text = "corvale-printer-app: not started: " + (library.empty() ? kPapplLibrary : library) +
                       " does not fit this build:\n";
    for (const std::string& problem : problems) {
        text += "  " + problem + "\n";
    }
    text += std::string("This build needs PAPPL ") + NeededRelease() + ": install the Debian package libpappl1, " +
            "version " + NeededRelease() + ".\n";
    return text;
}
